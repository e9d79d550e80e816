/*
 * Compares images of a run by index, whether by pixel, by block means or by structure, and gives
 * an image's mean level. Structures are computed on first use and kept in m_structures, one slot
 * per image. No index is range-checked here.
 */
#include "cuts/ImageRunMeasures.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace tallvex::cuts {

ImageRunMeasures::ImageRunMeasures(std::span<const LumaImage> images, int width, int height)
    : m_images(images), m_structures(images.size()), m_width(width), m_height(height) {}

double ImageRunMeasures::difference(std::size_t a, std::size_t b) const {
    return meanAbsoluteDifference(m_images[a], m_images[b]);
}

// Compares image a with the next one, so a + 1 must be a valid index too. Negative dimensions
// count as zero and, like an image whose size is not width times height, give no value.
std::optional<double> ImageRunMeasures::layoutDifference(std::size_t a) const {
    const auto pixels = static_cast<std::size_t>(std::max(m_width, 0)) *
                        static_cast<std::size_t>(std::max(m_height, 0));
    if (pixels == 0 || m_images[a].size() != pixels || m_images[a + 1].size() != pixels) {
        return std::nullopt;
    }
    return blockMeanDifference(m_images[a], m_images[a + 1], m_width, m_height);
}

double ImageRunMeasures::meanLevel(std::size_t a) const {
    const LumaImage& image = m_images[a];
    if (image.empty()) {
        return 0.0;
    }
    std::uint64_t sum = std::accumulate(image.begin(), image.end(), std::uint64_t{0});
    return static_cast<double>(sum) / static_cast<double>(image.size());
}

std::optional<double> ImageRunMeasures::structureDifference(std::size_t a, std::size_t b) const {
    return cuts::structureDifference(structure(a), structure(b));
}

// Fills the cache from a const method, so concurrent calls on one object need outside locking.
const LumaImage& ImageRunMeasures::structure(std::size_t a) const {
    if (!m_structures[a]) {
        m_structures[a] = structureOf(m_images[a]);
    }
    return *m_structures[a];
}

} // namespace tallvex::cuts
