#include "media/AssetReader.h"

#include "core/NumberFormat.h"
#include "media/AssetState.h"
#include "media/ChromaBlocks.h"
#include "media/DecodeSession.h"
#include "media/FfmpegInput.h"
#include "media/LumaExtractor.h"
#include "media/MediaError.h"
#include "media/StreamTimeline.h"
#include "media/StretchSamples.h"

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
            m_stretch.range = range;
        }
    }

    TimeRange timeRange() const { return m_stretch.range; }

    void setStretch(const ReadStretch& stretch, WantedFrames wanted) {
        if (m_status == AssetReaderStatus::unknown) {
            m_stretch = stretch;
            m_stretch.decoderThreads = std::max(m_stretch.decoderThreads, 0);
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
            const int threads = m_stretch.decoderThreads;
            const DecodeOptions& options = m_stretch.decodeOptions;
            if (m_stretch.isWholeTrack()) {
                m_wholeTable = state.availableSampleTable(index);
                // A read of every frame needs nothing of the table; one with wanted frames finds
                // its samples by it.
                if (!m_wanted.everyFrame()) {
                    m_table = state.sampleTable(index);
                    m_frames = state.timeline(index);
                }
                m_samples.emplace(m_table.get(), m_frames.get(), m_stretch, m_wanted,
                                  m_table && m_track->isIntraOnly());
                m_session = state.takeSession(index, true, {}, threads, options);
            } else if (!m_stretch.range.isValid() || m_stretch.range.isEmpty()) {
                m_samples.emplace(nullptr, nullptr, m_stretch, m_wanted, false); // nothing to read
            } else {
                m_table = state.sampleTable(index);
                m_frames = state.timeline(index);
                // Frames that take the packets' times in output order would take the times of
                // the leading pictures a decoder drops after a recovery point.
                if (state.stampsInOutputOrder(index)) {
                    m_stretch.startsAtRecoveryPoints = false;
                }
                m_samples.emplace(m_table.get(), m_frames.get(), m_stretch, m_wanted,
                                  m_track->isIntraOnly());
                m_key = m_samples->keySample();
                if (!m_samples->nothingInRange()) {
                    // A read of its own starts on a new decoder: a flushed one still holds
                    // what it made of earlier reads (of damage, above all).
                    m_session = state.takeSession(
                        index, !m_stretch.readsOnFromKeptDecoders,
                        [this](const DecodeSession& s) { return canReadOn(s); }, threads, options);
                }
            }
            if (m_session) {
                useSession(state, index);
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
        if (m_samples->nothingInRange() || m_rangeDone) {
            finish(AssetReaderStatus::completed);
            return nullptr;
        }
        const bool rangeRead = m_samples->isRangeRead();
        try {
            for (;;) {
                AVFrame* frame = m_session->nextFrame();
                if (frame == nullptr) {
                    if (rangeRead && !m_verified && recover()) {
                        continue;
                    }
                    if (endedEarly()) {
                        return nullptr;
                    }
                    finish(AssetReaderStatus::completed);
                    return nullptr;
                }
                const MediaTime time = frameTime(*frame);
                if (rangeRead) {
                    if (!time.isNumeric() || time < m_samples->rangeStart()) {
                        notePassed(time);
                        continue;
                    }
                    if (!m_verified) {
                        // The first frame of the range must be the one the table expects;
                        // a later one means the decoder could not show the frames between.
                        if (time > m_samples->firstTime() && recover()) {
                            continue;
                        }
                        m_verified = true;
                        m_session->position().known = true;
                    }
                    if (time >= m_samples->rangeEnd()) {
                        notePassed(time);
                        finish(AssetReaderStatus::completed);
                        return nullptr;
                    }
                }
                if (m_resumeAt.isNumeric() && time.isNumeric() && time < m_resumeAt) {
                    notePassed(time);
                    continue; // delivered before the read started over
                }
                if (m_session->metDamage() && m_session->threadCount() != 1) {
                    startOverWithOneThread(time);
                    continue;
                }
                // After the range's last frame nothing more is needed from the decoder.
                m_rangeDone = rangeRead && time == m_samples->lastTime();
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
    // Sets up the session just taken: its timeline, the packet filter and, for a range read, its
    // place in the stream.
    void useSession(AssetState& state, std::size_t index) {
        m_streamTimeline = makeStreamTimeline(m_session->stream(), state.track(index).timescale,
                                              state.startPts(index));
        if (m_samples->filtersPackets()) {
            m_session->setPacketFilter(
                [this](const AVPacket& packet) { return filterPacket(packet); });
        }
        if (m_samples->isRangeRead()) {
            m_readingOn = canReadOn(*m_session);
            if (!m_readingOn) {
                seekToKey();
            }
        }
    }

    // The decoder reported damage while decoding with several threads, whose timing then
    // decides what it makes of it. Every frame delivered so far came out before the damaged
    // picture was done, so none was decoded from it. The read starts over on a new decoder of
    // one thread, from its own key frame and with the same packets (what a decoder makes of
    // damage depends on every picture it decoded before, down to the pictures nothing refers
    // to), and delivers from `time`, the frame it has not delivered, on: the same frames on every
    // run.
    void startOverWithOneThread(MediaTime time) {
        AssetState& state = *m_asset.state();
        const std::size_t index = m_track->index();
        releaseSession(false);
        m_resumeAt = time;
        m_key = m_samples->keySample();
        m_stepBacks = 0;
        m_verified = false;
        m_stretch.decoderThreads = 1;
        m_session =
            state.takeSession(index, true, {}, m_stretch.decoderThreads, m_stretch.decodeOptions);
        useSession(state, index);
    }

    // Whether a kept session can serve this range by reading on from where it stands: it delivers
    // frames as a full decode does, none of the range's frames has gone by, and it is no further
    // from the range than a seek to the key would be plus one key-frame interval.
    bool canReadOn(const DecodeSession& session) const {
        const DecodeSession::Position& position = session.position();
        return m_stretch.readsOnFromKeptDecoders && position.known && !session.inputEnded() &&
               position.lastKeyPacket.isNumeric() &&
               position.passedThrough < m_samples->firstTime() &&
               position.lastKeyPacket >= m_samples->readOnFrom();
    }

    // Hands each packet of the stream to the decoder, or leaves it out, as the stretch's samples
    // say. A range read ends the decoder's input once the range's last picture is in: an
    // intra-only one at the first packet after it, any other where a closed GOP starts right
    // after the range.
    DecodeSession::PacketAction filterPacket(const AVPacket& packet) {
        using Action = DecodeSession::PacketAction;
        const MediaTime time = packetTime(packet);
        if (!time.isNumeric()) {
            return Action::send; // in doubt
        }
        DecodeSession::Position& position = m_session->position();
        const bool key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
        if (key) {
            position.lastKeyPacket = time;
        }
        const StretchSamples& samples = *m_samples;
        if (samples.isRangeRead()) {
            if (samples.intraOnly() && !(time < samples.rangeEnd())) {
                if (m_lastExpectedSent) {
                    return Action::endInput;
                }
            } else if (key && time == samples.endInputAt()) {
                // Every picture of the range is in: the decoder gives them out without decoding
                // the key frame. (A range that ends elsewhere keeps its decoder going, for a later
                // read to go on.)
                return Action::endInput;
            }
        }
        const StretchSamples::Use use = samples.useOf(time);
        if (use == StretchSamples::Use::leaveOut ||
            (use == StretchSamples::Use::decodeUnlessNonReference &&
             m_session->isNonReferencePicture(packet))) {
            notePassed(time);
            return Action::skip;
        }
        if (samples.isRangeRead() && time == samples.lastTime()) {
            m_lastExpectedSent = true;
        }
        return Action::send;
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
        if (m_samples->isRangeRead()) {
            last = m_samples->lastTime();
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
        const auto target = m_streamTimeline.toStream(key.presentationTime);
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

    // Moves the start to the previous key sample (or, after a few tries, the first sample)
    // and seeks there. False when decoding already started at the first sample.
    bool stepBack() {
        if (m_key == 0) {
            return false;
        }
        m_key = ++m_stepBacks <= kMaxStepBacks ? m_samples->keySampleBefore(m_key) : 0;
        seekToKey();
        return true;
    }

    MediaTime trackTime(std::int64_t timestamp) const {
        if (timestamp == AV_NOPTS_VALUE) {
            return MediaTime::invalid();
        }
        const auto value = m_streamTimeline.toTrack(timestamp);
        return value ? MediaTime::make(*value, m_streamTimeline.timescale) : MediaTime::invalid();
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
        if (keep && m_stretch.readsOnFromKeptDecoders && m_track && !m_stretch.isWholeTrack()) {
            m_asset.state()->returnSession(m_track->index(), std::move(m_session));
        }
        m_session.reset();
    }

    Asset m_asset;
    std::optional<Track> m_track;
    std::optional<LumaExtractor> m_extractor;
    // The plan this reader carries out.
    ReadStretch m_stretch;
    WantedFrames m_wanted;
    AssetReaderStatus m_status = AssetReaderStatus::unknown;
    std::optional<Error> m_error;

    // What the plan makes of the track's samples, once reading starts.
    std::shared_ptr<const SampleTable> m_table; // range reads, and reads with wanted frames
    std::shared_ptr<const PresentationTimeline> m_frames;
    std::optional<StretchSamples> m_samples;
    // Whole-track reads: the table that says where the track ends, when it is built.
    std::shared_ptr<const SampleTable> m_wholeTable;

    // Carrying it out.
    std::unique_ptr<DecodeSession> m_session;
    StreamTimeline m_streamTimeline;
    ReaderFrame m_frame;
    std::size_t m_key = 0; // where decoding started, after any steps back
    // After the read started over on one thread: the first frame it had not delivered.
    MediaTime m_resumeAt = MediaTime::invalid();
    int m_stepBacks = 0;
    bool m_readingOn = false;        // this read took a kept session as it stood
    bool m_verified = false;         // the first frame of the range came out
    bool m_lastExpectedSent = false; // the packet of the range's last frame went to the decoder
    bool m_rangeDone = false;        // the range's last frame was delivered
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

void AssetReader::setStretch(const ReadStretch& stretch, WantedFrames wanted) {
    m_impl->setStretch(stretch, std::move(wanted));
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
