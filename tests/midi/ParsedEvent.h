#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tallvex::midi {

// One meta event of a marker file's track, at its absolute tick.
struct ParsedEvent {
    std::int64_t tick;
    std::uint8_t type;
    std::string text;
};

// Reads the delta times of a marker file's track the way a sequencer does, to check that every
// event lands on the expected absolute tick and that no delta exceeds four VLQ bytes.
inline std::vector<ParsedEvent> parseTrack(const std::vector<std::uint8_t>& file) {
    std::vector<ParsedEvent> events;
    std::size_t i = 22;
    std::int64_t tick = 0;
    while (i < file.size()) {
        std::int64_t delta = 0;
        int vlqBytes = 0;
        while (true) {
            std::uint8_t b = file.at(i++);
            delta = (delta << 7) | (b & 0x7F);
            ++vlqBytes;
            if ((b & 0x80) == 0) {
                break;
            }
        }
        EXPECT_LE(vlqBytes, 4);
        tick += delta;
        EXPECT_EQ(file.at(i++), 0xFF);
        std::uint8_t type = file.at(i++);
        std::uint8_t len = file.at(i++);
        std::string t(file.begin() + static_cast<std::ptrdiff_t>(i),
                      file.begin() + static_cast<std::ptrdiff_t>(i + len));
        i += len;
        events.push_back({tick, type, t});
    }
    return events;
}

} // namespace tallvex::midi
