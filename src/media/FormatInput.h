#pragma once

// A file opened for demuxing by libavformat, read through our own I/O over the asset's opened
// file. Internal to src/media.

#include "media/FfmpegHandles.h"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

namespace tallvex::media {

class FileByteSource;

// libavformat never sees a file name: it reads the bytes of the already opened file, so no
// protocol, URL syntax or second open applies to a user's file ("reel1:v2.mp4" and a file
// named "concat:a.mp4" are read as themselves, and nothing can turn into a FIFO meanwhile).
// Only the demuxers of video containers are let through, and none of them may open a protocol
// or a further file: session descriptions, playlists, concatenation lists, still pictures, text
// and sound are refused, each with a message that says what the file is.
class FormatInput {
public:
    struct Options {
        // Once requested, the open throws CancellationError and every later read of the
        // context fails with AVERROR_EXIT, also in the middle of a demuxer's own loop.
        std::stop_token stop;
        // File offsets of QuickTime / ISO boxes the demuxer is not to see: their type reads as
        // 'free', so it skips them (the tracks a decode session does not decode, whose tables
        // it would otherwise index again for every session).
        std::vector<std::int64_t> hiddenBoxOffsets;
    };

    // Opens the file for demuxing. Stream parameters are completed with a short probe
    // (avformat_find_stream_info) except for QuickTime / ISO files, whose headers already hold
    // them. Throws a Media error naming the file and the reason.
    static FormatInput open(std::shared_ptr<FileByteSource> file, Options options);
    static FormatInput open(std::shared_ptr<FileByteSource> file) { return open(file, {}); }

    FormatInput(FormatInput&&) noexcept;
    FormatInput& operator=(FormatInput&&) noexcept;
    ~FormatInput();

    // How many errors the demuxer reported so far: each one is damage it met and read past.
    int demuxerErrors() const;
    // Counts an error the demuxer of `context` reported, when it is one of ours (setUpFfmpeg).
    static void noteDemuxerError(const AVFormatContext& context);

    AVFormatContext* get() const { return m_context.get(); }
    AVFormatContext& operator*() const { return *m_context; }
    AVFormatContext* operator->() const { return m_context.get(); }

    struct Io; // what the I/O callbacks read through

private:
    FormatInput();

    // Destroyed in reverse order: the context before the I/O it reads through.
    std::unique_ptr<Io> m_io;
    AvioContextPtr m_avio;
    FormatContextPtr m_context;
};

} // namespace tallvex::media
