/*
 * Checks how a video's frame rate, drop-frame counting and start timecode are found. The first
 * test calls probedFrameRate directly with chosen rates and frame durations; the second runs
 * probeVideo on fixture files and compares the fields of its result. A field that does not apply
 * is an empty optional, and a file that does not exist is reported through errorMessage in the
 * returned result.
 */
#include "probe/VideoProbe.h"

#include "fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace tallvex::probe {
namespace {

using media::MediaTime;

// A nominal rate above zero is snapped to a known rate: 27.5 lies 2.47 from 29.97 but 2.5 from 25.
// Zero or a negative rate falls back to one over the frame duration, so 1001/30000 s gives about
// 29.97003, snapped to 29.97. NaN gives no rate, even though its case has a usable frame of 1/25
// s.
TEST(ProbedFrameRate, SnapsTheNominalRateOrUsesTheFrameDuration) {
    struct Case {
        const char* what;
        float nominal;
        MediaTime frame;
        std::optional<float> rate;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"23.976", 23.976025f, MediaTime::invalid(), 23.976f},
        {"slightly off 23.976", 23.9f, MediaTime::invalid(), 23.976f},
        {"27.5 is nearer 29.97 than 25", 27.5f, MediaTime::invalid(), 29.97f},
        {"no nominal rate, a frame of 1001/30000 s", 0.0f, MediaTime::make(1001, 30000), 29.97f},
        {"negative, a frame of 1/25 s", -1.0f, MediaTime::make(1, 25), 25.0f},
        {"no rate, no usable frame", 0.0f, MediaTime::make(0, 600), std::nullopt},
        {"no rate, an invalid frame", 0.0f, MediaTime::invalid(), std::nullopt},
        {"not a number", nan, MediaTime::make(1, 25), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(probedFrameRate(c.nominal, c.frame), c.rate);
    }
}

TEST(ProbeVideo, ReadsRateCountingAndStartTimecodeOrSaysWhyNot) {
    struct Case {
        const char* fixture;
        std::optional<float> fps;
        std::optional<bool> dropFrame;
        std::optional<std::string> start;
    };
    const Case cases[] = {
        {"timecode_df_2997", 29.97f, true, "01000000"},
        {"timecode_ndf_2997", 29.97f, false, "01000000"},
        {"h264_matroska", 29.97f, true, std::nullopt}, // no timecode track: drop-frame
        {"timecode_25_start", 25.0f, std::nullopt, "00595000"},
        {"prores_422", 23.976f, std::nullopt, std::nullopt},
        {"audio_only", std::nullopt, std::nullopt, std::nullopt}, // an audio track has no rate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        VideoProbeResult r = probeVideo(test::fixturePath(test::fixture(c.fixture).file));
        // The streamed dereference runs only if the check fails, which is when errorMessage holds
        // a value.
        EXPECT_FALSE(r.errorMessage) << *r.errorMessage;
        EXPECT_EQ(r.nominalFPS, c.fps);
        EXPECT_EQ(r.detectedIsDropFrame, c.dropFrame);
        EXPECT_EQ(r.startTimecodeDigits, c.start);
    }
    VideoProbeResult missing = probeVideo(test::fixturePath(test::fixture("missing").file));
    ASSERT_TRUE(missing.errorMessage);
    EXPECT_NE(missing.errorMessage->find("no such file"), std::string::npos);
    EXPECT_FALSE(missing.nominalFPS);
    EXPECT_FALSE(missing.detectedIsDropFrame);
}

} // namespace
} // namespace tallvex::probe
