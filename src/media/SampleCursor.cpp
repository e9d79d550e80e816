/*
 * Walks the samples of a shared, constant table, holding its place as a single decode index. The
 * accessors look that index up in the table, and both kinds of step move it. A step in
 * presentation order translates the index to a shown position, moves there and translates back, so
 * the two kinds can be mixed freely.
 */
#include "media/SampleCursor.h"

#include <utility>

namespace tallvex::media {

namespace {

// The position `count` steps from `position` among `size` entries, clamped to [0, size - 1].
std::size_t clampedStep(std::size_t position, std::int64_t count, std::size_t size) {
    if (count < 0) {
        // Compared unsigned so that INT64_MIN needs no negation.
        const std::uint64_t back = 0 - static_cast<std::uint64_t>(count);
        return back >= position ? 0 : position - static_cast<std::size_t>(back);
    }
    // Needs a position below a size of at least 1, or the subtraction wraps; the factory turns
    // empty tables away. Comparing with the room left, instead of adding first, keeps a huge count
    // from overflowing.
    const std::size_t room = size - 1 - position;
    return static_cast<std::uint64_t>(count) >= room ? size - 1
                                                     : position + static_cast<std::size_t>(count);
}

std::int64_t distance(std::size_t from, std::size_t to) {
    return static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from);
}

} // namespace

SampleCursor::SampleCursor(std::shared_ptr<const SampleTable> table) : m_table(std::move(table)) {}

std::optional<SampleCursor>
SampleCursor::atFirstSampleInDecodeOrder(std::shared_ptr<const SampleTable> table) {
    if (!table || table->empty()) {
        return std::nullopt;
    }
    return SampleCursor(std::move(table));
}

MediaTime SampleCursor::presentationTimeStamp() const {
    return m_table->presentationTime(m_decodeIndex);
}

MediaTime SampleCursor::decodeTimeStamp() const {
    return m_table->decodeTime(m_decodeIndex);
}

MediaTime SampleCursor::currentSampleDuration() const {
    return m_table->duration(m_decodeIndex);
}

const Sample& SampleCursor::currentSample() const {
    return m_table->sample(m_decodeIndex);
}

SampleSyncInfo SampleCursor::currentSampleSyncInfo() const {
    const Sample& s = currentSample();
    return {s.fullSync, s.partialSync, s.droppable};
}

// Returns the steps really taken, with their sign: from index 8 of 10 samples, a count of 5 stops
// at 9 and returns 1.
std::int64_t SampleCursor::stepInDecodeOrderByCount(std::int64_t count) {
    const std::size_t target = clampedStep(m_decodeIndex, count, m_table->size());
    const std::int64_t moved = distance(m_decodeIndex, target);
    m_decodeIndex = target;
    return moved;
}

std::int64_t SampleCursor::stepInPresentationOrderByCount(std::int64_t count) {
    const std::size_t from = m_table->presentationPosition(m_decodeIndex);
    const std::size_t target = clampedStep(from, count, m_table->size());
    // The position counts all samples of the table, also those that are not presented.
    m_decodeIndex = m_table->presentationOrder()[target];
    return distance(from, target);
}

} // namespace tallvex::media
