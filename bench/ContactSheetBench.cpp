// What the contact sheet costs beside the scan that found its cuts.
//
//   ContactSheetBench [--runs N] [FILE ...]
//
// For each file: a scan, then the contact sheet of its markers (the frames either side of every
// cut decoded, scaled, compressed and written into one HTML page), each with its wall time, its
// CPU time (user + sys of the process, every thread) and the frames it decoded; then the sheet's
// size and its share of the scan. With --runs N every figure is the median of N runs.
//
// Without files, two two-hour 640 x 360 H.264 films at 30 fps are made once with the ffmpeg
// command line and kept in bench-data next to this program (about half an hour on 15
// processors, 1.1 GB each): 1,700 shots of 50 to 205 frames from eight lavfi sources, once with a
// fixed GOP of 48 and B-frames (no key frame at the cuts, so the scan decodes everything) and once
// with x264's own key frames, which mark the cuts (the scan confirms its key frames and decodes the
// rest).

#include "core/ProgressPhase.h"
#include "interchange/MarkerFiles.h"
#include "media/DecodeCounters.h"
#include "scan/VideoScanService.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tallvex;

struct Cost {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double framesDecoded = 0;
};

struct Run {
    Cost scan;
    Cost sheet;
    double cuts = 0;
    double sheetBytes = 0;
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times `work` and counts the frames it decoded.
template <typename Work>
Cost measured(Work&& work) {
    const media::DecodeCounts before = media::DecodeCounters::read();
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    work();
    Cost cost;
    cost.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    cost.cpuSeconds = cpuSeconds() - cpuBefore;
    cost.framesDecoded =
        static_cast<double>((media::DecodeCounters::read() - before).framesDecoded);
    return cost;
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

fs::path programDirectory() {
    return fs::canonical("/proc/self/exe").parent_path();
}

constexpr int kShots = 1700;

// The shots' sources, each made once as a lossless clip as long as the longest shot.
const char* const kSources[] = {
    "testsrc2", "mandelbrot",       "smptehdbars",          "rgbtestsrc",
    "testsrc",  "cellauto=rule=18", "gradients=speed=0.02", "life=mold=10"};

// The two films, from one list of shots cut out of the clips.
std::vector<fs::path> makeFilms() {
    const fs::path data = programDirectory() / "bench-data";
    const std::vector<std::pair<fs::path, std::string>> films = {
        {data / "sheet-h264-360p-gop48-2h.mp4",
         "-x264-params keyint=48:min-keyint=48:scenecut=0:bframes=3"},
        {data / "sheet-h264-360p-keyframe-cuts-2h.mp4", ""},
    };
    std::vector<fs::path> paths;
    bool missing = false;
    for (const auto& [path, settings] : films) {
        paths.push_back(path);
        missing = missing || !fs::exists(path);
    }
    if (!missing) {
        return paths;
    }
    fs::create_directories(data);
    std::cout << "making two two-hour films (once, about half an hour) ..." << std::endl;
    std::vector<fs::path> clips;
    for (std::size_t i = 0; i < std::size(kSources); ++i) {
        const std::string source = kSources[i];
        const fs::path clip = data / ("sheet-clip-" + std::to_string(i) + ".mkv");
        run("ffmpeg -nostdin -v error -y -f lavfi -i '" + source +
            (source.find('=') == std::string::npos ? "=" : ":") +
            "size=640x360:rate=30' -frames:v 205 -c:v ffv1 -pix_fmt yuv420p '" + clip.string() +
            "'");
        clips.push_back(clip);
    }
    const fs::path list = data / "sheet-shots.txt";
    {
        std::ofstream out(list);
        for (int i = 0; i < kShots; ++i) {
            const int frames = 50 + (i * 73 + 29) % 156;
            out << "file '" << clips[static_cast<std::size_t>(i) % clips.size()].string() << "'\n"
                << "outpoint " << frames / 30.0 << "\n";
        }
    }
    for (const auto& [path, settings] : films) {
        if (fs::exists(path)) {
            continue;
        }
        const fs::path partial = path.string() + ".partial.mp4";
        run("ffmpeg -nostdin -v error -y -f concat -safe 0 -i '" + list.string() +
            "' -c:v libx264 -preset veryfast -crf 26 -pix_fmt yuv420p -r 30 " + settings + " '" +
            partial.string() + "'");
        fs::rename(partial, path);
    }
    for (const fs::path& clip : clips) {
        fs::remove(clip);
    }
    fs::remove(list);
    return paths;
}

Run measure(const fs::path& file) {
    Run result;
    std::vector<cuts::EditMarker> markers;
    result.scan = measured([&] {
        scan::VideoScanService service;
        markers = service.scan(file).task->get();
    });
    midi::MarkerExportRequest request;
    request.nominalFPS = 29.97f;
    request.userPrefersDropFrame = false;
    interchange::MarkerVideo video{file, {}};
    for (const cuts::EditMarker& marker : markers) {
        request.markers.push_back({marker.frameIndex, marker.time.seconds(), marker.confidence});
        video.markerTimes.push_back(marker.time);
    }
    std::size_t bytes = 0;
    result.sheet = measured([&] {
        bytes = interchange::exportMarkers(interchange::MarkerFormat::html, request, video)
                    .bytes.size();
    });
    result.cuts = static_cast<double>(markers.size());
    result.sheetBytes = static_cast<double>(bytes);
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

template <typename Field>
double medianOf(const std::vector<Run>& runs, Field field) {
    std::vector<double> values;
    for (const Run& run : runs) {
        values.push_back(field(run));
    }
    return median(values);
}

} // namespace

int main(int argc, char** argv) {
    try {
        int runs = 1;
        std::vector<fs::path> files;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--runs" && i + 1 < argc) {
                runs = std::max(1, std::atoi(argv[++i]));
            } else {
                files.emplace_back(arg);
            }
        }
        if (files.empty()) {
            files = makeFilms();
        }
        std::printf("%-38s %6s %9s %9s %10s %9s %9s %9s %8s %7s %7s\n", "file", "cuts", "scan wall",
                    "scan CPU", "scan frms", "sheet wl", "sheet CPU", "sheet frm", "sheet MB",
                    "wall %", "CPU %");
        std::fflush(stdout);
        for (const fs::path& file : files) {
            std::vector<Run> results;
            for (int r = 0; r < runs; ++r) {
                results.push_back(measure(file));
            }
            const auto of = [&](auto field) { return medianOf(results, field); };
            std::printf(
                "%-38s %6.0f %8.1fs %8.1fs %10.0f %8.1fs %8.1fs %9.0f %8.1f %6.1f%% %6.1f%%\n",
                file.filename().string().c_str(), of([](const Run& r) { return r.cuts; }),
                of([](const Run& r) { return r.scan.wallSeconds; }),
                of([](const Run& r) { return r.scan.cpuSeconds; }),
                of([](const Run& r) { return r.scan.framesDecoded; }),
                of([](const Run& r) { return r.sheet.wallSeconds; }),
                of([](const Run& r) { return r.sheet.cpuSeconds; }),
                of([](const Run& r) { return r.sheet.framesDecoded; }),
                of([](const Run& r) { return r.sheetBytes; }) / 1e6,
                100 * of([](const Run& r) { return r.sheet.wallSeconds / r.scan.wallSeconds; }),
                100 * of([](const Run& r) { return r.sheet.cpuSeconds / r.scan.cpuSeconds; }));
            std::fflush(stdout);
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
