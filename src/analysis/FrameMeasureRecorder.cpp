/*
 * Measures each frame against the few frames before it and writes the results into a shared table
 * that the recorder points to but does not own. The held images and their derived data sit in two
 * parallel queues, which must grow and shrink together. Frames are expected in presentation order;
 * a frame can also be held without being measured, so that later ones have something to compare
 * with.
 */
#include "analysis/FrameMeasureRecorder.h"

#include "cuts/CutWindowTest.h"

#include <cmath>
#include <cstdlib>
#include <numeric>

namespace tallvex::analysis {

FrameMeasureRecorder::FrameMeasureRecorder(FrameMeasureTable& table, int width, int height)
    : m_table(&table), m_width(width), m_height(height) {}

void FrameMeasureRecorder::record(std::int64_t ordinal, const std::vector<std::uint8_t>& image,
                                  const Colour& colour) {
    // A frame outside the table is not held either, so later frames are never compared with it.
    if (!m_table->holds(ordinal)) {
        return;
    }
    // Only frames before this one and at most kReach back take part. The frames come in
    // presentation order, except where damaged data muddles the times: then the frames that
    // would lie after this one are let go.
    for (std::size_t k = m_held.size(); k-- > 0;) {
        // Going from the back, an erase does not shift the entries still to be visited. What stays
        // is 1 to kReach frames back, which keeps the index j below within the entry's arrays.
        const std::int64_t apart = ordinal - m_held[k].ordinal;
        if (apart < 1 || apart > std::int64_t{FrameMeasureTable::kReach}) {
            m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(k));
            m_derived.erase(m_derived.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    Derived derived = derive(image, m_width, m_height);
    FrameMeasureTable::Entry& entry = m_table->entry(ordinal);
    entry = {}; // a frame handed in twice (damaged times) is measured anew
    for (std::size_t k = 0; k < m_held.size(); ++k) {
        // Slot j stands for the frame j + 1 ordinals back: for frame 10 against held frame 7, j is
        // 2.
        const auto j = static_cast<std::size_t>(ordinal - m_held[k].ordinal - 1);
        entry.difference[j] =
            static_cast<float>(cuts::meanAbsoluteDifference(m_held[k].image, image));
        entry.layout[j] =
            static_cast<float>(cuts::blockMeansDifference(m_derived[k].blocks, derived.blocks));
        // Where no structure difference can be given, a marker value is stored, so that readers
        // can tell it from a measured one.
        entry.structure[j] =
            static_cast<float>(cuts::structureDifference(m_derived[k].structure, derived.structure)
                                   .value_or(FrameMeasureTable::kNoStructure));
        entry.colour[j] = colourDifference(m_held[k].colour, colour);
    }
    // A colour difference of 0 may also mean that there was nothing to compare; this flag tells
    // whether this frame had colour.
    entry.hasColour = !colour.empty();
    std::uint64_t sum = std::accumulate(image.begin(), image.end(), std::uint64_t{0});
    entry.mean =
        image.empty()
            ? 0.0f
            : static_cast<float>(static_cast<double>(sum) / static_cast<double>(image.size()));
    entry.present = true;
    // Held only after the loop, so that a frame is not compared with itself.
    m_held.push_back({ordinal, image, colour});
    m_derived.push_back(std::move(derived));
    if (m_held.size() > FrameMeasureTable::kReach) {
        m_held.pop_front();
        m_derived.pop_front();
    }
}

void FrameMeasureRecorder::hold(std::int64_t ordinal, const std::vector<std::uint8_t>& image,
                                const Colour& colour) {
    // Nothing is written to the table and the ordinal is not checked here; the next recorded frame
    // drops whatever is out of its reach.
    m_held.push_back({ordinal, image, colour});
    m_derived.push_back(derive(image, m_width, m_height));
    if (m_held.size() > FrameMeasureTable::kReach) {
        m_held.pop_front();
        m_derived.pop_front();
    }
}

FrameMeasureRecorder::Derived FrameMeasureRecorder::derive(const std::vector<std::uint8_t>& image,
                                                           int width, int height) {
    return {cuts::blockMeans(image, width, height), cuts::structureOf(image)};
}

FrameMeasureRecorder::Colour FrameMeasureRecorder::colourOf(const media::DecodedFrame& frame) {
    constexpr std::size_t kBlocks = std::size_t{kChromaColumns} * kChromaRows;
    // The two chroma planes' block means lie one after the other, each half kBlocks long.
    Colour colour(2 * kBlocks);
    if (!frame.chromaBlockMeans(kChromaColumns, kChromaRows, colour.data(),
                                colour.data() + kBlocks)) {
        return {};
    }
    return colour;
}

float FrameMeasureRecorder::colourDifference(const Colour& a, const Colour& b) {
    if (a.empty() || a.size() != b.size()) {
        return 0.0f;
    }
    // The mean absolute difference over both planes: {10, 20} against {13, 15} gives (3 + 5) / 2 =
    // 4.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += static_cast<std::uint32_t>(std::abs(int{a[i]} - int{b[i]}));
    }
    return static_cast<float>(sum) / static_cast<float>(a.size());
}

} // namespace tallvex::analysis
