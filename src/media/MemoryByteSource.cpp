/*
 * Answers reads by copying ranges out of the vector filled at construction.
 */
#include "media/MemoryByteSource.h"

#include <algorithm>
#include <utility>

namespace tallvex::media {

MemoryByteSource::MemoryByteSource(std::span<const std::uint8_t> bytes, std::filesystem::path name)
    : m_bytes(bytes.begin(), bytes.end()), m_name(std::move(name)) {}

// The range must lie within m_bytes, as copy_n checks no bounds.
void MemoryByteSource::readChecked(std::int64_t offset, std::span<std::uint8_t> out) {
    std::copy_n(m_bytes.begin() + offset, out.size(), out.begin());
}

} // namespace tallvex::media
