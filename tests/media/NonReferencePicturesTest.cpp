/*
 * Checks how compressed video packets are recognised as holding only pictures that no other
 * picture depends on, which a player can skip. The work has two stages: codec extradata is turned
 * into a small layout, and that layout then guides the walk through the units of each packet. The
 * first large table tests the walk with layouts written by hand, the second tests the layouts read
 * from extradata, so a failure points to one stage. The last test covers the separate route in
 * which the packet's own flag decides.
 */
#include "media/NonReferencePictures.h"

#include "media/FfmpegHandles.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tallvex::media {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Coding = NonReferencePictures::Coding;
using Layout = NonReferencePictures::Layout;

// The fields are the codec, the number of bytes in each length prefix (0 means start codes
// instead), and whether an HEVC stream is known to have a single temporal layer. That last one
// stays false for the other codecs.
constexpr Layout kAvcc4{Coding::h264, 4, false};
constexpr Layout kAnnexB{Coding::h264, 0, false};
constexpr Layout kHevcOneLayer{Coding::hevc, 4, true};
constexpr Layout kHevcLayers{Coding::hevc, 4, false};
constexpr Layout kMpeg2{Coding::mpeg2, 0, false};

// `nonReference` is the expected answer, and `what` is printed when it is not met.
struct PacketCase {
    const char* what;
    Layout layout;
    Bytes data;
    bool nonReference;
};

// A wrong "non-reference" answer corrupts every later picture, so every doubt must answer
// "reference"; a wrong "reference" only costs decoding time.
TEST(NonReferencePicturesTest, TellsNonReferencePicturesFromTheirHeaders) {
    // In H.264, nal_ref_idc occupies bits 5 and 6 of the first byte of a unit: 0x01 gives 0 and
    // 0x41 gives 2. In HEVC the type is that byte shifted right by one, so 0x02 is type 1,
    // TRAIL_R, and the low three bits of the next byte are the temporal id plus one. In MPEG-2 the
    // picture type is in bits 3 to 5 of the second byte after the picture start code: 0x18 gives
    // 3, a B picture. A malformed unit anywhere spoils the whole packet, even beside a good slice.
    const std::vector<PacketCase> cases = {
        // H.264, 4-byte lengths: nal_ref_idc of every slice decides.
        {"h264 non-reference slice after an AUD",
         kAvcc4,
         {0, 0, 0, 2, 0x09, 0xf0, 0, 0, 0, 3, 0x01, 0x9e, 0x00},
         true},
        {"h264 two non-reference slices",
         kAvcc4,
         {0, 0, 0, 2, 0x01, 0x9e, 0, 0, 0, 2, 0x01, 0x9f},
         true},
        {"h264 reference slice", kAvcc4, {0, 0, 0, 2, 0x41, 0x9a}, false},
        {"h264 non-reference then reference slice",
         kAvcc4,
         {0, 0, 0, 2, 0x01, 0x9e, 0, 0, 0, 2, 0x21, 0x9a},
         false},
        {"h264 IDR", kAvcc4, {0, 0, 0, 2, 0x65, 0x88}, false},
        {"h264 no slice at all (SEI)", kAvcc4, {0, 0, 0, 2, 0x06, 0x05}, false},
        {"h264 forbidden bit", kAvcc4, {0, 0, 0, 2, 0x81, 0x9e}, false},
        {"h264 length beyond the packet", kAvcc4, {0, 0, 0, 9, 0x01, 0x9e}, false},
        {"h264 zero length", kAvcc4, {0, 0, 0, 0, 0, 0, 0, 2, 0x01, 0x9e}, false},
        {"h264 length cut short", kAvcc4, {0, 0, 0, 2, 0x01, 0x9e, 0, 0}, false},
        {"h264 empty packet", kAvcc4, {}, false},
        // H.264 behind start codes (MPEG-TS).
        {"annex b non-reference slice",
         kAnnexB,
         {0, 0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x01, 0x9e, 0x00},
         true},
        {"annex b reference slice", kAnnexB, {0, 0, 1, 0x09, 0xf0, 0, 0, 1, 0x41, 0x9a}, false},
        {"annex b data not starting with a start code",
         kAnnexB,
         {0, 0, 0, 3, 0x01, 0x9e, 0x00},
         false},
        // HEVC: sub-layer non-reference types of a single-layer stream.
        {"hevc TRAIL_N", kHevcOneLayer, {0, 0, 0, 3, 0x00, 0x01, 0xaf}, true},
        {"hevc RASL_N after an AUD",
         kHevcOneLayer,
         {0, 0, 0, 3, 0x46, 0x01, 0x50, 0, 0, 0, 3, 0x10, 0x01, 0xaf},
         true},
        {"hevc TSA_N", kHevcOneLayer, {0, 0, 0, 3, 0x04, 0x01, 0xaf}, true},
        {"hevc TRAIL_R", kHevcOneLayer, {0, 0, 0, 3, 0x02, 0x01, 0xaf}, false},
        {"hevc IDR_W_RADL", kHevcOneLayer, {0, 0, 0, 3, 0x26, 0x01, 0xaf}, false},
        {"hevc reserved _N type", kHevcOneLayer, {0, 0, 0, 3, 0x14, 0x01, 0xaf}, false},
        {"hevc TRAIL_N of temporal sub-layer 1",
         kHevcOneLayer,
         {0, 0, 0, 3, 0x00, 0x02, 0xaf},
         false},
        {"hevc TRAIL_N of a layered stream", kHevcLayers, {0, 0, 0, 3, 0x00, 0x01, 0xaf}, false},
        // MPEG-2: every picture header must be a B picture.
        {"mpeg2 B picture after sequence and GOP headers",
         kMpeg2,
         {0, 0,    1,    0xb3, 0x14, 0,    0, 1, 0xb8, 0x00, 0,   0,
          1, 0x00, 0x00, 0x18, 0xff, 0xf8, 0, 0, 1,    0x01, 0x22},
         true},
        {"mpeg2 two B field pictures",
         kMpeg2,
         {0, 0, 1, 0x00, 0x00, 0x18, 0xff, 0, 0, 1, 0x00, 0x00, 0x18, 0xff},
         true},
        {"mpeg2 P picture", kMpeg2, {0, 0, 1, 0x00, 0x00, 0x10, 0xff, 0xf8}, false},
        {"mpeg2 I picture", kMpeg2, {0, 0, 1, 0x00, 0x00, 0x08, 0xff, 0xf8}, false},
        {"mpeg2 slice without picture header", kMpeg2, {0, 0, 1, 0x01, 0x22, 0x33}, false},
        {"mpeg2 picture header cut short", kMpeg2, {0, 0, 1, 0x00, 0x00}, false},
        {"unknown codec", Layout{}, {0, 0, 0, 2, 0x01, 0x9e}, false},
    };
    // The object is built straight from the layout, so no extradata parsing can influence these
    // answers.
    for (const PacketCase& c : cases) {
        EXPECT_EQ(NonReferencePictures(c.layout).isNonReference(c.data), c.nonReference) << c.what;
    }
}

// `layout` is the expected outcome. An empty `{}` there is the default layout, whose codec is
// unknown, so every packet judged by bytes under it counts as reference.
struct ExtradataCase {
    const char* what;
    Coding coding;
    Bytes extradata;
    Layout layout;
};

// Builds a minimal HEVC configuration record: a version byte of 1, zeros up to offset 20, the byte
// under test at offset 21, then the parameter set arrays. The default `{0}` is an array count of
// zero. In byte 21 the low two bits are the length size minus one and bits 3 to 5 the number of
// temporal layers: 0x0f means 4-byte lengths and one layer, 0x13 two layers, 0x03 an unknown
// number.
Bytes hvcc(std::uint8_t byte21, const Bytes& arrays = {0}) {
    // Parentheses matter: braces would make a vector of the two elements 21 and 0.
    Bytes record(21, 0);
    record[0] = 1;
    record.push_back(byte21);
    record.insert(record.end(), arrays.begin(), arrays.end());
    return record;
}

// One array of one SPS whose sps_max_sub_layers_minus1 is `maxSubLayersMinus1`.
Bytes hvccSpsArray(int maxSubLayersMinus1) {
    // In order: one array, its unit type (33, SPS), a 16-bit count of 1, a 16-bit length of 3,
    // then the unit itself, a two-byte header and one payload byte. The field under test sits
    // above the lowest bit of that payload byte, hence the shift by one: an argument of 1 gives 2.
    return {1, 0x21, 0, 1, 0, 3, 0x42, 0x01, static_cast<std::uint8_t>(maxSubLayersMinus1 << 1)};
}

TEST(NonReferencePicturesTest, ReadsTheLayoutFromTheExtradata) {
    // When the record leaves the layer count at zero, the SPS settles it; without an SPS the
    // single-layer flag stays false, the cautious answer. For avcC the low two bits of the fifth
    // byte hold the length size minus one, so 0xfd gives 2 and 0xff gives 4. Truncated records
    // give the default layout.
    const std::vector<ExtradataCase> cases = {
        {"h264 without extradata: start codes", Coding::h264, {}, {Coding::h264, 0, false}},
        {"h264 avcC with 2-byte lengths",
         Coding::h264,
         {1, 0x64, 0, 0x1f, 0xfd, 0xe1, 0},
         {Coding::h264, 2, false}},
        {"h264 avcC with 4-byte lengths",
         Coding::h264,
         {1, 0x64, 0, 0x1f, 0xff, 0xe1, 0},
         {Coding::h264, 4, false}},
        {"h264 parameter sets behind start codes",
         Coding::h264,
         {0, 0, 0, 1, 0x67, 0x64},
         {Coding::h264, 0, false}},
        {"h264 avcC cut short", Coding::h264, {1, 0x64, 0}, {}},
        {"hevc hvcC, one temporal layer", Coding::hevc, hvcc(0x0f), {Coding::hevc, 4, true}},
        {"hevc hvcC, two temporal layers", Coding::hevc, hvcc(0x13), {Coding::hevc, 4, false}},
        {"hevc hvcC, layers unknown, SPS with one",
         Coding::hevc,
         hvcc(0x03, hvccSpsArray(0)),
         {Coding::hevc, 4, true}},
        {"hevc hvcC, layers unknown, SPS with two",
         Coding::hevc,
         hvcc(0x03, hvccSpsArray(1)),
         {Coding::hevc, 4, false}},
        {"hevc hvcC, layers unknown, no SPS", Coding::hevc, hvcc(0x03), {Coding::hevc, 4, false}},
        {"hevc hvcC cut short", Coding::hevc, {1, 2, 3, 4, 5}, {}},
        {"hevc parameter sets behind start codes",
         Coding::hevc,
         {0, 0, 0, 1, 0x40, 0x01, 0x0c, 0, 0, 0, 1, 0x42, 0x01, 0x01},
         {Coding::hevc, 0, true}},
        {"mpeg2", Coding::mpeg2, {}, {Coding::mpeg2, 0, false}},
    };
    for (const ExtradataCase& c : cases) {
        EXPECT_EQ(NonReferencePictures::forCodec(c.coding, c.extradata).layout(), c.layout)
            << c.what;
    }
}

// The demuxer's own word (sample dependency tables) counts for any codec.
TEST(NonReferencePicturesTest, PacketsFlaggedDisposableAreNonReference) {
    PacketPtr packet = makePacket();
    // With no codec set, the bytes can never prove anything, so the change of answer below can
    // come only from the flag.
    const NonReferencePictures unknownCodec;
    EXPECT_FALSE(unknownCodec.isNonReference(*packet));
    // Or-ing keeps any other flags the packet carries.
    packet->flags |= AV_PKT_FLAG_DISPOSABLE;
    EXPECT_TRUE(unknownCodec.isNonReference(*packet));
}

} // namespace
} // namespace tallvex::media
