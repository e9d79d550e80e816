#pragma once

// Telling from a compressed picture's own headers that no other picture is decoded from it, so
// that a reader may leave the picture out when nobody wants to see it. Internal to src/media.

#include <cstdint>
#include <span>

struct AVCodecParameters;
struct AVPacket;

namespace tallvex::media {

// The test for one stream. It answers "non-reference" only when the headers say so plainly:
// - H.264: every slice NAL unit of the packet has nal_ref_idc 0;
// - HEVC: every slice NAL unit is a sub-layer non-reference type (TRAIL_N, TSA_N, STSA_N,
//   RADL_N, RASL_N) of temporal sub-layer 0, in a stream of a single temporal sub-layer (in a
//   stream with more, such pictures may still be references of higher sub-layers);
// - MPEG-1/2 video: every picture header of the packet is a B picture;
// - any codec: the demuxer flagged the packet disposable (sample dependency tables).
// Unknown codecs, unreadable headers, damaged or unusual packets are answered "reference".
class NonReferencePictures {
public:
    enum class Coding { other, h264, hevc, mpeg2 };

    // How the stream's packets are laid out.
    struct Layout {
        Coding coding = Coding::other;
        // Bytes of the big-endian length before each NAL unit (1 to 4; avcC / hvcC streams of
        // QuickTime, ISO and Matroska files); 0 for start codes (Annex B, MPEG-TS).
        int nalLengthSize = 0;
        // HEVC: the stream holds one temporal sub-layer.
        bool singleTemporalLayer = false;

        friend bool operator==(const Layout&, const Layout&) = default;
    };

    NonReferencePictures() = default;
    explicit NonReferencePictures(Layout layout) : m_layout(layout) {}

    // The layout a codec's extradata describes (avcC / hvcC records, or parameter sets behind
    // start codes); Coding::other when the extradata cannot be understood.
    static NonReferencePictures forCodec(Coding coding, std::span<const std::uint8_t> extradata);
    // For a demuxer stream: its codec and extradata.
    static NonReferencePictures forStream(const AVCodecParameters& parameters);

    const Layout& layout() const { return m_layout; }

    // True when the packet's picture is not a reference picture (flag or headers, see above).
    bool isNonReference(const AVPacket& packet) const;
    // The header test alone, on a packet's bytes.
    bool isNonReference(std::span<const std::uint8_t> data) const;
    // True when the picture's headers say plainly that it is decoded from other pictures: an
    // H.264 picture whose first slice is a non-IDR P or B slice, an HEVC picture that is no
    // random access point, an MPEG-1/2 P or B picture. Unknown codecs and unreadable headers are
    // answered false.
    bool isPredicted(std::span<const std::uint8_t> data) const;

private:
    Layout m_layout;
};

} // namespace tallvex::media
