// Whole scans against the cost of a plain full decode.
//
//   ScanBench [--runs N] [--keyframes-only] [--side-by-side] [--set NAME[,NAME...]] [FILE ...]
//
// --keyframes-only scans without the frame analysis: files whose key frames mark the cuts are then
// scanned from their key frames alone (a window of nine frames around each).
//
// For each file, in this order: `ffmpeg -threads N -i FILE -map 0:v:0 -f null -` with the thread
// count libavcodec picks, the same with `-threads 1`, and the scan. For each the wall time and the
// CPU time (user + sys of the process, every thread); for the scan also its pass and its
// refinements apart, the frames decoded over the frames in the file (and those of the pass), and
// its peak memory (the resident high-water mark of this process, set back before the scan; the
// resident size before the scan, the heap earlier scans left behind among it, is shown too). With
// --runs N every figure is the median of N runs, each ratio the median of the runs' ratios.
//
// --side-by-side adds, before the scan, as many `ffmpeg -threads 1` as there are processors at
// once, and the CPU of each: what one single-thread decode costs while every processor decodes,
// as the scan's do (they share the caches, the memory and the clock). The scan's CPU over it is
// what the scan spends beyond that; it has no target.
//
// At the end a table holds each file's ratios against the targets, which are set for a scan on two
// processors (run it under `taskset -c 0,1`: the decoders and ffmpeg both follow the processors
// the process may use) and for one on all of them:
//   scan CPU / CPU of ffmpeg -threads 1   <= 0.85 on two processors
//   scan wall / wall of threaded ffmpeg   <= 0.9 on two processors, <= 0.5 on all
//   scan CPU / CPU of threaded ffmpeg     <= 0.85 on all processors; for intra-only files <= 0.35
//                                         on either, for Motion JPEG (which can be decoded at a
//                                         half, quarter or eighth of its size) <= 0.2
//   peak memory                           <= 400 MB up to 1080p, <= 800 MB up to 4K
// With any other share of the processors only the intra-only and memory targets hold.
//
// Without files, or with --set, built-in films are made once with the ffmpeg command line and
// kept in bench-data next to this program. --set takes a comma-separated list of sets or film
// file names:
//   quick (the default) three 68 s 1920 x 1080 films: H.264 with key frames at the cuts (x264's
//         own settings), H.264 with a fixed GOP of 24 and B-frames, and ProRes 422 Proxy.
//   long  a 65 s 1280 x 720 H.264 with a fixed GOP of 48 and B-frames (12 cuts, three flashes,
//         three dissolves); a 10 min 640 x 360 H.264 proxy, fixed GOP of 48, capped at
//         800 kbit/s, grain in every fifth shot (140 cuts); the 68 s films as 1280 x 720 HEVC
//         with x265's own key frames, 1920 x 1080 H.264 with a fixed GOP of 250 and B-frames,
//         1280 x 720 H.264 with a fixed GOP of 24 and no B-frames, 640 x 360 HEVC with a fixed
//         GOP of 250. The films of a set are made at once: the long set takes about two
//         minutes on 15 processors, the quick set three and a half (its ProRes film).
//   all   quick and long.
//   targets  the files the targets are set on: long-GOP H.264 and HEVC with fixed GOPs of 24, 48
//         and 250 frames, with three B-frames and without, at 640 x 360, 1280 x 720 and
//         1920 x 1080 (each GOP with and without B-frames in both codecs, each size with and
//         without), and at 1920 x 1080 broadcast MPEG-2 in MXF (4:2:2, 50 Mbit/s, a GOP of 12
//         with two B-frames), ProRes 422 Proxy, DNxHR SQ and Motion JPEG: 17 films, six of them
//         those of the quick and long sets, all 68 s long but the 65 s one with flashes.
//   4k    a 10 s 3840 x 2160 ProRes 4444 film (350 MB, under a minute to make), for the memory
//         target; made only when asked for.

#include "media/Asset.h"
#include "media/DecodeCounters.h"
#include "media/FourCC.h"
#include "scan/ScanPhases.h"
#include "scan/VideoScanService.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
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

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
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

// The shares of the processors the speed targets are set for.
enum class Share { two, all, other };

Share processorShare() {
    if (processors() == 2) {
        return Share::two;
    }
    return processors() == static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)) ? Share::all
                                                                           : Share::other;
}

// Peak memory per scan: Linux sets the resident high-water mark back to the current size when
// "5" is written to clear_refs. Where it cannot, the peak is the process's so far. The heap the
// earlier scans freed goes back first, or it would count towards the next file's peak.
bool resetPeakMemory() {
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// A figure of /proc/self/status in MB: VmHWM the peak resident size, VmRSS the current one.
double statusMegabytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::stod(line.substr(key.size() + 1)) / 1024; // in kB
        }
    }
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    return static_cast<double>(self.ru_maxrss) / 1024;
}

// One shot of a built-in film: a lavfi source, cut at a frame count.
struct Shot {
    std::string source;
    int frames = 0;
    std::string filters;    // after the shot's own chain: grain, a flash; empty for none
    int dissolveFrames = 0; // > 0: the shot dissolves in from the previous one instead of a cut
};

struct Film {
    std::string name;
    std::string set;
    int width = 1920;
    int height = 1080;
    std::string pixelFormat = "yuv420p";
    std::vector<Shot> shots;
    std::string codecArguments;
};

Shot shotOf(std::string source, int frames, std::string filters = {}) {
    Shot shot;
    shot.source = std::move(source);
    shot.frames = frames;
    shot.filters = std::move(filters);
    return shot;
}

constexpr int kFrameRate = 30;

const char* const kSources[] = {
    "testsrc2", "mandelbrot",       "smptehdbars",          "rgbtestsrc",
    "testsrc",  "cellauto=rule=18", "gradients=speed=0.02", "life=mold=10"};

// Shots of the given lengths, drawing the sources in turn.
std::vector<Shot> cycledShots(std::initializer_list<int> lengths) {
    std::vector<Shot> shots;
    std::size_t i = 0;
    for (int frames : lengths) {
        shots.push_back(shotOf(kSources[i++ % std::size(kSources)], frames));
    }
    return shots;
}

// A dozen sources, cuts at uneven distances: 2043 frames, a little over 68 s.
std::vector<Shot> standardShots() {
    return cycledShots({97, 143, 61, 210, 88, 176, 125, 69, 240, 103, 152, 80, 133, 191, 58, 117});
}

// 65 s: 16 shots, three of them dissolving in over 20 frames, so 12 cuts; a white flash of one,
// two and three frames inside three shots.
std::vector<Shot> flashesAndDissolvesShots() {
    std::vector<Shot> shots =
        cycledShots({150, 96, 180, 120, 75, 140, 180, 90, 130, 160, 85, 115, 170, 100, 125, 94});
    for (int i : {3, 8, 13}) {
        shots[i].dissolveFrames = 20;
    }
    shots[1].filters = "drawbox=c=white:t=fill:enable=between(n\\,40\\,40)";
    shots[6].filters = "drawbox=c=white:t=fill:enable=between(n\\,70\\,71)";
    shots[11].filters = "drawbox=c=white:t=fill:enable=between(n\\,50\\,52)";
    return shots;
}

// 10 min: 141 shots of 50 to 205 frames (140 cuts), temporal grain in every fifth shot.
std::vector<Shot> proxyShots() {
    const int totalFrames = 10 * 60 * kFrameRate;
    std::vector<Shot> shots;
    int frames = 0;
    for (int i = 0; i < 141; ++i) {
        int length = i < 140 ? 50 + (i * 73 + 29) % 156 : totalFrames - frames;
        shots.push_back(
            shotOf(kSources[i % 8], length, i % 5 == 2 ? "noise=alls=20:allf=t+u" : ""));
        frames += length;
    }
    return shots;
}

// 10 s of cheap sources (a 4K Mandelbrot set would take minutes), three cuts.
std::vector<Shot> fourKShots() {
    return {shotOf("testsrc2", 97), shotOf("smptehdbars", 61), shotOf("gradients=speed=0.02", 88),
            shotOf("rgbtestsrc", 54)};
}

std::vector<Film> builtInFilms() {
    const std::string x264 = "-c:v libx264 -preset veryfast -pix_fmt yuv420p";
    const std::string x265 =
        "-c:v libx265 -pix_fmt yuv420p -tag:v hvc1 -x265-params log-level=error";
    auto fixedGop = [](int gop, int bframes) {
        return "keyint=" + std::to_string(gop) + ":min-keyint=" + std::to_string(gop) +
               ":scenecut=0:bframes=" + std::to_string(bframes);
    };
    auto h264 = [&](int gop, int bframes) {
        return x264 + " -x264-params " + fixedGop(gop, bframes);
    };
    auto hevc = [&](int gop, int bframes) {
        return x265 + ":" + fixedGop(gop, bframes) + " -preset ultrafast";
    };
    return {
        {"scan-h264-keyframe-cuts.mp4", "quick", 1920, 1080, "yuv420p", standardShots(), x264},
        {"scan-h264-fixed-gop.mp4", "quick", 1920, 1080, "yuv420p", standardShots(), h264(24, 3)},
        {"scan-prores-proxy.mov", "quick", 1920, 1080, "yuv420p", standardShots(),
         "-c:v prores_ks -profile:v 0 -pix_fmt yuv422p10le"},
        {"scan-h264-720p-gop48-flashes.mp4", "long", 1280, 720, "yuv420p",
         flashesAndDissolvesShots(), h264(48, 3)},
        {"scan-h264-360p-proxy-10min.mp4", "long", 640, 360, "yuv420p", proxyShots(),
         x264 + " -crf 23 -maxrate 800k -bufsize 1600k -x264-params "
                "keyint=48:min-keyint=48:scenecut=0:bframes=3"},
        // superfast: ultrafast turns x265's scene-cut detection off.
        {"scan-hevc-720p-keyframe-cuts.mp4", "long", 1280, 720, "yuv420p", standardShots(),
         x265 + " -preset superfast"},
        {"scan-h264-1080p-gop250.mp4", "long", 1920, 1080, "yuv420p", standardShots(),
         h264(250, 3)},
        {"scan-h264-720p-gop24-no-bframes.mp4", "long", 1280, 720, "yuv420p", standardShots(),
         h264(24, 0)},
        {"scan-hevc-360p-gop250.mp4", "long", 640, 360, "yuv420p", standardShots(),
         x265 + ":keyint=250:min-keyint=250:scenecut=0 -preset ultrafast"},
        {"scan-prores-4444-4k.mov", "4k", 3840, 2160, "yuv444p", fourKShots(),
         "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le"},
        // With kTargetFilmsOfOtherSets: every GOP of 24, 48 and 250 with and without B-frames in
        // H.264 and in HEVC, each picture size with and without, and the intra-only and broadcast
        // codecs at 1080p.
        {"scan-h264-360p-gop48-no-bframes.mp4", "targets", 640, 360, "yuv420p", standardShots(),
         h264(48, 0)},
        {"scan-h264-360p-gop250.mp4", "targets", 640, 360, "yuv420p", standardShots(),
         h264(250, 3)},
        {"scan-h264-1080p-gop250-no-bframes.mp4", "targets", 1920, 1080, "yuv420p", standardShots(),
         h264(250, 0)},
        {"scan-hevc-1080p-gop24.mp4", "targets", 1920, 1080, "yuv420p", standardShots(),
         hevc(24, 3)},
        {"scan-hevc-720p-gop24-no-bframes.mp4", "targets", 1280, 720, "yuv420p", standardShots(),
         hevc(24, 0)},
        {"scan-hevc-720p-gop48.mp4", "targets", 1280, 720, "yuv420p", standardShots(), hevc(48, 3)},
        {"scan-hevc-360p-gop48-no-bframes.mp4", "targets", 640, 360, "yuv420p", standardShots(),
         hevc(48, 0)},
        {"scan-hevc-1080p-gop250-no-bframes.mp4", "targets", 1920, 1080, "yuv420p", standardShots(),
         hevc(250, 0)},
        // Broadcast MPEG-2: 4:2:2 at 50 Mbit/s, a GOP of 12 with two B-frames, in MXF.
        {"scan-mpeg2-1080p-gop12.mxf", "targets", 1920, 1080, "yuv420p", standardShots(),
         "-c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17M "
         "-g 12 -bf 2"},
        {"scan-dnxhr-sq.mov", "targets", 1920, 1080, "yuv420p", standardShots(),
         "-c:v dnxhd -profile:v dnxhr_sq -pix_fmt yuv422p"},
        {"scan-mjpeg-1080p.mov", "targets", 1920, 1080, "yuv420p", standardShots(),
         "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p"},
    };
}

// The films of the quick and long sets the targets set holds too.
const char* const kTargetFilmsOfOtherSets[] = {
    "scan-h264-fixed-gop.mp4",    "scan-h264-720p-gop48-flashes.mp4",
    "scan-h264-1080p-gop250.mp4", "scan-h264-720p-gop24-no-bframes.mp4",
    "scan-hevc-360p-gop250.mp4",  "scan-prores-proxy.mov"};

bool isTargetFilm(const Film& film) {
    return film.set == "targets" ||
           std::find(std::begin(kTargetFilmsOfOtherSets), std::end(kTargetFilmsOfOtherSets),
                     film.name) != std::end(kTargetFilmsOfOtherSets);
}

std::string seconds(int frames) {
    std::ostringstream text;
    text << std::setprecision(9) << static_cast<double>(frames) / kFrameRate;
    return text.str();
}

// Each shot is one chain; dissolves join shots into stretches, the stretches are concatenated.
std::string filmGraph(const Film& film) {
    std::string graph;
    std::vector<std::string> stretches;
    int stretchFrames = 0;
    for (std::size_t i = 0; i < film.shots.size(); ++i) {
        const Shot& shot = film.shots[i];
        std::string options = shot.source.find('=') == std::string::npos ? "=" : ":";
        std::string label = "s" + std::to_string(i);
        graph += shot.source + options + "size=" + std::to_string(film.width) + "x" +
                 std::to_string(film.height) + ":rate=" + std::to_string(kFrameRate) +
                 ",trim=end_frame=" + std::to_string(shot.frames) +
                 ",setpts=PTS-STARTPTS,format=" + film.pixelFormat +
                 (shot.filters.empty() ? "" : "," + shot.filters) + "[" + label + "];";
        if (shot.dissolveFrames > 0 && !stretches.empty()) {
            std::string joined = "d" + std::to_string(i);
            graph += "[" + stretches.back() + "][" + label +
                     "]xfade=transition=fade:duration=" + seconds(shot.dissolveFrames) +
                     ":offset=" + seconds(stretchFrames - shot.dissolveFrames) + "[" + joined +
                     "];";
            stretches.back() = joined;
            stretchFrames += shot.frames - shot.dissolveFrames;
        } else {
            stretches.push_back(label);
            stretchFrames = shot.frames;
        }
    }
    std::string labels;
    for (const std::string& stretch : stretches) {
        labels += "[" + stretch + "]";
    }
    return graph + labels + "concat=n=" + std::to_string(stretches.size()) + ":v=1:a=0[v]";
}

// Makes the films that are missing, all at once: each ffmpeg runs its lavfi sources on one
// thread, so making them one after the other would leave most processors idle.
void makeFilms(const std::vector<const Film*>& films, const std::vector<fs::path>& paths) {
    struct Making {
        pid_t pid = -1;
        fs::path path;
        fs::path partial;
        Clock::time_point start;
    };
    std::vector<Making> making;
    for (std::size_t i = 0; i < films.size(); ++i) {
        if (fs::exists(paths[i])) {
            continue;
        }
        fs::create_directories(paths[i].parent_path());
        Making film;
        film.path = paths[i];
        film.partial = paths[i].string() + ".partial" + paths[i].extension().string();
        const std::string command = "ffmpeg -nostdin -v error -y -filter_complex '" +
                                    filmGraph(*films[i]) + "' -map '[v]' " +
                                    films[i]->codecArguments + " " + quoted(film.partial);
        std::cout << "making " << film.path.filename() << " (once)" << std::endl;
        film.start = Clock::now();
        film.pid = fork();
        if (film.pid == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (film.pid < 0) {
            throw std::runtime_error("could not start ffmpeg for " + film.path.filename().string());
        }
        making.push_back(film);
    }
    if (making.empty()) {
        return;
    }
    std::string failed;
    for (std::size_t left = making.size(); left > 0;) {
        int status = 0;
        const pid_t pid = wait(&status);
        if (pid < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("lost the ffmpeg processes making the films");
        }
        auto film = std::find_if(making.begin(), making.end(),
                                 [&](const Making& m) { return m.pid == pid; });
        if (film == making.end()) {
            continue;
        }
        --left;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            fs::rename(film->partial, film->path);
            std::printf("  made %s in %.1f s\n", film->path.filename().c_str(),
                        secondsSince(film->start));
        } else {
            failed += " " + film->path.filename().string();
        }
        std::fflush(stdout);
    }
    if (!failed.empty()) {
        throw std::runtime_error("ffmpeg could not make" + failed);
    }
    std::printf("made %zu films in %.1f s\n", making.size(), secondsSince(making.front().start));
}

// The built-in films of the named sets (or named films), made where missing.
std::vector<fs::path> builtInFiles(const std::string& names) {
    const std::vector<Film> films = builtInFilms();
    std::vector<const Film*> chosen;
    auto choose = [&](const Film& film) {
        if (std::find(chosen.begin(), chosen.end(), &film) == chosen.end()) {
            chosen.push_back(&film);
        }
    };
    std::istringstream list(names);
    std::string name;
    while (std::getline(list, name, ',')) {
        bool known = false;
        for (const Film& film : films) {
            if (film.set == name || film.name == name ||
                (name == "targets" && isTargetFilm(film)) ||
                (name == "all" && (film.set == "quick" || film.set == "long"))) {
                choose(film);
                known = true;
            }
        }
        if (!known) {
            throw std::runtime_error("no built-in set or film \"" + name +
                                     "\" (sets: quick, long, all, targets, 4k)");
        }
    }
    std::vector<fs::path> files;
    for (const Film* film : chosen) {
        files.push_back(programDirectory() / "bench-data" / film->name);
    }
    makeFilms(chosen, files);
    return files;
}

// The plain full decode of the file's first video track with `threads` decoder threads.
std::string ffmpegDecode(const fs::path& file, int threads) {
    return "ffmpeg -nostdin -v error -threads " + std::to_string(threads) + " -i " + quoted(file) +
           " -map 0:v:0 -f null -";
}

// Runs a shell command, and what it and its children cost; `failure` is the error if it fails.
Cost timeCommand(const std::string& command, const std::string& failure) {
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error(failure);
    }
    Cost cost;
    cost.wallSeconds = secondsSince(start);
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    cost.cpuSeconds = cpuSeconds(after) - cpuSeconds(before);
    return cost;
}

Cost timeFfmpeg(const fs::path& file, int threads) {
    return timeCommand(ffmpegDecode(file, threads), "ffmpeg could not decode " + file.string());
}

// `copies` single-thread decodes of the file at once; the CPU is each one's share.
Cost timeFfmpegSideBySide(const fs::path& file, int copies) {
    const std::string command = "failed=0; pids=; for i in $(seq " + std::to_string(copies) +
                                "); do " + ffmpegDecode(file, 1) + " & pids=\"$pids $!\"; done; " +
                                "for pid in $pids; do wait $pid || failed=1; done; exit $failed";
    Cost cost = timeCommand(command, "ffmpeg could not decode " + file.string() + " side by side");
    cost.cpuSeconds /= copies;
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
    double peakMegabytes = 0;
    double startMegabytes = 0; // resident before the scan: what earlier scans left in the heap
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
    resetPeakMemory();
    const double startMegabytes = statusMegabytes("VmRSS");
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
            result.passSeconds = secondsSince(start);
            result.passDecoded = media::DecodeCounters::read();
            rusage now{};
            getrusage(RUSAGE_SELF, &now);
            result.passCpuSeconds = cpuSeconds(now) - cpuSeconds(before);
        }
    }
    result.markers = scan.task->get().size();
    result.cost.wallSeconds = secondsSince(start);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    result.cost.cpuSeconds = cpuSeconds(after) - cpuSeconds(before);
    result.decoded = media::DecodeCounters::read();
    result.peakMegabytes = statusMegabytes("VmHWM");
    result.startMegabytes = startMegabytes;
    return result;
}

// What the table's targets depend on.
struct Facts {
    std::size_t frames = 0;
    bool intraOnly = false;
    bool motionJpeg = false;
    std::string codec;
    int width = 0;
    int height = 0;
};

Facts factsOf(const fs::path& file) {
    using namespace tallvex::media;
    const auto tracks = Asset::open(file).tracksWithMediaType(MediaType::video);
    if (tracks.empty()) {
        throw std::runtime_error(file.string() + " has no video track");
    }
    const Track& track = tracks.front();
    Facts facts;
    facts.frames = track.sampleTable()->size();
    facts.intraOnly = track.sampleTable()->everySampleIsFullSync();
    const FourCC codec = track.mediaSubType();
    facts.codec = fourCCString(codec);
    facts.motionJpeg =
        codec == makeFourCC('j', 'p', 'e', 'g') || codec == makeFourCC('m', 'j', 'p', 'a') ||
        codec == makeFourCC('m', 'j', 'p', 'b') || codec == makeFourCC('M', 'J', 'P', 'G') ||
        codec == makeFourCC('A', 'V', 'D', 'J') || codec == makeFourCC('d', 'm', 'b', '1');
    facts.width = track.width();
    facts.height = track.height();
    return facts;
}

struct Run {
    ScanResult scan;
    Cost ffmpeg;                    // with the thread count libavcodec picks
    Cost ffmpegSingle;              // -threads 1
    std::optional<Cost> sideBySide; // -threads 1, one per processor at once
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Figure>
double medianOf(const std::vector<Run>& runs, Figure figure) {
    std::vector<double> values;
    for (const Run& run : runs) {
        values.push_back(static_cast<double>(figure(run)));
    }
    return median(values);
}

// One line of the closing table.
struct Check {
    std::string file;
    std::string mode;
    std::string figure;
    double value = 0;
    std::optional<double> target;
    int decimals = 2;
};

void printTable(const std::vector<Check>& checks) {
    int fileWidth = 4;
    for (const Check& check : checks) {
        fileWidth = std::max(fileWidth, static_cast<int>(check.file.size()));
    }
    std::printf("\n%-*s  %-16s  %-26s  %8s  %7s  %s\n", fileWidth, "file", "mode", "figure",
                "value", "target", "met");
    for (const Check& check : checks) {
        std::string target = check.target ? "" : "-";
        if (check.target) {
            char text[32];
            std::snprintf(text, sizeof(text), "<= %.*f", check.decimals == 0 ? 0 : 2,
                          *check.target);
            target = text;
        }
        const char* met = !check.target ? "-" : check.value <= *check.target ? "yes" : "NO";
        std::printf("%-*s  %-16s  %-26s  %8.*f  %7s  %s\n", fileWidth, check.file.c_str(),
                    check.mode.c_str(), check.figure.c_str(), check.decimals, check.value,
                    target.c_str(), met);
    }
}

} // namespace

int main(int argc, char** argv) {
    try {
        int runs = 1;
        bool keyframesOnly = false;
        bool sideBySide = false;
        std::optional<std::string> sets;
        std::vector<fs::path> files;
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg == "--keyframes-only") {
                keyframesOnly = true;
            } else if (arg == "--side-by-side") {
                sideBySide = true;
            } else if (arg == "--runs" && i + 1 < argc) {
                runs = std::max(1, std::atoi(argv[++i]));
            } else if (arg == "--set" && i + 1 < argc) {
                sets = argv[++i];
            } else {
                files.emplace_back(arg);
            }
        }
        if (sets || files.empty()) {
            for (const fs::path& film : builtInFiles(sets.value_or("quick"))) {
                files.push_back(film);
            }
        }
        const Share share = processorShare();
        const std::optional<double> wallLimit = share == Share::two   ? std::optional<double>(0.9)
                                                : share == Share::all ? std::optional<double>(0.5)
                                                                      : std::nullopt;
        std::cout << "processors " << processors() << " of " << sysconf(_SC_NPROCESSORS_ONLN)
                  << ", decoder threads " << decoderThreads() << ", runs " << runs << "\n";
        if (!resetPeakMemory()) {
            std::cout << "peak memory: the process's own so far (it cannot be set back here)\n";
        }
        std::vector<Check> checks;
        for (const fs::path& file : files) {
            // Read before the runs, and let go of, so the file's index is not held during scans.
            const Facts facts = factsOf(file);
            const double pixels = static_cast<double>(facts.width) * facts.height;
            std::optional<double> memoryLimit;
            if (pixels <= 2048.0 * 1088) {
                memoryLimit = 400;
            } else if (pixels <= 4096.0 * 2160) {
                memoryLimit = 800;
            }

            if (runs > 1) {
                std::printf("%s, %d runs\n", file.filename().c_str(), runs);
            }
            std::vector<Run> results;
            for (int r = 0; r < runs; ++r) {
                Run run;
                run.ffmpeg = timeFfmpeg(file, decoderThreads());
                run.ffmpegSingle = timeFfmpeg(file, 1);
                if (sideBySide) {
                    run.sideBySide = timeFfmpegSideBySide(file, processors());
                }
                run.scan = timeScan(file, keyframesOnly);
                results.push_back(run);
                if (runs > 1) {
                    std::printf("  run %d: scan wall %.2f s cpu %.2f s, ffmpeg wall %.2f s cpu "
                                "%.2f s, -threads 1 wall %.2f s cpu %.2f s, peak %.0f MB\n",
                                r + 1, run.scan.cost.wallSeconds, run.scan.cost.cpuSeconds,
                                run.ffmpeg.wallSeconds, run.ffmpeg.cpuSeconds,
                                run.ffmpegSingle.wallSeconds, run.ffmpegSingle.cpuSeconds,
                                run.scan.peakMegabytes);
                }
            }
            const ScanResult& last = results.back().scan;
            auto figure = [&](auto get) { return medianOf(results, get); };
            const double scanWall = figure([](const Run& r) { return r.scan.cost.wallSeconds; });
            const double scanCpu = figure([](const Run& r) { return r.scan.cost.cpuSeconds; });
            const double passWall = figure([](const Run& r) { return r.scan.passSeconds; });
            const double passCpu = figure([](const Run& r) { return r.scan.passCpuSeconds; });
            const double refineWall =
                figure([](const Run& r) { return r.scan.cost.wallSeconds - r.scan.passSeconds; });
            const double refineCpu =
                figure([](const Run& r) { return r.scan.cost.cpuSeconds - r.scan.passCpuSeconds; });
            const double wallRatio =
                figure([](const Run& r) { return r.scan.cost.wallSeconds / r.ffmpeg.wallSeconds; });
            const double cpuRatio =
                figure([](const Run& r) { return r.scan.cost.cpuSeconds / r.ffmpeg.cpuSeconds; });
            const double singleRatio = figure(
                [](const Run& r) { return r.scan.cost.cpuSeconds / r.ffmpegSingle.cpuSeconds; });
            const double decoded =
                figure([](const Run& r) { return r.scan.decoded.framesDecoded; });
            const double peak = figure([](const Run& r) { return r.scan.peakMegabytes; });
            const double start = figure([](const Run& r) { return r.scan.startMegabytes; });
            const bool markersDiffer =
                std::any_of(results.begin(), results.end(),
                            [&](const Run& r) { return r.scan.markers != last.markers; });

            std::printf("%s [%s, %zu markers%s; %s, %dx%d]%s\n", file.filename().c_str(),
                        last.mode.c_str(), last.markers, markersDiffer ? ", differing runs" : "",
                        facts.intraOnly ? "intra-only" : facts.codec.c_str(), facts.width,
                        facts.height, runs > 1 ? " medians" : "");
            std::printf("  scan       wall %6.2f s  cpu %7.2f s  (pass %.2f s, cpu %.2f s; "
                        "refinements %.2f s, cpu %.2f s)\n",
                        scanWall, scanCpu, passWall, passCpu, refineWall, refineCpu);
            std::printf("  ffmpeg     wall %6.2f s  cpu %7.2f s  (-threads %d)\n",
                        figure([](const Run& r) { return r.ffmpeg.wallSeconds; }),
                        figure([](const Run& r) { return r.ffmpeg.cpuSeconds; }), decoderThreads());
            std::printf("  ffmpeg 1t  wall %6.2f s  cpu %7.2f s  (-threads 1)\n",
                        figure([](const Run& r) { return r.ffmpegSingle.wallSeconds; }),
                        figure([](const Run& r) { return r.ffmpegSingle.cpuSeconds; }));
            std::optional<double> sideBySideRatio;
            if (sideBySide) {
                sideBySideRatio = figure(
                    [](const Run& r) { return r.scan.cost.cpuSeconds / r.sideBySide->cpuSeconds; });
                std::printf("  ffmpeg 1t  wall %6.2f s  cpu %7.2f s  (each of %d side by side)\n",
                            figure([](const Run& r) { return r.sideBySide->wallSeconds; }),
                            figure([](const Run& r) { return r.sideBySide->cpuSeconds; }),
                            processors());
            }
            std::printf("  ratio      wall %6.2f    cpu %7.2f    cpu / ffmpeg 1t %.2f", wallRatio,
                        cpuRatio, singleRatio);
            if (sideBySideRatio) {
                std::printf(" (%.2f side by side)", *sideBySideRatio);
            }
            std::printf("\n");
            std::printf("  decoded %.0f of %zu frames (%.2f; pass %llu), packets sent %llu, "
                        "peak memory %.0f MB (%.0f MB before the scan)\n",
                        decoded, facts.frames, decoded / static_cast<double>(facts.frames),
                        static_cast<unsigned long long>(last.passDecoded.framesDecoded),
                        static_cast<unsigned long long>(last.decoded.packetsSent), peak, start);

            const std::string name = file.filename().string();
            std::optional<double> cpuLimit;
            if (facts.intraOnly) {
                cpuLimit = facts.motionJpeg ? 0.2 : 0.35;
            } else if (share == Share::all) {
                cpuLimit = 0.85;
            }
            checks.push_back({name, last.mode, "scan cpu / ffmpeg 1t cpu", singleRatio,
                              share == Share::two ? std::optional<double>(0.85) : std::nullopt});
            if (sideBySideRatio) {
                checks.push_back({name, last.mode, "scan cpu / side-by-side 1t", *sideBySideRatio,
                                  std::nullopt});
            }
            checks.push_back({name, last.mode, "scan wall / ffmpeg wall", wallRatio, wallLimit});
            checks.push_back({name, last.mode, "scan cpu / ffmpeg cpu", cpuRatio, cpuLimit});
            checks.push_back({name, last.mode, "peak memory MB", peak, memoryLimit, 0});
            std::fflush(stdout);
        }
        printTable(checks);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "ScanBench: " << e.what() << '\n';
        return 1;
    }
}
