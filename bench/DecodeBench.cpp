// Decoding speed and decoding work of the media layer.
//
//   DecodeBench [--video FILE] [--prores FILE] [--long FILE] [--runs N]
//
// - Sequential luma delivery through AssetReader against `ffmpeg -threads N -i FILE -f null -`
//   with the decoder thread count the reader uses (target: ratio >= 0.95), once handing out frames
//   only, once also asking for the '420f' luma plane of every frame (the scoring pass asks for
//   every few frames).
// - Decoding work, on the H.264 file and on a ProRes 422 Proxy file: packets read, packets sent
//   to the decoder, frames decoded, wall and CPU time (user + sys of this process, every thread)
//   of a full sequential read, of a read that wants 1 frame in 4, of 12 window reads of 9 frames
//   spaced along the file (in file order on one asset, as the key-frame mode reads them, and
//   each on an asset of its own, which must seek), and of windows of 9 around every key frame;
//   against the CPU time of `ffmpeg -i FILE -f null -`.
// - scalePlanar8 of a 1080p plane to 320 x 180 and to 96 x 54, per frame.
// - The packet-scan table of a long file (--long; default: the sample-table benchmark's
//   two-hour file in bench-data next to this program, when it exists).
//
// Without --video a 60 s 1920 x 1080 H.264 file (testsrc2, x264 veryfast), without --prores a
// 60 s 1920 x 1080 ProRes 422 Proxy file (testsrc2, prores_ks profile 0) are made with the ffmpeg
// command line once and kept next to this program in the build tree.

#include "media/Asset.h"
#include "media/AssetReader.h"
#include "media/DecodeCounters.h"
#include "media/PacketScanTable.h"
#include "media/PlanarScaler.h"
#include "media/WindowReader.h"

extern "C" {
#include <libavutil/cpu.h>
}

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tallvex::media;
using Clock = std::chrono::steady_clock;

volatile unsigned g_sink = 0;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

fs::path programDirectory() {
    return fs::canonical("/proc/self/exe").parent_path();
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// A cached benchmark file next to this program, made once with the ffmpeg command line.
fs::path makeBenchFile(const std::string& name, const std::string& encoding) {
    const fs::path path = programDirectory() / name;
    if (fs::exists(path)) {
        return path;
    }
    std::cout << "making " << path.filename() << " (once) ..." << std::endl;
    const fs::path temporary = path.string() + ".partial" + path.extension().string();
    if (!run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 60 " +
             encoding + " " + quoted(temporary))) {
        throw std::runtime_error("ffmpeg could not make " + name);
    }
    fs::rename(temporary, path);
    return path;
}

fs::path makeBenchVideo() {
    return makeBenchFile("decode-bench-1080p-60s.mp4",
                         "-c:v libx264 -preset veryfast -pix_fmt yuv420p");
}

fs::path makeProresVideo() {
    return makeBenchFile("decode-bench-1080p-60s-prores-proxy.mov",
                         "-c:v prores_ks -profile:v 0 -pix_fmt yuv422p10le");
}

// libavcodec's automatic thread count, which the reader's decoder uses.
int decoderThreads() {
    return std::min(av_cpu_count() + 1, 16);
}

struct Pass {
    double seconds = 0;
    long frames = 0;
};

Pass readerPass(const Asset& asset, bool touchPlanes) {
    AssetReader reader(asset);
    reader.addOutput(asset.tracksWithMediaType(MediaType::video).at(0), kPixelFormat420f);
    const auto start = Clock::now();
    Pass pass;
    unsigned checksum = 0;
    if (!reader.startReading()) {
        throw std::runtime_error(reader.error() ? reader.error()->description() : "no start");
    }
    while (const DecodedFrame* frame = reader.copyNextSampleBuffer()) {
        if (touchPlanes) {
            const LumaPlane plane = frame->lumaPlane();
            checksum += plane.base[(plane.height / 2) * plane.bytesPerRow + plane.width / 2];
        }
        ++pass.frames;
    }
    pass.seconds = secondsSince(start);
    if (reader.status() != AssetReaderStatus::completed) {
        throw std::runtime_error("the reader did not complete");
    }
    g_sink = checksum; // keeps the plane reads
    return pass;
}

template <typename Body>
double best(int runs, Body body) {
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
        fastest = std::min(fastest, body());
    }
    return fastest;
}

void benchSequential(const fs::path& video, int runs) {
    const Asset asset = Asset::open(video);
    const Track track = asset.tracksWithMediaType(MediaType::video).at(0);
    const int threads = decoderThreads();
    std::printf("video: %s, %dx%d, %.1f s, decoder threads %d\n", video.filename().c_str(),
                track.width(), track.height(), asset.duration().seconds(), threads);

    const std::string command = "ffmpeg -nostdin -v error -threads " + std::to_string(threads) +
                                " -i " + quoted(video) + " -f null -";
    const double ffmpegSeconds = best(runs, [&] {
        const auto start = Clock::now();
        if (!run(command)) {
            throw std::runtime_error("ffmpeg failed: " + command);
        }
        return secondsSince(start);
    });
    long frames = 0;
    const double framesOnly = best(runs, [&] {
        const Pass pass = readerPass(asset, false);
        frames = pass.frames;
        return pass.seconds;
    });
    const double withPlanes = best(runs, [&] { return readerPass(asset, true).seconds; });

    std::printf("ffmpeg -f null:                  %7.3f s  %7.1f fps\n", ffmpegSeconds,
                frames / ffmpegSeconds);
    std::printf("AssetReader, frames:             %7.3f s  %7.1f fps  ratio %.2f\n", framesOnly,
                frames / framesOnly, ffmpegSeconds / framesOnly);
    std::printf("AssetReader, every luma plane:   %7.3f s  %7.1f fps  ratio %.2f\n", withPlanes,
                frames / withPlanes, ffmpegSeconds / withPlanes);
}

// CPU time of this process (every thread) or of its waited-for children, user + sys.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Work {
    DecodeCounts counts;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    std::size_t delivered = 0;
};

// The run of `body` with the least CPU time, with the decoding work it did.
template <typename Body>
Work measure(int runs, Body body) {
    Work best;
    for (int i = 0; i < runs; ++i) {
        DecodeCounters::reset();
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const auto start = Clock::now();
        const std::size_t delivered = body();
        Work work;
        work.wallSeconds = secondsSince(start);
        work.cpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        work.counts = DecodeCounters::read();
        work.delivered = delivered;
        if (i == 0 || work.cpuSeconds < best.cpuSeconds) {
            best = work;
        }
    }
    return best;
}

// A whole-track read, every frame or the frames `wanted` asks for; the number delivered.
std::size_t sequentialRead(const Asset& asset, const WantedFrames& wanted) {
    AssetReader reader(asset);
    reader.addOutput(asset.tracksWithMediaType(MediaType::video).at(0), kPixelFormat420f);
    reader.setStretch(ReadStretch{}, wanted);
    if (!reader.startReading()) {
        throw std::runtime_error(reader.error() ? reader.error()->description() : "no start");
    }
    std::size_t frames = 0;
    while (reader.copyNextSampleBuffer() != nullptr) {
        ++frames;
    }
    if (reader.status() != AssetReaderStatus::completed) {
        throw std::runtime_error("the reader did not complete");
    }
    return frames;
}

// Windows of 9 frames (4 before, 5 from `centre` on), as presentation ordinals.
TimeRange windowAround(const std::vector<MediaTime>& times, std::size_t centre) {
    const std::size_t first = centre >= 4 ? centre - 4 : 0;
    const std::size_t end = std::min(centre + 5, times.size() - 1);
    return TimeRange::fromStartEnd(times[first], times[end]);
}

void benchDecodeWork(const fs::path& video, int runs) {
    const Asset asset = Asset::open(video);
    const Track track = asset.tracksWithMediaType(MediaType::video).at(0);
    const auto table = track.sampleTable();
    std::vector<MediaTime> times; // presented samples in presentation order
    std::vector<std::size_t> keyOrdinals;
    for (const std::uint32_t index : table->presentationOrder()) {
        if (table->sample(index).presented) {
            if (table->sample(index).fullSync) {
                keyOrdinals.push_back(times.size());
            }
            times.push_back(table->presentationTime(index));
        }
    }
    std::vector<TimeRange> spaced;
    for (std::size_t k = 0; k < 12; ++k) {
        spaced.push_back(windowAround(times, (2 * k + 1) * times.size() / 24));
    }
    std::vector<TimeRange> atKeys;
    for (const std::size_t key : keyOrdinals) {
        atKeys.push_back(windowAround(times, key));
    }
    const auto readWindows = [&](const std::vector<TimeRange>& windows, bool assetPerWindow) {
        std::size_t images = 0;
        for (const TimeRange& window : windows) {
            const Asset own = assetPerWindow ? Asset::open(video) : asset;
            const Track ownTrack = own.tracksWithMediaType(MediaType::video).at(0);
            if (assetPerWindow) {
                ownTrack.sampleTable(); // built outside the decoding, as the scan has it
            }
            images += decodeLumaFrames(own, ownTrack, window, 9, 320, 180).size();
        }
        return images;
    };

    // The reference: ffmpeg's own full decode with its default thread count.
    const std::string command = "ffmpeg -nostdin -v error -i " + quoted(video) + " -f null -";
    double ffmpegWall = 1e300;
    double ffmpegCpu = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        const auto start = Clock::now();
        if (!run(command)) {
            throw std::runtime_error("ffmpeg failed: " + command);
        }
        ffmpegWall = std::min(ffmpegWall, secondsSince(start));
        ffmpegCpu = std::min(ffmpegCpu, cpuSeconds(RUSAGE_CHILDREN) - before);
    }

    std::printf("\ndecoding work on %s: %zu frames, %zu key frames, ffmpeg -f null: wall %.2f s, "
                "cpu %.2f s\n",
                video.filename().c_str(), times.size(), keyOrdinals.size(), ffmpegWall, ffmpegCpu);
    std::printf("  %-34s %9s %8s %8s %8s %8s %8s %8s\n", "read", "delivered", "pkt read",
                "pkt sent", "decoded", "wall s", "cpu s", "cpu/ff");
    const auto row = [&](const char* name, const Work& work) {
        std::printf("  %-34s %9zu %8llu %8llu %8llu %8.3f %8.3f %8.2f\n", name, work.delivered,
                    static_cast<unsigned long long>(work.counts.packetsRead),
                    static_cast<unsigned long long>(work.counts.packetsSent),
                    static_cast<unsigned long long>(work.counts.framesDecoded), work.wallSeconds,
                    work.cpuSeconds, work.cpuSeconds / ffmpegCpu);
    };
    row("full sequential", measure(runs, [&] { return sequentialRead(asset, {}); }));
    row("1 in 4 wanted",
        measure(runs, [&] { return sequentialRead(asset, WantedFrames::everyNth(4)); }));
    row("12 windows of 9, in file order",
        measure(runs, [&] { return readWindows(spaced, false); }));
    row("12 windows of 9, each alone", measure(runs, [&] { return readWindows(spaced, true); }));
    if (atKeys.size() <= times.size() / 4) { // long-GOP files; intra-only ones have no GOPs
        char name[64];
        std::snprintf(name, sizeof name, "%zu windows at key frames, in order", atKeys.size());
        row(name, measure(runs, [&] { return readWindows(atKeys, false); }));
    }
}

void benchScaling(const fs::path& video) {
    const Asset asset = Asset::open(video);
    AssetReader reader(asset);
    reader.addOutput(asset.tracksWithMediaType(MediaType::video).at(0), kPixelFormat420f);
    reader.startReading();
    const DecodedFrame* frame = reader.copyNextSampleBuffer();
    if (frame == nullptr) {
        throw std::runtime_error("no frame to scale");
    }
    const LumaPlane plane = frame->lumaPlane();
    for (const auto& [width, height] : {std::pair{320, 180}, std::pair{96, 54}}) {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height);
        constexpr int kFrames = 300;
        scalePlanar8(plane, image.data(), width, height); // set-up outside the timing
        const auto start = Clock::now();
        for (int i = 0; i < kFrames; ++i) {
            scalePlanar8(plane, image.data(), width, height);
        }
        std::printf("scalePlanar8 %dx%d -> %dx%d:   %7.1f us per frame\n", plane.width,
                    plane.height, width, height, 1e6 * secondsSince(start) / kFrames);
    }
}

void benchPacketScan(const fs::path& file) {
    const Asset asset = Asset::open(file);
    const Track track = asset.tracksWithMediaType(MediaType::video).at(0);
    const auto start = Clock::now();
    const auto scan = scanPacketTable(file, static_cast<int>(track.index()), std::nullopt);
    const double seconds = secondsSince(start);
    std::printf("packet scan of %s (%.1f MB): %zu samples in %.0f ms (%.0f samples/s)\n",
                file.filename().c_str(), static_cast<double>(fs::file_size(file)) / 1e6,
                scan.table->size(), 1000 * seconds,
                static_cast<double>(scan.table->size()) / seconds);
}

} // namespace

int main(int argc, char** argv) {
    try {
        fs::path video;
        fs::path prores;
        fs::path longFile;
        int runs = 3;
        for (int i = 1; i < argc; ++i) {
            const std::string argument = argv[i];
            if (argument == "--video" && i + 1 < argc) {
                video = argv[++i];
            } else if (argument == "--prores" && i + 1 < argc) {
                prores = argv[++i];
            } else if (argument == "--long" && i + 1 < argc) {
                longFile = argv[++i];
            } else if (argument == "--runs" && i + 1 < argc) {
                runs = std::max(1, std::atoi(argv[++i]));
            } else {
                std::cerr << "usage: DecodeBench [--video FILE] [--prores FILE] [--long FILE] "
                             "[--runs N]\n";
                return 2;
            }
        }
        if (video.empty()) {
            video = makeBenchVideo();
        }
        if (prores.empty()) {
            prores = makeProresVideo();
        }
        benchSequential(video, runs);
        benchDecodeWork(video, runs);
        benchDecodeWork(prores, runs);
        std::printf("\n");
        benchScaling(video);
        if (longFile.empty()) {
            // Where the sample-table benchmark of the same build tree keeps its file.
            longFile = programDirectory() / "bench-data" / "two-hours-25fps.mp4";
        }
        if (!longFile.empty() && fs::exists(longFile)) {
            benchPacketScan(longFile);
        } else {
            std::printf("packet scan: no long file (pass --long FILE)\n");
        }
    } catch (const std::exception& error) {
        std::cerr << "DecodeBench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
