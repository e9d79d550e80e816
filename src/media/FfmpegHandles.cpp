#include "media/FfmpegHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <new>

namespace tallvex::media {

void FormatContextDeleter::operator()(AVFormatContext* context) const noexcept {
    avformat_close_input(&context);
}

void AvioContextDeleter::operator()(AVIOContext* context) const noexcept {
    if (context != nullptr) {
        av_freep(&context->buffer); // the buffer may have been replaced since it was allocated
    }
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

std::string ffmpegErrorText(int errorCode) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(errorCode, text, sizeof text) < 0) {
        return "error " + std::to_string(errorCode);
    }
    return text;
}

} // namespace tallvex::media
