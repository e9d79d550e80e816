#pragma once

#include "core/Error.h"

#include <filesystem>
#include <string_view>

namespace tallvex::media {

// Errors of the asset and reader layer: domain "Media", one negative code per kind of problem,
// and a description that names the file (its name, not its folder) and says what is wrong, e.g.
// `The file "clip.mp4" could not be opened: it is empty.`
inline constexpr std::string_view kMediaErrorDomain = "Media";

enum class MediaErrorCode : int {
    missing = -1,     // no file at that path
    unreadable = -2,  // exists but cannot be read (permissions, a folder, I/O error)
    empty = -3,       // zero bytes
    notMedia = -4,    // no demuxer recognises it
    damaged = -5,     // recognised, but its structure or data is broken or cut short
    unsupported = -6, // readable, but nothing here can decode it
    noSuchTrack = -7, // the track does not belong to this asset or has no samples
};

// `The file "<name>" <action>: <reason>.` The action is a phrase such as "could not be opened"
// or "could not be decoded"; the reason is a short lower-case phrase without a final period.
Error makeMediaError(MediaErrorCode code, const std::filesystem::path& file,
                     std::string_view action, std::string_view reason);

} // namespace tallvex::media
