#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tallvex {

// Writes the bytes to a fresh file beside `path` and renames it into place, so that `path` holds
// either its old content or all of the new bytes, never a torn file. On failure nothing is left
// behind and an Error names the path and the system's reason.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The whole content of a file, or an Error naming the path and the system's reason.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);

// A random (version 4) UUID in its usual upper-case text form, for names that must not collide.
std::string makeUuidString();

} // namespace tallvex
