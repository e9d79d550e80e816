/*
 * Frees FFmpeg objects through the deleters of their owning handles, allocates packets and frames,
 * and turns FFmpeg error codes into text. DecodeSession::fail puts ffmpegFailureReason's wording
 * into the error it throws.
 */
#include "media/FfmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <new>

namespace tallvex::media {

// FFmpeg's closing functions take the pointer's address to null it; here that only clears this
// parameter.
void FormatContextDeleter::operator()(AVFormatContext* context) const noexcept {
    avformat_close_input(&context);
}

void AvioContextDeleter::operator()(AVIOContext* context) const noexcept {
    // Reading the buffer field needs a context, hence the check.
    if (context != nullptr) {
        av_freep(&context->buffer); // the buffer may have been replaced since it was allocated
    }
    // This frees the context but not its buffer, so the buffer has to go first, while the context
    // can still be read.
    avio_context_free(&context);
}

void CodecContextDeleter::operator()(AVCodecContext* context) const noexcept {
    avcodec_free_context(&context);
}

void PacketDeleter::operator()(AVPacket* packet) const noexcept {
    av_packet_free(&packet);
}

void FrameDeleter::operator()(AVFrame* frame) const noexcept {
    av_frame_free(&frame);
}

DictionaryPtr::~DictionaryPtr() {
    av_dict_free(&m_dictionary);
}

void SwsContextDeleter::operator()(SwsContext* context) const noexcept {
    sws_freeContext(context);
}

PacketPtr makePacket() {
    PacketPtr packet(av_packet_alloc());
    if (!packet) {
        throw std::bad_alloc();
    }
    return packet;
}

FramePtr makeFrame() {
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        throw std::bad_alloc();
    }
    return frame;
}

// av_strerror returns a negative value when it has no description for the code; the number is then
// shown instead, as in "error -9999".
std::string ffmpegErrorText(int errorCode) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(errorCode, text, sizeof text) < 0) {
        return "error " + std::to_string(errorCode);
    }
    return text;
}

// AVERROR(x) is the negated errno value, so system errors and FFmpeg's own codes can share one
// switch.
std::string ffmpegFailureReason(int errorCode) {
    switch (errorCode) {
    case AVERROR_INVALIDDATA:
        return "its data is damaged";
    case AVERROR_EOF:
    // A failed read is worded like an early end of the file.
    case AVERROR(EIO):
        return "its data ends early (it may be cut short)";
    case AVERROR(ENOMEM):
        // Mostly a block beyond the ceiling set up for FFmpeg: a damaged count in the file.
        return "it asks for more memory than any video needs (its data may be damaged)";
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS):
        return "it uses a feature of its format that this program cannot read";
    case AVERROR(EINVAL):
    case AVERROR(ERANGE):
        return "its header holds values that cannot be right (it is damaged)";
    case AVERROR(EPERM):
        return "it refers to data elsewhere, which is not read";
    case AVERROR(EAGAIN):
        return "its data could not be read in order (it is damaged)";
    case AVERROR_DECODER_NOT_FOUND:
        return "there is no decoder for its video";
    // Only codes without a wording above show FFmpeg's text, in brackets after a general reason.
    default:
        return "its data could not be read (" + ffmpegErrorText(errorCode) + ")";
    }
}

} // namespace tallvex::media
