// Measures what opening a movie and building its video sample table costs: peak memory (the
// growth of the resident high-water mark, measured in a child process per file so that one file
// does not hide another's peak), bytes per sample, and time.
//
// Usage: OpenCostBench [file...]
// Without files, three movies of 1,000,000 one-byte samples are written (sparse) into bench-data/
// beside this program: a plain sample table, the same with an edit list, and 10,000 fragments.
// Target: under 160 bytes per sample at the peak for tables of 10,000 samples or more. A table
// costs 56 bytes a sample to keep and 16 more while it is sorted; a fragmented file also holds
// its runs until the table is built (64 bytes a run, so about 150 a sample where every fragment
// has one sample).

#include "media/Asset.h"
#include "media/MediaType.h"
#include "media/Track.h"

#include "core/Error.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSamples = 1'000'000;
constexpr double kTargetBytesPerSample = 160.0;
constexpr std::size_t kJudgedSamples = 10'000; // below, the fixed costs dominate

// Big-endian boxes, just enough for the movies below.
struct Bytes {
    std::string v;
    Bytes& u32(std::uint64_t x) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            v.push_back(static_cast<char>((x >> shift) & 0xff));
        }
        return *this;
    }
    Bytes& u64(std::uint64_t x) { return u32(x >> 32).u32(x & 0xffffffffu); }
    Bytes& tag(std::string_view t) {
        v += t;
        return *this;
    }
    Bytes& zeros(std::size_t n) {
        v.append(n, '\0');
        return *this;
    }
    Bytes& add(const Bytes& b) {
        v += b.v;
        return *this;
    }
};

Bytes box(std::string_view type, const Bytes& payload) {
    return Bytes{}.u32(8 + payload.v.size()).tag(type).add(payload);
}

Bytes fullBox(std::string_view type, const Bytes& payload) {
    return box(type, Bytes{}.u32(0).add(payload));
}

// One video track of `samples` one-byte samples of 20 units at 600 a second in one chunk at
// `chunkOffset` (none when 0), with an edit list over all of them when asked, and trex defaults
// for fragments.
Bytes movie(std::uint32_t samples, std::uint64_t chunkOffset, bool editList, bool fragmented) {
    const Bytes entry = Bytes{}.zeros(6).u32(1 << 16).zeros(12).u32((64u << 16) | 36).zeros(50);
    Bytes stbl = fullBox("stsd", Bytes{}.u32(1).add(box("avc1", entry)));
    if (samples > 0) {
        stbl.add(fullBox("stts", Bytes{}.u32(1).u32(samples).u32(20)));
        stbl.add(fullBox("stsc", Bytes{}.u32(1).u32(1).u32(samples).u32(1)));
        stbl.add(fullBox("stsz", Bytes{}.u32(1).u32(samples)));
        stbl.add(fullBox("co64", Bytes{}.u32(1).u64(chunkOffset)));
    } else {
        stbl.add(fullBox("stts", Bytes{}.u32(0)));
        stbl.add(fullBox("stsc", Bytes{}.u32(0)));
        stbl.add(fullBox("stsz", Bytes{}.u32(0).u32(0)));
        stbl.add(fullBox("stco", Bytes{}.u32(0)));
    }
    Bytes trak = fullBox("tkhd", Bytes{}.zeros(8).u32(1).zeros(64));
    if (editList) {
        trak.add(box(
            "edts",
            fullBox(
                "elst",
                Bytes{}.u32(1).u32(std::uint64_t{samples} * 20 * 1000 / 600).u32(0).u32(1 << 16))));
    }
    trak.add(box("mdia", Bytes{}
                             .add(fullBox("mdhd", Bytes{}.zeros(8).u32(600).u32(0).u32(0)))
                             .add(fullBox("hdlr", Bytes{}.u32(0).tag("vide").zeros(13)))
                             .add(box("minf", box("stbl", stbl)))));
    Bytes moov = fullBox("mvhd", Bytes{}.zeros(8).u32(1000).u32(0).zeros(80));
    moov.add(box("trak", trak));
    if (fragmented) {
        moov.add(box("mvex", fullBox("trex", Bytes{}.u32(1).u32(1).u32(20).u32(1).u32(0))));
    }
    return Bytes{}
        .add(box("ftyp", Bytes{}.tag("isom").u32(512).tag("isom")))
        .add(box("moov", moov));
}

void write(const fs::path& path, const Bytes& bytes, std::uint64_t length) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.v.data(), static_cast<std::streamsize>(bytes.v.size()));
    fs::resize_file(path, std::max<std::uint64_t>(length, bytes.v.size()));
}

std::vector<fs::path> defaultMovies() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path dir = (ec ? fs::current_path() : self.parent_path()) / "bench-data";
    fs::create_directories(dir);
    const std::uint64_t dataStart = 1 << 20;
    const std::vector<fs::path> paths = {dir / "one-byte-samples.mp4",
                                         dir / "one-byte-samples-edited.mp4",
                                         dir / "one-byte-fragments.mp4"};
    write(paths[0], movie(kSamples, dataStart, false, false), dataStart + kSamples);
    write(paths[1], movie(kSamples, dataStart, true, false), dataStart + kSamples);
    Bytes fragmented = movie(0, 0, false, true);
    constexpr std::uint32_t kPerFragment = kSamples / 10'000;
    for (std::uint32_t i = 0; i < 10'000; ++i) {
        const Bytes traf = box("traf", Bytes{}
                                           .add(fullBox("tfhd", Bytes{}.u32(1)))
                                           .add(fullBox("trun", Bytes{}.u32(kPerFragment))));
        fragmented.add(box("moof", traf)).add(box("mdat", Bytes{}.zeros(kPerFragment)));
    }
    write(paths[2], fragmented, 0);
    return paths;
}

std::int64_t highWaterKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoll(line.substr(6));
        }
    }
    return -1;
}

// In a child: open, build the first video track's table, and print the figures.
int measure(const fs::path& path) {
    const std::int64_t before = highWaterKilobytes();
    const auto start = std::chrono::steady_clock::now();
    try {
        const auto asset = tallvex::media::Asset::open(path);
        const auto video = asset.tracksWithMediaType(tallvex::media::MediaType::video);
        if (video.empty()) {
            std::printf("%-32s no video track\n", path.filename().c_str());
            return 1;
        }
        video.front().loadSampleTable({});
        const std::size_t samples = video.front().sampleTable()->size();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const double peakBytes = static_cast<double>(highWaterKilobytes() - before) * 1024.0;
        const double perSample = samples > 0 ? peakBytes / static_cast<double>(samples) : 0.0;
        const bool judged = samples >= kJudgedSamples;
        const bool met = !judged || perSample < kTargetBytesPerSample;
        std::printf("%-32s %9zu samples  peak +%7.1f MB  %6.1f bytes/sample  %7.1f ms  %s\n",
                    path.filename().c_str(), samples, peakBytes / 1e6, perSample, ms,
                    !judged ? "-" : (met ? "met" : "NOT met"));
        return met ? 0 : 2;
    } catch (const tallvex::Error& error) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::printf("%-32s refused in %.1f ms, peak +%.1f MB: %s\n", path.filename().c_str(), ms,
                    static_cast<double>(highWaterKilobytes() - before) / 1024.0,
                    error.description().c_str());
        return 0;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> files(argv + 1, argv + argc);
    if (files.empty()) {
        files = defaultMovies();
    }
    int worst = 0;
    for (const fs::path& file : files) {
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            const int result = measure(file);
            std::fflush(stdout);
            ::_exit(result);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        const int result = WIFEXITED(status) ? WEXITSTATUS(status) : 3;
        worst = std::max(worst, result);
    }
    return worst;
}
