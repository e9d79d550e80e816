#include "media/NonReferencePictures.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstddef>
#include <cstring>
#include <optional>

namespace tallvex::media {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kHevcSpsType = 33;
constexpr std::uint8_t kMpegPictureStartCode = 0x00;
constexpr std::uint8_t kMpegBPicture = 3;

// Where the next start code (00 00 01) begins at or after `from`; data.size() when there is none.
std::size_t nextStartCode(Bytes data, std::size_t from) {
    while (from + 3 <= data.size()) {
        const void* one = std::memchr(data.data() + from + 2, 1, data.size() - from - 2);
        if (one == nullptr) {
            break;
        }
        const auto position =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(one) - data.data());
        if (data[position - 1] == 0 && data[position - 2] == 0) {
            return position - 2;
        }
        from = position - 1;
    }
    return data.size();
}

// Calls visit(unit) for each NAL unit of the packet, in order, while it returns true. Units are
// length-prefixed (lengthSize 1..4) or behind start codes (lengthSize 0; the packet must begin
// with one). False when the packet is not such a sequence of non-empty units.
template <typename Visit>
bool visitNalUnits(Bytes data, int lengthSize, Visit visit) {
    if (lengthSize == 0) {
        std::size_t zeros = 0;
        while (zeros < data.size() && data[zeros] == 0) {
            ++zeros;
        }
        if (zeros < 2 || zeros >= data.size() || data[zeros] != 1) {
            return false;
        }
        std::size_t begin = zeros + 1;
        for (;;) {
            const std::size_t end = nextStartCode(data, begin);
            if (end == begin) {
                return false;
            }
            if (!visit(data.subspan(begin, end - begin))) {
                return true;
            }
            if (end == data.size()) {
                return true;
            }
            begin = end + 3;
        }
    }
    if (lengthSize < 1 || lengthSize > 4) {
        return false;
    }
    const auto prefix = static_cast<std::size_t>(lengthSize);
    std::size_t position = 0;
    while (position < data.size()) {
        if (data.size() - position < prefix) {
            return false;
        }
        std::size_t length = 0;
        for (std::size_t i = 0; i < prefix; ++i) {
            length = (length << 8) | data[position + i];
        }
        position += prefix;
        if (length == 0 || length > data.size() - position) {
            return false;
        }
        if (!visit(data.subspan(position, length))) {
            return true;
        }
        position += length;
    }
    return true;
}

// What the slices of one packet said so far.
struct SliceVerdict {
    bool sawNonReference = false;
    bool sawReferenceOrDoubt = false;

    bool nonReference() const { return sawNonReference && !sawReferenceOrDoubt; }
};

bool h264IsNonReference(Bytes data, int lengthSize) {
    SliceVerdict verdict;
    const bool wellFormed = visitNalUnits(data, lengthSize, [&](Bytes unit) {
        const std::uint8_t header = unit[0];
        const int type = header & 0x1f;
        const int refIdc = (header >> 5) & 3;
        if ((header & 0x80) != 0) {
            verdict.sawReferenceOrDoubt = true; // forbidden bit: damaged
            return false;
        }
        // Slices (1-5) and the slice extensions of multi-view and scalable streams (20, 21).
        const bool slice = (type >= 1 && type <= 5) || type == 20 || type == 21;
        if (!slice) {
            return true;
        }
        if (refIdc != 0) {
            verdict.sawReferenceOrDoubt = true;
            return false;
        }
        verdict.sawNonReference = true;
        return true;
    });
    return wellFormed && verdict.nonReference();
}

bool hevcIsNonReference(Bytes data, int lengthSize) {
    SliceVerdict verdict;
    const bool wellFormed = visitNalUnits(data, lengthSize, [&](Bytes unit) {
        if (unit.size() < 2 || (unit[0] & 0x80) != 0) {
            verdict.sawReferenceOrDoubt = true;
            return false;
        }
        const int type = (unit[0] >> 1) & 0x3f;
        const int layer = ((unit[0] & 1) << 5) | (unit[1] >> 3);
        const int temporalIdPlusOne = unit[1] & 7;
        if (type > 31) {
            return true; // not a slice
        }
        // TRAIL_N, TSA_N, STSA_N, RADL_N, RASL_N; the reserved _N types are left in doubt.
        const bool subLayerNonReference = type <= 8 && type % 2 == 0;
        if (!subLayerNonReference || layer != 0 || temporalIdPlusOne != 1) {
            verdict.sawReferenceOrDoubt = true;
            return false;
        }
        verdict.sawNonReference = true;
        return true;
    });
    return wellFormed && verdict.nonReference();
}

// Every picture header of the packet (00 00 01 00, then 10 bits of temporal reference and 3 of
// picture coding type) must be a B picture.
bool mpeg2IsNonReference(Bytes data) {
    bool sawPicture = false;
    std::size_t position = nextStartCode(data, 0);
    while (position + 6 <= data.size()) {
        if (data[position + 3] == kMpegPictureStartCode) {
            const int codingType = (data[position + 5] >> 3) & 7;
            if (codingType != kMpegBPicture) {
                return false;
            }
            sawPicture = true;
        }
        position = nextStartCode(data, position + 3);
    }
    return sawPicture;
}

// An unsigned Exp-Golomb number from `bits` at `position` (a bit index), moving past it; none
// when the bytes end first. Emulation prevention bytes are not removed: the first fields of a
// slice header come before any.
std::optional<std::uint32_t> unsignedGolomb(Bytes bits, std::size_t& position) {
    auto bit = [&]() -> std::optional<int> {
        if (position / 8 >= bits.size()) {
            return std::nullopt;
        }
        const int value = (bits[position / 8] >> (7 - position % 8)) & 1;
        ++position;
        return value;
    };
    int zeros = 0;
    for (;;) {
        const auto b = bit();
        if (!b) {
            return std::nullopt;
        }
        if (*b == 1) {
            break;
        }
        if (++zeros > 31) {
            return std::nullopt;
        }
    }
    std::uint32_t value = 1;
    for (int i = 0; i < zeros; ++i) {
        const auto b = bit();
        if (!b) {
            return std::nullopt;
        }
        value = (value << 1) | static_cast<std::uint32_t>(*b);
    }
    return value - 1;
}

bool h264IsPredicted(Bytes data, int lengthSize) {
    bool predicted = false;
    visitNalUnits(data, lengthSize, [&](Bytes unit) {
        const int type = unit[0] & 0x1f;
        if (type == 5) {
            return false; // an IDR picture
        }
        if (type != 1) {
            return true; // not a slice yet
        }
        std::size_t position = 8; // after the NAL header
        const auto firstMacroblock = unsignedGolomb(unit, position);
        const auto sliceType = firstMacroblock ? unsignedGolomb(unit, position) : std::nullopt;
        // 0 P, 1 B, 3 SP (and 5, 6, 8 for the same, all slices alike); 2 and 4 are intra.
        predicted = sliceType && *sliceType % 5 != 2 && *sliceType % 5 != 4;
        return false;
    });
    return predicted;
}

bool hevcIsPredicted(Bytes data, int lengthSize) {
    bool predicted = false;
    visitNalUnits(data, lengthSize, [&](Bytes unit) {
        const int type = (unit[0] >> 1) & 0x3f;
        if (type > 31) {
            return true; // not a slice
        }
        predicted = type < 16; // 16 to 23 are random access points
        return false;
    });
    return predicted;
}

bool mpeg2IsPredicted(Bytes data) {
    for (std::size_t position = nextStartCode(data, 0); position + 6 <= data.size();
         position = nextStartCode(data, position + 3)) {
        if (data[position + 3] == kMpegPictureStartCode) {
            const int codingType = (data[position + 5] >> 3) & 7;
            return codingType == 2 || codingType == kMpegBPicture;
        }
    }
    return false;
}

// sps_max_sub_layers_minus1 == 0 in an HEVC sequence parameter set (the 3 bits after the 4-bit
// video parameter set id, right behind the 2-byte NAL header).
bool hevcSpsHasOneSubLayer(Bytes sps) {
    return sps.size() >= 3 && ((sps[2] >> 1) & 7) == 0;
}

// HEVC parameter sets behind start codes: true when there is a sequence parameter set and every
// one has a single sub-layer.
bool annexBHevcHasOneSubLayer(Bytes extradata) {
    bool sawSps = false;
    bool allSingle = true;
    visitNalUnits(extradata, 0, [&](Bytes unit) {
        if (unit.size() >= 2 && ((unit[0] >> 1) & 0x3f) == kHevcSpsType) {
            sawSps = true;
            allSingle = allSingle && hevcSpsHasOneSubLayer(unit);
        }
        return true;
    });
    return sawSps && allSingle;
}

// The same for the parameter set arrays of an hvcC record (from byte 22 on).
bool hvccHasOneSubLayer(Bytes record) {
    if (record.size() < 23) {
        return false;
    }
    bool sawSps = false;
    bool allSingle = true;
    std::size_t position = 23;
    for (int array = 0; array < record[22]; ++array) {
        if (record.size() - position < 3) {
            return false;
        }
        const int type = record[position] & 0x3f;
        const int count = (record[position + 1] << 8) | record[position + 2];
        position += 3;
        for (int i = 0; i < count; ++i) {
            if (record.size() - position < 2) {
                return false;
            }
            const std::size_t length = (std::size_t{record[position]} << 8) | record[position + 1];
            position += 2;
            if (length > record.size() - position) {
                return false;
            }
            if (type == kHevcSpsType) {
                sawSps = true;
                allSingle = allSingle && hevcSpsHasOneSubLayer(record.subspan(position, length));
            }
            position += length;
        }
    }
    return sawSps && allSingle;
}

NonReferencePictures::Layout h264Layout(Bytes extradata) {
    NonReferencePictures::Layout layout;
    // As the decoder reads it: an avcC record starts with version 1, anything else is taken as
    // parameter sets behind start codes (or no extradata at all).
    if (!extradata.empty() && extradata[0] == 1) {
        if (extradata.size() < 7) {
            return layout;
        }
        layout.nalLengthSize = (extradata[4] & 3) + 1;
    }
    layout.coding = NonReferencePictures::Coding::h264;
    return layout;
}

NonReferencePictures::Layout hevcLayout(Bytes extradata) {
    NonReferencePictures::Layout layout;
    // As the decoder reads it: three bytes that are no start code begin an hvcC record.
    const bool record =
        extradata.size() > 3 && (extradata[0] != 0 || extradata[1] != 0 || extradata[2] > 1);
    if (record) {
        if (extradata.size() < 23) {
            return layout;
        }
        layout.nalLengthSize = (extradata[21] & 3) + 1;
        // numTemporalLayers: 1 is one sub-layer, 0 unknown (then the parameter sets decide).
        const int temporalLayers = (extradata[21] >> 3) & 7;
        layout.singleTemporalLayer =
            temporalLayers == 1 || (temporalLayers == 0 && hvccHasOneSubLayer(extradata));
    } else {
        layout.singleTemporalLayer = annexBHevcHasOneSubLayer(extradata);
    }
    layout.coding = NonReferencePictures::Coding::hevc;
    return layout;
}

} // namespace

NonReferencePictures NonReferencePictures::forCodec(Coding coding, Bytes extradata) {
    switch (coding) {
    case Coding::h264:
        return NonReferencePictures(h264Layout(extradata));
    case Coding::hevc:
        return NonReferencePictures(hevcLayout(extradata));
    case Coding::mpeg2:
        return NonReferencePictures(Layout{Coding::mpeg2, 0, false});
    case Coding::other:
        break;
    }
    return NonReferencePictures();
}

NonReferencePictures NonReferencePictures::forStream(const AVCodecParameters& parameters) {
    const Bytes extradata =
        parameters.extradata != nullptr && parameters.extradata_size > 0
            ? Bytes(parameters.extradata, static_cast<std::size_t>(parameters.extradata_size))
            : Bytes();
    switch (parameters.codec_id) {
    case AV_CODEC_ID_H264:
        return forCodec(Coding::h264, extradata);
    case AV_CODEC_ID_HEVC:
        return forCodec(Coding::hevc, extradata);
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
        return forCodec(Coding::mpeg2, extradata);
    default:
        return NonReferencePictures();
    }
}

bool NonReferencePictures::isNonReference(const AVPacket& packet) const {
    if ((packet.flags & AV_PKT_FLAG_DISPOSABLE) != 0) {
        return true;
    }
    if (packet.data == nullptr || packet.size <= 0) {
        return false;
    }
    return isNonReference(Bytes(packet.data, static_cast<std::size_t>(packet.size)));
}

bool NonReferencePictures::isNonReference(Bytes data) const {
    switch (m_layout.coding) {
    case Coding::h264:
        return h264IsNonReference(data, m_layout.nalLengthSize);
    case Coding::hevc:
        return m_layout.singleTemporalLayer && hevcIsNonReference(data, m_layout.nalLengthSize);
    case Coding::mpeg2:
        return mpeg2IsNonReference(data);
    case Coding::other:
        break;
    }
    return false;
}

bool NonReferencePictures::isPredicted(Bytes data) const {
    switch (m_layout.coding) {
    case Coding::h264:
        return h264IsPredicted(data, m_layout.nalLengthSize);
    case Coding::hevc:
        return hevcIsPredicted(data, m_layout.nalLengthSize);
    case Coding::mpeg2:
        return mpeg2IsPredicted(data);
    case Coding::other:
        break;
    }
    return false;
}

} // namespace tallvex::media
