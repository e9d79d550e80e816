#include "media/AssetReader.h"

#include "core/NumberFormat.h"
#include "media/AssetState.h"
#include "media/ChromaBlocks.h"
#include "media/DecodeSession.h"
#include "media/FfmpegInput.h"
#include "media/LumaExtractor.h"
#include "media/MediaError.h"
#include "media/StreamTimeline.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tallvex::media {

namespace {

// How often a range read steps back to an earlier key frame when the first frame of the range
// did not come out (open GOPs, demuxers that land late) before it decodes from the first sample.
constexpr int kMaxStepBacks = 3;

bool frameIsKey(const AVFrame& frame) {
#ifdef AV_FRAME_FLAG_KEY
    return (frame.flags & AV_FRAME_FLAG_KEY) != 0;
#else
    return frame.key_frame != 0;
#endif
}

class ReaderFrame final : public DecodedFrame {
public:
    void set(const AVFrame* frame, MediaTime time, LumaExtractor* extractor) {
        m_frame = frame;
        m_extractor = extractor;
        m_presentationTime = time;
        m_keyFrame = frameIsKey(*frame);
        m_planeReady = false;
    }

    LumaPlane lumaPlane() const override {
        if (!m_planeReady) {
            m_plane = m_extractor->extract(*m_frame);
            m_planeReady = true;
        }
        return m_plane;
    }

    bool scaledLuma(int width, int height, std::uint8_t* destination) const override {
        if (m_extractor->canScaleDirectly(*m_frame)) {
            return m_extractor->scaleInto(*m_frame, width, height, destination);
        }
        return DecodedFrame::scaledLuma(width, height, destination);
    }

    bool chromaBlockMeans(int columns, int rows, std::uint8_t* u, std::uint8_t* v) const override {
        return media::chromaBlockMeans(*m_frame, columns, rows, u, v);
    }

private:
    const AVFrame* m_frame = nullptr;
    LumaExtractor* m_extractor = nullptr;
    mutable LumaPlane m_plane;
    mutable bool m_planeReady = false;
};

} // namespace

class AssetReader::Impl {
public:
    explicit Impl(Asset asset) : m_asset(std::move(asset)) {}

    ~Impl() { releaseSession(true); }

    bool canAddOutput(const Track& track, FourCC pixelFormat) const {
        return m_status == AssetReaderStatus::unknown && !m_track &&
               track.assetState() == m_asset.state() && track.mediaType() == MediaType::video &&
               (pixelFormat == kPixelFormat420f || pixelFormat == kPixelFormat420v);
    }

    void addOutput(const Track& track, FourCC pixelFormat) {
        if (canAddOutput(track, pixelFormat)) {
            m_track = track;
            m_extractor.emplace(pixelFormat == kPixelFormat420f);
        }
    }

    void setTimeRange(const TimeRange& range) {
        if (m_status == AssetReaderStatus::unknown) {
            m_range = range;
            m_rangeSet = true;
        }
    }

    TimeRange timeRange() const {
        return m_rangeSet ? m_range
                          : TimeRange::make(MediaTime::zero(), MediaTime::positiveInfinity());
    }

    void setDecoderThreadCount(int count) {
        if (m_status == AssetReaderStatus::unknown) {
            m_threadCount = std::max(count, 0);
        }
    }

    void setReadsOn(bool allowed) {
        if (m_status == AssetReaderStatus::unknown) {
            m_mayReadOn = allowed;
        }
    }

    void setFrameDemand(std::function<bool(MediaTime)> wanted) {
        if (m_status == AssetReaderStatus::unknown) {
            m_wanted = std::move(wanted);
        }
    }

    bool startReading() {
        if (m_status != AssetReaderStatus::unknown) {
            return false;
        }
        if (!m_track) {
            fail(makeMediaError(MediaErrorCode::noSuchTrack, m_asset.path(), "could not be read",
                                "the reader was started without a video track output"));
            return false;
        }
        try {
            AssetState& state = *m_asset.state();
            const std::size_t index = m_track->index();
            const TrackProperties& properties = state.track(index);
            if (isWholeTrack()) {
                m_session = state.takeSession(index, true, {}, m_threadCount);
                m_wholeTable = state.availableSampleTable(index);
                if (m_wanted) {
                    const auto& table = m_wholeTable;
                    m_intraOnly = m_track->isIntraOnly();
                    m_groupTable = table;
                }
            } else {
                prepareRange(state, index);
                if (!m_nothingInRange) {
                    // A read of its own starts on a new decoder: a flushed one still holds
                    // what it made of earlier reads (of damage, above all).
                    m_session = state.takeSession(
                        index, !m_mayReadOn,
                        [this](const DecodeSession& s) { return canReadOn(s); }, m_threadCount);
                    m_intraOnly = m_track->isIntraOnly();
                    m_groupTable = m_wanted ? m_table : nullptr;
                }
            }
            if (m_session) {
                m_timeline = makeStreamTimeline(m_session->stream(), properties.timescale,
                                                state.startPts(index));
                if (m_table || m_wanted) {
                    m_session->setPacketFilter(
                        [this](const AVPacket& packet) { return filterPacket(packet); });
                }
                if (m_table) {
                    m_readingOn = canReadOn(*m_session);
                    if (!m_readingOn) {
                        seekToKey();
                    }
                }
            }
        } catch (const Error& error) {
            fail(error);
            return false;
        }
        m_status = AssetReaderStatus::reading;
        return true;
    }

    const DecodedFrame* copyNext() {
        if (m_status != AssetReaderStatus::reading) {
            return nullptr;
        }
        if (m_nothingInRange || m_rangeDone) {
            finish(AssetReaderStatus::completed);
            return nullptr;
        }
        try {
            for (;;) {
                AVFrame* frame = m_session->nextFrame();
                if (frame == nullptr) {
                    if (m_table && !m_verified && recover()) {
                        continue;
                    }
                    if (endedEarly()) {
                        return nullptr;
                    }
                    finish(AssetReaderStatus::completed);
                    return nullptr;
                }
                const MediaTime time = frameTime(*frame);
                if (m_table) {
                    if (!time.isNumeric() || time < m_range.start) {
                        notePassed(time);
                        continue;
                    }
                    if (!m_verified) {
                        // The first frame of the range must be the one the table expects;
                        // a later one means the decoder could not show the frames between.
                        if (time > m_expectedFirstTime && recover()) {
                            continue;
                        }
                        m_verified = true;
                        m_session->position().known = true;
                    }
                    if (time >= m_rangeEnd) {
                        notePassed(time);
                        finish(AssetReaderStatus::completed);
                        return nullptr;
                    }
                    // After the range's last frame nothing more is needed from the decoder.
                    m_rangeDone = time == m_expectedLastTime;
                }
                notePassed(time);
                m_frame.set(frame, time, &*m_extractor);
                return &m_frame;
            }
        } catch (const Error& error) {
            fail(error);
            return nullptr;
        }
    }

    void cancel() {
        if (m_status == AssetReaderStatus::unknown || m_status == AssetReaderStatus::reading) {
            m_status = AssetReaderStatus::cancelled;
            releaseSession(true);
        }
    }

    AssetReaderStatus status() const { return m_status; }
    const std::optional<Error>& error() const { return m_error; }

private:
    bool isWholeTrack() const {
        if (!m_rangeSet) {
            return true;
        }
        return m_range.isValid() && m_range.start <= MediaTime::zero() &&
               m_range.end().isPositiveInfinity();
    }

    void prepareRange(AssetState& state, std::size_t index) {
        m_rangeEnd = m_range.end();
        if (!m_range.isValid() || m_range.isEmpty()) {
            m_nothingInRange = true;
            return;
        }
        m_table = state.sampleTable(index);
        const SampleTable& table = *m_table;
        const auto& order = table.presentationOrder();
        auto position = firstShownAtOrAfter(table, m_range.start);
        while (position != order.end() && !table.sample(*position).presented) {
            ++position;
        }
        if (position == order.end() || table.presentationTime(*position) >= m_rangeEnd) {
            m_nothingInRange = true;
            return;
        }
        m_expectedFirstTime = table.presentationTime(*position);
        auto last =
            firstShownAtOrAfter(table, m_rangeEnd); // after the range; it holds `position` at least
        for (auto after = last; after != order.end(); ++after) {
            if (table.sample(*after).presented) {
                m_firstTimeAfterRange = table.presentationTime(*after);
                break;
            }
        }
        do {
            --last;
        } while (!table.sample(*last).presented);
        m_expectedLastTime = table.presentationTime(*last);
        // The last of the range's samples in decode order: nothing after it is needed.
        for (auto it = position;; ++it) {
            if (table.sample(*it).presented) {
                m_lastNeededSample = std::max<std::size_t>(m_lastNeededSample, *it);
            }
            if (it == last) {
                break;
            }
        }
        m_key = table.fullSyncSampleAtOrBefore(m_expectedFirstTime).value_or(0);
        // Reading on from a kept session is worth it when the session has at most the rest of
        // the key-frame interval before the key to go: it read the full sync sample before the
        // key, or a later one.
        m_readOnFrom = MediaTime::negativeInfinity();
        for (std::size_t i = m_key; i-- > 0;) {
            if (table.sample(i).fullSync) {
                m_readOnFrom = table.presentationTime(i);
                break;
            }
        }
    }

    // Whether a kept session can serve this range by reading on from where it stands: it delivers
    // frames as a full decode does, none of the range's frames has gone by, and it is no further
    // from the range than a seek to the key would be plus one key-frame interval.
    bool canReadOn(const DecodeSession& session) const {
        const DecodeSession::Position& position = session.position();
        return m_mayReadOn && position.known && !session.inputEnded() &&
               position.lastKeyPacket.isNumeric() && position.passedThrough < m_expectedFirstTime &&
               position.lastKeyPacket >= m_readOnFrom;
    }

    // Decides for each packet of the stream whether the decoder gets it. Before a range, and
    // for frames the demand does not want, a picture nothing else is decoded from is left out
    // (after the range, pictures go on to the decoder for a later read to go on with). A range
    // read ends the decoder's input once the range's last picture is in: an intra-only one at
    // the first packet after it, any other where a closed GOP starts right after the range. A
    // range's first and last frames are always decoded: the read checks that the first comes
    // out and ends with the last.
    DecodeSession::PacketAction filterPacket(const AVPacket& packet) {
        using Action = DecodeSession::PacketAction;
        const MediaTime time = packetTime(packet);
        if (!time.isNumeric()) {
            return Action::send; // in doubt
        }
        DecodeSession::Position& position = m_session->position();
        if ((packet.flags & AV_PKT_FLAG_KEY) != 0) {
            position.lastKeyPacket = time;
        }
        bool unwanted = false;
        if (m_table) {
            if (m_intraOnly && time >= m_rangeEnd) {
                if (m_lastExpectedSent) {
                    return Action::endInput;
                }
                unwanted = true;
            } else {
                if ((packet.flags & AV_PKT_FLAG_KEY) != 0 && time == m_firstTimeAfterRange &&
                    startsClosedGroupAfterTheRange(time)) {
                    // The range ends where a closed GOP starts and every picture of the range is
                    // in: the decoder gives them out without decoding the key frame. (A range
                    // that ends elsewhere keeps its decoder going, for a later read to go on.)
                    return Action::endInput;
                }
                unwanted = time < m_range.start || (m_wanted && time != m_expectedFirstTime &&
                                                    time != m_expectedLastTime && !m_wanted(time));
            }
        } else {
            unwanted = !m_wanted(time);
        }
        if (unwanted &&
            (m_intraOnly || m_session->isNonReferencePicture(packet) || nothingAheadNeeds(time))) {
            notePassed(time);
            return Action::skip;
        }
        if (m_table && time == m_expectedLastTime) {
            m_lastExpectedSent = true;
        }
        return Action::send;
    }

    // Where the samples shown at or after `time` begin in the table's presentation order.
    static std::vector<std::uint32_t>::const_iterator firstShownAtOrAfter(const SampleTable& table,
                                                                          MediaTime time) {
        const auto& order = table.presentationOrder();
        return std::lower_bound(order.begin(), order.end(), time,
                                [&](std::uint32_t sample, const MediaTime& t) {
                                    return table.presentationTime(sample) < t;
                                });
    }

    // The sample presented at `time`; none when the table has none there.
    static std::optional<std::size_t> sampleShownAt(const SampleTable& table, MediaTime time) {
        auto found = firstShownAtOrAfter(table, time);
        if (found == table.presentationOrder().end() || !(table.presentationTime(*found) == time)) {
            return std::nullopt;
        }
        return *found;
    }

    // Whether a closed GOP starts at `sample`: a full sync sample, and no sample decoded after it
    // (up to the next one) is shown before it, so no picture from before it is needed after it.
    static bool startsClosedGroup(const SampleTable& table, std::size_t sample) {
        if (!table.sample(sample).fullSync) {
            return false;
        }
        const MediaTime shown = table.presentationTime(sample);
        for (std::size_t i = sample + 1; i < table.size() && !table.sample(i).fullSync; ++i) {
            if (table.presentationTime(i) < shown) {
                return false;
            }
        }
        return true;
    }

    // Whether the sample presented at `time` starts a closed GOP after every sample of the range
    // in decode order (a decoder drained before the leading pictures of an open GOP can drop
    // frames, so only a closed one will do).
    bool startsClosedGroupAfterTheRange(MediaTime time) const {
        std::optional<std::size_t> sample = sampleShownAt(*m_table, time);
        return sample && *sample > m_lastNeededSample && startsClosedGroup(*m_table, *sample);
    }

    // Whether a frame this read delivers (a wanted one, or a range's first or last) is decoded
    // after the sample shown at `time` in its closed GOP. When none is, no picture that matters
    // can be decoded from it, whether it is a reference picture or not.
    bool nothingAheadNeeds(MediaTime time) {
        if (!m_wanted || !m_groupTable) {
            return false;
        }
        const SampleTable& table = *m_groupTable;
        std::optional<std::size_t> sample = sampleShownAt(table, time);
        if (!sample) {
            return false;
        }
        if (*sample < m_group.first || *sample >= m_group.end) {
            planGroup(table, *sample);
        }
        return !m_group.lastNeeded || *sample > *m_group.lastNeeded;
    }

    // Finds the closed GOP that holds `sample` and the last sample in it that this read needs.
    void planGroup(const SampleTable& table, std::size_t sample) {
        m_group = Group{};
        m_group.first = sample;
        while (m_group.first > 0 && !startsClosedGroup(table, m_group.first)) {
            --m_group.first;
        }
        m_group.end = sample + 1;
        while (m_group.end < table.size() && !startsClosedGroup(table, m_group.end)) {
            ++m_group.end;
        }
        for (std::size_t i = m_group.first; i < m_group.end; ++i) {
            const Sample& s = table.sample(i);
            const MediaTime shown = table.presentationTime(i);
            if (!s.presented) {
                continue;
            }
            bool delivered = true;
            bool forced = false;
            if (m_table) {
                delivered = !(shown < m_range.start) && shown < m_rangeEnd;
                forced = shown == m_expectedFirstTime || shown == m_expectedLastTime;
            }
            if (delivered && (forced || m_wanted(shown))) {
                m_group.lastNeeded = i;
            }
        }
    }

    // Frames up to `time` are behind the session: taken from the decoder or left out.
    void notePassed(MediaTime time) {
        DecodeSession::Position& position = m_session->position();
        if (time.isNumeric() && position.passedThrough < time) {
            position.passedThrough = time;
        }
    }

    // The decoder ran dry before the last frame the sample table shows in this read: the data
    // of the rest is not in the file (cut short, or offsets past its end). A pass that ends
    // there is not complete; it fails with what is missing. True when it failed.
    bool endedEarly() {
        MediaTime last = MediaTime::invalid();
        if (m_table) {
            last = m_expectedLastTime;
        } else if (m_wholeTable) {
            const auto& order = m_wholeTable->presentationOrder();
            for (auto it = order.rbegin(); it != order.rend(); ++it) {
                if (m_wholeTable->sample(*it).presented) {
                    last = m_wholeTable->presentationTime(*it);
                    break;
                }
            }
        }
        const MediaTime reached = m_session->position().passedThrough;
        if (!last.isNumeric() || !(reached < last)) {
            return false;
        }
        const std::string where = reached.isNumeric() ? "after " + secondsText(reached.seconds())
                                                      : "before its first frame";
        fail(makeMediaError(MediaErrorCode::damaged, m_asset.path(), "could not be read to the end",
                            "its video data stops " + where + " (the file may be cut short)"));
        return true;
    }

    void seekToKey() {
        m_lastExpectedSent = false;
        if (m_key == 0 && m_session->isAtStart()) {
            return;
        }
        const Sample& key = m_table->sample(m_key);
        if (m_session->usesByteSeeks() && key.fileOffset >= 0) {
            m_session->seekToBytePosition(key.fileOffset);
            return;
        }
        const auto target = m_timeline.toStream(key.presentationTime);
        if (!target) {
            throw makeMediaError(MediaErrorCode::damaged, m_asset.path(), "could not be searched",
                                 "a key frame time is out of range");
        }
        m_session->seekToTimestamp(*target);
    }

    // After the first frame of the range did not come out: a read that read on seeks to the
    // key after all; a read that sought steps back. False when nothing is left to try.
    bool recover() {
        if (m_readingOn) {
            m_readingOn = false;
            seekToKey();
            return true;
        }
        return stepBack();
    }

    // Moves the start to the previous full sync sample (or, after a few tries, the first sample)
    // and seeks there. False when decoding already started at the first sample.
    bool stepBack() {
        if (m_key == 0) {
            return false;
        }
        std::size_t key = 0;
        if (++m_stepBacks <= kMaxStepBacks) {
            for (std::size_t i = m_key; i-- > 0;) {
                if (m_table->sample(i).fullSync) {
                    key = i;
                    break;
                }
            }
        }
        m_key = key;
        seekToKey();
        return true;
    }

    MediaTime trackTime(std::int64_t timestamp) const {
        if (timestamp == AV_NOPTS_VALUE) {
            return MediaTime::invalid();
        }
        const auto value = m_timeline.toTrack(timestamp);
        return value ? MediaTime::make(*value, m_timeline.timescale) : MediaTime::invalid();
    }

    MediaTime frameTime(const AVFrame& frame) const {
        return trackTime(frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp);
    }

    // The same mapping as frameTime: a frame carries its packet's presentation timestamp.
    MediaTime packetTime(const AVPacket& packet) const { return trackTime(packet.pts); }

    void finish(AssetReaderStatus status) {
        m_status = status;
        releaseSession(true);
    }

    void fail(const Error& error) {
        m_status = AssetReaderStatus::failed;
        m_error = error;
        releaseSession(false); // a session that failed is not trusted with another read
    }

    void releaseSession(bool keep) {
        if (!m_session) {
            return;
        }
        // A whole-track read ends at the end of the file, where no later read can go on from, and
        // its decoder runs the most threads: it is closed rather than kept.
        if (keep && m_mayReadOn && m_track && !isWholeTrack()) {
            m_asset.state()->returnSession(m_track->index(), std::move(m_session));
        }
        m_session.reset();
    }

    Asset m_asset;
    std::optional<Track> m_track;
    std::optional<LumaExtractor> m_extractor;
    TimeRange m_range;
    bool m_rangeSet = false;
    std::function<bool(MediaTime)> m_wanted;
    int m_threadCount = 0;
    bool m_mayReadOn = true;
    AssetReaderStatus m_status = AssetReaderStatus::unknown;
    std::optional<Error> m_error;

    std::unique_ptr<DecodeSession> m_session;
    StreamTimeline m_timeline;
    ReaderFrame m_frame;
    bool m_intraOnly = false; // no picture of the track is decoded from another

    // Range reads.
    std::shared_ptr<const SampleTable> m_table;
    MediaTime m_rangeEnd;
    MediaTime m_expectedFirstTime;
    MediaTime m_expectedLastTime;
    std::size_t m_lastNeededSample = 0;
    // Whole-track reads: the table that says where the track ends, when it is built.
    std::shared_ptr<const SampleTable> m_wholeTable;
    // With a demand: the table the reader plans with, and the closed GOP it last planned.
    struct Group {
        std::size_t first = 0;
        std::size_t end = 0; // none planned while empty
        std::optional<std::size_t> lastNeeded;
    };
    std::shared_ptr<const SampleTable> m_groupTable;
    Group m_group;
    MediaTime m_firstTimeAfterRange = MediaTime::invalid(); // the first frame after the range
    MediaTime m_readOnFrom;
    std::size_t m_key = 0;
    int m_stepBacks = 0;
    bool m_readingOn = false;        // this read took a kept session as it stood
    bool m_verified = false;         // the first frame of the range came out
    bool m_lastExpectedSent = false; // the packet of the range's last frame went to the decoder
    bool m_rangeDone = false;        // the range's last frame was delivered
    bool m_nothingInRange = false;
};

AssetReader::AssetReader(Asset asset) : m_impl(std::make_unique<Impl>(std::move(asset))) {}

AssetReader::~AssetReader() = default;

bool AssetReader::canAddOutput(const Track& track, FourCC pixelFormat) const {
    return m_impl->canAddOutput(track, pixelFormat);
}

void AssetReader::addOutput(const Track& track, FourCC pixelFormat) {
    m_impl->addOutput(track, pixelFormat);
}

void AssetReader::setTimeRange(const TimeRange& range) {
    m_impl->setTimeRange(range);
}

void AssetReader::setFrameDemand(std::function<bool(MediaTime presentationTime)> wanted) {
    m_impl->setFrameDemand(std::move(wanted));
}

void AssetReader::setReadsOnFromKeptDecoders(bool allowed) {
    m_impl->setReadsOn(allowed);
}

void AssetReader::setDecoderThreadCount(int count) {
    m_impl->setDecoderThreadCount(count);
}

TimeRange AssetReader::timeRange() const {
    return m_impl->timeRange();
}

bool AssetReader::startReading() {
    return m_impl->startReading();
}

AssetReaderStatus AssetReader::status() const {
    return m_impl->status();
}

std::optional<Error> AssetReader::error() const {
    return m_impl->error();
}

const DecodedFrame* AssetReader::copyNextSampleBuffer() {
    return m_impl->copyNext();
}

void AssetReader::cancelReading() {
    m_impl->cancel();
}

} // namespace tallvex::media
