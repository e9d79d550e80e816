#pragma once

#include "analysis/FrameMeasureTable.h"
#include "media/DecodedFrame.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace tallvex::analysis {

// Fills a measure table from reduced luma images (width x height bytes) handed in presentation
// order, each against the few frames handed in before it.
class FrameMeasureRecorder {
public:
    // The table must outlive the recorder.
    FrameMeasureRecorder(FrameMeasureTable& table, int width, int height);

    // The chroma block means of a frame: kChromaColumns x kChromaRows for each plane, U then V.
    static constexpr int kChromaColumns = 16;
    static constexpr int kChromaRows = 9;
    using Colour = std::vector<std::uint8_t>; // empty for a picture without colour

    // Records the frame at `ordinal` (inside the table); frames handed in before it and more than
    // kReach ordinals back take no part.
    void record(std::int64_t ordinal, const std::vector<std::uint8_t>& image,
                const Colour& colour = {});
    // Takes the frame as one handed in before, without measuring it.
    void hold(std::int64_t ordinal, const std::vector<std::uint8_t>& image,
              const Colour& colour = {});

    // The chroma block means of a decoded frame; empty when it has no colour.
    static Colour colourOf(const media::DecodedFrame& frame);
    // How far two frames' colours lie apart; 0 when either has none.
    static float colourDifference(const Colour& a, const Colour& b);

    // The frames it would compare the next one with, oldest first, for a recorder that goes on
    // where this one stopped (the next stretch of the pass).
    struct Held {
        std::int64_t ordinal;
        std::vector<std::uint8_t> image;
        Colour colour;
    };
    const std::deque<Held>& held() const { return m_held; }

private:
    FrameMeasureTable* m_table;
    int m_width;
    int m_height;
    // What the held frames are compared by besides their images: block means and structure.
    struct Derived {
        std::vector<double> blocks;
        std::vector<std::uint8_t> structure;
    };
    static Derived derive(const std::vector<std::uint8_t>& image, int width, int height);

    std::deque<Held> m_held;
    std::deque<Derived> m_derived;
};

} // namespace tallvex::analysis
