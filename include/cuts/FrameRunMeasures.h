#pragma once

#include <cstddef>
#include <optional>

namespace tallvex::cuts {

// What the cut tests read of a run of consecutive frames: how much two frames of the run differ
// (mean absolute luma difference, 0 to 255), how far the layout of light and dark moved between
// neighbours (block means), how far their structures apart from the light lie (structureOf), and
// each frame's mean level. The tests never ask for two frames more than kFarthest apart, so a
// caller may keep only those.
// Colour: mean of |a - b| over the block means of both chroma planes.
class FrameRunMeasures {
public:
    static constexpr std::size_t kFarthest = 5;

    virtual ~FrameRunMeasures() = default;

    virtual std::size_t size() const = 0;
    // Frames a < b of the run, at most kFarthest apart.
    virtual double difference(std::size_t a, std::size_t b) const = 0;
    // Between frames a and a + 1; none when the run does not know it.
    virtual std::optional<double> layoutDifference(std::size_t a) const = 0;
    virtual double meanLevel(std::size_t a) const = 0;
    // How far the colour moved between frames a and a + 1 (the chroma planes' block means); none
    // when the run does not know it.
    virtual std::optional<double> colourDifference(std::size_t) const { return std::nullopt; }
    // Frames a < b of the run, at most kFarthest apart (structureDifference); none when the run
    // does not know it.
    virtual std::optional<double> structureDifference(std::size_t, std::size_t) const {
        return std::nullopt;
    }

protected:
    FrameRunMeasures() = default;
    FrameRunMeasures(const FrameRunMeasures&) = default;
    FrameRunMeasures& operator=(const FrameRunMeasures&) = default;
};

} // namespace tallvex::cuts
