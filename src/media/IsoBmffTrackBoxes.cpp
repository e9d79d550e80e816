/*
 * Rebuilds a stored trun as a box over the track's kept bytes, and parses the fixed start of a
 * trun so that its sample count is bounded before a caller loops over it.
 */
#include "media/IsoBmffTrackBoxes.h"

#include <bit>
#include <string>

namespace tallvex::media {

IsoBox IsoTrackBoxes::runBox(const IsoFragmentRun& run) const {
    IsoBox box;
    box.type = makeFourCC('t', 'r', 'u', 'n');
    box.offset = run.boxOffset;
    box.payload =
        std::span<const std::uint8_t>(runBytes).subspan(run.payloadStart, run.payloadSize);
    box.payloadOffset = run.boxOffset + run.headerSize;
    return box;
}

std::size_t IsoRunHeader::bytesPerSample() const {
    // Bits 0x100, 0x200, 0x400 and 0x800 each add one 32-bit field per sample: flags 0x301 give 8
    // bytes, flags 0x1 give 0.
    return 4 * static_cast<std::size_t>(std::popcount(flags & 0xf00u));
}

IsoRunHeader readIsoRunHeader(IsoBoxReader& reader, std::int64_t sampleBudget) {
    IsoRunHeader header;
    const auto full = reader.fullBoxHeader();
    header.version = full.version;
    header.flags = full.flags;
    header.sampleCount = reader.u32();
    if (header.flags & 0x1) {
        header.dataOffset = reader.i32();
    }
    if (header.flags & 0x4) {
        header.firstSampleFlags = reader.u32();
    }
    const std::size_t perSample = header.bytesPerSample();
    // Dividing the bytes left, rather than multiplying the count, cannot overflow; the zero test
    // keeps the division valid.
    if (perSample != 0 && header.sampleCount > reader.remaining() / perSample) {
        reader.fail("claims " + std::to_string(header.sampleCount) + " samples of " +
                    std::to_string(perSample) + " bytes, but holds only " +
                    std::to_string(reader.remaining()) + " bytes of them");
    }
    if (header.sampleCount > sampleBudget) {
        reader.fail("claims " + std::to_string(header.sampleCount) +
                    " samples, more than the file can hold");
    }
    return header;
}

} // namespace tallvex::media
