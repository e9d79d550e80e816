/*
 * Looks up how many MIDI ticks one frame lasts, as an exact fraction, and gives nullopt for a code
 * past the table's end.
 */
#include "midi/MidiRateCode.h"

#include <array>

namespace tallvex::midi {

std::optional<TicksPerFrame> ticksPerFrame(std::uint8_t rateCode) {
    // The fractions share 19200 ticks per second: at 24000/1001 frames that is 800.8, or 4004/5.
    static constexpr std::array<TicksPerFrame, 14> kTable = {{
        {320, 1},    // 0: 60
        {320, 1},    // 1: 60
        {16016, 50}, // 2: 59.94 drop-frame
        {16016, 50}, // 3: 59.94 non-drop-frame
        {384, 1},    // 4: 50
        {400, 1},    // 5: 48
        {2002, 5},   // 6: 47.952
        {640, 1},    // 7: 30
        {640, 1},    // 8: 30
        {32032, 50}, // 9: 29.97 drop-frame
        {32032, 50}, // 10: 29.97 non-drop-frame
        {768, 1},    // 11: 25
        {800, 1},    // 12: 24
        {4004, 5},   // 13: 23.976
    }};
    if (rateCode >= kTable.size()) {
        return std::nullopt;
    }
    return kTable[rateCode];
}

} // namespace tallvex::midi
