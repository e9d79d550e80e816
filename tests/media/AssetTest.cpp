#include "media/Asset.h"

#include "ReaderTestSupport.h"
#include "core/CancellationError.h"
#include "core/Error.h"
#include "fixtures/Fixtures.h"
#include "media/FourCC.h"
#include "media/MediaError.h"
#include "media/PacketScanTable.h"
#include "media/Track.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stop_token>
#include <string>

namespace tallvex::media {
namespace {

using ::testing::HasSubstr;

// "30000/1001" as a media time, whose seconds are the frames per second.
MediaTime parseRate(const std::string& rate) {
    const auto slash = rate.find('/');
    return MediaTime::make(std::stoll(rate.substr(0, slash)),
                           static_cast<std::int32_t>(std::stol(rate.substr(slash + 1))));
}

class AssetFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(AssetFixtureTest, OpensWithTheTracksAndPropertiesOfTheFile) {
    const test::FixtureInfo& info = test::fixture(GetParam());
    const Asset asset = testing::openFixture(info);
    const auto video = asset.tracksWithMediaType(MediaType::video);
    ASSERT_EQ(video.size(), 1u);
    const Track& track = video.front();
    EXPECT_EQ(track.width(), info.width);
    EXPECT_EQ(track.height(), info.height);

    // rate = frames per second as an exact fraction; a frame lasts its inverse.
    const MediaTime rate = parseRate(info.frameRate);
    const MediaTime frameDuration =
        MediaTime::make(rate.timescale, static_cast<std::int32_t>(rate.value));
    EXPECT_EQ(track.minFrameDuration(), frameDuration);
    if (info.framesRemoved.empty()) {
        EXPECT_NEAR(track.nominalFrameRate(), rate.seconds(), 1e-3);
    } else { // every third frame is gone: about two frames per three frame times
        EXPECT_NEAR(track.nominalFrameRate(), rate.seconds() * 2 / 3, 0.25);
    }

    // The sample entry's own code in QuickTime / ISO files, the fitting one elsewhere.
    const std::string expectedCode = info.sampleEntry.empty() ? "avc1" : info.sampleEntry;
    EXPECT_EQ(fourCCString(track.mediaSubType()), expectedCode);

    const auto timecode = asset.tracksWithMediaType(MediaType::timecode);
    EXPECT_EQ(timecode.size(), info.hasTimecodeTrack ? 1u : 0u);
    if (info.hasTimecodeTrack && !timecode.empty()) {
        EXPECT_EQ(timecode.front().timecodeIsDropFrame(), info.timecodeDropFrame);
        EXPECT_EQ(fourCCString(timecode.front().mediaSubType()), "tmcd");
    }
    EXPECT_FALSE(track.timecodeIsDropFrame().has_value());
    EXPECT_EQ(asset.tracksWithMediaType(MediaType::audio).size(), info.hasAudio ? 1u : 0u);

    // The duration covers the frames, within a frame (containers round their durations), and
    // may or may not count a late start of the first frame.
    const double frames = static_cast<double>(info.frameCount + info.framesRemoved.size());
    const double seconds = frames / rate.seconds();
    const double frameSeconds = 1.0 / rate.seconds() + 1e-6;
    const bool iso = info.container == "mp4" || info.container == "mov";
    EXPECT_GE(asset.duration().seconds(), seconds - frameSeconds);
    EXPECT_LE(asset.duration().seconds(),
              seconds + (iso ? info.firstFrameSeconds : 0.0) + frameSeconds);

    EXPECT_TRUE(track.canProvideSampleCursors());
    const auto cursor = track.makeSampleCursorAtFirstSampleInDecodeOrder();
    ASSERT_TRUE(cursor.has_value());
    EXPECT_TRUE(cursor->currentSampleSyncInfo().sampleIsFullSync);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AssetFixtureTest, testing::videoFixtureNames(),
                         testing::fixtureParameterName);

TEST(AssetTest, EveryPlayableFixtureIsTested) {
    for (const auto& info : test::fixtures()) {
        if (!info.expectedFailure) {
            EXPECT_NE(std::find(std::begin(testing::kVideoFixtureNames),
                                std::end(testing::kVideoFixtureNames), info.name),
                      std::end(testing::kVideoFixtureNames))
                << info.name << " is missing from kVideoFixtureNames";
        }
    }
}

// Bad files fail to open with a Media error (or the box reader's error for a damaged ISO file)
// whose description names the file and says what is wrong.
TEST(AssetTest, BadFilesGiveErrorsNamingTheFileAndTheReason) {
    struct Case {
        const char* fixture;
        const char* reason;
        int code; // 0: the box reader's error, any code
    };
    const Case cases[] = {
        {"missing", "there is no such file", static_cast<int>(MediaErrorCode::missing)},
        {"empty", "it is empty", static_cast<int>(MediaErrorCode::empty)},
        {"not_media", "is not a video file: it holds text",
         static_cast<int>(MediaErrorCode::notMedia)},
        {"truncated_moov", "", 0},
    };
    for (const Case& c : cases) {
        const auto& info = test::fixture(c.fixture);
        SCOPED_TRACE(info.name);
        try {
            Asset::open(test::fixturePath(info.file));
            ADD_FAILURE() << "opened";
        } catch (const Error& error) {
            // A missing file is named by its path, the others by their names.
            EXPECT_THAT(error.description(), HasSubstr(info.file + "\""));
            EXPECT_THAT(error.description(), HasSubstr(c.reason));
            if (c.code != 0) {
                EXPECT_EQ(error.domain(), "Media");
                EXPECT_EQ(error.code(), c.code);
            }
        }
    }
}

TEST(AssetTest, FolderAndUnreadableFileAreNotOpened) {
    EXPECT_THROW(Asset::open(test::fixtureDirectory()), Error);
    testing::TemporaryCopy copy("h264_fixed_gop.mp4");
    std::filesystem::permissions(copy.path(), std::filesystem::perms::none);
    if (std::ifstream(copy.path())) {
        GTEST_SKIP() << "running with permission to read any file";
    }
    try {
        Asset::open(copy.path());
        ADD_FAILURE() << "opened";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), static_cast<int>(MediaErrorCode::unreadable));
        EXPECT_THAT(error.description(), HasSubstr("cannot be read"));
    }
}

TEST(AssetTest, AudioOnlyFileOpensWithoutVideoTracks) {
    const Asset asset = Asset::open(test::fixturePath(test::fixture("audio_only").file));
    EXPECT_TRUE(asset.tracksWithMediaType(MediaType::video).empty());
    ASSERT_EQ(asset.tracksWithMediaType(MediaType::audio).size(), 1u);
    EXPECT_GT(asset.duration().seconds(), 0.5);
}

// Matroska and MPEG-TS carry no sample table: the packet scan stands in for it. On an MP4 it
// must find what the box reader finds, which checks the two against each other.
TEST(AssetTest, OpeningAndIndexingStopWhenAskedAndAStoppedIndexIsBuiltAgain) {
    std::stop_source stopped;
    stopped.request_stop();
    for (const char* name : {"h264_trusted_cuts", "h264_fragmented", "h264_matroska"}) {
        SCOPED_TRACE(name);
        const auto path = test::fixturePath(test::fixture(name).file);
        EXPECT_THROW(Asset::open(path, stopped.get_token()), CancellationError);

        const Asset asset = Asset::open(path);
        const Track track = asset.tracksWithMediaType(MediaType::video).front();
        const bool packets = test::fixture(name).container == "mkv";
        EXPECT_EQ(track.sampleTableNeedsPacketScan(), packets);
        EXPECT_THROW(track.loadSampleTable(stopped.get_token()), CancellationError);
        std::vector<double> progress;
        track.loadSampleTable({}, [&](double f) { progress.push_back(f); });
        EXPECT_FALSE(track.sampleTableNeedsPacketScan());
        EXPECT_EQ(track.sampleTable()->size(),
                  static_cast<std::size_t>(test::fixture(name).frameCount));
        if (packets) {
            ASSERT_FALSE(progress.empty());
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
            EXPECT_EQ(progress.back(), 1.0);
        }
    }
}

// Where they differ is the open-GOP key frames, which the packet scan tells apart by the pictures
// after them that are shown before them: recovery points, as no decode can start there.
TEST(AssetTest, PacketScanOfAnIsoFileMatchesItsBoxes) {
    for (const char* name : {"h264_keyframe_cuts", "h264_fixed_gop", "h264_open_gop"}) {
        SCOPED_TRACE(name);
        const auto path = test::fixturePath(test::fixture(name).file);
        const Asset asset = Asset::open(path);
        const auto boxes = asset.tracksWithMediaType(MediaType::video).at(0).sampleTable();
        const auto scan = scanPacketTable(path, 0, std::nullopt).table;
        ASSERT_EQ(scan->size(), boxes->size());
        std::size_t recoveryPoints = 0;
        for (std::size_t i = 0; i < boxes->size(); ++i) {
            EXPECT_EQ(scan->presentationTime(i), boxes->presentationTime(i)) << i;
            const Sample& scanned = scan->sample(i);
            EXPECT_EQ(scanned.fullSync || scanned.partialSync, boxes->sample(i).fullSync) << i;
            recoveryPoints += scanned.partialSync ? 1 : 0;
            EXPECT_EQ(scan->sample(i).fileOffset, boxes->sample(i).fileOffset) << i;
            EXPECT_EQ(scan->sample(i).size, boxes->sample(i).size) << i;
        }
        EXPECT_EQ(recoveryPoints > 0, std::string(name) == "h264_open_gop");
    }
}

} // namespace
} // namespace tallvex::media
