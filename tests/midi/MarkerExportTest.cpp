#include "midi/MarkerExport.h"

#include "midi/ExportError.h"
#include "midi/StandardMidiFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tallvex::midi {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(MarkerFrameDeltas, SortsAndDropsDifferencesBelowOne) {
    const std::int64_t frames[] = {120, 0, 48, 48};
    EXPECT_THAT(markerFrameDeltas(frames), ElementsAre(48, 72));
    const std::int64_t zero[] = {0};
    EXPECT_THAT(markerFrameDeltas(zero), IsEmpty());
    // A marker before Video Start cannot be placed and does not shift the later ones.
    const std::int64_t early[] = {10, -5};
    EXPECT_THAT(markerFrameDeltas(early), ElementsAre(10));
    const std::int64_t extremes[] = {INT64_MAX, INT64_MIN};
    EXPECT_THAT(markerFrameDeltas(extremes), ElementsAre(INT64_MAX));
}

TEST(ExportRateCode, FollowsTheSnappedRateAndCounting) {
    struct Case {
        float fps;
        std::optional<bool> user;
        std::optional<bool> detected;
        std::uint8_t code;
    };
    const Case cases[] = {
        {23.976f, {}, {}, 13}, {24.0f, {}, {}, 12},     {25.0f, {}, {}, 11},
        {29.97f, {}, {}, 9},   {29.97f, false, {}, 10}, {29.97f, {}, false, 10},
        {30.0f, true, {}, 8},  {30.2f, {}, {}, 8},      {50.0f, {}, {}, 4},
        {48.0f, {}, {}, 4},    {59.94f, {}, {}, 2},     {59.94f, false, {}, 3},
        {60.0f, {}, {}, 1},    {120.0f, {}, {}, 1},     {0.0f, {}, {}, 13},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exportRateCode(c.fps, c.user, c.detected), c.code) << c.fps;
    }
}

TEST(VideoStartOffset, ConvertsBothStartsAtTheSnappedRate) {
    MarkerExportRequest r;
    r.nominalFPS = 29.97f;
    r.sessionStartDigits = "00000000";
    r.videoStartDigits = "01000000";
    EXPECT_EQ(videoStartOffset(r), 107892);
    r.userPrefersDropFrame = false;
    EXPECT_EQ(videoStartOffset(r), 108000);

    r.nominalFPS = 30.2f; // snaps to 30, base 30
    r.sessionStartDigits = "00595900";
    EXPECT_EQ(videoStartOffset(r), 30);
    r.sessionStartDigits = "25000000"; // hours are not limited by conversion
    EXPECT_EQ(videoStartOffset(r), -24 * 3600 * 30);
}

TEST(VideoStartOffset, FailsWithInvalidTimecodeWhenAStartDoesNotConvert) {
    MarkerExportRequest r;
    r.nominalFPS = 29.97f;
    for (auto [session, video] : {std::pair{"00010000", "01000000"}, // a dropped label
                                  std::pair{"00000000", "00000030"}, // frames beyond the base
                                  std::pair{"00000000", "123456789"}}) {
        r.sessionStartDigits = session;
        r.videoStartDigits = video;
        try {
            videoStartOffset(r);
            ADD_FAILURE() << session << " " << video;
        } catch (const ExportError& e) {
            EXPECT_EQ(e.kind(), ExportError::Kind::invalidTimecode);
            EXPECT_STREQ(e.what(), "Invalid timecode. Please check Session Start and Video Start.");
        }
    }
}

TEST(ExportMarkerFile, TestsForMarkersFirstAndClampsANegativeOffset) {
    MarkerExportRequest r;
    r.sessionStartDigits = "99999999"; // also invalid, but the marker test comes first
    try {
        exportMarkerFile(r);
        FAIL();
    } catch (const ExportError& e) {
        EXPECT_EQ(e.kind(), ExportError::Kind::noMarkers);
        EXPECT_STREQ(e.what(), "There are no markers to export.");
    }

    r.nominalFPS = 25.0f;
    r.markerFrames = {0, 25, 50};
    r.sessionStartDigits = "00000000";
    r.videoStartDigits = "00001000";
    const std::int64_t deltas[] = {25, 25};
    EXPECT_EQ(exportMarkerFile(r), markerFileBytes(deltas, 11, " ", "VIDEO START", 250, 0));

    r.sessionStartDigits = "02000000"; // Video Start earlier: VIDEO START at tick 0
    EXPECT_EQ(exportMarkerFile(r), markerFileBytes(deltas, 11, " ", "VIDEO START", 0, 0));
}

} // namespace
} // namespace tallvex::midi
