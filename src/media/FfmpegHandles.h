#pragma once

// Owning handles for the FFmpeg objects of the media layer. Internal to src/media: no public
// header includes this one, and it only forward-declares the FFmpeg types, so FFmpeg headers
// stay inside the .cpp files.

#include <memory>
#include <string>

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwsContext;

namespace tallvex::media {

struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const noexcept; // avformat_close_input
};
struct AvioContextDeleter {
    void operator()(AVIOContext* context) const noexcept; // its buffer, then avio_context_free
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const noexcept; // avcodec_free_context
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const noexcept; // av_packet_free
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const noexcept; // av_frame_free
};
struct SwsContextDeleter {
    void operator()(SwsContext* context) const noexcept; // sws_freeContext
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using AvioContextPtr = std::unique_ptr<AVIOContext, AvioContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;

// An options dictionary that libavformat fills or empties through slot(); freed with the handle.
class DictionaryPtr {
public:
    DictionaryPtr() = default;
    ~DictionaryPtr();
    DictionaryPtr(const DictionaryPtr&) = delete;
    DictionaryPtr& operator=(const DictionaryPtr&) = delete;

    AVDictionary** slot() { return &m_dictionary; }

private:
    AVDictionary* m_dictionary = nullptr;
};

// Allocating constructors; they throw std::bad_alloc when FFmpeg cannot allocate.
PacketPtr makePacket();
FramePtr makeFrame();

// FFmpeg's text for an error code (av_strerror), e.g. "Invalid data found when processing input".
std::string ffmpegErrorText(int errorCode);

// What an error of libavformat or libavcodec on a user's file means for the file, as a reason for
// makeMediaError ("its data is damaged"): FFmpeg's own texts ("Input/output error", "Operation
// not permitted") read like faults of the disk or of the user.
std::string ffmpegFailureReason(int errorCode);

} // namespace tallvex::media
