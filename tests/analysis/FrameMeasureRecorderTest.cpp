#include "analysis/FrameMeasureRecorder.h"

#include "analysis/TableRunMeasures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tallvex::analysis {
namespace {

std::vector<std::uint8_t> flat(int level) {
    return std::vector<std::uint8_t>(16 * 9, static_cast<std::uint8_t>(level));
}

TEST(FrameMeasureRecorder, MeasuresEachFrameAgainstTheFewBeforeIt) {
    FrameMeasureTable table(20, 10); // ordinals 10 to 29
    FrameMeasureRecorder recorder(table, 16, 9);
    const FrameMeasureRecorder::Colour grey(2 * 16 * 9, 128);
    FrameMeasureRecorder::Colour red = grey;
    for (std::size_t i = 16 * 9; i < red.size(); ++i) {
        red[i] = 200; // V only
    }
    recorder.record(10, flat(40), grey);
    recorder.record(11, flat(50), grey);
    recorder.record(13, flat(80), red); // 12 never came
    recorder.record(19, flat(90));      // more than five after 13, and no colour
    const auto& e13 = table.entry(13);
    EXPECT_FLOAT_EQ(e13.difference[1], 30.0f); // against 11
    EXPECT_FLOAT_EQ(e13.difference[2], 40.0f); // against 10
    EXPECT_FLOAT_EQ(e13.layout[2], 40.0f);
    EXPECT_FLOAT_EQ(e13.colour[1], 36.0f); // V moved by 72 on half the values
    EXPECT_FLOAT_EQ(e13.mean, 80.0f);
    EXPECT_EQ(e13.structure[1], FrameMeasureTable::kNoStructure); // flat pictures have none
    EXPECT_TRUE(e13.hasColour);
    EXPECT_FALSE(table.present(12));
    EXPECT_FALSE(table.entry(19).hasColour);

    // A run over the present frames: 13 follows 11, two apart; 19 follows 13, too far apart.
    TableRunMeasures run(table, 10, 19);
    ASSERT_EQ(run.size(), 4u);
    EXPECT_DOUBLE_EQ(run.difference(1, 2), 30.0);
    EXPECT_DOUBLE_EQ(run.difference(2, 3), 0.0);
    EXPECT_EQ(run.colourDifference(2), std::nullopt);
    EXPECT_FALSE(table.covers(10, 13));
    EXPECT_TRUE(table.covers(10, 11));

    // Damaged data may hand frames in out of order: a frame that would lie after the one handed
    // in takes no part, and one handed in twice is measured anew.
    recorder.record(21, flat(10));
    EXPECT_FLOAT_EQ(table.entry(21).difference[1], 80.0f); // against 19
    recorder.record(20, flat(30));
    EXPECT_FLOAT_EQ(table.entry(20).difference[0], 60.0f); // against 19, not 21
    EXPECT_FLOAT_EQ(table.entry(20).difference[1], 0.0f);
    recorder.record(21, flat(35));
    EXPECT_FLOAT_EQ(table.entry(21).difference[0], 5.0f);
    EXPECT_FLOAT_EQ(table.entry(21).difference[1], 55.0f);
    recorder.record(40, flat(0)); // outside the table: ignored

    // The structure of a picture under other light is the picture's own.
    std::vector<std::uint8_t> texture(16 * 9);
    for (std::size_t i = 0; i < texture.size(); ++i) {
        texture[i] = static_cast<std::uint8_t>(40 + (i * 37) % 120);
    }
    std::vector<std::uint8_t> brighter = texture;
    for (std::uint8_t& level : brighter) {
        level = static_cast<std::uint8_t>(level + 60);
    }
    recorder.record(24, texture);
    recorder.record(25, brighter);
    EXPECT_NEAR(table.entry(25).structure[0], 0.0f, 0.01f);
    EXPECT_GT(table.entry(25).difference[0], 59.0f);
}

} // namespace
} // namespace tallvex::analysis
