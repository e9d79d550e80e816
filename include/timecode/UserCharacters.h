#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallvex::timecode {

// The user-perceived characters (extended grapheme clusters) of UTF-8 text, in order, as views
// into the text. Ill-formed bytes come out as characters of their own, never as a crash.
std::vector<std::string_view> userCharacters(std::string_view utf8);

// True when the character's first code point has a Unicode numeric type: decimal digits of any
// script, other digits (superscripts, circled digits) and other numerics (fractions, Han numerals).
bool isNumericCharacter(std::string_view character);

} // namespace tallvex::timecode
