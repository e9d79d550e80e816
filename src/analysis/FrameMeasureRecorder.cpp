#include "analysis/FrameMeasureRecorder.h"

#include "cuts/CutWindowTest.h"

#include <cmath>
#include <numeric>

namespace tallvex::analysis {

FrameMeasureRecorder::FrameMeasureRecorder(FrameMeasureTable& table, int width, int height)
    : m_table(&table), m_width(width), m_height(height) {}

void FrameMeasureRecorder::record(std::int64_t ordinal, const std::vector<std::uint8_t>& image) {
    if (!m_table->holds(ordinal)) {
        return;
    }
    while (!m_held.empty() &&
           (m_held.front().ordinal < ordinal - std::int64_t{FrameMeasureTable::kReach} ||
            m_held.front().ordinal >= ordinal)) {
        m_held.pop_front();
        m_heldBlocks.pop_front();
    }
    std::vector<double> blocks = cuts::blockMeans(image, m_width, m_height);
    FrameMeasureTable::Entry& entry = m_table->entry(ordinal);
    for (std::size_t k = 0; k < m_held.size(); ++k) {
        const auto j = static_cast<std::size_t>(ordinal - m_held[k].ordinal - 1);
        entry.difference[j] =
            static_cast<float>(cuts::meanAbsoluteDifference(m_held[k].image, image));
        entry.layout[j] = static_cast<float>(cuts::blockMeansDifference(m_heldBlocks[k], blocks));
    }
    std::uint64_t sum = std::accumulate(image.begin(), image.end(), std::uint64_t{0});
    entry.mean =
        image.empty()
            ? 0.0f
            : static_cast<float>(static_cast<double>(sum) / static_cast<double>(image.size()));
    entry.present = true;
    m_held.push_back({ordinal, image});
    m_heldBlocks.push_back(std::move(blocks));
    if (m_held.size() > FrameMeasureTable::kReach) {
        m_held.pop_front();
        m_heldBlocks.pop_front();
    }
}

void FrameMeasureRecorder::hold(std::int64_t ordinal, const std::vector<std::uint8_t>& image) {
    m_held.push_back({ordinal, image});
    m_heldBlocks.push_back(cuts::blockMeans(image, m_width, m_height));
    if (m_held.size() > FrameMeasureTable::kReach) {
        m_held.pop_front();
        m_heldBlocks.pop_front();
    }
}

} // namespace tallvex::analysis
