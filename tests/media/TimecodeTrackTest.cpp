/*
 * Checks the timecode that a track reports against what the fixtures are known to hold. The first
 * test walks the tracks of each playable fixture and compares the first timecode sample both with
 * a hand-written table and with the start digits recorded for the fixture, so a mistake in one
 * source shows against the other. The Matroska test covers a container whose tracks carry no
 * timecode. The last test cuts a file short after opening it, to show that a failed read ends in
 * an empty optional and not in an exception.
 */
#include "media/Track.h"

#include "ReaderTestSupport.h"
#include "fixtures/Fixtures.h"
#include "media/Asset.h"
#include "media/TimecodeSample.h"
#include "timecode/TimecodeModel.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>

namespace tallvex::media {

// Readable failure messages for the comparisons below.
void PrintTo(const TimecodeSample& sample, std::ostream* out) {
    *out << "frame " << sample.frameNumber << " at " << sample.framesPerSecond
         << (sample.dropFrame ? " DF" : " NDF");
}

namespace {

// Every playable fixture: its timecode track starts at the timecode the file was made with, and
// every other track (all tracks of the files libavformat reads) has no timecode.
TEST(TimecodeTrackTest, FirstTimecodeIsTheStartTheFileWasMadeWith) {
    // Drop-frame skips 2 labels at base 30, or 4 at base 60, in 54 of the 60 minutes of an hour:
    // 108,000 - 108 = 107,892 and 216,000 - 216 = 215,784. The 25 fps start is 3,590 s times 25 =
    // 89,750.
    const std::map<std::string, TimecodeSample> expected = {
        {"timecode_df_2997", {107'892, 30, true}},   // 01:00:00;00
        {"timecode_ndf_2997", {108'000, 30, false}}, // 01:00:00:00
        {"h264_5994_df", {215'784, 60, true}},       // 01:00:00;00
        {"timecode_25_start", {89'750, 25, false}},  // 00:59:50:00
    };
    std::set<std::string> checked;
    for (const test::FixtureInfo& info : test::fixtures()) {
        if (info.expectedFailure) {
            continue;
        }
        SCOPED_TRACE(info.name);
        const Asset asset = testing::openFixture(info);
        for (const Track& track : asset.tracks()) {
            if (track.mediaType() != MediaType::timecode) {
                EXPECT_FALSE(track.firstTimecode()) << "track " << track.index();
                continue;
            }
            const std::optional<TimecodeSample> first = track.firstTimecode();
            ASSERT_TRUE(first);
            ASSERT_TRUE(expected.contains(info.name)) << "a timecode track nobody expects";
            EXPECT_EQ(*first, expected.at(info.name));
            ASSERT_TRUE(info.timecodeStart);
            EXPECT_EQ(timecode::digitsFromFrames(first->frameNumber, first->framesPerSecond,
                                                 first->dropFrame),
                      timecode::digitsOnly(*info.timecodeStart));
            EXPECT_EQ(first->dropFrame, info.timecodeDropFrame);
            EXPECT_EQ(first, track.firstTimecode()); // read again, the same
            checked.insert(info.name);
        }
    }
    // A listed fixture that is missing, or that has lost its timecode track, would pass through
    // the loop unnoticed; the count catches it.
    EXPECT_EQ(checked.size(), expected.size());
}

TEST(TimecodeTrackTest, MatroskaTracksHaveNoTimecode) {
    const Asset asset = testing::openFixture(test::fixture("h264_matroska"));
    ASSERT_FALSE(asset.tracks().empty());
    for (const Track& track : asset.tracks()) {
        EXPECT_FALSE(track.firstTimecode()) << "track " << track.index();
    }
}

TEST(TimecodeTrackTest, AFileCutShortSinceOpeningGivesNoTimecode) {
    testing::TemporaryCopy copy("timecode_25_start.mov");
    const Asset asset = Asset::open(copy.path());
    const auto tracks = asset.tracksWithMediaType(MediaType::timecode);
    ASSERT_EQ(tracks.size(), 1u);
    ASSERT_TRUE(tracks.front().sampleTable()); // so that only the read of the sample fails
    // The cut has to come after opening and after the track lookup, or those steps would fail in
    // place of the sample read.
    copy.truncate();
    EXPECT_FALSE(tracks.front().firstTimecode());
}

} // namespace
} // namespace tallvex::media
