#pragma once

#include "cuts/CutWindowTest.h"
#include "cuts/FrameRunMeasures.h"

#include <optional>
#include <span>
#include <vector>

namespace tallvex::cuts {

// The measures of a run of luma images, worked out from the images as they are asked for. With
// the images' size (width x height bytes each) it knows the layout differences too.
class ImageRunMeasures : public FrameRunMeasures {
public:
    // The images must outlive the measures.
    explicit ImageRunMeasures(std::span<const LumaImage> images, int width = 0, int height = 0);

    std::size_t size() const override { return m_images.size(); }
    double difference(std::size_t a, std::size_t b) const override;
    std::optional<double> layoutDifference(std::size_t a) const override;
    double meanLevel(std::size_t a) const override;
    std::optional<double> structureDifference(std::size_t a, std::size_t b) const override;

private:
    const LumaImage& structure(std::size_t a) const;

    std::span<const LumaImage> m_images;
    mutable std::vector<std::optional<LumaImage>> m_structures; // worked out when first asked for
    int m_width;
    int m_height;
};

} // namespace tallvex::cuts
