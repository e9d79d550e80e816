#include "media/DecodeSession.h"

#include "media/CodecProperties.h"
#include "media/DecodeCounters.h"
#include "media/FfmpegInput.h"
#include "media/FileByteSource.h"
#include "media/MediaError.h"
#include "media/MediaLimits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace tallvex::media {

namespace {

// Demuxers answer "try again" (AVERROR(EAGAIN)) while they resynchronise on damaged data; this
// many answers in a row without a packet is a stream that never comes back.
constexpr int kMostReadRetries = 1000;

// What the codec's name says to a user: FFmpeg's short names ("h264", "mpeg4"), and for a codec it
// does not know at all, the four-character code the container gives it.
std::string codecName(const AVCodecParameters& parameters) {
    if (parameters.codec_id != AV_CODEC_ID_NONE) {
        return avcodec_get_name(parameters.codec_id);
    }
    char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
    av_fourcc_make_string(tag, parameters.codec_tag);
    return "\"" + std::string(tag) + "\"";
}

// Unreferences a packet when it goes out of scope, whichever way the scope is left.
class PacketRelease {
public:
    explicit PacketRelease(AVPacket* packet) : m_packet(packet) {}
    ~PacketRelease() { av_packet_unref(m_packet); }
    PacketRelease(const PacketRelease&) = delete;
    PacketRelease& operator=(const PacketRelease&) = delete;

private:
    AVPacket* m_packet;
};

} // namespace

#if defined(__SANITIZE_THREAD__)
// libavcodec's frame threads and libavutil's reference counts hand pictures between threads
// through C11 atomics. In the system's uninstrumented libraries ThreadSanitizer cannot see those
// atomics, so every hand-over (a buffer allocated by a decoder thread, released by ours) would be
// reported as a race. Reports that involve those two libraries are left out; our own code keeps
// being checked.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libavcodec.so\nrace:libavutil.so\n";
}
#endif

namespace {

// A picture buffer with nothing left in it from the picture it held before.
extern "C" int getBlankPictureBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
    const int result = avcodec_default_get_buffer2(context, frame, flags);
    if (result == 0) {
        for (AVBufferRef* buffer : frame->buf) {
            if (buffer != nullptr) {
                std::memset(buffer->data, 0, buffer->size);
            }
        }
    }
    return result;
}

FormatInput openSessionInput(std::shared_ptr<FileByteSource> file,
                             DecodeSession::StreamChoice& choice) {
    FormatInput::Options options;
    options.hiddenBoxOffsets = std::move(choice.hiddenBoxOffsets);
    return FormatInput::open(std::move(file), std::move(options));
}

} // namespace

DecodeSession::DecodeSession(std::shared_ptr<FileByteSource> file, StreamChoice choice,
                             int threadCount, DecodeOptions options)
    : m_file(file->path()), m_threadCount(threadCount), m_options(options),
      m_stampInOutputOrder(choice.stampInOutputOrder),
      m_format(openSessionInput(std::move(file), choice)) {
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const AVStream* stream = m_format->streams[i];
        const bool chosen = choice.byTrackId ? stream->id == static_cast<int>(choice.trackId)
                                             : static_cast<int>(i) == choice.streamIndex;
        if (chosen && m_streamIndex < 0) {
            m_streamIndex = static_cast<int>(i);
        }
    }
    if (m_streamIndex < 0) {
        throw makeMediaError(MediaErrorCode::noSuchTrack, m_file, "could not be decoded",
                             "its track was not found by the demuxer");
    }
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        // Discarded streams are skipped by the demuxer instead of being read and dropped.
        m_format->streams[i]->discard =
            static_cast<int>(i) == m_streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    const AVStream& chosenStream = *m_format->streams[m_streamIndex];
    const AVCodecParameters& parameters = *chosenStream.codecpar;
    if (parameters.width > kMaxPictureSide || parameters.height > kMaxPictureSide) {
        throw makeMediaError(MediaErrorCode::unsupported, m_file, "could not be decoded",
                             "its pictures are " + std::to_string(parameters.width) + " x " +
                                 std::to_string(parameters.height) + ", larger than the " +
                                 std::to_string(kMaxPictureSide) + " x " +
                                 std::to_string(kMaxPictureSide) + " this program decodes");
    }
    const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
    if (decoder == nullptr) {
        throw makeMediaError(
            MediaErrorCode::unsupported, m_file, "could not be decoded",
            parameters.codec_id == AV_CODEC_ID_NONE && parameters.codec_tag == 0
                ? "its header does not say how its video is coded (it may be damaged)"
                : "its video is coded in a format this program cannot decode (" +
                      codecName(parameters) + ")");
    }
    m_codec.reset(avcodec_alloc_context3(decoder));
    if (!m_codec) {
        throw std::bad_alloc();
    }
    int result = avcodec_parameters_to_context(m_codec.get(), &parameters);
    if (result < 0) {
        fail(result, "could not be decoded");
    }
    m_codec->pkt_timebase = chosenStream.time_base;
    // Frame threads work on copies of the context that keep this field: their messages are
    // counted too (noteDecoderMessage).
    m_codec->opaque = &m_damageReports;
    // A picture larger than its container says is refused by the decoder before it is allocated.
    m_codec->max_pixels = static_cast<std::int64_t>(kMaxPictureSide) * kMaxPictureSide;
    // Frame threads carry sequential decoding; slice threads help codecs without them. An
    // intra-only codec that can split its pictures into slices decodes each picture with all its
    // threads instead: every frame thread would hold a picture of its own (50 MB and more at 4K)
    // for no gain. Skipping options only as the read plan chose them (by default none: the exact
    // decode).
    m_codec->thread_count = m_threadCount;
    m_codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (codecIdIsIntraOnly(parameters.codec_id) &&
        (decoder->capabilities & AV_CODEC_CAP_SLICE_THREADS) != 0) {
        m_codec->thread_type = FF_THREAD_SLICE;
    }
    if (parameters.codec_id == AV_CODEC_ID_HEVC && m_threadCount != 1) {
        // The HEVC decoder leaves what it lost of a damaged picture as the buffer held it, and
        // with frame threads which earlier picture that was depends on their timing. (It says
        // nothing of such damage, so metDamage cannot tell.)
        m_codec->get_buffer2 = getBlankPictureBuffer;
    }
    if (m_options.skipLoopFilter) {
        m_codec->skip_loop_filter = AVDISCARD_ALL;
    }
    if (m_options.skipNonReference) {
        m_codec->skip_frame = AVDISCARD_NONREF;
    }
    m_codec->lowres = std::clamp(m_options.lowres, 0, static_cast<int>(decoder->max_lowres));
    result = avcodec_open2(m_codec.get(), decoder, nullptr);
    if (result < 0) {
        // What fails here is what the container says about the stream (its size, its
        // decoder configuration), not the pictures themselves.
        throw makeMediaError(MediaErrorCode::damaged, m_file, "could not be decoded",
                             "the description of its " + codecName(parameters) +
                                 " video is damaged, so its pictures cannot be decoded");
    }
    m_packet = makePacket();
    m_frame = makeFrame();
    m_byteSeeks = needsByteSeeks(*m_format);
    m_nonReference = NonReferencePictures::forStream(parameters);
}

DecodeSession::~DecodeSession() = default;

const AVStream& DecodeSession::stream() const {
    return *m_format->streams[m_streamIndex];
}

AVFrame* DecodeSession::nextFrame() {
    av_frame_unref(m_frame.get());
    for (;;) {
        const int result = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (result == 0 && (m_frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
            // A picture the decoder itself calls corrupt (decoded from a damaged packet, or from
            // references it never had) is lost like one it refused: guessed pictures make false
            // cuts. The decoder's finer error flags are not used: with frame threads they depend
            // on the threads' timing, and a scan must give the same answer every run.
            av_frame_unref(m_frame.get());
            ++m_damageReports;
            if (m_stampInOutputOrder && !m_sentDecodeTimes.empty()) {
                m_sentDecodeTimes.pop_front();
            }
            continue;
        }
        if (result == 0) {
            DecodeCounters::addFrameDecoded();
            stampInOutputOrder();
            return m_frame.get();
        }
        if (result == AVERROR_EOF) {
            return nullptr;
        }
        if (result == AVERROR_INVALIDDATA) {
            // A damaged picture (frame threads report it here): it is lost, the next ones may
            // still decode.
            ++m_damageReports;
            if (m_stampInOutputOrder && !m_sentDecodeTimes.empty()) {
                m_sentDecodeTimes.pop_front();
            }
            continue;
        }
        if (result != AVERROR(EAGAIN)) {
            fail(result, "could not be decoded");
        }
        if (m_inputEnded) {
            return nullptr;
        }
        feedDecoder();
    }
}

void DecodeSession::noteDecoderMessage(const AVCodecContext& context, int level,
                                       const char* format) {
    // Only our decoders have their opaque field set, always to their count.
    if (context.opaque == nullptr || av_codec_is_encoder(context.codec) != 0 || format == nullptr) {
        return;
    }
    // Besides errors, the error concealment says when it made up parts of a picture, which it
    // also does for slices that never came.
    const std::string_view text = format;
    if (level > AV_LOG_ERROR && !text.starts_with("concealing ")) {
        return;
    }
    // Pictures that refer to pictures the decoder never had (the leading pictures of an open GOP
    // after a seek, as well as damage) are decoded from stand-ins the decoder picks before any
    // thread decodes them: no sign of damage that threads could make differently.
    static constexpr std::array<std::string_view, 5> kMissingReference{
        "mmco: unref short failure", "mmco: unref long failure",
        "reference picture missing during reorder", "Missing reference picture",
        "Could not find ref with POC"};
    if (std::none_of(kMissingReference.begin(), kMissingReference.end(),
                     [&](std::string_view start) { return text.starts_with(start); })) {
        ++*static_cast<std::atomic<std::uint32_t>*>(context.opaque);
    }
}

void DecodeSession::stampInOutputOrder() {
    if (!m_stampInOutputOrder || m_sentDecodeTimes.empty()) {
        return;
    }
    // Pictures come out in the order they are shown; the sample table shows its samples in the
    // order of their decode times, so the n-th picture out is at the n-th decode time sent.
    m_frame->pts = m_sentDecodeTimes.front();
    m_sentDecodeTimes.pop_front();
}

void DecodeSession::feedDecoder() {
    int result = av_read_frame(m_format.get(), m_packet.get());
    for (int retry = 0; result == AVERROR(EAGAIN) && retry < kMostReadRetries; ++retry) {
        result = av_read_frame(m_format.get(), m_packet.get());
    }
    m_atStart = false;
    if (result == AVERROR_EOF) {
        // Drain: the decoder gives out the frames it still holds, then AVERROR_EOF.
        avcodec_send_packet(m_codec.get(), nullptr);
        m_inputEnded = true;
        return;
    }
    if (result < 0) {
        fail(result, "could not be read to the end");
    }
    const PacketRelease release(m_packet.get());
    if (m_packet->stream_index != m_streamIndex) {
        return;
    }
    DecodeCounters::addPacketRead();
    const PacketAction action = m_filter ? m_filter(*m_packet) : PacketAction::send;
    if (action == PacketAction::endInput) {
        avcodec_send_packet(m_codec.get(), nullptr);
        m_inputEnded = true;
        return;
    }
    if (action == PacketAction::skip) {
        return;
    }
    // The decoder has just asked for input (EAGAIN in nextFrame), so it takes the packet.
    result = avcodec_send_packet(m_codec.get(), m_packet.get());
    if (result == AVERROR_INVALIDDATA) {
        // A damaged packet (or one cut short at the end of the file) is left out, as a player
        // would; its picture is missing from what the reader delivers.
        ++m_damageReports;
        return;
    }
    if (result < 0) {
        fail(result, "could not be decoded");
    }
    if (m_stampInOutputOrder) {
        m_sentDecodeTimes.push_back(m_packet->dts);
    }
    DecodeCounters::addPacketSent();
}

void DecodeSession::seekToTimestamp(std::int64_t streamTimestamp) {
    const int result =
        av_seek_frame(m_format.get(), m_streamIndex, streamTimestamp, AVSEEK_FLAG_BACKWARD);
    m_atStart = false;
    resetDecoder();
    if (result < 0) {
        fail(result, "could not be searched");
    }
}

void DecodeSession::seekToBytePosition(std::int64_t position) {
    const int result = av_seek_frame(m_format.get(), -1, position, AVSEEK_FLAG_BYTE);
    m_atStart = false;
    resetDecoder();
    if (result < 0) {
        fail(result, "could not be searched");
    }
}

void DecodeSession::resetDecoder() {
    avcodec_flush_buffers(m_codec.get());
    av_frame_unref(m_frame.get());
    av_packet_unref(m_packet.get());
    m_inputEnded = false;
    m_sentDecodeTimes.clear();
    m_position = Position();
}

void DecodeSession::fail(int errorCode, const char* action) const {
    throw makeMediaError(MediaErrorCode::damaged, m_file, action, ffmpegFailureReason(errorCode));
}

} // namespace tallvex::media
