/*
 * Tests the way from a marker request to the bytes of a MIDI file. The rate is snapped to a
 * timecode rate, the two start timecodes become an offset in frames, and the markers are sorted,
 * moved onto session frames and written as steps from one to the next. Early tests check these
 * stages one at a time; later ones run the whole export and read the result back through
 * parseTrack or compare it with the bytes of the low-level writer. The rest covers cut names,
 * markers counted at another rate, and the messages shown to the user.
 */
#include "midi/MarkerExport.h"

#include "ParsedEvent.h"
#include "core/Error.h"
#include "core/Log.h"
#include "midi/ExportError.h"
#include "midi/StandardMidiFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallvex::midi {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Collects the diagnostic lines written while it lives.
class CapturedLog {
public:
    // Installing the new sink hands back the one in place before, which is kept so that the
    // destructor can restore it.
    CapturedLog()
        : m_previous(setLogSink([this](std::string_view line) { m_lines.emplace_back(line); })) {}
    ~CapturedLog() { setLogSink(std::move(m_previous)); }
    // The installed sink holds a pointer to this object, so a copy would not receive the lines,
    // and its destructor would restore the earlier sink too soon.
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    const std::vector<std::string>& lines() const { return m_lines; }

private:
    // Must stay declared before m_previous. Members are initialised in this order, and
    // initialising m_previous installs a sink that may append here straight away.
    std::vector<std::string> m_lines;
    LogSink m_previous;
};

// The absolute tick of every marker of a file, "VIDEO START" first.
std::vector<std::int64_t> markerTicks(const std::vector<std::uint8_t>& file) {
    std::vector<std::int64_t> ticks;
    bool first = true;
    for (const auto& e : parseTrack(file)) {
        if (e.type != 0x06) {
            continue;
        }
        // Expects the blank cut name, a single space, so this helper suits only files exported
        // without numbers or timecodes as names.
        EXPECT_EQ(e.text, first ? "VIDEO START" : " ");
        first = false;
        ticks.push_back(e.tick);
    }
    return ticks;
}

// A request for markers at the frames, at the rate and start timecodes.
MarkerExportRequest requestAt(float fps, const char* sessionStart, const char* videoStart,
                              const std::vector<std::int64_t>& frames) {
    // Fields not set here, such as the name style and the marker rate, keep their defaults.
    MarkerExportRequest r;
    r.nominalFPS = fps;
    r.sessionStartDigits = sessionStart;
    r.videoStartDigits = videoStart;
    r.markers = markersAtFrames(frames);
    return r;
}

TEST(MarkerFrameDeltas, SortsAndDropsDifferencesBelowOne) {
    // Sorted this is 0, 48, 48, 120. The steps, counted from Video Start at 0, are 0, 48, 0 and
    // 72, and the zeros are dropped.
    const std::int64_t frames[] = {120, 0, 48, 48};
    EXPECT_THAT(markerFrameDeltas(frames), ElementsAre(48, 72));
    const std::int64_t zero[] = {0};
    EXPECT_THAT(markerFrameDeltas(zero), IsEmpty());
    // A marker before Video Start cannot be placed and does not shift the later ones.
    const std::int64_t early[] = {10, -5};
    EXPECT_THAT(markerFrameDeltas(early), ElementsAre(10));
    // Subtracting the smallest value from the largest would overflow, so the negative marker has
    // to be gone before any step is computed.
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
    // Without a preference 29.97 and 59.94 take their drop-frame codes, 9 and 2; a false from
    // either the user or the detection moves them to 10 and 3. At 30 fps a wish for drop-frame
    // changes nothing. The limits are covered too: 120 shares the code of 60, and a rate of 0
    // gives that of 23.976.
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
    // One hour is 108,000 frames less the 108 skipped labels in drop-frame, and the full 108,000
    // once the user turns drop-frame off.
    EXPECT_EQ(videoStartOffset(r), 107892);
    r.userPrefersDropFrame = false;
    EXPECT_EQ(videoStartOffset(r), 108000);

    r.nominalFPS = 30.2f; // snaps to 30, base 30
    r.sessionStartDigits = "00595900";
    // From 00:59:59:00 to 01:00:00:00 is one second, 30 frames.
    EXPECT_EQ(videoStartOffset(r), 30);
    r.sessionStartDigits = "25000000"; // hours are not limited by conversion
    // The offset is video minus session, 1 h - 25 h, and it stays negative here; clamping is left
    // to the export.
    EXPECT_EQ(videoStartOffset(r), -24 * 3600 * 30);
}

TEST(VideoStartOffset, FailsWithInvalidTimecodeWhenAStartDoesNotConvert) {
    MarkerExportRequest r;
    r.nominalFPS = 29.97f;
    // With no preference set, 29.97 counts in drop-frame, where minute 1 begins at label ;02 and
    // 00:01:00:00 does not exist. Frame numbers run from 0 to 29, so 30 is out of range, and nine
    // digits are more than a timecode holds.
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
    r.markers = markersAtFrames(std::vector<std::int64_t>{0, 25, 50});
    r.sessionStartDigits = "00000000";
    r.videoStartDigits = "00001000";
    // The marker on frame 0 coincides with VIDEO START and yields no step, which leaves two steps
    // of 25. The offset is 10 s at 25 fps, 250 frames.
    const std::int64_t deltas[] = {25, 25};
    EXPECT_EQ(exportMarkerFile(r).bytes, markerFileBytes(deltas, 11, " ", "VIDEO START", 250, 0));

    // Video Start earlier: VIDEO START at tick 0, and these markers all before Session Start.
    r.sessionStartDigits = "02000000";
    MarkerFile early = exportMarkerFile(r);
    EXPECT_EQ(early.bytes, markerFileBytes({}, 11, " ", "VIDEO START", 0, 0));
    // The marker on frame 0 counts here as well, since it is a cut that was left out.
    EXPECT_EQ(early.markersBeforeSessionStart, 3u);
}

TEST(ExportMarkerFile, PlacesEachMarkerAtItsSessionTimeWhenThePictureStartsFirst) {
    // Video Start one second (25 frames) before Session Start: the cuts 4 s and 8 s into the
    // picture sit 3 s and 7 s into the session, at 19,200 ticks a second.
    MarkerExportRequest r;
    r.nominalFPS = 25.0f;
    r.sessionStartDigits = "01000000";
    r.videoStartDigits = "00595900";
    r.markers = markersAtFrames(std::vector<std::int64_t>{100, 200});
    CapturedLog log;
    MarkerFile file = exportMarkerFile(r);
    EXPECT_THAT(markerTicks(file.bytes), ElementsAre(0, 3 * 19200, 7 * 19200));
    // The first step is shortened by the 25 frames that lie before Session Start, 100 - 25 = 75;
    // the second keeps its full 100. The offset written is 0.
    const std::int64_t deltas[] = {75, 100};
    EXPECT_EQ(file.bytes, markerFileBytes(deltas, 11, " ", "VIDEO START", 0, 0));
    EXPECT_EQ(file.markersBeforeSessionStart, 0u);
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST(ExportMarkerFile, LeavesOutAndCountsTheMarkersBeforeSessionStart) {
    struct Case {
        float fps;
        const char* sessionStart;
        const char* videoStart;
        std::vector<std::int64_t> frames;
        std::vector<std::int64_t> cutTicks; // after VIDEO START at tick 0
        std::size_t leftOut;
        const char* logLine; // none when nothing is left out
    };
    const char* twoLeftOut = "exportMIDIData: left out 2 markers before Session Start.";
    const char* oneLeftOut = "exportMIDIData: left out 1 marker before Session Start.";
    // At 25 fps a frame is 768 ticks; Video Start is 25 frames before Session Start unless noted.
    const Case cases[] = {
        // The later markers keep their exact places, not shifted by the ones left out.
        {25.0f, "01000000", "00595900", {10, 24, 30, 100}, {5 * 768, 75 * 768}, 2, twoLeftOut},
        // Unsorted and repeated; a cut on session frame 0 coincides with VIDEO START.
        {25.0f,
         "01000000",
         "00595900",
         {200, 25, 10, 100, 100},
         {75 * 768, 175 * 768},
         1,
         oneLeftOut},
        {25.0f, "01000000", "00595900", {25, 26}, {768}, 0, nullptr},
        // Every marker before Session Start: only VIDEO START remains.
        {25.0f, "01000000", "00595900", {0, 24}, {}, 2, twoLeftOut},
        // A marker before Video Start is no cut of the picture: dropped, not counted.
        {25.0f, "01000000", "00595900", {-5, 30}, {5 * 768}, 0, nullptr},
        // An hour earlier in drop-frame 29.97 (107,892 frames); 640.64 ticks a frame, rounded.
        {29.97f,
         "01000000",
         "00000000",
         {1000, 107893, 107892 + 1800},
         {641, 1'153'152},
         1,
         oneLeftOut},
    };
    // In the first case the offset is -25, so frames 10 and 24 fall before the session, while 30
    // and 100 become session frames 5 and 75. In the drop-frame case 107,893 - 107,892 = 1 frame
    // gives 640.64 ticks, rounded to 641, and 1,800 frames give exactly 1,153,152.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.frames));
        MarkerExportRequest r;
        r.nominalFPS = c.fps;
        r.sessionStartDigits = c.sessionStart;
        r.videoStartDigits = c.videoStart;
        r.markers = markersAtFrames(c.frames);
        // Set up anew for each case and before the export, so that it holds the lines of this
        // export alone.
        CapturedLog log;
        MarkerFile file = exportMarkerFile(r);
        // VIDEO START is a marker event too and comes first, at tick 0, even when no cut is left.
        std::vector<std::int64_t> expected{0};
        expected.insert(expected.end(), c.cutTicks.begin(), c.cutTicks.end());
        EXPECT_THAT(markerTicks(file.bytes), ElementsAreArray(expected));
        EXPECT_EQ(file.markersBeforeSessionStart, c.leftOut);
        if (c.logLine) {
            EXPECT_THAT(log.lines(), ElementsAre(c.logLine));
        } else {
            EXPECT_THAT(log.lines(), IsEmpty());
        }
    }
}

TEST(ExportMarkerFile, WritesWhatTheWriterWritesWhenVideoStartIsNotEarlier) {
    struct Case {
        float fps;
        const char* sessionStart;
        const char* videoStart;
        std::vector<std::int64_t> frames;
        std::vector<std::int64_t> deltas;
        std::uint8_t rateCode;
        std::int64_t offset;
    };
    // The steps count from Video Start, and the offset carries the distance from Session Start
    // separately. Frames 3 and 1 are sorted to 1 and 3, steps 1 and 2. In the last case the
    // picture starts one second after the session, 24 frames at the base of 23.976.
    const Case cases[] = {
        {25.0f, "00000000", "00000000", {0, 25, 50}, {25, 25}, 11, 0},
        {25.0f, "01000000", "01000000", {3, 1}, {1, 2}, 11, 0},
        {25.0f, "00000000", "00001000", {-5, 0, 48, 48, 120}, {48, 72}, 11, 250},
        {29.97f, "00000000", "01000000", {1, 2, 1799}, {1, 1, 1797}, 9, 107892},
        {23.976f, "00595900", "01000000", {24, 48}, {24, 24}, 13, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sessionStart) + " " + c.videoStart);
        const MarkerExportRequest r = requestAt(c.fps, c.sessionStart, c.videoStart, c.frames);
        CapturedLog log;
        MarkerFile file = exportMarkerFile(r);
        EXPECT_EQ(file.bytes,
                  buildMarkerFile(c.deltas, c.rateCode, " ", "VIDEO START", c.offset, 0));
        EXPECT_EQ(file.markersBeforeSessionStart, 0u);
        EXPECT_THAT(log.lines(), IsEmpty());
    }
}

TEST(PlaceMarkers, MarkersNumberedAtAnotherRateLandOnTheExportFrameNearestTheirTime) {
    struct Case {
        const char* what;
        float exportFps;
        std::optional<double> markerFps;
        // Holds the frame number, the time in seconds if known, and how sure the detection was, if
        // known.
        MarkerPosition marker;
        std::int64_t frameAfterVideoStart;
        bool retimed;
    };
    // The time decides when the rates differ: 130 / 120 s times 60 is frame 65. When both values
    // mean the same rate the frame number stands, even if the time disagrees: 7,200 s at 23.976
    // would be about frame 172,627, yet 172,656 is kept.
    const Case cases[] = {
        // 15 fps counted in 23.976: 5 s is 119.88 frames, never 75.
        {"15 in 23.976", 23.976f, 15.0, {75, 5.0, {}}, 120, true},
        {"120 in 60", 60.0f, 120.0, {130, 130.0 / 120, {}}, 65, true},
        // A 25 fps picture exported at 30: ten minutes in stays ten minutes in.
        {"25 in 30", 30.0f, 25.0, {15000, 600.0, {}}, 18000, true},
        // Without a time the frame is scaled by the two rates.
        {"25 in 30, frames only", 30.0f, 25.0, {15000, std::nullopt, {}}, 18000, true},
        // The same rate written another way keeps its frames exactly.
        {"25 in 25", 25.0f, 25.0, {75, 3.0004, {}}, 75, false},
        {"29.97 as 2997/100", 29.97f, 29.97, {107892, 3600.0, {}}, 107892, false},
        {"23.98 as 23.976", 23.976f, 23.98, {172656, 7200.0, {}}, 172656, false},
        {"frames at the export rate", 23.976f, std::nullopt, {75, 5.0, {}}, 75, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MarkerExportRequest r;
        r.nominalFPS = c.exportFps;
        r.markerFramesPerSecond = c.markerFps;
        // Equal starts make the offset zero, so the session frame equals the frame after Video
        // Start.
        r.sessionStartDigits = "00000000";
        r.videoStartDigits = "00000000";
        r.markers = {c.marker};
        const MarkerPlacement placement = placeMarkers(r);
        EXPECT_THAT(placement.sessionFrames, ElementsAre(c.frameAfterVideoStart));
        EXPECT_EQ(placement.retimed, c.retimed);
        // The finished file has to pass on the flag that the placement found.
        EXPECT_EQ(exportMarkerFile(r).retimed, c.retimed);
    }
}

TEST(ExportMarkerFile, NamesEachCutAsAsked) {
    struct Case {
        float fps;
        const char* sessionStart;
        const char* videoStart;
        std::vector<std::int64_t> frames;
        std::vector<std::string> timecodes; // of the cuts in the file, in order
    };
    // In the first case the marker on frame 0 merges with VIDEO START and gets no name; frame 25
    // is one second after 00:00:10:00. In drop-frame, 1,800 frames after the hour come to label
    // ;02 of minute 1, as ;00 and ;01 are skipped there, while 17,982 frames are exactly ten
    // minutes.
    const Case cases[] = {
        {25.0f, "00000000", "00001000", {0, 25, 50}, {"00:00:11:00", "00:00:12:00"}},
        {29.97f, "01000000", "01000000", {1800, 17982}, {"01:01:00;02", "01:10:00;00"}},
        {23.976f, "00595900", "01000000", {24, 48}, {"01:00:01:00", "01:00:02:00"}},
        // The picture starts first: the cut before Session Start is left out and not numbered.
        {25.0f, "01000000", "00595900", {10, 30, 100}, {"01:00:00:05", "01:00:03:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sessionStart) + " " + c.videoStart);
        MarkerExportRequest r = requestAt(c.fps, c.sessionStart, c.videoStart, c.frames);
        // Exported before a style is chosen, as the reference for the positions.
        const std::vector<std::uint8_t> blank = exportMarkerFile(r).bytes;
        std::vector<std::string> numbers;
        // Numbers start at 1 and count the cuts that reach the file, not the markers in the
        // request.
        for (std::size_t i = 1; i <= c.timecodes.size(); ++i) {
            numbers.push_back("Cut " + std::to_string(i));
        }
        for (auto [style, names] : {std::pair{MarkerNameStyle::number, numbers},
                                    std::pair{MarkerNameStyle::timecode, c.timecodes}}) {
            r.markerNames = style;
            const std::vector<std::uint8_t> named = exportMarkerFile(r).bytes;
            std::vector<std::string> texts;
            std::vector<std::int64_t> ticks;
            std::vector<std::int64_t> blankTicks;
            for (const auto& e : parseTrack(named)) {
                if (e.type == 0x06) {
                    texts.push_back(e.text);
                    ticks.push_back(e.tick);
                }
            }
            // Must hold before front() and erase(), which need at least one element.
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.front(), "VIDEO START");
            // The name of VIDEO START does not depend on the style, so it is removed before the
            // names are compared. Its tick stays in the other list, because markerTicks returns it
            // as well.
            texts.erase(texts.begin());
            EXPECT_THAT(texts, ElementsAreArray(names));
            EXPECT_THAT(ticks, ElementsAreArray(markerTicks(blank))); // only the names differ
        }
    }
}

TEST(MarkerNameStyle, ReadsTheNamesItWrites) {
    for (auto style :
         {MarkerNameStyle::blank, MarkerNameStyle::number, MarkerNameStyle::timecode}) {
        EXPECT_EQ(markerNameStyleFromText(markerNameStyleText(style)), style);
    }
    // A text that matches no style gives an empty result, not a default style.
    EXPECT_EQ(markerNameStyleFromText("Number"), std::nullopt);
    // The blank style ignores the number and the timecode passed in.
    EXPECT_EQ(cutMarkerName(MarkerNameStyle::blank, 3, "01:00:00:00"), " ");
}

TEST(PlaceMarkers, KeepsTheLeastSureOfTheMarkersThatShareAFrame) {
    // 50 fps cuts counted in 25: frames 99 and 100 both land on export frame 50.
    MarkerExportRequest r;
    r.nominalFPS = 25.0f;
    r.markerFramesPerSecond = 50.0;
    r.sessionStartDigits = "00000000";
    r.videoStartDigits = "00000000";
    // At 25 fps the times give 6.0 s = 150, 1.98 s = 49.5, rounded up to 50, 2.0 s = 50 and 0.4 s
    // = 10. Of the two on frame 50 the one with 0.4 stays, as it is less sure than 0.9.
    r.markers = {{300, 6.0, std::nullopt}, {99, 1.98, 0.9f}, {100, 2.0, 0.4f}, {20, 0.4, 1.0f}};
    const MarkerPlacement placement = placeMarkers(r);
    EXPECT_THAT(placement.sessionFrames, ElementsAre(10, 50, 150));
    // These are positions in the request's own unsorted list, given in the order of the session
    // frames, so a placed cut can be traced back to its marker.
    EXPECT_THAT(placement.markerIndexes, ElementsAre(3, 2, 0));
    const std::vector<PlacedCut> cuts = placedCuts(placement);
    ASSERT_EQ(cuts.size(), 3u);
    // The number is counted from 1 after merging, while the marker index below is counted from 0
    // in the request. Both are 2 here by chance of the data.
    EXPECT_EQ(cuts[1].number, 2u);
    EXPECT_EQ(cuts[1].sessionFrame, 50);
    EXPECT_EQ(cuts[1].marker, 2u);
    // 150 frames at 25 fps are six seconds after a session start of zero.
    EXPECT_EQ(sessionTimecode(placement, 150), "00:00:06:00");
}

TEST(PlaceMarkers, RefusesACutTooFarOutToPlace) {
    MarkerExportRequest r;
    r.nominalFPS = 25.0f;
    r.markerFramesPerSecond = 15.0;
    // Frame 15 at 15 fps would be an ordinary one second; it is the time that lies too far out. At
    // 25 fps it comes to 2.5e17 frames, which still fits 64 bits, but at 768 ticks a frame the
    // position would not.
    r.markers = {{15, 1e16, {}}};
    try {
        placeMarkers(r);
        FAIL();
    } catch (const Error& e) {
        EXPECT_THAT(e.description(), ::testing::HasSubstr("too far from the start of the video"));
    }
}

TEST(RateNote, SaysWhenTheMarkersCountInAnotherRate) {
    struct Case {
        double video;
        double marker;
        float exportRate;
        std::optional<std::string> note;
    };
    // A marker rate that differs from the video's, 31.579 against 29.8, makes the note speak of a
    // varying rate. Small differences in writing a rate give no note: 30000 / 1001 is 29.97003 and
    // matches 29.97.
    const Case cases[] = {
        {15, 15, 23.976f,
         "15 fps is not a timecode rate: markers sit at the cuts' own times, counted in 23.976 "
         "fps."},
        {120, 120, 60.0f,
         "120 fps is not a timecode rate: markers sit at the cuts' own times, counted in 60 fps."},
        {25, 25, 30.0f,
         "The video runs at 25 fps: markers sit at the cuts' own times, counted in "
         "30 fps."},
        {29.8, 31.579, 29.97f,
         "The video's frame rate varies (29.8 fps on average): markers sit "
         "at the cuts' own times, counted in 29.97 fps."},
        {25, 25, 25.0f, std::nullopt},
        {30000.0 / 1001, 30000.0 / 1001, 29.97f, std::nullopt},
        {23.976, 24000.0 / 1001, 23.976f, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rateNote(c.video, c.marker, c.exportRate), c.note) << c.video << " " << c.marker;
    }
}

TEST(LeftOutMarkersMessage, CountsInPlainWords) {
    // Singular and plural differ in the noun and in both verbs, so one and two are each compared
    // as whole sentences.
    EXPECT_EQ(leftOutMarkersMessage(1), "1 marker falls before Session Start and was left out.");
    EXPECT_EQ(leftOutMarkersMessage(2), "2 markers fall before Session Start and were left out.");
    EXPECT_EQ(leftOutMarkersMessage(12), "12 markers fall before Session Start and were left out.");
}

} // namespace
} // namespace tallvex::midi
