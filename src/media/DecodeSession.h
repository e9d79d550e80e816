#pragma once

// One opened demuxer and decoder for one track of a file: what an asset reader decodes with.
// Sessions are kept by the asset between reads (a window read then costs a seek and a flush,
// not a new parse of the container, or nothing at all when it can read on from where the last
// read stopped). Internal to src/media; used by one thread at a time.

#include "media/DecodeOptions.h"
#include "media/FfmpegHandles.h"
#include "media/FormatInput.h"
#include "media/MediaTime.h"
#include "media/NonReferencePictures.h"
#include "media/StreamTimeline.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVPacket;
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
        // Boxes the demuxer is not to see (the other tracks of a QuickTime / ISO file).
        std::vector<std::int64_t> hiddenBoxOffsets;
        // The container gives the pictures no presentation times of their own (AVI, an MXF
        // whose index is lost): each frame is then stamped with the decode time of the n-th
        // packet sent since the last reset, n being its place in the decoder's output. Frames
        // leave the decoder in the order they are shown, and a sample table built from such
        // packets shows its samples in the order of their decode times, so the two agree also
        // where the decoder holds pictures back or reorders them; the decoder's own guess would
        // be as many packets late as it holds back.
        bool stampInOutputOrder = false;
    };

    // What becomes of a packet the demuxer gave: decoded, left out (never seen by the decoder),
    // or kept from the decoder as the end of its input (the decoder then gives out what it
    // holds; the session must be repositioned before it can read again).
    enum class PacketAction { send, skip, endInput };
    using PacketFilter = std::function<PacketAction(const AVPacket& packet)>;

    // Where the session stands on its track's timeline, for a later read that would rather read
    // on than seek. Kept by the reader that uses the session; every seek and reset clears it.
    struct Position {
        // Set by a reader once it knows the frames come out as a full decode gives them.
        bool known = false;
        // Every frame up to this time was taken from the decoder or left out; every later frame
        // is still to come (in flight in the decoder or in packets not yet read).
        MediaTime passedThrough = MediaTime::negativeInfinity();
        // Presentation time of the latest packet read that the demuxer flagged as a key frame.
        MediaTime lastKeyPacket = MediaTime::invalid();
    };

    // Opens the asset's file for demuxing, finds the stream and opens its decoder with
    // `threadCount` frame threads (0: as many as libavcodec picks for the machine) and the given
    // options. Throws a Media error naming the file.
    DecodeSession(std::shared_ptr<FileByteSource> file, StreamChoice choice, int threadCount = 0,
                  DecodeOptions options = {});
    int threadCount() const { return m_threadCount; }
    const DecodeOptions& decodeOptions() const { return m_options; }
    ~DecodeSession();
    DecodeSession(const DecodeSession&) = delete;
    DecodeSession& operator=(const DecodeSession&) = delete;

    const std::filesystem::path& file() const { return m_file; }
    const AVStream& stream() const;
    // True when key frames must be reached by byte position (see needsByteSeeks).
    bool usesByteSeeks() const { return m_byteSeeks; }
    // True until the first packet is read after opening.
    bool isAtStart() const { return m_atStart; }
    // The end of the stream (or of the wanted input) was sent to the decoder.
    bool inputEnded() const { return m_inputEnded; }
    // True when the packet's picture is not a reference picture (see NonReferencePictures).
    bool isNonReferencePicture(const AVPacket& packet) const {
        return m_nonReference.isNonReference(packet);
    }

    // Whether the decoder ever said it met damaged data: a packet or picture it refused, or an
    // error or a concealment it reported. What several threads make of damaged data depends on
    // their timing (libavcodec's error concealment reads pictures other threads are still
    // decoding); one thread makes the same of it every time.
    bool metDamage() const { return m_damageReports.load(std::memory_order_relaxed) != 0; }
    // Counts a message of a decoder (or of one of its threads) that reports damage; messages of
    // other codec contexts are ignored. Called from FFmpeg's log callback, on any thread.
    static void noteDecoderMessage(const AVCodecContext& context, int level, const char* format);

    // Decides for every packet of the stream read from now on; none sends every packet.
    void setPacketFilter(PacketFilter filter) { m_filter = std::move(filter); }

    // The next decoded frame, owned by the session and valid until the next call, seek or reset;
    // null when the stream is exhausted. A packet or picture the decoder refuses as damaged is
    // left out and decoding goes on. Throws a Media error when the file cannot be read or
    // decoded any further.
    AVFrame* nextFrame();

    Position& position() { return m_position; }
    const Position& position() const { return m_position; }

    // Positions the demuxer at or before a stream timestamp (backwards to a key frame), or at a
    // byte position, and resets the decoder. Throws a Media error when the demuxer refuses.
    void seekToTimestamp(std::int64_t streamTimestamp);
    void seekToBytePosition(std::int64_t position);

    // Drops every frame in flight so that the session can serve the next read after a seek.
    void resetDecoder();

private:
    [[noreturn]] void fail(int errorCode, const char* action) const;
    // Reads the next packet of the stream and hands it to the decoder as the filter says.
    void feedDecoder();
    // Gives the frame just received its time (StreamChoice::stampInOutputOrder).
    void stampInOutputOrder();

    std::filesystem::path m_file;
    // Before the codec context, whose threads count into it until it is freed.
    std::atomic<std::uint32_t> m_damageReports{0};
    int m_threadCount = 0;
    DecodeOptions m_options;
    bool m_stampInOutputOrder = false;
    std::deque<std::int64_t> m_sentDecodeTimes; // of the packets sent, oldest first
    FormatInput m_format;
    CodecContextPtr m_codec;
    PacketPtr m_packet;
    FramePtr m_frame;
    NonReferencePictures m_nonReference;
    PacketFilter m_filter;
    Position m_position;
    int m_streamIndex = -1;
    bool m_byteSeeks = false;
    bool m_atStart = true;
    bool m_inputEnded = false; // the end of the stream was sent to the decoder
};

} // namespace tallvex::media
