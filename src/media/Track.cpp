#include "media/Track.h"

#include "media/AssetState.h"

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

void Track::loadSampleTable(std::stop_token stop, const ProgressReporter& progress) const {
    m_asset->sampleTable(m_index, stop, progress);
}

bool Track::sampleTableNeedsPacketScan() const {
    return m_asset->needsPacketScan(m_index);
}

std::optional<SampleCursor> Track::makeSampleCursorAtFirstSampleInDecodeOrder() const {
    return SampleCursor::atFirstSampleInDecodeOrder(sampleTable());
}

} // namespace tallvex::media
