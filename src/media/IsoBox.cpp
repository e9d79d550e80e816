/*
 * Parses box headers and reads payload fields in file order, turning impossible input into errors
 * that name the box and its offset. The readers of IsoBoxReader end in need(), which checks the
 * bytes left and then advances m_position, so no field is read past the payload. The reader copies
 * the box but not its bytes, which must outlive it and the spans it hands out.
 */
#include "media/IsoBox.h"

#include "media/MediaError.h"

namespace tallvex::media {

void throwDamagedIsoFile(const std::filesystem::path& file, const std::string& reason) {
    throw makeMediaError(MediaErrorCode::damaged, file, "could not be read", reason);
}

void throwDamagedIsoStructure(const std::filesystem::path& file, const std::string& detail) {
    throwDamagedIsoFile(file, "its structure is damaged (" + detail + ")");
}

std::string describeIsoBox(FourCC type, std::int64_t offset) {
    return "the '" + fourCCString(type) + "' box at byte " + std::to_string(offset);
}

std::optional<IsoBoxHeader> parseIsoBoxHeader(std::span<const std::uint8_t> bytes,
                                              std::uint64_t available, std::int64_t fileOffset,
                                              const std::filesystem::path& file) {
    // Both limits matter: `available` is what the parent has left, while `bytes` is what the
    // caller has loaded.
    if (available < 8 || bytes.size() < 8) {
        return std::nullopt;
    }
    auto be32 = [&](std::size_t at) {
        // Widening each byte to 32 unsigned bits first keeps a top byte of 0x80 or more from being
        // shifted into the sign bit of an int.
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
               (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    };
    IsoBoxHeader header;
    header.type = be32(4);
    const std::uint32_t size32 = be32(0);
    if (size32 == 1) {
        if (available < 16 || bytes.size() < 16) {
            throwDamagedIsoStructure(file, describeIsoBox(header.type, fileOffset) +
                                               " ends inside its 64-bit size");
        }
        header.size = (std::uint64_t{be32(8)} << 32) | be32(12);
        header.headerSize = 16;
    } else if (size32 == 0) {
        header.size = available;
        header.headerSize = 8;
    } else {
        header.size = size32;
        header.headerSize = 8;
    }
    // Catches 32-bit sizes 2 to 7 and 64-bit sizes below 16. A caller stepping by the size
    // therefore moves past at least the header.
    if (header.size < header.headerSize) {
        throwDamagedIsoStructure(file, describeIsoBox(header.type, fileOffset) +
                                           " has an impossible size of " +
                                           std::to_string(header.size) + " bytes");
    }
    return header;
}

IsoBoxReader::IsoBoxReader(const IsoBox& box, const std::filesystem::path& file)
    : m_box(box), m_file(file) {}

void IsoBoxReader::fail(const std::string& reason) const {
    throwDamagedIsoStructure(m_file, describeIsoBox(m_box.type, m_box.offset) + " " + reason);
}

const std::uint8_t* IsoBoxReader::need(std::size_t bytes) {
    // Checked before m_position moves, so the position never exceeds the payload size and
    // remaining() cannot wrap below zero.
    if (bytes > remaining()) {
        fail("is too short for its fields (" + std::to_string(m_box.payload.size()) + " bytes)");
    }
    const std::uint8_t* p = m_box.payload.data() + m_position;
    m_position += bytes;
    return p;
}

std::uint8_t IsoBoxReader::u8() {
    return *need(1);
}

std::uint16_t IsoBoxReader::u16() {
    const std::uint8_t* p = need(2);
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t IsoBoxReader::u32() {
    const std::uint8_t* p = need(4);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::uint64_t IsoBoxReader::u64() {
    // The high half is read in its own statement because the operands of | have no fixed
    // evaluation order, and each u32() moves the position.
    const std::uint64_t high = u32();
    return (high << 32) | u32();
}

void IsoBoxReader::skip(std::size_t bytes) {
    need(bytes);
}

std::span<const std::uint8_t> IsoBoxReader::take(std::size_t bytes) {
    const std::uint8_t* p = need(bytes);
    return {p, bytes};
}

IsoBoxReader::FullBoxHeader IsoBoxReader::fullBoxHeader() {
    const std::uint32_t word = u32();
    return {static_cast<std::uint8_t>(word >> 24), word & 0xffffffu};
}

std::uint32_t IsoBoxReader::entryCount(std::size_t entryBytes) {
    const std::uint32_t count = u32();
    // With 10 bytes left and 4-byte entries, 10 / 4 allows 2, so a count of 3 fails. An entry size
    // of 0 skips the check and leaves the count unbounded.
    if (entryBytes != 0 && count > remaining() / entryBytes) {
        fail("claims " + std::to_string(count) + " entries of " + std::to_string(entryBytes) +
             " bytes, but holds only " + std::to_string(remaining()) + " bytes of entries");
    }
    return count;
}

} // namespace tallvex::media
