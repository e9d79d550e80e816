// Times opening a two-hour, 25 fps MP4 (180,000 samples) with our box reader and building its
// video sample table, and counts the bytes read against the file size. The packet-scan table of
// the same file is timed alongside for comparison.
//
// Usage: SampleTableBench [file.mp4]
// Without a file, the movie is made once with the ffmpeg CLI (64x36, libx264 ultrafast) and kept
// in bench-data/ beside this program. Target: under 100 ms, bytes read far below the file size.

#include "media/FileByteSource.h"
#include "media/IsoBmffMovie.h"
#include "media/PacketScanTable.h"

#include "core/Error.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tallvex::media::FileByteSource;
using tallvex::media::IsoBmffMovie;
using tallvex::media::makeFourCC;

// Each timed run starts from a fresh byte source, parses the movie, finds the first track with the
// 'vide' handler and builds its sample table, so no run inherits reader state from an earlier one.
// The track index found there is then handed to the packet scan, which is why the box reader runs
// first. Medians are reported for both, but the exit status depends on the box reader alone: 0
// when its median beats the target, 2 when it doesn't, 1 on an error.
constexpr int kRuns = 9;
constexpr int kScanRuns = 3;
constexpr double kTargetMs = 100.0;

// Falls back to the working directory if the /proc link cannot be read; the error_code overload
// reports that without throwing.
fs::path defaultMovie() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path dir = ec ? fs::current_path() : self.parent_path();
    return dir / "bench-data" / "two-hours-25fps.mp4";
}

std::string quoted(const fs::path& p) {
    std::string s = "'";
    for (char c : p.string()) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: it's becomes 'it'\''s'.
        s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return s + "'";
}

void makeMovie(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // ffmpeg writes under a temporary name, so an interrupted run leaves nothing at the final path
    // that a later start would take for a finished movie. The name still ends in .mp4 because
    // ffmpeg picks the container from the extension.
    const fs::path partial = path.string() + ".partial.mp4";
    std::printf("making %s with ffmpeg (about half a minute)...\n", path.string().c_str());
    std::fflush(stdout);
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=64x36:rate=25 "
        "-t 7200 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
        quoted(partial);
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }
    fs::rename(partial, path);
}

// Sorts its own copy and takes the upper middle value, so the list must not be empty. With nine
// runs that is index 4, the true middle; an even count would not be averaged.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char** argv) {
    try {
        const fs::path path = argc > 1 ? fs::path(argv[1]) : defaultMovie();
        // Only the default movie is generated. A missing file named by the user makes file_size
        // throw, which ends in the handler below with status 1.
        if (argc <= 1 && !fs::exists(path)) {
            makeMovie(path);
        }
        const auto fileSize = static_cast<double>(fs::file_size(path));

        std::vector<double> times;
        std::int64_t bytesRead = 0;
        std::size_t samples = 0;
        std::size_t videoIndex = 0;
        for (int run = 0; run < kRuns; ++run) {
            // The clock starts before the file is opened, so opening counts towards the target.
            const auto start = std::chrono::steady_clock::now();
            FileByteSource source(path);
            const auto movie = IsoBmffMovie::parse(source);
            if (!movie) {
                std::fprintf(stderr, "%s is not an ISO file\n", path.string().c_str());
                return 1;
            }
            const auto& tracks = movie->tracks();
            const auto video = std::find_if(tracks.begin(), tracks.end(), [](const auto& t) {
                return t.handler == makeFourCC('v', 'i', 'd', 'e');
            });
            if (video == tracks.end()) {
                std::fprintf(stderr, "%s has no video track\n", path.string().c_str());
                return 1;
            }
            // Counts tracks of every kind: with audio first and video second, this is 1.
            videoIndex = static_cast<std::size_t>(video - tracks.begin());
            samples = movie->sampleTable(videoIndex)->size();
            times.push_back(millisecondsSince(start));
            // Read after the time is taken; the last run's figure is the one printed.
            bytesRead = source.bytesRead();
        }
        const double ms = median(times);
        std::printf("file: %s (%.1f MB)\n", path.filename().string().c_str(), fileSize / 1e6);
        std::printf("box reader: %zu samples, open + video table %.2f ms (median of %d, min %.2f, "
                    "max %.2f)\n",
                    samples, ms, kRuns, *std::min_element(times.begin(), times.end()),
                    *std::max_element(times.begin(), times.end()));
        std::printf("box reader: read %lld bytes of %.0f (%.2f%% of the file)\n",
                    static_cast<long long>(bytesRead), fileSize, 100.0 * bytesRead / fileSize);
        std::printf("target < %.0f ms: %s\n", kTargetMs, ms < kTargetMs ? "met" : "NOT met");

        std::vector<double> scanTimes;
        std::size_t scanned = 0;
        for (int run = 0; run < kScanRuns; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const auto result =
                tallvex::media::scanPacketTable(path, static_cast<int>(videoIndex), std::nullopt);
            scanTimes.push_back(millisecondsSince(start));
            scanned = result.table->size();
        }
        std::printf("packet scan: %zu samples in %.1f ms (median of %d)\n", scanned,
                    median(scanTimes), kScanRuns);
        // The comparison is strict, so a median of exactly 100 ms misses the target.
        return ms < kTargetMs ? 0 : 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
