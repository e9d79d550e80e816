// Decoding speed of the media layer.
//
//   DecodeBench [--video FILE] [--long FILE] [--runs N]
//
// - Sequential luma delivery through AssetReader against `ffmpeg -threads N -i FILE -f null -`
//   with the decoder thread count the reader uses (target: ratio >= 0.95), once handing out frames
//   only, once also asking for the '420f' luma plane of every frame (the scoring pass asks for
//   every few frames).
// - Many short range reads on one asset, as the window reader makes them.
// - scalePlanar8 of a 1080p plane to 320 x 180 and to 96 x 54, per frame.
// - The packet-scan table of a long file (--long; default: the sample-table benchmark's
//   two-hour file in bench-data next to this program, when it exists).
//
// Without --video a 60 s 1920 x 1080 H.264 file (testsrc2, x264 veryfast) is made with the ffmpeg
// command line once and kept next to this program in the build tree.

#include "media/Asset.h"
#include "media/AssetReader.h"
#include "media/PacketScanTable.h"
#include "media/PlanarScaler.h"
#include "media/WindowReader.h"

extern "C" {
#include <libavutil/cpu.h>
}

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

fs::path makeBenchVideo() {
    const fs::path path = programDirectory() / "decode-bench-1080p-60s.mp4";
    if (fs::exists(path)) {
        return path;
    }
    std::cout << "making " << path.filename() << " (once) ..." << std::endl;
    const fs::path temporary = path.string() + ".partial.mp4";
    if (!run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 60 "
             "-c:v libx264 -preset veryfast -pix_fmt yuv420p " +
             quoted(temporary))) {
        throw std::runtime_error("ffmpeg could not make the benchmark video");
    }
    fs::rename(temporary, path);
    return path;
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

void benchWindows(const fs::path& video) {
    const Asset asset = Asset::open(video);
    const Track track = asset.tracksWithMediaType(MediaType::video).at(0);
    const auto table = track.sampleTable();
    std::vector<MediaTime> keys;
    for (std::size_t i = 0; i < table->size(); ++i) {
        if (table->sample(i).fullSync) {
            keys.push_back(table->presentationTime(i));
        }
    }
    const MediaTime frame = MediaTime::make(1, 30);
    const auto start = Clock::now();
    std::size_t images = 0;
    for (const MediaTime& key : keys) {
        const MediaTime from = std::max(MediaTime::zero(), key - frame.multiplyByRatio(4, 1));
        images += decodeLumaFrames(asset, track,
                                   TimeRange::fromStartEnd(from, key + frame.multiplyByRatio(5, 1)),
                                   9, 320, 180)
                      .size();
    }
    const double seconds = secondsSince(start);
    std::printf("window reads (9 frames, 320x180): %zu windows, %zu images, %.1f ms per window\n",
                keys.size(), images, 1000.0 * seconds / static_cast<double>(keys.size()));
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
        fs::path longFile;
        int runs = 3;
        for (int i = 1; i < argc; ++i) {
            const std::string argument = argv[i];
            if (argument == "--video" && i + 1 < argc) {
                video = argv[++i];
            } else if (argument == "--long" && i + 1 < argc) {
                longFile = argv[++i];
            } else if (argument == "--runs" && i + 1 < argc) {
                runs = std::max(1, std::atoi(argv[++i]));
            } else {
                std::cerr << "usage: DecodeBench [--video FILE] [--long FILE] [--runs N]\n";
                return 2;
            }
        }
        if (video.empty()) {
            video = makeBenchVideo();
        }
        benchSequential(video, runs);
        benchWindows(video);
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
