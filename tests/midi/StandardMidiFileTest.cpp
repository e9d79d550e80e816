#include "midi/StandardMidiFile.h"

#include "ParsedEvent.h"
#include "core/Error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tallvex::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

TEST(VariableLengthQuantity, EncodesSevenBitGroupsMostSignificantFirst) {
    EXPECT_EQ(variableLengthQuantity(0), (Bytes{0x00}));
    EXPECT_EQ(variableLengthQuantity(127), (Bytes{0x7F}));
    EXPECT_EQ(variableLengthQuantity(128), (Bytes{0x81, 0x00}));
    EXPECT_EQ(variableLengthQuantity(192000), (Bytes{0x8B, 0xDC, 0x00}));
    EXPECT_EQ(variableLengthQuantity(0x0FFFFFFF), (Bytes{0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(variableLengthQuantity(0x10000000), (Bytes{0x81, 0x80, 0x80, 0x80, 0x00}));
}

TEST(TickDeltas, RoundTheAbsolutePositionSoFractionsDoNotDrift) {
    const std::int64_t ones[] = {1, 1, 1, 1};
    EXPECT_THAT(tickDeltas(ones, 9), ::testing::ElementsAre(641, 640, 641, 641));

    // 10,000 single frames at 23.976 end exactly where 10,000 frames in one step end.
    std::vector<std::int64_t> many(10'000, 1);
    std::int64_t sum = 0;
    for (std::int64_t d : tickDeltas(many, 13)) {
        sum += d;
    }
    const std::int64_t once[] = {10'000};
    EXPECT_EQ(sum, tickDeltas(once, 13).front());
    EXPECT_EQ(sum, 8'008'000);

    const std::int64_t three[] = {250, 25, 25};
    EXPECT_THAT(tickDeltas(three, 11), ::testing::ElementsAre(192000, 19200, 19200));
    EXPECT_THROW(tickDeltas(three, 14), Error);

    const std::int64_t huge[] = {INT64_MAX / 100};
    EXPECT_THROW(tickDeltas(huge, 12), Error);
}

TEST(MarkerFileBytes, MatchesTheReferenceFileByteForByte) {
    const std::int64_t deltas[] = {25, 25};
    Bytes expected = concat({
        {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01, 0x4B, 0x00},
        {0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x3D},
        {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40},
        {0x00, 0xFF, 0x03, 0x0F},
        text("Tallvex Markers"),
        {0x8B, 0xDC, 0x00, 0xFF, 0x06, 0x0B},
        text("VIDEO START"),
        {0x81, 0x96, 0x00, 0xFF, 0x06, 0x01, 0x20},
        {0x81, 0x96, 0x00, 0xFF, 0x06, 0x01, 0x20},
        {0x00, 0xFF, 0x2F, 0x00},
    });
    ASSERT_EQ(expected.size(), 83u);
    EXPECT_EQ(markerFileBytes(deltas, 11, " ", "VIDEO START", 250, 0), expected);
    EXPECT_EQ(buildMarkerFile(deltas, 11, " ", "VIDEO START", 250, 0), expected);
}

TEST(MarkerFileBytes, FirstMarkerLeadFramesAndEmptyLists) {
    // No cuts: tempo, name, the first marker at delta 0, end of track.
    Bytes empty = markerFileBytes({}, 11, " ", "VIDEO START", 0, 0);
    auto events = parseTrack(empty);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].text, "VIDEO START");
    EXPECT_EQ(events[2].tick, 0);
    EXPECT_EQ(empty[48], 0x00); // offset 0 is the single byte 0x00

    // Without a first-marker text (or with an empty one) the first marker carries the cut text.
    const std::int64_t one[] = {25};
    for (std::optional<std::string_view> first :
         {std::optional<std::string_view>{}, std::optional<std::string_view>{""}}) {
        auto e = parseTrack(markerFileBytes(one, 11, "cut", first, 25, 0));
        EXPECT_EQ(e[2].text, "cut");
        EXPECT_EQ(e[3].text, "cut");
    }

    // A lead count of 1 or more becomes its own marker after the offset.
    auto lead = parseTrack(markerFileBytes(one, 11, " ", "VIDEO START", 25, 5));
    ASSERT_EQ(lead.size(), 6u);
    EXPECT_EQ(lead[3].tick, 30 * 768);
    EXPECT_EQ(lead[4].tick, 55 * 768);
}

TEST(MarkerFileBytes, EachMarkerAfterTheFirstCanCarryItsOwnText) {
    const std::int64_t deltas[] = {25, 25};
    const std::vector<std::string> same(2, " ");
    EXPECT_EQ(markerFileBytes(deltas, 11, "VIDEO START", same, 250, 0),
              markerFileBytes(deltas, 11, " ", "VIDEO START", 250, 0));
    const std::vector<std::string> named = {"Cut 1", "00:00:11:00"};
    auto e = parseTrack(markerFileBytes(deltas, 11, "VIDEO START", named, 250, 0));
    ASSERT_EQ(e.size(), 6u);
    EXPECT_EQ(e[3].text, "Cut 1");
    EXPECT_EQ(e[3].tick, 275 * 768);
    EXPECT_EQ(e[4].text, "00:00:11:00");
    // A lead frame count is a marker after the first too, and needs its text.
    const std::vector<std::string> withLead = {"lead", "a", "b"};
    EXPECT_EQ(parseTrack(markerFileBytes(deltas, 11, "VIDEO START", withLead, 250, 5))[3].text,
              "lead");
    EXPECT_THROW(markerFileBytes(deltas, 11, "VIDEO START", named, 250, 5), Error);
    EXPECT_THROW(markerFileBytes(deltas, 11, "VIDEO START", std::vector<std::string>{}, 0, 0),
                 Error);
}

TEST(MarkerFileBytes, DropFrameAndNonDropFrameCodesWriteTheSameFile) {
    const std::int64_t deltas[] = {1, 29, 1000, 17982};
    EXPECT_EQ(markerFileBytes(deltas, 2, " ", "VIDEO START", 107892, 0),
              markerFileBytes(deltas, 3, " ", "VIDEO START", 107892, 0));
    EXPECT_EQ(markerFileBytes(deltas, 9, " ", "VIDEO START", 107892, 0),
              markerFileBytes(deltas, 10, " ", "VIDEO START", 107892, 0));
    EXPECT_NE(markerFileBytes(deltas, 9, " ", "VIDEO START", 107892, 0),
              markerFileBytes(deltas, 8, " ", "VIDEO START", 107892, 0));
}

TEST(MarkerFileBytes, LongDeltasAreCarriedByEmptyTextEvents) {
    // Video Start ten hours after Session Start at 25 fps: 691,200,000 ticks to the first marker.
    const std::int64_t deltas[] = {25, 1'000'000};
    Bytes file = markerFileBytes(deltas, 11, " ", "VIDEO START", 10 * 3600 * 25, 0);
    // The track length, worked out before the track was written, is that of the track.
    const std::size_t stated = (std::size_t{file[18]} << 24) | (std::size_t{file[19]} << 16) |
                               (std::size_t{file[20]} << 8) | file[21];
    EXPECT_EQ(stated, file.size() - 22);
    auto events = parseTrack(file);
    std::vector<ParsedEvent> markers;
    int fillers = 0;
    for (const auto& e : events) {
        if (e.type == 0x06) {
            markers.push_back(e);
        } else if (e.type == 0x01) {
            EXPECT_TRUE(e.text.empty());
            ++fillers;
        }
    }
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].text, "VIDEO START");
    EXPECT_EQ(markers[0].tick, 691'200'000);
    EXPECT_EQ(markers[1].tick, 691'200'000 + 25 * 768);
    EXPECT_EQ(markers[2].tick, 691'200'000 + 1'000'025LL * 768);
    EXPECT_EQ(fillers, 2 + 2); // 691.2M needs two carriers, 768M needs two more
}

TEST(MarkerFileBytes, RefusesWhatCannotBeWritten) {
    EXPECT_THROW(markerFileBytes({}, 200, " ", "VIDEO START", 0, 0), Error);
    std::string longText(128, 'x');
    EXPECT_THROW(markerFileBytes({}, 11, longText, std::nullopt, 0, 0), Error);
    EXPECT_NO_THROW(markerFileBytes({}, 11, std::string(127, 'x'), std::nullopt, 0, 0));
    // UTF-8 length counts bytes, not characters.
    auto e = parseTrack(markerFileBytes({}, 11, " ", "D\u00E9but", 0, 0));
    EXPECT_EQ(e[2].text, "D\u00E9but");
}

// A file larger than any marker file of a video is refused before it is made, whatever makes
// it large: markers far out (each 2^28 ticks out costs a carrier event) or very many of them.
TEST(MarkerFileBytes, RefusesAFileBeyondTheSizeLimitAndSaysWhy) {
    try {
        markerFileBytes({}, 11, " ", "VIDEO START", std::int64_t{100'000'000'000'000}, 0);
        ADD_FAILURE() << "built";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), -5);
        EXPECT_THAT(e.description(),
                    ::testing::HasSubstr("The marker file would be 2003 MB, more than the 64 MB a "
                                         "marker file may take: its last marker lies 46296296 "
                                         "days after Session Start."));
    }
    // A marker a frame (768 ticks at 25 fps) takes 6 bytes.
    const std::vector<std::int64_t> many(kMaxMarkerFileBytes / 6, 1);
    EXPECT_THROW(markerFileBytes(many, 11, " ", "VIDEO START", 0, 0), Error);
}

} // namespace
} // namespace tallvex::midi
