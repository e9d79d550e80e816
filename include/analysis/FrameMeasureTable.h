#pragma once

#include "cuts/FrameRunMeasures.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tallvex::analysis {

// What the pass keeps of every frame it decodes, by ordinal: how much the frame differs from each
// of the few frames before it and how far its layout of light and dark moved from them (both on
// the reduced luma images), how far its structure apart from the light lies from theirs, its colour
// (the chroma planes' block means), and its mean level.
// Everything a refinement asks of the frames around a candidate is here, so that refinements decode
// nothing again. About 92 bytes a frame.
class FrameMeasureTable {
public:
    static constexpr std::size_t kReach = cuts::FrameRunMeasures::kFarthest;
    // A structure difference where either frame has no structure (a flat picture).
    static constexpr float kNoStructure = -1.0f;

    struct Entry {
        // [j]: against ordinal - 1 - j; meaningless where that frame is not present.
        std::array<float, kReach> difference{};
        std::array<float, kReach> layout{};
        std::array<float, kReach> colour{};    // where this frame and that one have colour
        std::array<float, kReach> structure{}; // structureDifference, or kNoStructure
        float mean = 0.0f;
        bool present = false;
        bool hasColour = false;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Ordinals [first, first + frames).
    explicit FrameMeasureTable(std::size_t frames = 0, std::int64_t first = 0)
        : m_first(first), m_entries(frames) {}

    std::int64_t first() const { return m_first; }
    // One past the last ordinal.
    std::int64_t end() const { return m_first + static_cast<std::int64_t>(m_entries.size()); }
    bool empty() const { return m_entries.empty(); }
    bool holds(std::int64_t ordinal) const { return ordinal >= m_first && ordinal < end(); }
    bool present(std::int64_t ordinal) const { return holds(ordinal) && entry(ordinal).present; }
    // An ordinal the table holds.
    const Entry& entry(std::int64_t ordinal) const {
        return m_entries[static_cast<std::size_t>(ordinal - m_first)];
    }
    Entry& entry(std::int64_t ordinal) {
        return m_entries[static_cast<std::size_t>(ordinal - m_first)];
    }

    // Whether every ordinal of [first, last] is present.
    bool covers(std::int64_t first, std::int64_t last) const;

    friend bool operator==(const FrameMeasureTable&, const FrameMeasureTable&) = default;

private:
    std::int64_t m_first;
    std::vector<Entry> m_entries;
};

} // namespace tallvex::analysis
