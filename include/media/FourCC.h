#pragma once

#include <cstdint>
#include <string>

namespace tallvex::media {

// A four-character code as the boxes of QuickTime / ISO files store it: the first character is
// the most significant byte ('avc1' == 0x61766331).
using FourCC = std::uint32_t;

constexpr FourCC makeFourCC(char a, char b, char c, char d) {
    return (FourCC{static_cast<unsigned char>(a)} << 24) |
           (FourCC{static_cast<unsigned char>(b)} << 16) |
           (FourCC{static_cast<unsigned char>(c)} << 8) | FourCC{static_cast<unsigned char>(d)};
}

// The four characters, with any byte outside printable ASCII written as '\xNN' so that a
// corrupt code stays readable in an error message.
std::string fourCCString(FourCC code);

} // namespace tallvex::media
