// Files whose video data is missing or damaged, made from small fixtures in the test: a scan of
// one either fails with an error that says the data is missing or damaged, or gives the markers
// it could find with a warning that says how much could not be read. Never a silent partial
// result, and the same answer on every run.

#include "scan/VideoScanService.h"

#include "ScanTestSupport.h"
#include "core/Error.h"
#include "fixtures/Fixtures.h"
#include "media/Asset.h"
#include "media/Track.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace tallvex::scan {
namespace {

namespace fs = std::filesystem;
using tallvex::test::fixture;
using tallvex::test::fixturePath;
using testing::HasSubstr;
using Bytes = std::vector<char>;

Bytes readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The video samples of a fixture in presentation order: where their data lies in the file.
std::vector<media::Sample> samplesShown(const std::string& name) {
    const media::Asset asset = media::Asset::open(fixturePath(fixture(name).file));
    const auto table = asset.tracksWithMediaType(media::MediaType::video).at(0).sampleTable();
    std::vector<media::Sample> shown;
    for (std::uint32_t index : table->presentationOrder()) {
        shown.push_back(table->sample(index));
    }
    return shown;
}

// Cuts the file where the data of the sample shown at `share` of the track begins.
Bytes cutAtSample(const std::string& name, double share) {
    Bytes bytes = readBytes(fixturePath(fixture(name).file));
    const auto shown = samplesShown(name);
    const auto& sample =
        shown.at(static_cast<std::size_t>(share * static_cast<double>(shown.size())));
    bytes.resize(static_cast<std::size_t>(sample.fileOffset));
    return bytes;
}

// Zeroes the data of every `every`-th sample shown, from `first` on.
Bytes zeroSamples(const std::string& name, std::size_t first, std::size_t every) {
    Bytes bytes = readBytes(fixturePath(fixture(name).file));
    const auto shown = samplesShown(name);
    for (std::size_t i = first; i < shown.size(); i += every) {
        const auto begin = bytes.begin() + shown[i].fileOffset;
        std::fill(begin, begin + shown[i].size, '\0');
    }
    return bytes;
}

Bytes cutAtShare(const std::string& name, double share) {
    Bytes bytes = readBytes(fixturePath(fixture(name).file));
    bytes.resize(static_cast<std::size_t>(share * static_cast<double>(bytes.size())));
    return bytes;
}

struct DamagedFile {
    const char* name;
    const char* extension;
    std::function<Bytes()> make;
    // A failure whose description holds these words; or, when empty, markers with a warning
    // holding `warningWords`, and no marker that the intact file does not have.
    std::vector<std::string> errorWords;
    std::vector<std::string> warningWords;
    const char* source; // the intact fixture
};

const DamagedFile kDamagedFiles[] = {
    {"fast-start file cut at half its frames",
     ".mp4",
     [] { return cutAtSample("h264_fast_start", 0.5); },
     {"could not be scanned", "it is cut short", "its video stops at 1.", " of 4.00 s"},
     {},
     "h264_fast_start"},
    {"fast-start file cut before its last few frames",
     ".mp4",
     [] { return cutAtSample("h264_fast_start", 0.97); },
     {},
     {"is cut short", "its video stops at 3.", "of 4.00 s"},
     "h264_fast_start"},
    {"every chunk offset past the end of the file",
     ".mp4",
     [] { return cutAtSample("h264_fast_start", 0.0); },
     {"could not be scanned", "it is cut short", "its video stops at 0.00 s of 4.00 s"},
     {},
     "h264_fast_start"},
    {"two undecodable frames in an intra-only file",
     ".mov",
     [] { return zeroSamples("mjpeg", 12, 36); },
     {},
     {"could not be read", "the first at"},
     "mjpeg"},
    {"every other frame undecodable",
     ".mov",
     [] { return zeroSamples("mjpeg", 0, 2); },
     {"could not be scanned", "could not be decoded", "damaged"},
     {},
     "mjpeg"},
    {"Matroska file cut at half",
     ".mkv",
     [] { return cutAtShare("h264_matroska", 0.5); },
     {"could not be scanned", "cut short", "of"},
     {},
     "h264_matroska"},
    {"fragmented file cut inside a fragment",
     ".mp4",
     [] { return cutAtShare("h264_fragmented", 0.995); },
     {},
     {"cut short"},
     "h264_fragmented"},
};

class DamagedFileScanTest : public ::testing::TestWithParam<DamagedFile> {};

struct Result {
    std::vector<std::int64_t> frames;
    std::vector<std::string> warnings;
    std::string error;
};

Result scanOnce(const fs::path& path) {
    VideoScanService service;
    VideoScanService::Scan scan = service.scan(path);
    Result result;
    try {
        for (const auto& marker : scan.task->get()) {
            result.frames.push_back(marker.frameIndex);
        }
        result.warnings = scan.warnings->list();
    } catch (const Error& error) {
        result.error = error.description();
    }
    return result;
}

TEST_P(DamagedFileScanTest, FailsOrWarnsTheSameWayEveryRun) {
    const DamagedFile& damaged = GetParam();
    test::LogCapture quiet;
    const fs::path path = fs::temp_directory_path() /
                          ("tallvex-damaged-" + std::to_string(::getpid()) + damaged.extension);
    {
        const Bytes bytes = damaged.make();
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const Result first = scanOnce(path);
    const Result second = scanOnce(path);
    fs::remove(path);

    EXPECT_EQ(first.frames, second.frames);
    EXPECT_EQ(first.warnings, second.warnings);
    EXPECT_EQ(first.error, second.error);
    SCOPED_TRACE(::testing::PrintToString(first.warnings));
    if (!damaged.errorWords.empty()) {
        EXPECT_THAT(first.error, HasSubstr("\"" + path.filename().string() + "\""));
        for (const std::string& word : damaged.errorWords) {
            EXPECT_THAT(first.error, HasSubstr(word));
        }
        return;
    }
    ASSERT_EQ(first.error, "");
    ASSERT_EQ(first.warnings.size(), 1u);
    EXPECT_THAT(first.warnings[0], HasSubstr("\"" + path.filename().string() + "\""));
    for (const std::string& word : damaged.warningWords) {
        EXPECT_THAT(first.warnings[0], HasSubstr(word));
    }
    EXPECT_FALSE(first.frames.empty());
    const std::vector<std::int64_t> intact =
        tallvex::test::timelineCutFrames(fixture(damaged.source));
    for (std::int64_t frame : first.frames) {
        EXPECT_NE(std::find(intact.begin(), intact.end(), frame), intact.end()) << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFileScanTest, ::testing::ValuesIn(kDamagedFiles),
                         [](const ::testing::TestParamInfo<DamagedFile>& info) {
                             std::string name = info.param.name;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) {
                                     return !std::isalnum(static_cast<unsigned char>(c));
                                 },
                                 '_');
                             return name;
                         });

// A container that calls every picture a key frame (no 'stss' box: every sample a sync sample)
// of a long-GOP codec: the pictures' own headers show the lie, so the track is decoded from its
// start and the cuts come out as from the intact file.
TEST(DamagedFileScanTest, KeyFramesClaimedForEveryPictureAreNotBelieved) {
    test::LogCapture quiet;
    const auto& source = fixture("h264_fixed_gop");
    Bytes bytes = readBytes(fixturePath(source.file));
    const std::string stss = "stss";
    const auto at = std::search(bytes.begin(), bytes.end(), stss.begin(), stss.end());
    ASSERT_NE(at, bytes.end());
    std::copy_n("free", 4, at);
    const fs::path path =
        fs::temp_directory_path() / ("tallvex-all-keys-" + std::to_string(::getpid()) + ".mp4");
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const Result result = scanOnce(path);
    fs::remove(path);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.frames, tallvex::test::timelineCutFrames(source));
}

// An intact file gives no warning, in either mode.
TEST(DamagedFileScanTest, IntactFilesGiveNoWarning) {
    test::LogCapture quiet;
    for (const char* name : {"h264_fixed_gop", "h264_trusted_cuts", "h264_open_gop", "mjpeg",
                             "h264_matroska", "h264_fragmented", "h264_dropped_frames"}) {
        SCOPED_TRACE(name);
        const Result result = scanOnce(fixturePath(fixture(name).file));
        EXPECT_EQ(result.error, "");
        EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    }
}

} // namespace
} // namespace tallvex::scan
