#pragma once

#include "media/MediaTime.h"
#include "media/SampleTable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace tallvex::media {

struct SampleSyncInfo {
    bool sampleIsFullSync = false;
    bool sampleIsPartialSync = false;
    bool sampleIsDroppable = false;
};

// A position on one sample of a track's table, which it can move in decode order or in
// presentation order. Cheap to copy; copies move independently. The table is shared and
// immutable, so cursors of one table may be used on different threads.
class SampleCursor {
public:
    // A cursor on the first sample in decode order; none for an empty (or missing) table.
    static std::optional<SampleCursor>
    atFirstSampleInDecodeOrder(std::shared_ptr<const SampleTable> table);

    MediaTime presentationTimeStamp() const;
    MediaTime decodeTimeStamp() const;
    MediaTime currentSampleDuration() const;
    SampleSyncInfo currentSampleSyncInfo() const;
    const Sample& currentSample() const;

    // Move by `count` samples (negative: backwards), stopping at the first or last sample.
    // Returns the signed number of samples actually moved: 0 when already at that end.
    std::int64_t stepInDecodeOrderByCount(std::int64_t count);
    std::int64_t stepInPresentationOrderByCount(std::int64_t count);

    std::size_t decodeIndex() const { return m_decodeIndex; }
    std::size_t presentationIndex() const { return m_table->presentationPosition(m_decodeIndex); }
    const SampleTable& table() const { return *m_table; }

private:
    explicit SampleCursor(std::shared_ptr<const SampleTable> table);

    std::shared_ptr<const SampleTable> m_table;
    std::size_t m_decodeIndex = 0;
};

} // namespace tallvex::media
