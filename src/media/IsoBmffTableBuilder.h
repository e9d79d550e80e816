#pragma once

#include "media/IsoBmffTrackBoxes.h"
#include "media/SampleTable.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tallvex::media {

// Expands one track's boxes (stbl tables, fragment runs, edit list) into its SampleTable, as
// IsoBmffMovie describes. Every count is checked against the bytes that hold it, and the number
// of samples against kMaxTrackSamples and the file size, before anything is allocated; an edit
// list against what applying it costs (MediaLimits.h). Time and memory are linear in the
// samples and edits (sorting aside). Internal to src/media.
class IsoBmffTableBuilder {
public:
    IsoBmffTableBuilder(const IsoTrackBoxes& track, std::int32_t movieTimescale, bool fragmented,
                        std::int64_t fileSize, const std::filesystem::path& file);

    // Throws tallvex::Error naming the file for impossible or unsupported tables, and
    // CancellationError once `stop` is requested.
    std::shared_ptr<const SampleTable> build(std::stop_token stop = {});

private:
    [[noreturn]] void fail(const std::string& reason) const;
    // Looks at the stop token every so many samples (and at every 0th).
    void checkStop(std::size_t sample) const;
    void readDurations(std::int64_t count);
    void readSizes(const IsoBox& sizes);
    void readChunks();
    void readCompositionOffsets();
    // Fails for a composition offset beyond kMaxCompositionOffsetSeconds (of the sample'th).
    void checkCompositionOffset(std::int64_t offset, std::size_t sample) const;
    void readSyncFlags();
    void appendFragments();
    void applyEditList();
    // Throws an unsupported-file error for an edit list beyond kMaxIsoEditedSamples or
    // kMaxIsoEditSteps; `byComposition` is every (composition time, decode index), sorted.
    void checkEditListCost(
        const std::vector<std::pair<std::int64_t, std::uint32_t>>& byComposition) const;

    const IsoTrackBoxes& m_track;
    std::int32_t m_movieTimescale;
    bool m_fragmented;
    std::int64_t m_fileSize;
    const std::filesystem::path& m_file;
    std::stop_token m_stop;
    // Samples of the sample table, then of the fragments; presentationTime holds the
    // composition time until the edit list is applied.
    std::vector<Sample> m_samples;
};

} // namespace tallvex::media
