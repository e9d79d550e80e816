#pragma once

#include "media/IsoBmffMovie.h"
#include "media/IsoBox.h"
#include "media/SampleTable.h"

#include "core/CheckedMath.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tallvex::media {

// What the movie reader keeps of one track between open and the first sampleTable() request:
// the parsed header fields, the bytes of the table boxes (nothing else of the file is kept) and
// the samples of its fragments, already expanded. Internal to src/media.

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

// One traf: the tfhd values with the trex defaults already applied.
struct IsoTrackFragment {
    std::int64_t baseDataOffset = 0; // resolved: tfhd, the moof, or the previous traf's data end
    std::uint32_t defaultDuration = 0;
    std::uint32_t defaultSize = 0;
    std::uint32_t defaultFlags = 0;
    std::optional<std::uint64_t> baseMediaDecodeTime; // tfdt
};

// One trun with samples, its place in the file resolved while the fragments were read.
struct IsoFragmentRun {
    std::int64_t baseDataOffset = 0; // of its traf (IsoTrackFragment::baseDataOffset)
    std::int64_t dataStart = 0;      // where its data starts unless the run gives its own offset
    std::int64_t decodeTime = 0;     // of its first sample: from tfdt, or following on
    std::int64_t boxOffset = 0;      // file offset of the trun, for messages
    std::size_t payloadStart = 0;    // its payload in IsoTrackBoxes::runBytes
    std::uint32_t payloadSize = 0;
    std::uint32_t defaultDuration = 0; // of its traf
    std::uint32_t defaultSize = 0;
    std::uint32_t defaultFlags = 0;
    std::uint8_t headerSize = 8;

    IsoTrackFragment fragment() const {
        return {baseDataOffset, defaultDuration, defaultSize, defaultFlags, std::nullopt};
    }
};

struct IsoTrackBoxes {
    IsoTrackInfo info;
    // The table boxes, their payloads in `buffers`.
    std::optional<IsoBox> stts, ctts, stss, stps, sdtp, stsz, stz2, stsc, stco, co64;
    std::vector<std::vector<std::uint8_t>> buffers;
    bool hasEditList = false;
    std::vector<IsoEdit> edits;
    // The runs of every fragment of the track in order, and their payloads one after another.
    std::vector<IsoFragmentRun> runs;
    std::vector<std::uint8_t> runBytes;

    // The trun of `run` as a box over runBytes.
    IsoBox runBox(const IsoFragmentRun& run) const;

    IsoTrackBoxes() = default;
    // Moves keep the buffers, and so what the boxes point at; a copy would not.
    IsoTrackBoxes(IsoTrackBoxes&&) noexcept = default;
    IsoTrackBoxes& operator=(IsoTrackBoxes&&) noexcept = default;
    IsoTrackBoxes(const IsoTrackBoxes&) = delete;
    IsoTrackBoxes& operator=(const IsoTrackBoxes&) = delete;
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

// The fixed part of a trun.
struct IsoRunHeader {
    std::uint8_t version = 0;
    std::uint32_t flags = 0;
    std::uint32_t sampleCount = 0;
    std::optional<std::int32_t> dataOffset;
    std::optional<std::uint32_t> firstSampleFlags;

    // Bytes each sample has in the box (its optional fields).
    std::size_t bytesPerSample() const;
};

// Reads the fixed part of a trun and checks its sample count against the bytes of the box and
// against `sampleBudget`, the samples the track may still have (runs without per-sample fields
// are not otherwise bounded by their size); more is a damaged-file error.
IsoRunHeader readIsoRunHeader(IsoBoxReader& reader, std::int64_t sampleBudget);

// Walks the samples of one trun of `fragment`, calling fn(const IsoRunSample&), with `nextData`
// the file offset where the run's data starts unless it gives its own. Returns the file offset
// just past the run's data.
template <typename Fn>
std::int64_t forEachRunSample(const IsoTrackFragment& fragment, const IsoBox& run,
                              std::int64_t nextData, std::int64_t sampleBudget,
                              const std::filesystem::path& file, Fn&& fn) {
    IsoBoxReader reader(run, file);
    const IsoRunHeader header = readIsoRunHeader(reader, sampleBudget);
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
    return nextData;
}

} // namespace tallvex::media
