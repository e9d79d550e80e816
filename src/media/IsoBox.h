#pragma once

#include "media/FourCC.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tallvex::media {

// Building blocks of the QuickTime / ISO-BMFF reader (internal to src/media).
//
// A box is a size, a four-character type and a payload; the size counts the header. A size of 1
// means a 64-bit size follows the type; a size of 0 means the box runs to the end of its
// parent (or of the file, at the top level).

// A box whose payload is in memory, with the file offsets needed for messages and for data
// offsets relative to a box.
struct IsoBox {
    FourCC type = 0;
    std::int64_t offset = 0;               // file offset of the box's first header byte
    std::span<const std::uint8_t> payload; // the bytes after the header
    std::int64_t payloadOffset = 0;        // file offset of payload[0]
};

struct IsoBoxHeader {
    FourCC type = 0;
    std::uint64_t size = 0;       // whole box, header included; size 0 already resolved
    std::uint32_t headerSize = 0; // 8, or 16 with a 64-bit size
};

// Throws the damaged-file error of the media layer: `The file "<name>" could not be read: ...`.
[[noreturn]] void throwDamagedIsoFile(const std::filesystem::path& file, const std::string& reason);
// The same for a box that does not fit the boxes around it: "its structure is damaged (detail)".
[[noreturn]] void throwDamagedIsoStructure(const std::filesystem::path& file,
                                           const std::string& detail);

// "the 'stsz' box at byte 1234", for messages.
std::string describeIsoBox(FourCC type, std::int64_t offset);

// Parses the box header at the start of `bytes`. `available` is how many bytes the parent has
// left from there on (a size of 0 resolves to it). Returns none when fewer than 8 bytes are
// left (padding at the end of a parent). Throws for a size smaller than the header. Does not
// check the size against `available`; the caller decides whether a box cut short is tolerable.
std::optional<IsoBoxHeader> parseIsoBoxHeader(std::span<const std::uint8_t> bytes,
                                              std::uint64_t available, std::int64_t fileOffset,
                                              const std::filesystem::path& file);

// Reads the fields of one box payload in order, big-endian. A field that would run past the
// payload is a damaged-file error naming the box.
class IsoBoxReader {
public:
    IsoBoxReader(const IsoBox& box, const std::filesystem::path& file);

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    void skip(std::size_t bytes);
    std::span<const std::uint8_t> take(std::size_t bytes);

    // Version (high byte) and flags (low 24 bits) of a full box.
    struct FullBoxHeader {
        std::uint8_t version;
        std::uint32_t flags;
    };
    FullBoxHeader fullBoxHeader();
    // Reads a 32-bit entry count and checks that `count` entries of `entryBytes` each fit in
    // what is left of the payload, before anyone allocates for them.
    std::uint32_t entryCount(std::size_t entryBytes);

    std::size_t remaining() const { return m_box.payload.size() - m_position; }
    std::size_t position() const { return m_position; }
    std::int64_t fileOffset() const {
        return m_box.payloadOffset + static_cast<std::int64_t>(m_position);
    }
    const IsoBox& box() const { return m_box; }
    const std::filesystem::path& file() const { return m_file; }

    [[noreturn]] void fail(const std::string& reason) const;

private:
    const std::uint8_t* need(std::size_t bytes);

    IsoBox m_box;
    const std::filesystem::path& m_file;
    std::size_t m_position = 0;
};

} // namespace tallvex::media
