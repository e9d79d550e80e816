/*
 * Checks when a track's key frames are judged trustworthy from the gaps between them, counted in
 * frames. Each test builds a sample table with chosen gaps, wraps it with inputsFor and passes it
 * to keyframesTrustable: irregular gaps are trusted, while a steady rhythm, an intra-only codec or
 * too few gaps are not. The function returns only a bool, so tests that check the reason hold a
 * LogCapture during the calls.
 */
#include "scan/KeyframeTrust.h"

#include "ScanTestSupport.h"
#include "core/CancellationError.h"

#include <gtest/gtest.h>

namespace tallvex::scan {
namespace {

using test::LogCapture;
using test::tableWithGaps;

// The duration counts each sample as one tick, so 480 samples at timescale 25 last 19.2 s. The
// lambda holds its own shared_ptr, which keeps the table alive after the caller's temporary is
// gone.
KeyframeTrustInputs inputsFor(std::shared_ptr<const media::SampleTable> table, float fps,
                              std::optional<media::FourCC> codec = media::makeFourCC('a', 'v', 'c',
                                                                                     '1')) {
    KeyframeTrustInputs in;
    in.canProvideSampleCursors = true;
    in.makeCursor = [table] { return media::SampleCursor::atFirstSampleInDecodeOrder(table); };
    in.durationSeconds = table->samples().size() / static_cast<double>(table->timescale());
    in.nominalFrameRate = fps;
    in.codec = codec;
    return in;
}

std::vector<std::int64_t> repeat(std::int64_t gap, int count) {
    return std::vector<std::int64_t>(static_cast<std::size_t>(count), gap);
}

TEST(KeyframesTrustable, DecidesFromTheRhythmOfTheKeyFrames) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> gaps;
        std::int32_t timescale;
        float fps;
        bool trusted;
    };
    const Case cases[] = {
        {"fixed GOP of 12", repeat(12, 40), 25, 25.0f, false},
        {"fixed GOP of 12 at under 1 fps: the limit is 12 at least", repeat(12, 40), 1, 0.5f,
         false},
        {"GOP of 400 at 60 fps: beyond the rhythm limit, but no spread", repeat(400, 10), 60, 60.0f,
         false},
        {"irregular gaps", {17, 43, 8, 96, 25, 61, 30, 12}, 25, 25.0f, true},
        {"mostly regular with a few cuts",
         [] {
             // 30 of the 33 gaps are 50, a share of 91%, so three odd ones do not break the
             // rhythm.
             auto g = repeat(50, 30);
             g.insert(g.end(), {7, 19, 33});
             return g;
         }(),
         25, 25.0f, false},
        {"mode 1 but rare", {1, 9, 27, 31, 44, 52, 70, 88, 91}, 25, 25.0f, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyframesTrustable(inputsFor(tableWithGaps(c.gaps, c.timescale), c.fps)),
                  c.trusted)
            << c.what;
    }
}

// In the first call every gap occurs once, so the mode is a tie and the smallest gap, 8, is
// reported; its share of 1/8 is printed as 12%. For sixty gaps of 12 the unique ratio is 1/60,
// printed as 0.02, and 29.97f shows the digits it has once widened to double.
TEST(KeyframesTrustable, WritesTheReasonWithItsNumbers) {
    LogCapture log;
    EXPECT_TRUE(
        keyframesTrustable(inputsFor(tableWithGaps({17, 43, 8, 96, 25, 61, 30, 12}), 25.0f)));
    EXPECT_FALSE(keyframesTrustable(inputsFor(tableWithGaps(repeat(12, 60)), 29.97f)));
    // An intra-only codec is reported ahead of the gaps: the same nine gaps of 1 give a different
    // reason with avc1 below.
    EXPECT_FALSE(keyframesTrustable(
        inputsFor(tableWithGaps(repeat(1, 9)), 25.0f, media::makeFourCC('a', 'p', 'c', 'n'))));
    EXPECT_FALSE(keyframesTrustable(inputsFor(tableWithGaps(repeat(1, 9)), 25.0f)));
    EXPECT_FALSE(keyframesTrustable(inputsFor(tableWithGaps(repeat(5, 7)), 25.0f)));
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{
            "keyframes trustable?: true — fps=25.0, codec=avc1, mode=8, share=12%, "
            "uniqueRatio=1.00, H=1.00, suppress=96, gaps sample=[17, 43, 8, 96, 25, 61, 30, 12]",
            "keyframes trustable?: false — fps=29.969999313354492, codec=avc1, mode=12, "
            "share=100%, uniqueRatio=0.02, H=0.00, suppress=12, gaps sample=[12, 12, 12, 12, "
            "12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, "
            "12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, "
            "12, 12, 12, 12, 12, 12]",
            "keyframes trustable?: false — codec is intra-only. fps=25.0, codec=apcn, gaps "
            "sample=[1, 1, 1, 1, 1, 1, 1, 1, 1]",
            "keyframes trustable?: false — gaps mostly 1. fps=25.0, codec=avc1, mode=1, "
            "share=100%, gaps sample=[1, 1, 1, 1, 1, 1, 1, 1, 1]",
            "keyframes trustable?: false — insufficient intervals (gaps=7)",
        }));
}

TEST(KeyframesTrustable, OnlyTheAnalysedSpanCounts) {
    // Seven gaps in the first 300 s, many more after: not enough to judge.
    std::vector<std::int64_t> gaps = repeat(1050, 7); // 42 s each at 25 fps: 294 s
    gaps.push_back(200);                              // the eighth ends at 302 s
    auto more = repeat(37, 100);
    gaps.insert(gaps.end(), more.begin(), more.end());
    auto in = inputsFor(tableWithGaps(gaps), 25.0f);
    EXPECT_FALSE(keyframesTrustable(in));
    // A shorter span sees fewer still.
    KeyframeTrustTuning shortSpan;
    // Ten seconds at 25 fps are 250 frames. The gaps end at frames 17, 60, 68, 164, 189, 250, 280
    // and 292, so the last two fall outside and fewer than the eight needed remain.
    shortSpan.analysedSpanSeconds = 10.0;
    EXPECT_FALSE(keyframesTrustable(
        inputsFor(tableWithGaps({17, 43, 8, 96, 25, 61, 30, 12}), 25.0f), shortSpan));
}

TEST(KeyframesTrustable, MissingCursorsAndFormatDescriptions) {
    LogCapture log;
    auto table = tableWithGaps({17, 43, 8, 96, 25, 61, 30, 12});
    auto noCursors = inputsFor(table, 25.0f);
    noCursors.canProvideSampleCursors = false;
    EXPECT_FALSE(keyframesTrustable(noCursors));
    auto noCursor = inputsFor(table, 25.0f);
    noCursor.makeCursor = [] { return std::optional<media::SampleCursor>{}; };
    EXPECT_FALSE(keyframesTrustable(noCursor));
    EXPECT_TRUE(keyframesTrustable(inputsFor(table, 25.0f, std::nullopt)));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "keyframes trustable?: false — track cannot provide sample cursors");
    EXPECT_EQ(lines[1], "keyframes trustable?: false — failed to make sample cursor");
    EXPECT_NE(lines[2].find("codec=????"), std::string::npos) << lines[2];
}

// The stop is requested before the call, so the outcome does not depend on timing. Cancelling
// throws, so a caller cannot take it for a verdict of false.
TEST(KeyframesTrustable, StopsWhenAsked) {
    LogCapture log;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(
        keyframesTrustable(inputsFor(tableWithGaps(repeat(12, 40)), 25.0f), {}, stop.get_token()),
        CancellationError);
    EXPECT_TRUE(log.lines().empty()); // no decision to report
}

} // namespace
} // namespace tallvex::scan
