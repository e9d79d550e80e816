// Whole scans against the cost of a plain full decode.
//
//   ScanBench [--runs N] [--keyframes-only] [FILE ...]
//
// --keyframes-only scans without the frame analysis: files whose key frames mark the cuts are then
// scanned from their key frames alone (a window of nine frames around each).
//
// For each file: the scan's wall time and CPU time (user + sys of this process, every thread),
// also for its pass and its refinements apart, the same two for `ffmpeg -threads N -i FILE -f
// null -` with the thread count libavcodec picks, their ratios, the frames decoded over the
// frames in the file (and those of the pass), and the peak memory of the process so far.
// Run it under `taskset -c 0,1` for the two-thread figures: the decoders and ffmpeg both follow
// the processors the process may use.
//
// Without files, three 60 s 1920 x 1080 files are made once with the ffmpeg command line and kept
// next to this program: H.264 with key frames at the cuts (x264's own settings), H.264 with a
// fixed GOP and B-frames, and ProRes 422 Proxy.

#include "media/Asset.h"
#include "media/DecodeCounters.h"
#include "scan/ScanPhases.h"
#include "scan/VideoScanService.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Cost {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

double cpuSeconds(const rusage& usage) {
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

fs::path programDirectory() {
    return fs::canonical("/proc/self/exe").parent_path();
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

int processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        return CPU_COUNT(&set);
    }
    return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

// libavcodec's automatic thread count: what a plain full decode uses.
int decoderThreads() {
    return std::min(processors() + 1, 16);
}

// The shots of the benchmark films: a dozen sources, cuts at uneven distances.
std::string shotsGraph() {
    const char* sources[] = {
        "testsrc2", "mandelbrot",       "smptehdbars",          "rgbtestsrc",
        "testsrc",  "cellauto=rule=18", "gradients=speed=0.02", "life=mold=10"};
    const int lengths[] = {97,  143, 61,  210, 88,  176, 125, 69,
                           240, 103, 152, 80,  133, 191, 58,  117};
    std::string graph;
    std::string labels;
    int total = 0;
    for (int i = 0; i < 16; ++i) {
        std::string source = sources[i % 8];
        std::string options = source.find('=') == std::string::npos ? "=" : ":";
        graph += source + options +
                 "size=1920x1080:rate=30,trim=end_frame=" + std::to_string(lengths[i]) +
                 ",setpts=PTS-STARTPTS,format=yuv420p[s" + std::to_string(i) + "];";
        labels += "[s" + std::to_string(i) + "]";
        total += lengths[i];
    }
    (void)total; // 2143 frames, a little over 71 s at 30 fps
    return graph + labels + "concat=n=16:v=1:a=0[v]";
}

fs::path makeFilm(const std::string& name, const std::string& codecArguments) {
    fs::path path = programDirectory() / "bench-data" / name;
    if (fs::exists(path)) {
        return path;
    }
    fs::create_directories(path.parent_path());
    std::cout << "making " << path.filename() << " (once) ..." << std::endl;
    fs::path partial = path.string() + ".partial" + path.extension().string();
    std::string command = "ffmpeg -nostdin -v error -y -filter_complex '" + shotsGraph() +
                          "' -map '[v]' " + codecArguments + " " + quoted(partial);
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("ffmpeg could not make " + path.filename().string());
    }
    fs::rename(partial, path);
    return path;
}

Cost timeFfmpeg(const fs::path& file) {
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    auto start = Clock::now();
    std::string command = "ffmpeg -nostdin -v error -threads " + std::to_string(decoderThreads()) +
                          " -i " + quoted(file) + " -map 0:v:0 -f null -";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("ffmpeg could not decode " + file.string());
    }
    Cost cost;
    cost.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    cost.cpuSeconds = cpuSeconds(after) - cpuSeconds(before);
    return cost;
}

struct ScanResult {
    Cost cost;
    std::size_t markers = 0;
    std::string mode;
    tallvex::media::DecodeCounts decoded;
    double passSeconds = 0; // until the sequential pass ended
    tallvex::media::DecodeCounts passDecoded;
    double passCpuSeconds = 0;
};

ScanResult timeScan(const fs::path& file, bool keyframesOnly) {
    using namespace tallvex;
    // Without the frame analysis a key-frame scan only confirms its key frames, window by window.
    scan::ScanOptions options;
    options.findCutsWithoutKeyframes = !keyframesOnly;
    scan::VideoScanService service(options);
    const bool indexes = media::Asset::open(file)
                             .tracksWithMediaType(media::MediaType::video)
                             .front()
                             .sampleTableNeedsPacketScan();
    media::DecodeCounters::reset();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto start = Clock::now();
    auto scan = service.scan(file);
    ScanResult result;
    double passEnd = 1.0;
    while (auto event = scan.events->next()) {
        if (event->kind() == scan::ProgressEvent::Kind::mode) {
            result.mode = event->mode() == scan::ScanMode::trustedKeyframes ? "trustedKeyframes"
                                                                            : "noKeyframes";
            passEnd = scan::ScanPhases::of(scan::ScanPhases::openingPhase(indexes), event->mode(),
                                           !keyframesOnly)
                          .pass.end();
        } else if (!result.mode.empty() && result.passSeconds == 0 &&
                   event->fraction() >= passEnd) {
            result.passSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            result.passDecoded = media::DecodeCounters::read();
            rusage now{};
            getrusage(RUSAGE_SELF, &now);
            result.passCpuSeconds = cpuSeconds(now) - cpuSeconds(before);
        }
    }
    result.markers = scan.task->get().size();
    result.cost.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    result.cost.cpuSeconds = cpuSeconds(after) - cpuSeconds(before);
    result.decoded = media::DecodeCounters::read();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    try {
        int runs = 1;
        bool keyframesOnly = false;
        std::vector<fs::path> files;
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg == "--keyframes-only") {
                keyframesOnly = true;
            } else if (arg == "--runs" && i + 1 < argc) {
                runs = std::max(1, std::atoi(argv[++i]));
            } else {
                files.emplace_back(arg);
            }
        }
        if (files.empty()) {
            files.push_back(makeFilm("scan-h264-keyframe-cuts.mp4",
                                     "-c:v libx264 -preset veryfast -pix_fmt yuv420p"));
            files.push_back(makeFilm("scan-h264-fixed-gop.mp4",
                                     "-c:v libx264 -preset veryfast -pix_fmt yuv420p -x264-params "
                                     "keyint=24:min-keyint=24:scenecut=0:bframes=3"));
            files.push_back(makeFilm("scan-prores-proxy.mov",
                                     "-c:v prores_ks -profile:v 0 -pix_fmt yuv422p10le"));
        }
        std::cout << "processors " << processors() << ", decoder threads " << decoderThreads()
                  << "\n";
        for (const fs::path& file : files) {
            auto asset = tallvex::media::Asset::open(file);
            auto track = asset.tracksWithMediaType(tallvex::media::MediaType::video).front();
            std::size_t frames = track.sampleTable()->size();
            for (int r = 0; r < runs; ++r) {
                Cost ffmpeg = timeFfmpeg(file);
                ScanResult scan = timeScan(file, keyframesOnly);
                rusage self{};
                getrusage(RUSAGE_SELF, &self);
                std::printf("%s [%s, %zu markers]\n", file.filename().c_str(), scan.mode.c_str(),
                            scan.markers);
                std::printf(
                    "  scan   wall %6.2f s  cpu %7.2f s  (pass %.2f s, cpu %.2f s; refinements "
                    "%.2f s, cpu %.2f s)\n",
                    scan.cost.wallSeconds, scan.cost.cpuSeconds, scan.passSeconds,
                    scan.passCpuSeconds, scan.cost.wallSeconds - scan.passSeconds,
                    scan.cost.cpuSeconds - scan.passCpuSeconds);
                std::printf("  ffmpeg wall %6.2f s  cpu %7.2f s\n", ffmpeg.wallSeconds,
                            ffmpeg.cpuSeconds);
                std::printf("  ratio  wall %6.2f    cpu %7.2f\n",
                            scan.cost.wallSeconds / ffmpeg.wallSeconds,
                            scan.cost.cpuSeconds / ffmpeg.cpuSeconds);
                std::printf("  decoded %llu of %zu frames (%.2f; pass %llu), packets sent %llu, "
                            "peak memory %ld MB\n",
                            static_cast<unsigned long long>(scan.decoded.framesDecoded), frames,
                            static_cast<double>(scan.decoded.framesDecoded) /
                                static_cast<double>(frames),
                            static_cast<unsigned long long>(scan.passDecoded.framesDecoded),
                            static_cast<unsigned long long>(scan.decoded.packetsSent),
                            self.ru_maxrss / 1024);
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "ScanBench: " << e.what() << '\n';
        return 1;
    }
}
