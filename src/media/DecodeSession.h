#pragma once

// One opened demuxer and decoder for one track of a file: what an asset reader decodes with.
// Sessions are kept by the asset between reads (a window read then costs a seek and a flush,
// not a new parse of the container). Internal to src/media; used by one thread at a time.

#include "media/FfmpegHandles.h"
#include "media/StreamTimeline.h"

#include <cstdint>
#include <filesystem>
#include <memory>

struct AVStream;

namespace tallvex::media {

class DecodeSession {
public:
    // How the session finds its stream: by the container's track ID (QuickTime / ISO files, whose
    // tracks this layer reads itself) or by libavformat's stream index.
    struct StreamChoice {
        bool byTrackId = false;
        std::uint32_t trackId = 0;
        int streamIndex = -1;
    };

    // Opens the file, finds the stream and opens its decoder with frame threads. Throws a Media
    // error naming the file.
    DecodeSession(std::filesystem::path file, StreamChoice choice);
    ~DecodeSession();
    DecodeSession(const DecodeSession&) = delete;
    DecodeSession& operator=(const DecodeSession&) = delete;

    const std::filesystem::path& file() const { return m_file; }
    const AVStream& stream() const;
    // True when key frames must be reached by byte position (see needsByteSeeks).
    bool usesByteSeeks() const { return m_byteSeeks; }
    // True until the first packet is read after opening.
    bool isAtStart() const { return m_atStart; }

    // The next decoded frame, owned by the session and valid until the next call, seek or reset;
    // null when the stream is exhausted. Throws a Media error when the file cannot be read or
    // decoded any further.
    AVFrame* nextFrame();

    // Positions the demuxer at or before a stream timestamp (backwards to a key frame), or at a
    // byte position, and resets the decoder. Throws a Media error when the demuxer refuses.
    void seekToTimestamp(std::int64_t streamTimestamp);
    void seekToBytePosition(std::int64_t position);

    // Drops every frame in flight so that the session can serve the next read after a seek.
    void resetDecoder();

private:
    [[noreturn]] void fail(int errorCode, const char* action) const;

    std::filesystem::path m_file;
    FormatContextPtr m_format;
    CodecContextPtr m_codec;
    PacketPtr m_packet;
    FramePtr m_frame;
    int m_streamIndex = -1;
    bool m_byteSeeks = false;
    bool m_atStart = true;
    bool m_inputEnded = false; // the end of the stream was sent to the decoder
};

} // namespace tallvex::media
