/*
 * Runs the fast sync collector over small in-memory sample tables and checks both the list it
 * returns and the diagnostic line it writes. Each table is wrapped in a factory from which the
 * collector gets its cursor. A log capture opened before the first call gathers the lines, which
 * are compared at the end of the test.
 */
#include "scan/SyncSampleCollector.h"

#include "ScanTestSupport.h"

#include <gtest/gtest.h>

namespace tallvex::scan {
namespace {

using test::LogCapture;
using test::tableWithSyncs;

std::vector<std::int64_t> indexes(const std::vector<SyncSample>& syncs) {
    std::vector<std::int64_t> out;
    for (const auto& s : syncs) {
        out.push_back(s.index);
    }
    return out;
}

// The lambda holds its own shared pointer, so a table passed as a temporary lives as long as the
// factory does.
auto cursorOver(std::shared_ptr<const media::SampleTable> table) {
    return [table] { return media::SampleCursor::atFirstSampleInDecodeOrder(table); };
}

TEST(CollectSyncSamplesFast, ListsFullSyncSamplesInDecodeOrder) {
    LogCapture log;
    auto every48 = collectSyncSamplesFast(true, cursorOver(tableWithSyncs(150, {0, 48, 96, 144})));
    EXPECT_EQ(indexes(every48), (std::vector<std::int64_t>{0, 48, 96, 144}));
    EXPECT_EQ(every48[1].time, media::MediaTime::make(48, 25));
    EXPECT_FALSE(every48[1].duration);

    auto intra = collectSyncSamplesFast(true, cursorOver(tableWithSyncs(4, {0, 1, 2, 3})));
    EXPECT_EQ(indexes(intra), (std::vector<std::int64_t>{0, 1, 2, 3}));

    auto lateStart = collectSyncSamplesFast(true, cursorOver(tableWithSyncs(30, {10, 20})));
    EXPECT_EQ(indexes(lateStart), (std::vector<std::int64_t>{10, 20}));

    auto single = collectSyncSamplesFast(true, cursorOver(tableWithSyncs(1, {0})));
    EXPECT_EQ(indexes(single), (std::vector<std::int64_t>{0}));

    EXPECT_TRUE(collectSyncSamplesFast(true, cursorOver(tableWithSyncs(5, {}))).empty());

    // One line per call, in call order, so a call added above needs its line here. The table
    // without syncs still logs one. Times are in seconds: 144 / 25 = 5.76.
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{
            "collectSyncSamplesFast: found 4 syncs. first=(idx:0 t:0.0) last=(idx:144 t:5.76)",
            "collectSyncSamplesFast: found 4 syncs. first=(idx:0 t:0.0) last=(idx:3 t:0.12)",
            "collectSyncSamplesFast: found 2 syncs. first=(idx:10 t:0.4) last=(idx:20 t:0.8)",
            "collectSyncSamplesFast: found 1 syncs. first=(idx:0 t:0.0) last=(idx:0 t:0.0)",
            "collectSyncSamplesFast: found 0 syncs.",
        }));
}

TEST(CollectSyncSamplesFast, NoCursorsGiveAnEmptyListWithoutALogLine) {
    LogCapture log;
    EXPECT_TRUE(collectSyncSamplesFast(false, cursorOver(tableWithSyncs(5, {0}))).empty());
    EXPECT_TRUE(
        collectSyncSamplesFast(true, [] { return std::optional<media::SampleCursor>{}; }).empty());
    // Silence tells a search that had no cursor from one that ran and found nothing, which logs
    // "found 0 syncs."
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
} // namespace tallvex::scan
