#include "interchange/EdlText.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tallvex::interchange {

namespace {

constexpr std::size_t kTitleCharacters = 70;

// The colour names these tools read in a marker line.
constexpr std::string_view kCutColour = "ResolveColorBlue";
constexpr std::string_view kDoubtfulColour = "ResolveColorRed";

// At most kTitleCharacters characters of the title on one line: control characters become spaces
// and a character is never cut in half.
std::string titleLine(std::string_view title) {
    std::string line;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < title.size() && characters < kTitleCharacters; ++characters) {
        const auto lead = static_cast<unsigned char>(title[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        length = std::min(length, title.size() - i);
        if (lead < 0x20 || lead == 0x7F) {
            line += ' ';
        } else {
            line.append(title.substr(i, length));
        }
        i += length;
    }
    return line;
}

} // namespace

std::string edlText(const CutTable& table, std::string_view title) {
    std::string text = "TITLE: " + titleLine(title) + "\n";
    text += table.placement.dropFrame ? "FCM: DROP FRAME\n" : "FCM: NON-DROP FRAME\n";
    for (const CutRow& row : table.rows) {
        const std::string in = row.timecode;
        const std::string out = midi::sessionTimecode(table.placement, row.sessionFrame + 1);
        std::array<char, 16> number{};
        std::snprintf(number.data(), number.size(), "%03zu", row.number);
        text += "\n";
        text += std::string(number.data()) + "  001      V     C        " + in + " " + out + " " +
                in + " " + out + "\n";
        text += " |C:" + std::string(row.doubtful() ? kDoubtfulColour : kCutColour) +
                " |M:" + row.name + " |D:1\n";
    }
    return text;
}

} // namespace tallvex::interchange
