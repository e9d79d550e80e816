/*
 * Turns a four-character code into text for messages, most significant byte first.
 */
#include "media/FourCC.h"

namespace tallvex::media {

std::string fourCCString(FourCC code) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>((code >> shift) & 0xff);
        // Bytes outside printable ASCII are escaped in hex: 0xa9 becomes \xa9.
        if (c >= 0x20 && c < 0x7f) {
            s += static_cast<char>(c);
        } else {
            s += "\\x";
            s += kHex[c >> 4];
            s += kHex[c & 0xf];
        }
    }
    return s;
}

} // namespace tallvex::media
