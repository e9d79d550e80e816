/*
 * Answers questions about one track by passing them on, with the track's index, to the asset state
 * whose ownership it shares. The object holds nothing but that pointer and index, so it keeps the
 * asset state alive. Most of the work done here is in cutShort, which compares the sample table
 * with the file's size and the stated length.
 */
#include "media/Track.h"

#include "media/AssetState.h"
#include "media/IntraOnly.h"

#include <algorithm>
#include <utility>

namespace tallvex::media {

Track::Track(std::shared_ptr<AssetState> asset, std::size_t index)
    : m_asset(std::move(asset)), m_index(index) {}

std::uint32_t Track::trackID() const {
    return m_asset->track(m_index).trackId;
}

MediaType Track::mediaType() const {
    return m_asset->track(m_index).mediaType;
}

std::int32_t Track::naturalTimescale() const {
    return m_asset->track(m_index).timescale;
}

std::int32_t Track::width() const {
    return m_asset->track(m_index).width;
}

std::int32_t Track::height() const {
    return m_asset->track(m_index).height;
}

float Track::nominalFrameRate() const {
    return m_asset->track(m_index).nominalFrameRate;
}

MediaTime Track::minFrameDuration() const {
    return m_asset->track(m_index).minFrameDuration;
}

FourCC Track::mediaSubType() const {
    return m_asset->track(m_index).mediaSubType;
}

// Without a sample table the answer is false, even for a codec marked as intra-only.
bool Track::isIntraOnly() const {
    const std::shared_ptr<const SampleTable> table = sampleTable();
    return table && media::isIntraOnly(*table, m_asset->track(m_index).codecIntraOnly);
}

std::optional<bool> Track::timecodeIsDropFrame() const {
    return m_asset->track(m_index).timecodeIsDropFrame;
}

std::optional<TimecodeSample> Track::firstTimecode() const {
    return m_asset->firstTimecode(m_index);
}

bool Track::canProvideSampleCursors() const {
    return sampleTable() != nullptr;
}

std::shared_ptr<const SampleTable> Track::sampleTable() const {
    return m_asset->sampleTable(m_index);
}

std::shared_ptr<const PresentationTimeline> Track::timeline() const {
    return m_asset->timeline(m_index);
}

void Track::loadSampleTable(std::stop_token stop, const ProgressReporter& progress) const {
    m_asset->sampleTable(m_index, stop, progress);
}

bool Track::sampleTableNeedsPacketScan() const {
    return m_asset->needsPacketScan(m_index);
}

// Looks for missing data in two steps. Frames whose bytes lie past the end of the file decide
// first, and the result is then the earliest such frame and the end of the index. Otherwise the
// result is the end of the listed frames with the stated end, which stays empty when only the
// asset's own flag says that the index was cut short.
std::optional<Track::CutShort> Track::cutShort() const {
    // A stated length this much beyond the frames is more than rounding or a last frame's
    // duration.
    constexpr double kDeclaredSlackSeconds = 0.5;
    const std::shared_ptr<const SampleTable> table = sampleTable();
    const TrackProperties& properties = m_asset->track(m_index);
    if (!table || table->empty() || properties.timescale <= 0) {
        return std::nullopt;
    }
    MediaTime indexEnds = MediaTime::zero();
    // Where the first frame shown whose data lies past the end of the file starts: an index
    // that lists frames the file does not hold (cut short after its movie header).
    std::optional<MediaTime> firstGone;
    const std::int64_t fileSize = m_asset->fileSize();
    for (std::size_t i = 0; i < table->size(); ++i) {
        const Sample& sample = table->sample(i);
        if (!sample.presented) {
            continue;
        }
        const MediaTime shown = table->presentationTime(i);
        // The maximum is needed because the frame that ends last need not be the last in the
        // table.
        indexEnds = std::max(indexEnds, shown + table->duration(i));
        // Subtracting the size keeps a huge offset in a damaged table from overflowing a sum. In a
        // file of 1000 bytes, a sample of 200 bytes at offset 800 is still held and one at 801 is
        // gone. The comparison with firstGone keeps the earliest by shown time, since table order
        // can differ from it.
        if (sample.fileOffset >= 0 && sample.size >= 0 &&
            sample.fileOffset > fileSize - sample.size && (!firstGone || shown < *firstGone)) {
            firstGone = shown;
        }
    }
    if (firstGone) {
        return CutShort{*firstGone, indexEnds};
    }
    const MediaTime dataEnds = indexEnds;
    std::optional<MediaTime> declared;
    if (properties.declaredLength) {
        const MediaTime end = MediaTime::make(*properties.declaredLength, properties.timescale);
        // With frames ending at 10.0 s, a stated 10.4 s is ignored and a stated 10.6 s is
        // reported.
        if ((end - dataEnds).seconds() > kDeclaredSlackSeconds) {
            declared = end;
        }
    }
    if (!declared && !m_asset->indexCutShort(m_index)) {
        return std::nullopt;
    }
    return CutShort{dataEnds, declared};
}

std::optional<Track::LostFrames> Track::lostFrames() const {
    const auto [count, first] = m_asset->lostFrames(m_index);
    const std::int32_t timescale = m_asset->track(m_index).timescale;
    if (count <= 0 || timescale <= 0) {
        return std::nullopt;
    }
    // The count can be known without the place; the time is then invalid rather than zero, which
    // would point at a real frame.
    return LostFrames{count, first ? MediaTime::make(*first, timescale) : MediaTime::invalid()};
}

std::optional<float> Track::statedFrameRate() const {
    return m_asset->track(m_index).statedFrameRate;
}

std::optional<SampleCursor> Track::makeSampleCursorAtFirstSampleInDecodeOrder() const {
    return SampleCursor::atFirstSampleInDecodeOrder(sampleTable());
}

} // namespace tallvex::media
