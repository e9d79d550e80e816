/*
 * Bounds-checks each positioned read against size() before the subclass's readChecked sees it, and
 * counts the bytes only once that has returned.
 */
#include "media/ByteSource.h"

#include "media/MediaError.h"

#include <string>

namespace tallvex::media {

void ByteSource::read(std::int64_t offset, std::span<std::uint8_t> out) {
    const auto length = static_cast<std::int64_t>(out.size());
    // Subtracting from size() instead of adding to offset avoids signed overflow when offset is
    // huge.
    if (offset < 0 || offset > size() || length > size() - offset) {
        throw makeMediaError(MediaErrorCode::damaged, path(), "could not be read",
                             "it ends before byte " + std::to_string(offset) + " + " +
                                 std::to_string(length) + " (it is " + std::to_string(size()) +
                                 " bytes long)");
    }
    if (length == 0) {
        return;
    }
    readChecked(offset, out);
    m_bytesRead.fetch_add(length, std::memory_order_relaxed);
}

} // namespace tallvex::media
