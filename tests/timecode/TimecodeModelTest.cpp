/*
 * Checks the free functions that reduce timecode text to digits, turn digits into frame counts and
 * back, and pick a frame base, rate and counting mode. Nearly every test walks a local table of
 * cases and streams the input into the failure text, so a broken row can be told from the log. No
 * state is shared between tests. The functions meet in the round-trip test, which takes its limits
 * from framesFromDigits and then asks digitsFromFrames for the label of each count in its ranges.
 */
#include "timecode/TimecodeModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tallvex::timecode {
namespace {

TEST(DigitsOnly, KeepsEveryNumericCharacterInOrder) {
    struct Case {
        const char* text;
        const char* digits;
    };
    // The last literal is split in two because a hex escape swallows the hex digits that follow
    // it: "\xFF5" would be read as a single escape, too large for a char.
    const Case cases[] = {
        {"01:00:00;00", "01000000"},
        {" 1a2-b3 ", "123"},
        {"", ""},
        {"\u0661\u0662", "\u0661\u0662"},    // Arabic-Indic digits
        {"\u00BD x \u2466", "\u00BD\u2466"}, // vulgar half, circled seven
        {"\u4E09\u5341", "\u4E09\u5341"},    // Han numerals have a numeric type too
        {"1\u0301", "1\u0301"},              // a digit with a combining accent is one character
        {"\xFF"
         "5\xC3",
         "5"}, // ill-formed bytes are dropped, not a crash
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digitsOnly(c.text), c.digits) << c.text;
    }
}

// Nine digits lose the first one, not the last. Padding comes after the separators are gone, so
// "1:2" is the two digits 12 behind six zeros.
TEST(NormalizedDigits, KeepsTheLastEightAndPadsOnTheLeft) {
    EXPECT_EQ(normalizedDigits("1:2"), "00000012");
    EXPECT_EQ(normalizedDigits("123456789"), "23456789");
    EXPECT_EQ(normalizedDigits(""), "00000000");
    // Padding counts characters, not bytes: these two digits take four bytes in UTF-8 and still
    // get six zeros.
    EXPECT_EQ(normalizedDigits("\u0661\u0662"), "000000\u0661\u0662");
}

// "1234567" becomes "01234567" before it is cut into pairs, which gives 01:23:45;67. Cut first, it
// would have started with 12. The second argument picks the separator before the frames.
TEST(FormatTimecode, PadsFirstThenCutsGroupsAsTyped) {
    EXPECT_EQ(formatTimecode("1234567", true), "01:23:45;67");
    EXPECT_EQ(formatTimecode("01000000", false), "01:00:00:00");
    EXPECT_EQ(formatTimecode("", false), "00:00:00:00");
    EXPECT_EQ(formatTimecode("", true), "00:00:00;00");
    // With nine digits the first eight are kept here, while normalizedDigits keeps the last eight.
    EXPECT_EQ(formatTimecode("123456789", false), "12:34:56:78");
    EXPECT_EQ(formatTimecode("\u0661", false), "00:00:00:0\u0661");
}

TEST(ParseTimecodeLabel, ReadsFieldsAndNamesEachFailure) {
    using E = TimecodeLabelError;
    struct Case {
        const char* label;
        // True counts 60 frames a second and drops four labels at a minute's start; false counts
        // 30 and drops two.
        bool sixty;
        std::optional<TimecodeLabelFields> fields;
        // Compared when fields is empty. Rows that parse carry badFormat as a filler.
        E error;
    };
    // Empty groups between separators are skipped, one sign is accepted, and "-0" reads as 0.
    // Hours have no upper limit of a day, but a number of twenty digits is a format error. Minutes
    // and seconds are checked for range, and a frame number can fail in two ways: too high for the
    // rate, or a label that drop-frame counting skips.
    const Case cases[] = {
        {"01:00:00;00", false, TimecodeLabelFields{1, 0, 0, 0}, E::badFormat},
        {"::01::02;;03;04", false, TimecodeLabelFields{1, 2, 3, 4}, E::badFormat},
        {"+1:-0:05:07", false, TimecodeLabelFields{1, 0, 5, 7}, E::badFormat},
        {"99999:10:00;00", false, TimecodeLabelFields{99999, 10, 0, 0}, E::badFormat},
        {"01:00:00", false, std::nullopt, E::badFormat},
        {"01:00:00:00:00", false, std::nullopt, E::badFormat},
        {"01:0a:00:00", false, std::nullopt, E::badFormat},
        {"01: 1:00:00", false, std::nullopt, E::badFormat},
        {"+-1:00:00:00", false, std::nullopt, E::badFormat},
        {"99999999999999999999:00:00:00", false, std::nullopt, E::badFormat},
        {"00:60:00:00", false, std::nullopt, E::fieldOutOfRange},
        {"00:00:-1:00", false, std::nullopt, E::fieldOutOfRange},
        {"00:00:01:30", false, std::nullopt, E::frameOutOfRange},
        {"00:00:01:59", true, TimecodeLabelFields{0, 0, 1, 59}, E::badFormat},
        {"00:00:01:60", true, std::nullopt, E::frameOutOfRange},
        {"00:01:00;01", false, std::nullopt, E::droppedFrame},
        {"00:01:00;02", false, TimecodeLabelFields{0, 1, 0, 2}, E::badFormat},
        {"00:01:00;03", true, std::nullopt, E::droppedFrame},
        {"00:01:00;04", true, TimecodeLabelFields{0, 1, 0, 4}, E::badFormat},
        {"00:10:00;00", false, TimecodeLabelFields{0, 10, 0, 0}, E::badFormat},
    };
    for (const auto& c : cases) {
        auto result = parseTimecodeLabel(c.label, c.sixty);
        if (c.fields) {
            // Has to stop the test on failure, since std::get throws when the variant holds the
            // other alternative.
            ASSERT_TRUE(std::holds_alternative<TimecodeLabelFields>(result)) << c.label;
            EXPECT_EQ(std::get<TimecodeLabelFields>(result), *c.fields) << c.label;
        } else {
            ASSERT_TRUE(std::holds_alternative<TimecodeLabelError>(result)) << c.label;
            EXPECT_EQ(std::get<TimecodeLabelError>(result), c.error) << c.label;
        }
    }
}

// The rate is first turned into a whole frame base, and the frame group must be below it. Unlike
// framesFromDigits, this check refuses empty text and hours from 24 up.
TEST(IsValidTimecode, FollowsTheDayTheRateAndTheCountingMode) {
    struct Case {
        const char* digits;
        bool dropFrame;
        float rate;
        bool valid;
    };
    // At 29.97 with drop frame, minute 1 starts at label 02, so 00 and 01 are refused, while
    // minute 10 keeps 00. At 0.2 the rounded base would be 0, which no frame could be below; the
    // floor of 1 lets frame 0 pass.
    const Case cases[] = {
        {"", false, 24.0f, false},
        {"23595923", false, 24.0f, true},
        {"24000000", false, 24.0f, false},
        {"00006000", false, 24.0f, false},
        {"00000024", false, 25.0f, true},
        {"00000025", false, 25.0f, false},
        {"00000023", false, 23.99f, true}, // 23.99 matches the 23.976 test: base 24
        {"00000024", false, 23.99f, false},
        {"00000029", false, 29.99f, true},  // within 0.03 of 29.97: base 30
        {"00000030", false, 30.49f, false}, // rounds to 30
        {"00000030", false, 30.5f, true},   // a half rounds away from zero: 31
        {"00000000", false, 0.2f, true},    // never a base below 1
        {"00010000", true, 29.97f, false},
        {"00010001", true, 29.97f, false},
        {"00010002", true, 29.97f, true},
        {"00010000", false, 29.97f, true},
        {"00100000", true, 29.97f, true},
        {"00010003", true, 59.94f, false},
        {"00010004", true, 59.94f, true},
        {"00000045", true, 59.94f, true},
        {"00000035", true, 50.0f, false}, // drop-frame labels stop at 30 frames below base 60
        {"123456789", false, 24.0f, false},
        {"0000\u0661\u0662\u0661\u0662", false, 24.0f, false}, // unread groups count as 99
        {"\u0661\u0662000000", false, 24.0f, true},            // unread hours count as 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidTimecode(c.digits, c.dropFrame, c.rate), c.valid)
            << c.digits << " df=" << c.dropFrame << " rate=" << c.rate;
    }
}

TEST(FramesFromDigits, ConvertsWithUnlimitedHoursAndBothDropFrameVariants) {
    struct Case {
        const char* digits;
        std::int64_t base;
        bool dropFrame;
        // Empty means the digits name no frame, which keeps a failure apart from a count of 0.
        std::optional<std::int64_t> frames;
    };
    // Drop-frame counts subtract the skipped labels. 00:01:00;02 at base 30 is 1802 - 2 = 1800.
    // Ten minutes are 18000 less two for nine of the ten minutes, so 17982. An hour is 108000 - 2
    // * 54 = 107892, and at base 60 it is 216000 - 4 * 54 = 215784. The last row multiplies 359999
    // seconds by a base that no longer fits in 64 bits.
    const Case cases[] = {
        {"", 24, false, 0},
        {"24000000", 24, false, 2'073'600},
        {"99000000", 25, false, 8'910'000},
        {"01000000", 30, false, 108'000},
        {"01:00:00;00", 30, false, 108'000},
        {"00010002", 30, true, 1800},
        {"00100000", 30, true, 17982},
        {"01000000", 30, true, 107'892},
        {"01000000", 60, true, 215'784},
        {"00010000", 30, true, std::nullopt},
        {"00010001", 30, true, std::nullopt},
        {"00010003", 60, true, std::nullopt},
        {"00010004", 60, true, 3600},
        {"00000025", 25, false, std::nullopt},
        {"00006000", 25, false, std::nullopt},
        {"00600000", 25, false, std::nullopt},
        {"123456789", 25, false, std::nullopt},
        {"00000001", -1, false, std::nullopt},
        {"00000000", 0, false, std::nullopt},           // frames must be below the base
        {"0000\u0661\u0662\u0661\u0662", 25, false, 0}, // unread groups count as 0
        {"99595959", 3'000'000'000'000'000'000, false, std::nullopt}, // overflow is no count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(framesFromDigits(c.digits, c.base, c.dropFrame), c.frames)
            << c.digits << " base=" << c.base << " df=" << c.dropFrame;
    }
}

TEST(DigitsFromFrames, CountsLabelsWithTwoDigitGroupsAndBothDropFrameVariants) {
    struct Case {
        std::int64_t frames;
        std::int64_t base;
        bool dropFrame;
        std::optional<std::string> digits;
    };
    // Drop-frame labels add back what was skipped: count 1800 gets two more, and 1802 reads as
    // 00:01:00;02. Count 3598 has passed two minute starts, so it gets four and reads 00:02:00;02.
    // Each group must fit two digits, hence no label from 100 hours on or for frame 100 at base
    // 120. Negative counts and bases below 1 give none either.
    const Case cases[] = {
        {0, 25, false, "00000000"},
        {24, 25, false, "00000024"},
        {25, 25, false, "00000100"},
        {89'750, 25, false, "00595000"},
        {8'999'999, 25, false, "99595924"},
        {9'000'000, 25, false, std::nullopt}, // 100 hours
        {2'073'600, 24, false, "24000000"},
        {1800, 30, false, "00010000"},
        {108'000, 30, false, "01000000"},
        {1799, 30, true, "00005929"},
        {1800, 30, true, "00010002"}, // ;00 and ;01 are dropped
        {3597, 30, true, "00015929"},
        {3598, 30, true, "00020002"},
        {17'981, 30, true, "00095929"},
        {17'982, 30, true, "00100000"}, // the tenth minute keeps its first labels
        {17'983, 30, true, "00100001"},
        {19'782, 30, true, "00110002"},
        {107'892, 30, true, "01000000"},
        {10'789'199, 30, true, "99595929"},
        {10'789'200, 30, true, std::nullopt},
        {3599, 60, true, "00005959"},
        {3600, 60, true, "00010004"}, // four labels dropped at base 60
        {35'964, 60, true, "00100000"},
        {215'784, 60, true, "01000000"},
        {24, 25, true, "00000024"},
        {25, 25, true, std::nullopt}, // labels count 30 a second, the base stops at 25
        {99, 120, false, "00000099"},
        {100, 120, false, std::nullopt}, // a frame group of three digits
        {-1, 25, false, std::nullopt},
        {-1, 30, true, std::nullopt},
        {INT64_MIN, 60, true, std::nullopt},
        {INT64_MAX, 60, true, std::nullopt},
        {INT64_MAX, 1, false, std::nullopt},
        {0, 0, false, std::nullopt},
        {0, -30, true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digitsFromFrames(c.frames, c.base, c.dropFrame), c.digits)
            << c.frames << " base=" << c.base << " df=" << c.dropFrame;
    }
}

TEST(DigitsFromFrames, IsTheInverseOfFramesFromDigits) {
    struct Counting {
        std::int64_t base;
        bool dropFrame;
    };
    const Counting countings[] = {{24, false}, {25, false}, {30, false}, {30, true},
                                  {50, false}, {60, false}, {60, true}};
    for (const auto& counting : countings) {
        // The first twenty minutes (two ten-minute blocks of drop-frame counting), the hour, and
        // the last frames before 100 hours.
        const std::int64_t perHour =
            *framesFromDigits("01000000", counting.base, counting.dropFrame);
        // The first count of hour 100, used as an exclusive end. Labels are dropped at the start
        // of a minute, so second 59 holds a full base of frames: at 25, 8,999,975 + 25 =
        // 9,000,000.
        const std::int64_t limit =
            *framesFromDigits("99595900", counting.base, counting.dropFrame) + counting.base;
        const std::pair<std::int64_t, std::int64_t> ranges[] = {
            {0, perHour / 3}, {perHour - 100, perHour + 100}, {limit - 2000, limit}};
        for (auto [from, to] : ranges) {
            for (std::int64_t n = from; n < to; ++n) {
                const std::optional<std::string> digits =
                    digitsFromFrames(n, counting.base, counting.dropFrame);
                // The digits are dereferenced next, so an empty result has to end the test here.
                // Stopping at the first bad count also keeps the log short.
                ASSERT_TRUE(digits) << n << " base=" << counting.base;
                ASSERT_EQ(digits->size(), 8u) << *digits;
                ASSERT_EQ(framesFromDigits(*digits, counting.base, counting.dropFrame), n)
                    << *digits << " base=" << counting.base << " df=" << counting.dropFrame;
            }
        }
        // One step past the last range there is no label, which pins the limit from both sides.
        EXPECT_FALSE(digitsFromFrames(limit, counting.base, counting.dropFrame))
            << "base=" << counting.base;
    }
}

TEST(FrameBases, UseTheirOwnPrecisionAndTolerances) {
    struct Case {
        float rate;
        std::int64_t validation;
        std::int64_t exportBase;
    };
    // The two bases agree on ordinary rates and part at the low end: validation is held to at
    // least 1, while export keeps the rounded value, so -12.5 gives 1 and -13. Halves round away
    // from zero. A rate too big for 64 bits gives the largest integer in both.
    const Case cases[] = {
        {23.976f, 24, 24},
        {23.99f, 24, 24},
        {23.95f, 24, 24},
        {24.0f, 24, 24},
        {25.0f, 25, 25},
        {29.97f, 30, 30},
        {29.95f, 30, 30},
        {29.5f, 30, 30},
        {30.0f, 30, 30},
        {50.0f, 50, 50},
        {59.94f, 60, 60},
        {59.9f, 60, 60},
        {60.0f, 60, 60},
        {12.5f, 13, 13},
        {-12.5f, 1, -13},
        {0.4f, 1, 0},
        {0.0f, 1, 0},
        {47.952f, 48, 48},
        {1e30f, INT64_MAX, INT64_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validationFrameBase(c.rate), c.validation) << c.rate;
        EXPECT_EQ(exportFrameBase(c.rate), c.exportBase) << c.rate;
    }
}

TEST(SnapFrameRate, PicksTheNearestSupportedRateAndTiesGoSlower) {
    struct Case {
        float rate;
        float snapped;
    };
    // 24.5 lies midway between 24 and 25 and goes to 24; 40 goes to 30 for the same reason. 27.485
    // looks like a tie between 25 and 29.97, but as floats it lies slightly nearer to 29.97. The
    // results are compared exactly, so a snapped rate must equal the supported constant bit for
    // bit.
    const Case cases[] = {
        {24.5f, 24.0f},  {100.0f, 60.0f},   {0.0f, 23.976f}, {-5.0f, 23.976f}, {29.0f, 29.97f},
        {30.1f, 30.0f},  {30.2f, 30.0f},    {40.0f, 30.0f},  {55.0f, 59.94f},  {59.96f, 59.94f},
        {59.98f, 60.0f}, {23.98f, 23.976f}, {48.0f, 50.0f},  {25.0f, 25.0f},   {27.485f, 29.97f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snapFrameRate(c.rate), c.snapped) << c.rate;
    }
}

// The second argument outranks the third, and with neither set the rate counts as drop frame. The
// tolerance is narrow: 29.971 still qualifies, 29.973 does not.
TEST(EffectiveDropFrame, AppliesOnlyNearTheNtscRates) {
    const std::optional<bool> none;
    EXPECT_TRUE(effectiveDropFrame(29.97f, none, none));
    EXPECT_TRUE(effectiveDropFrame(59.94f, none, none));
    EXPECT_FALSE(effectiveDropFrame(29.97f, false, true));
    EXPECT_TRUE(effectiveDropFrame(29.97f, true, false));
    EXPECT_FALSE(effectiveDropFrame(29.97f, none, false));
    EXPECT_TRUE(effectiveDropFrame(29.971f, none, none));
    EXPECT_FALSE(effectiveDropFrame(29.973f, none, none));
    // At these rates even two explicit requests for drop frame are ignored, including at 30, which
    // shares its frame base with 29.97.
    for (float rate : {23.976f, 24.0f, 25.0f, 30.0f, 50.0f, 60.0f}) {
        EXPECT_FALSE(effectiveDropFrame(rate, true, true)) << rate;
    }
}

} // namespace
} // namespace tallvex::timecode
