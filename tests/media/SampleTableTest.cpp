/*
 * Checks how a sample table maps decode order to presentation order and finds the key sample for a
 * time, and how a cursor walks the table in either order. The tests that need samples take them
 * from gopTable(), so a change to its pattern shifts the expected indices, times and flags
 * throughout. Samples are identified by decode index, even where the steps follow presentation
 * order. The cursor tests are sequences: a step moves the cursor in place, so later expectations
 * depend on the calls before them.
 */
#include "media/SampleTable.h"
#include "media/SampleCursor.h"

#include "core/Error.h"
#include "media/MediaError.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace tallvex::media {
namespace {

// A B-frame pattern in decode order, I P B B P B B, shown at frames 0 3 1 2 5 4 4 (1001/30000 s
// each): the last two share a time, to check ties. The first P is a recovery point only.
std::shared_ptr<const SampleTable> gopTable() {
    const std::int64_t frame = 1001;
    // Indexed by decode position: decode 1 is shown at 3 * 1001 = 3003, after decodes 2 and 3,
    // which puts it at presentation position 3.
    const int presentation[] = {0, 3, 1, 2, 5, 4, 4};
    std::vector<Sample> samples;
    for (int i = 0; i < 7; ++i) {
        Sample s;
        s.decodeTime = i * frame;
        s.presentationTime = presentation[i] * frame;
        s.duration = frame;
        s.fullSync = i == 0 || i == 4;
        // Decode 4 carries both sync flags and decode 1 just the partial one, so a lookup or
        // cursor that mixes the two up gives a different answer.
        s.partialSync = i == 1 || i == 4;
        s.droppable = i == 2 || i == 3;
        samples.push_back(s);
    }
    return std::make_shared<const SampleTable>(30000, std::move(samples));
}

TEST(SampleTableTest, PresentationOrderIsStableByTime) {
    const auto table = gopTable();
    // Decode 5 and 6 share a time: they keep their decode order.
    EXPECT_EQ(table->presentationOrder(), (std::vector<std::uint32_t>{0, 2, 3, 1, 5, 6, 4}));
    // The two lookups must be inverses: position 3 holds decode 1, and decode 1 maps back to
    // position 3.
    for (std::size_t p = 0; p < table->size(); ++p) {
        EXPECT_EQ(table->presentationPosition(table->presentationOrder()[p]), p);
    }
    EXPECT_EQ(table->presentationTime(1), MediaTime::make(3003, 30000));
    EXPECT_EQ(table->decodeTime(1), MediaTime::make(1001, 30000));
    try {
        // A timescale of zero cannot turn sample times into seconds, so the constructor has to
        // throw even with no samples.
        SampleTable(0, {});
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        // A broken table, not a missing file: each kind of problem has its own code.
        EXPECT_EQ(error.domain(), kMediaErrorDomain);
        EXPECT_EQ(error.code(), static_cast<int>(MediaErrorCode::damaged));
    }
}

// Looks up by presentation time, not decode time. At 4003 the recovery point shown at 3003 has
// been reached, so the answer is decode 1 if recovery points count and decode 0 if they don't. A
// time before the first sample, or an invalid one, gives no sample; positive infinity gives the
// last key sample.
TEST(SampleTableTest, KeySampleAtOrBefore) {
    const auto table = gopTable();
    struct Case {
        MediaTime time;
        std::optional<std::size_t> fullSync;
        std::optional<std::size_t> orRecoveryPoint;
    };
    const Case cases[] = {
        {MediaTime::make(-1, 30000), std::nullopt, std::nullopt},
        {MediaTime::zero(), 0, 0},
        {MediaTime::make(3 * 1001 - 1, 30000), 0, 0}, // just before the recovery point
        {MediaTime::make(4 * 1001 - 1, 30000), 0, 1}, // just before the P frame shown at 4
        {MediaTime::make(5 * 1001, 30000), 4, 4},
        {MediaTime::positiveInfinity(), 4, 4},
        {MediaTime::invalid(), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table->keySampleAtOrBefore(c.time), c.fullSync) << c.time;
        EXPECT_EQ(table->keySampleAtOrBefore(c.time, true), c.orRecoveryPoint) << c.time;
    }
}

TEST(SampleCursorTest, NoCursorForEmptyOrMissingTable) {
    EXPECT_FALSE(SampleCursor::atFirstSampleInDecodeOrder(nullptr));
    EXPECT_FALSE(SampleCursor::atFirstSampleInDecodeOrder(
        std::make_shared<const SampleTable>(600, std::vector<Sample>{})));
}

TEST(SampleCursorTest, StepsInDecodeOrderClampedAtTheEnds) {
    // The temporary table pointer is gone after this statement, so the cursor has to keep the
    // table alive itself.
    auto cursor = SampleCursor::atFirstSampleInDecodeOrder(gopTable()).value();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Step {
        std::int64_t count;
        std::int64_t moved;
        std::size_t index;
    };
    // The rows run on one cursor, each starting where the last one ended: 100 from index 4 moves
    // just 2, to the last index, 6. kMin has no positive counterpart in 64 bits, so clamping must
    // not depend on negating the count.
    const Step steps[] = {{1, 1, 1},   {0, 0, 1},     {3, 3, 4},  {100, 2, 6}, {1, 0, 6},
                          {-2, -2, 4}, {kMin, -4, 0}, {-1, 0, 0}, {kMax, 6, 6}};
    for (const Step& s : steps) {
        EXPECT_EQ(cursor.stepInDecodeOrderByCount(s.count), s.moved) << s.count;
        EXPECT_EQ(cursor.decodeIndex(), s.index) << s.count;
    }
}

TEST(SampleCursorTest, StepsInPresentationOrderFromAnySample) {
    auto cursor = SampleCursor::atFirstSampleInDecodeOrder(gopTable()).value();
    cursor.stepInDecodeOrderByCount(1); // decode 1 is shown fourth (position 3)
    EXPECT_EQ(cursor.presentationTimeStamp(), MediaTime::make(3003, 30000));
    EXPECT_EQ(cursor.stepInPresentationOrderByCount(1), 1);
    EXPECT_EQ(cursor.decodeIndex(), 5u);
    // From position 4 only two samples remain, so the cursor stops at position 6, which holds
    // decode 4, the last one shown but not the last decoded.
    EXPECT_EQ(cursor.stepInPresentationOrderByCount(10), 2);
    EXPECT_EQ(cursor.decodeIndex(), 4u);
    EXPECT_EQ(cursor.stepInPresentationOrderByCount(1), 0);
    // Five back from position 6 is position 1, decode 2; the next five are cut to one.
    EXPECT_EQ(cursor.stepInPresentationOrderByCount(-5), -5);
    EXPECT_EQ(cursor.decodeIndex(), 2u);
    EXPECT_EQ(cursor.stepInPresentationOrderByCount(-5), -1);
    EXPECT_EQ(cursor.decodeIndex(), 0u);

    // Walking forward one by one visits every sample in time order, like a player.
    std::vector<std::int64_t> times;
    // The time is recorded before stepping, so the first sample is included, and a step that
    // returns 0 ends the walk. 4004 appears twice because steps go by position, not by distinct
    // time.
    do {
        times.push_back(cursor.presentationTimeStamp().value);
    } while (cursor.stepInPresentationOrderByCount(1) == 1);
    EXPECT_EQ(times, (std::vector<std::int64_t>{0, 1001, 2002, 3003, 4004, 4004, 5005}));
}

TEST(SampleCursorTest, SyncInfoAndCopiesAreIndependent) {
    auto cursor = SampleCursor::atFirstSampleInDecodeOrder(gopTable()).value();
    SampleCursor copy = cursor;
    copy.stepInDecodeOrderByCount(4);
    const SampleSyncInfo first = cursor.currentSampleSyncInfo();
    const SampleSyncInfo fourth = copy.currentSampleSyncInfo();
    EXPECT_TRUE(first.sampleIsFullSync);
    EXPECT_FALSE(first.sampleIsPartialSync);
    EXPECT_TRUE(fourth.sampleIsFullSync);
    EXPECT_TRUE(fourth.sampleIsPartialSync);
    // Back from decode 4 to decode 2, a droppable sample without sync flags, while the original
    // cursor stays at 0.
    copy.stepInDecodeOrderByCount(-2);
    EXPECT_TRUE(copy.currentSampleSyncInfo().sampleIsDroppable);
    EXPECT_FALSE(copy.currentSampleSyncInfo().sampleIsFullSync);
    EXPECT_EQ(cursor.decodeIndex(), 0u);
}

} // namespace
} // namespace tallvex::media
