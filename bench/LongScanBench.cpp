// How a scan of a feature-length file answers: how soon its first progress shows and how soon a
// stop ends it, in each stage.
//
//   LongScanBench [--runs N] [FILE]
//
// Without a file, a two-hour 25 fps Matroska file (320 x 180 H.264, a key frame every 2 s) is
// made once with the ffmpeg command line and kept next to this program. Matroska keeps no sample
// table, so a scan first reads every packet of the file to build one.
//
// For each run: the time from the start of the scan to its first progress event, the events of
// the first second, and the time the opening took (the packet pass and the trust decision, until
// the mode event); then, in runs of their own, a stop requested 0.3 s into the scan (during the
// packet pass) and one requested 1 s into the pass: the time from the request until the scan has
// ended (its task done and its stream finished), and the time until the service's thread has
// ended too.

#include "core/Log.h"
#include "scan/ProgressEvent.h"
#include "scan/ScanPhases.h"
#include "scan/VideoScanService.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tallvex;

fs::path programDirectory() {
    return fs::canonical("/proc/self/exe").parent_path();
}

fs::path makeFilm() {
    fs::path path = programDirectory() / "bench-data" / "long-two-hours-25.mkv";
    if (fs::exists(path)) {
        return path;
    }
    fs::create_directories(path.parent_path());
    std::cout << "making " << path.filename() << " (once, about a minute) ..." << std::endl;
    fs::path partial = path.string() + ".partial.mkv";
    std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i "
                          "'testsrc2=size=320x180:rate=25' -t 7200 -c:v libx264 -preset "
                          "ultrafast -crf 30 -g 50 -pix_fmt yuv420p '" +
                          partial.string() + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("ffmpeg could not make " + path.filename().string());
    }
    fs::rename(partial, path);
    return path;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Watch {
    double firstProgress = -1;
    int eventsInFirstSecond = 0;
    double modeAt = -1;
};

// Reads the events as a window would, until the stream ends or `until` says stop reading.
template <typename Until>
Watch watch(scan::VideoScanService::Scan& scan, Clock::time_point start, Until until) {
    Watch w;
    while (auto event = scan.events->next()) {
        double t = secondsSince(start);
        if (t <= 1.0) {
            ++w.eventsInFirstSecond;
        }
        if (event->kind() == scan::ProgressEvent::Kind::progress && w.firstProgress < 0) {
            w.firstProgress = t;
        }
        if (event->kind() == scan::ProgressEvent::Kind::mode && w.modeAt < 0) {
            w.modeAt = t;
        }
        if (until(*event, t)) {
            break;
        }
    }
    return w;
}

struct Stop {
    double requestedAt = 0;
    double endedAfter = 0;  // until the task is done and the stream finished
    double threadAfter = 0; // until the service's thread has ended
    bool cancelled = false;
};

// Requests the stop once `when` says so, then measures how long the scan takes to end.
template <typename When>
Stop stopWhen(const fs::path& file, When when) {
    scan::VideoScanService service;
    auto start = Clock::now();
    auto scan = service.scan(file);
    watch(scan, start, when);
    Stop stop;
    stop.requestedAt = secondsSince(start);
    auto requested = Clock::now();
    scan.task->cancel();
    while (scan.events->next()) {
    }
    try {
        scan.task->get();
    } catch (const CancellationError&) {
        stop.cancelled = true;
    }
    stop.endedAfter = secondsSince(requested);
    service.waitForAll();
    stop.threadAfter = secondsSince(requested);
    return stop;
}

void printStop(const char* what, const Stop& stop) {
    std::printf("  stop %-22s requested at %6.3f s: ended after %6.3f s, thread after %6.3f s%s\n",
                what, stop.requestedAt, stop.endedAfter, stop.threadAfter,
                stop.cancelled ? "" : "  (NOT cancelled: the scan ended first)");
}

} // namespace

int main(int argc, char** argv) {
    try {
        int runs = 3;
        fs::path file;
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            if (arg == "--runs" && i + 1 < argc) {
                runs = std::max(1, std::atoi(argv[++i]));
            } else {
                file = arg;
            }
        }
        if (file.empty()) {
            file = makeFilm();
        }
        setLogSink([](std::string_view) {}); // the scans' diagnostic lines would drown the figures
        std::printf("%s (%.0f MB)\n", file.filename().c_str(),
                    static_cast<double>(fs::file_size(file)) / 1e6);
        const double openingEnd = scan::ScanPhases::openingPhase(true).end();
        for (int r = 0; r < runs; ++r) {
            std::printf("run %d\n", r + 1);
            {
                scan::VideoScanService service;
                auto start = Clock::now();
                auto scan = service.scan(file);
                Watch w = watch(scan, start, [](const scan::ProgressEvent& e, double) {
                    return e.kind() == scan::ProgressEvent::Kind::mode;
                });
                scan.task->cancel();
                std::printf("  first progress after %6.3f s, %d events in the first second, "
                            "opening done after %6.3f s\n",
                            w.firstProgress, w.eventsInFirstSecond, w.modeAt);
            }
            printStop("in the packet pass", stopWhen(file, [](const scan::ProgressEvent&,
                                                              double t) { return t >= 0.3; }));
            double passStarted = -1;
            printStop("1 s into the pass",
                      stopWhen(file, [&](const scan::ProgressEvent& e, double t) {
                          if (passStarted < 0 && e.kind() == scan::ProgressEvent::Kind::progress &&
                              e.fraction() > openingEnd) {
                              passStarted = t;
                          }
                          return passStarted >= 0 && t >= passStarted + 1.0;
                      }));
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "LongScanBench: " << e.what() << '\n';
        return 1;
    }
}
