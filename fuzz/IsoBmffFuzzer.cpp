// libFuzzer target for the QuickTime / ISO-BMFF box reader: parse from memory, build every
// track's sample table and walk it with cursors. Any exception other than tallvex::Error, any
// broken invariant of the table, a crash, a hang or a huge allocation is a finding.

#include "media/IsoBmffMovie.h"
#include "media/MemoryByteSource.h"
#include "media/SampleCursor.h"

#include "core/Error.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace {

using namespace tallvex::media;

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void walk(const std::shared_ptr<const SampleTable>& table) {
    const auto& order = table->presentationOrder();
    check(order.size() == table->size());
    for (std::size_t p = 0; p < order.size(); ++p) {
        check(table->presentationPosition(order[p]) == p);
        if (p > 0) {
            check(table->sample(order[p - 1]).presentationTime <=
                  table->sample(order[p]).presentationTime);
        }
    }
    auto cursor = SampleCursor::atFirstSampleInDecodeOrder(table);
    check(cursor.has_value() == !table->empty());
    if (!cursor) {
        return;
    }
    std::size_t steps = 0;
    while (cursor->stepInDecodeOrderByCount(1) == 1) {
        (void)cursor->presentationTimeStamp();
        (void)cursor->currentSampleSyncInfo();
        ++steps;
    }
    check(steps + 1 == table->size());
    check(cursor->stepInPresentationOrderByCount(std::numeric_limits<std::int64_t>::min()) <= 0);
    check(cursor->presentationIndex() == 0);
    while (cursor->stepInPresentationOrderByCount(3) > 0) {
        (void)table->keySampleAtOrBefore(cursor->presentationTimeStamp());
    }
    check(cursor->stepInDecodeOrderByCount(-1) <= 0 || cursor->decodeIndex() < table->size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryByteSource source(std::span<const std::uint8_t>(data, size), "fuzz.mp4");
    try {
        const auto movie = IsoBmffMovie::parse(source);
        if (!movie) {
            return 0;
        }
        for (std::size_t i = 0; i < movie->tracks().size(); ++i) {
            try {
                walk(movie->sampleTable(i));
            } catch (const tallvex::Error&) {
                // A damaged table of one track leaves the others readable.
            }
        }
    } catch (const tallvex::Error&) {
    }
    return 0;
}
