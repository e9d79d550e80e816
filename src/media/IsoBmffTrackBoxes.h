#pragma once

#include "media/IsoBmffMovie.h"
#include "media/IsoBox.h"

#include "core/CheckedMath.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tallvex::media {

// What the movie reader keeps of one track between open and the first sampleTable() request:
// the parsed header fields and the table boxes themselves (spans into buffers the movie owns).
// Internal to src/media.

// The most samples one track may have: the expanded table costs about 56 bytes a sample, so
// this keeps a damaged count from asking for more than about 2 GB (150 hours at 60 frames per
// second is still far below it).
inline constexpr std::int64_t kMaxIsoTrackSamples = std::int64_t{1} << 25;

struct IsoEdit {
    std::uint64_t segmentDuration = 0; // movie timescale
    std::int64_t mediaTime = 0;        // media timescale; -1 for an empty edit
    std::int32_t rate = 0x10000;       // 16.16 fixed point
};

// mvex/trex: the defaults of a track's fragments.
struct IsoTrackExtends {
    std::uint32_t sampleDuration = 0;
    std::uint32_t sampleSize = 0;
    std::uint32_t sampleFlags = 0;
};

// One traf: the tfhd values with the trex defaults already applied, and its trun boxes.
struct IsoTrackFragment {
    std::int64_t baseDataOffset = 0; // resolved: tfhd, the moof, or the previous traf's data end
    std::uint32_t defaultDuration = 0;
    std::uint32_t defaultSize = 0;
    std::uint32_t defaultFlags = 0;
    std::optional<std::uint64_t> baseMediaDecodeTime; // tfdt
    std::vector<IsoBox> runs;                         // trun boxes, in order
};

struct IsoTrackBoxes {
    IsoTrackInfo info;
    std::optional<IsoBox> stts, ctts, stss, stps, sdtp, stsz, stz2, stsc, stco, co64;
    bool hasEditList = false;
    std::vector<IsoEdit> edits;
    std::vector<IsoTrackFragment> fragments;
};

// One sample of a trun, with the defaults applied.
struct IsoRunSample {
    std::uint32_t duration = 0;
    std::uint32_t size = 0;
    std::uint32_t flags = 0;
    std::int64_t compositionOffset = 0;
    std::int64_t dataOffset = 0; // file offset of the sample's bytes
};

// Fragment sample flags (trun/tfhd/trex sample_flags).
inline bool isoSampleFlagsNonSync(std::uint32_t flags) {
    return (flags & 0x10000u) != 0;
}
inline std::uint32_t isoSampleFlagsDependsOn(std::uint32_t flags) {
    return (flags >> 24) & 3u;
}
inline std::uint32_t isoSampleFlagsIsDependedOn(std::uint32_t flags) {
    return (flags >> 22) & 3u;
}

// Walks the samples of every trun of `fragment` in order, calling fn(const IsoRunSample&).
// `sampleBudget` is how many samples the track may still have; a run claiming more is a
// damaged-file error (runs without per-sample fields are not otherwise bounded by their size).
// Returns the file offset just past the fragment's data.
template <typename Fn>
std::int64_t forEachFragmentSample(const IsoTrackFragment& fragment, std::int64_t sampleBudget,
                                   const std::filesystem::path& file, Fn&& fn);

// Implementation detail of forEachFragmentSample: parses the fixed part of a trun and checks its
// count against the bytes and the budget.
struct IsoRunHeader {
    std::uint8_t version = 0;
    std::uint32_t flags = 0;
    std::uint32_t sampleCount = 0;
    std::optional<std::int32_t> dataOffset;
    std::optional<std::uint32_t> firstSampleFlags;
};
IsoRunHeader readIsoRunHeader(IsoBoxReader& reader, std::int64_t sampleBudget);

template <typename Fn>
std::int64_t forEachFragmentSample(const IsoTrackFragment& fragment, std::int64_t sampleBudget,
                                   const std::filesystem::path& file, Fn&& fn) {
    std::int64_t nextData = fragment.baseDataOffset;
    for (const IsoBox& run : fragment.runs) {
        IsoBoxReader reader(run, file);
        const IsoRunHeader header = readIsoRunHeader(reader, sampleBudget);
        sampleBudget -= header.sampleCount;
        if (header.dataOffset) {
            const auto start = checkedAdd(fragment.baseDataOffset, *header.dataOffset);
            if (!start) {
                reader.fail("has a data offset beyond any file");
            }
            nextData = *start;
        }
        IsoRunSample sample;
        for (std::uint32_t i = 0; i < header.sampleCount; ++i) {
            sample.duration = (header.flags & 0x100) ? reader.u32() : fragment.defaultDuration;
            sample.size = (header.flags & 0x200) ? reader.u32() : fragment.defaultSize;
            if (header.flags & 0x400) {
                sample.flags = reader.u32();
            } else if (i == 0 && header.firstSampleFlags) {
                sample.flags = *header.firstSampleFlags;
            } else {
                sample.flags = fragment.defaultFlags;
            }
            if (header.flags & 0x800) {
                const std::uint32_t raw = reader.u32();
                sample.compositionOffset = header.version == 0
                                               ? std::int64_t{raw}
                                               : std::int64_t{static_cast<std::int32_t>(raw)};
            } else {
                sample.compositionOffset = 0;
            }
            sample.dataOffset = nextData;
            const auto end = checkedAdd(nextData, sample.size);
            if (!end) {
                reader.fail("places its samples beyond any file");
            }
            nextData = *end;
            fn(static_cast<const IsoRunSample&>(sample));
        }
    }
    return nextData;
}

} // namespace tallvex::media
