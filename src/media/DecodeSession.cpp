#include "media/DecodeSession.h"

#include "media/DecodeCounters.h"
#include "media/FfmpegInput.h"
#include "media/FileByteSource.h"
#include "media/MediaError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <new>
#include <string>
#include <utility>

namespace tallvex::media {

namespace {

std::string describeFailure(int errorCode) {
    if (errorCode == AVERROR_INVALIDDATA) {
        return "its data is damaged or cut short (" + ffmpegErrorText(errorCode) + ")";
    }
    return ffmpegErrorText(errorCode);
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

FormatInput openSessionInput(std::shared_ptr<FileByteSource> file,
                             DecodeSession::StreamChoice& choice) {
    FormatInput::Options options;
    options.hiddenBoxOffsets = std::move(choice.hiddenBoxOffsets);
    return FormatInput::open(std::move(file), std::move(options));
}

} // namespace

DecodeSession::DecodeSession(std::shared_ptr<FileByteSource> file, StreamChoice choice,
                             int threadCount)
    : m_file(file->path()), m_threadCount(threadCount),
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
    const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
    if (decoder == nullptr) {
        throw makeMediaError(MediaErrorCode::unsupported, m_file, "could not be decoded",
                             std::string("there is no decoder for its ") +
                                 avcodec_get_name(parameters.codec_id) + " track");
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
    // Frame threads carry sequential decoding; slice threads help codecs without them. An
    // intra-only codec that can split its pictures into slices decodes each picture with all its
    // threads instead: every frame thread would hold a picture of its own (50 MB and more at 4K)
    // for no gain. No skipping options: frames must be exactly what a plain decode gives.
    m_codec->thread_count = m_threadCount;
    m_codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters.codec_id);
    m_codecIntraOnly = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
    if (m_codecIntraOnly && (decoder->capabilities & AV_CODEC_CAP_SLICE_THREADS) != 0) {
        m_codec->thread_type = FF_THREAD_SLICE;
    }
    result = avcodec_open2(m_codec.get(), decoder, nullptr);
    if (result < 0) {
        throw makeMediaError(MediaErrorCode::unsupported, m_file, "could not be decoded",
                             std::string("its ") + avcodec_get_name(parameters.codec_id) +
                                 " decoder did not start (" + ffmpegErrorText(result) + ")");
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
        if (result == 0) {
            DecodeCounters::addFrameDecoded();
            return m_frame.get();
        }
        if (result == AVERROR_EOF) {
            return nullptr;
        }
        if (result == AVERROR_INVALIDDATA) {
            // A damaged picture (frame threads report it here): it is lost, the next ones may
            // still decode.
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

void DecodeSession::feedDecoder() {
    int result = av_read_frame(m_format.get(), m_packet.get());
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
        return;
    }
    if (result < 0) {
        fail(result, "could not be decoded");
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
    m_position = Position();
}

void DecodeSession::fail(int errorCode, const char* action) const {
    throw makeMediaError(MediaErrorCode::damaged, m_file, action, describeFailure(errorCode));
}

} // namespace tallvex::media
