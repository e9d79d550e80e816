#include "media/IsoBmffTableBuilder.h"

#include "media/MediaError.h"
#include "media/MediaLimits.h"

#include "core/CancellationError.h"
#include "core/CheckedMath.h"
#include "core/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <string>
#include <utility>

namespace tallvex::media {

namespace {

__extension__ typedef __int128 Int128; // products of two 64-bit values

constexpr std::int32_t kUnitRate = 0x10000; // 1.0 in 16.16 fixed point

bool fitsInt64(Int128 v) {
    return v >= std::numeric_limits<std::int64_t>::min() &&
           v <= std::numeric_limits<std::int64_t>::max();
}

// v * to / from, rounded half away from zero (from > 0, to > 0).
Int128 rescaleRounded(Int128 v, std::int64_t to, std::int64_t from) {
    const Int128 n = v * to;
    const Int128 half = from / 2;
    return n >= 0 ? (n + half) / from : -((-n + half) / from);
}

} // namespace

IsoBmffTableBuilder::IsoBmffTableBuilder(const IsoTrackBoxes& track, std::int32_t movieTimescale,
                                         bool fragmented, std::int64_t fileSize,
                                         const std::filesystem::path& file)
    : m_track(track), m_movieTimescale(movieTimescale), m_fragmented(fragmented),
      m_fileSize(fileSize), m_file(file) {}

void IsoBmffTableBuilder::fail(const std::string& reason) const {
    throwDamagedIsoFile(m_file, "track " + std::to_string(m_track.info.trackId) + ": " + reason);
}

void IsoBmffTableBuilder::checkStop(std::size_t sample) const {
    constexpr std::size_t kInterval = 1 << 14;
    if (sample % kInterval == 0 && m_stop.stop_requested()) {
        throw CancellationError();
    }
}

std::shared_ptr<const SampleTable> IsoBmffTableBuilder::build(std::stop_token stop) {
    m_stop = stop;
    checkStop(0);
    if (m_track.info.sampleCount > kMaxTrackSamples) {
        fail("it has " + std::to_string(m_track.info.sampleCount) +
             " samples, more than can be indexed (" + std::to_string(kMaxTrackSamples) + ")");
    }
    // Every sample of the table and of the fragments, in one allocation.
    m_samples.reserve(static_cast<std::size_t>(m_track.info.sampleCount));
    const std::optional<IsoBox>& sizes = m_track.stsz ? m_track.stsz : m_track.stz2;
    if (sizes) {
        readSizes(*sizes);
    }
    checkStop(0);
    readDurations(static_cast<std::int64_t>(m_samples.size()));
    if (!m_samples.empty()) {
        readChunks();
        readCompositionOffsets();
        readSyncFlags();
    }
    appendFragments();
    checkStop(0);
    applyEditList();
    checkStop(0);
    return std::make_shared<const SampleTable>(m_track.info.mediaTimescale, std::move(m_samples));
}

void IsoBmffTableBuilder::readSizes(const IsoBox& box) {
    IsoBoxReader reader(box, m_file);
    reader.fullBoxHeader();
    if (box.type == makeFourCC('s', 't', 's', 'z')) {
        const std::uint32_t constantSize = reader.u32();
        const std::uint32_t count = constantSize == 0 ? reader.entryCount(4) : reader.u32();
        // Constant-size samples have no entries to bound their count; each has at least a
        // byte of data in the file.
        if (constantSize != 0 && count > m_fileSize) {
            reader.fail("claims " + std::to_string(count) + " samples of " +
                        std::to_string(constantSize) + " bytes in a file of " +
                        std::to_string(m_fileSize) + " bytes");
        }
        if (count > kMaxTrackSamples) {
            fail("it has " + std::to_string(count) + " samples, more than can be indexed (" +
                 std::to_string(kMaxTrackSamples) + ")");
        }
        m_samples.resize(count);
        for (Sample& sample : m_samples) {
            sample.size = constantSize == 0 ? reader.u32() : constantSize;
        }
        return;
    }
    reader.skip(3);
    const std::uint8_t fieldBits = reader.u8();
    if (fieldBits != 4 && fieldBits != 8 && fieldBits != 16) {
        reader.fail("has an impossible field size of " + std::to_string(fieldBits) + " bits");
    }
    const std::uint32_t count = reader.u32();
    const std::uint64_t bytes = (std::uint64_t{count} * fieldBits + 7) / 8;
    if (bytes > reader.remaining()) {
        reader.fail("claims " + std::to_string(count) + " samples, but holds only " +
                    std::to_string(reader.remaining()) + " bytes of sizes");
    }
    m_samples.resize(count);
    const std::span<const std::uint8_t> fields = reader.take(static_cast<std::size_t>(bytes));
    for (std::size_t i = 0; i < m_samples.size(); ++i) {
        std::int64_t size = 0;
        if (fieldBits == 4) {
            const std::uint8_t b = fields[i / 2];
            size = (i % 2 == 0) ? (b >> 4) : (b & 0x0f);
        } else if (fieldBits == 8) {
            size = fields[i];
        } else {
            size = (fields[2 * i] << 8) | fields[2 * i + 1];
        }
        m_samples[i].size = size;
    }
}

void IsoBmffTableBuilder::readDurations(std::int64_t count) {
    if (!m_track.stts) {
        if (count != 0) {
            fail("its " + std::to_string(count) + " samples have no decode durations ('stts' box)");
        }
        return;
    }
    IsoBoxReader reader(*m_track.stts, m_file);
    reader.fullBoxHeader();
    const std::uint32_t entries = reader.entryCount(8);
    // Count first, so that a table claiming more samples than exist is caught before filling.
    const std::size_t start = reader.position();
    std::int64_t covered = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        covered += reader.u32();
        reader.u32();
    }
    if (!m_track.stsz && !m_track.stz2 && covered != 0) {
        fail("its " + std::to_string(covered) + " samples have no sizes ('stsz' or 'stz2' box)");
    }
    if (covered != count) {
        fail("the decode durations ('stts' box) cover " + std::to_string(covered) +
             " samples, but the size table lists " + std::to_string(count));
    }
    IsoBoxReader runs(*m_track.stts, m_file);
    runs.skip(start);
    std::int64_t time = 0;
    std::size_t index = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint32_t runLength = runs.u32();
        const std::int64_t delta = runs.u32();
        for (std::uint32_t k = 0; k < runLength; ++k, ++index) {
            checkStop(index);
            Sample& sample = m_samples[index];
            sample.decodeTime = time;
            sample.duration = delta;
            const auto next = checkedAdd(time, delta);
            if (!next) {
                fail("its decode times overflow");
            }
            time = *next;
        }
    }
}

void IsoBmffTableBuilder::readChunks() {
    const std::optional<IsoBox>& offsets = m_track.stco ? m_track.stco : m_track.co64;
    if (!offsets || !m_track.stsc) {
        fail("its samples have no chunk tables ('stsc' and 'stco' or 'co64' boxes)");
    }
    const bool wide = !m_track.stco;
    IsoBoxReader offsetReader(*offsets, m_file);
    offsetReader.fullBoxHeader();
    const std::uint32_t chunkCount = offsetReader.entryCount(wide ? 8 : 4);
    const std::span<const std::uint8_t> chunkBytes =
        offsetReader.take(std::size_t{chunkCount} * (wide ? 8 : 4));
    auto chunkOffset = [&](std::uint32_t chunk) -> std::int64_t { // chunk is 1-based
        const std::uint8_t* p = chunkBytes.data() + std::size_t{chunk - 1} * (wide ? 8 : 4);
        std::uint64_t v = 0;
        for (std::size_t b = 0; b < (wide ? 8u : 4u); ++b) {
            v = (v << 8) | p[b];
        }
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail("chunk " + std::to_string(chunk) + " lies beyond any file");
        }
        return static_cast<std::int64_t>(v);
    };

    IsoBoxReader runs(*m_track.stsc, m_file);
    runs.fullBoxHeader();
    const std::uint32_t entries = runs.entryCount(12);
    const std::span<const std::uint8_t> runBytes = runs.take(std::size_t{entries} * 12);
    auto field = [&](std::uint32_t entry, std::size_t at) {
        const std::uint8_t* p = runBytes.data() + std::size_t{entry} * 12 + at;
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
               (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    };

    std::size_t index = 0;
    std::uint32_t previousFirst = 0;
    for (std::uint32_t e = 0; e < entries && index < m_samples.size(); ++e) {
        const std::uint32_t first = field(e, 0);
        const std::uint32_t perChunk = field(e, 4);
        if (first <= previousFirst || first > chunkCount) {
            fail("the sample-to-chunk table ('stsc' box) refers to chunk " + std::to_string(first) +
                 (first > chunkCount ? ", but there are only " + std::to_string(chunkCount)
                                     : " out of order"));
        }
        previousFirst = first;
        // The run lasts until the next entry's first chunk, or to the last chunk.
        std::uint32_t last = chunkCount;
        if (e + 1 < entries) {
            const std::uint32_t nextFirst = field(e + 1, 0);
            if (nextFirst > first && nextFirst - 1 <= chunkCount) {
                last = nextFirst - 1;
            }
        }
        for (std::uint32_t chunk = first; chunk <= last && index < m_samples.size(); ++chunk) {
            std::int64_t offset = chunkOffset(chunk);
            for (std::uint32_t k = 0; k < perChunk && index < m_samples.size(); ++k, ++index) {
                checkStop(index);
                m_samples[index].fileOffset = offset;
                const auto next = checkedAdd(offset, m_samples[index].size);
                if (!next) {
                    fail("its sample offsets overflow");
                }
                offset = *next;
            }
            if (chunk == std::numeric_limits<std::uint32_t>::max()) {
                break;
            }
        }
    }
    if (index < m_samples.size()) {
        fail("the chunk tables place only " + std::to_string(index) + " of its " +
             std::to_string(m_samples.size()) + " samples");
    }
}

void IsoBmffTableBuilder::readCompositionOffsets() {
    for (Sample& sample : m_samples) {
        sample.presentationTime = sample.decodeTime;
    }
    if (!m_track.ctts) {
        return;
    }
    IsoBoxReader reader(*m_track.ctts, m_file);
    reader.fullBoxHeader();
    const std::uint32_t entries = reader.entryCount(8);
    // Offsets for samples beyond the table are 0, and entries beyond the samples are ignored,
    // as other readers do.
    std::size_t index = 0;
    for (std::uint32_t e = 0; e < entries && index < m_samples.size(); ++e) {
        const std::uint32_t runLength = reader.u32();
        // Signed in both versions, as the demuxer that decodes the file reads them: muxers write
        // negative offsets into version 0 boxes too.
        const std::int64_t offset = static_cast<std::int32_t>(reader.u32());
        checkCompositionOffset(offset, index);
        for (std::uint32_t k = 0; k < runLength && index < m_samples.size(); ++k, ++index) {
            checkStop(index);
            const auto time = checkedAdd(m_samples[index].decodeTime, offset);
            if (!time) {
                fail("its composition times overflow");
            }
            m_samples[index].presentationTime = *time;
        }
    }
}

void IsoBmffTableBuilder::checkCompositionOffset(std::int64_t offset, std::size_t sample) const {
    const double seconds =
        static_cast<double>(offset) / static_cast<double>(m_track.info.mediaTimescale);
    if (std::fabs(seconds) > kMaxCompositionOffsetSeconds) {
        fail("its composition offsets show frame " + std::to_string(sample) + " " +
             lengthText(std::fabs(seconds)) + (seconds > 0 ? " after" : " before") +
             " it is decoded, far more than pictures are ever reordered by; its timing is "
             "damaged");
    }
}

void IsoBmffTableBuilder::readSyncFlags() {
    auto markListed = [&](const IsoBox& box, bool Sample::*flag) {
        IsoBoxReader reader(box, m_file);
        reader.fullBoxHeader();
        const std::uint32_t entries = reader.entryCount(4);
        for (std::uint32_t e = 0; e < entries; ++e) {
            const std::uint32_t number = reader.u32(); // 1-based
            if (number == 0 || number > m_samples.size()) {
                reader.fail("lists sample " + std::to_string(number) + " of " +
                            std::to_string(m_samples.size()));
            }
            m_samples[number - 1].*flag = true;
        }
    };
    if (m_track.stss) {
        markListed(*m_track.stss, &Sample::fullSync); // an empty list: no sample is a key frame
    } else {
        for (Sample& sample : m_samples) {
            sample.fullSync = true;
        }
    }
    if (m_track.stps) {
        markListed(*m_track.stps, &Sample::partialSync);
    }
    if (m_track.sdtp) {
        IsoBoxReader reader(*m_track.sdtp, m_file);
        reader.fullBoxHeader();
        const std::size_t count = std::min(reader.remaining(), m_samples.size());
        const std::span<const std::uint8_t> flags = reader.take(count);
        for (std::size_t i = 0; i < count; ++i) {
            m_samples[i].droppable = ((flags[i] >> 2) & 3) == 2; // sample_is_depended_on == 2
        }
    }
}

void IsoBmffTableBuilder::appendFragments() {
    for (const IsoFragmentRun& run : m_track.runs) {
        std::int64_t time = run.decodeTime;
        const std::int64_t budget = kMaxTrackSamples - static_cast<std::int64_t>(m_samples.size());
        forEachRunSample(run.fragment(), m_track.runBox(run), run.dataStart, budget, m_file,
                         [&](const IsoRunSample& entry) {
                             checkStop(m_samples.size());
                             checkCompositionOffset(entry.compositionOffset, m_samples.size());
                             Sample sample;
                             sample.decodeTime = time;
                             sample.duration = entry.duration;
                             sample.size = entry.size;
                             sample.fileOffset = entry.dataOffset;
                             const auto composition = checkedAdd(time, entry.compositionOffset);
                             const auto next = checkedAdd(time, entry.duration);
                             if (!composition || !next) {
                                 fail("its fragment times overflow");
                             }
                             sample.presentationTime = *composition;
                             time = *next;
                             sample.fullSync = !isoSampleFlagsNonSync(entry.flags) &&
                                               isoSampleFlagsDependsOn(entry.flags) != 1;
                             sample.droppable = isoSampleFlagsIsDependedOn(entry.flags) == 2;
                             m_samples.push_back(sample);
                         });
    }
}

void IsoBmffTableBuilder::checkEditListCost(
    const std::vector<std::pair<std::int64_t, std::uint32_t>>& byComposition) const {
    // What a demuxer does per edit (see kMaxIsoEditedSamples): it finds the sample at the
    // edit's media time (walking the table from its start when there are composition offsets),
    // goes back to the key frame before it, and indexes from there every sample the edit shows
    // and those up to the second key frame after it. Edits before the first that shows
    // anything only move the start.
    std::int64_t gap = 1; // the longest distance between sync samples in decode order
    std::int64_t lastSync = 0;
    for (std::size_t i = 0; i < m_samples.size(); ++i) {
        if (m_samples[i].fullSync || m_samples[i].partialSync) {
            gap = std::max(gap, static_cast<std::int64_t>(i) - lastSync);
            lastSync = static_cast<std::int64_t>(i);
        }
    }
    gap = std::max(gap, static_cast<std::int64_t>(m_samples.size()) - lastSync);
    const bool walksFromStart = m_track.ctts.has_value();
    const std::int64_t mediaScale = m_track.info.mediaTimescale;
    const std::int64_t movieScale = m_movieTimescale;
    auto rankOf = [&](Int128 composition) {
        const auto it = std::lower_bound(byComposition.begin(), byComposition.end(), composition,
                                         [](const std::pair<std::int64_t, std::uint32_t>& entry,
                                            Int128 value) { return Int128{entry.first} < value; });
        return static_cast<std::int64_t>(it - byComposition.begin());
    };
    Int128 indexed = 0;
    Int128 steps = 0;
    bool started = false;
    for (const IsoEdit& edit : m_track.edits) {
        if (!started && edit.mediaTime == -1) {
            continue;
        }
        started = true;
        const std::int64_t first = edit.mediaTime == -1 ? 0 : rankOf(edit.mediaTime);
        std::int64_t shown = 0;
        if (edit.mediaTime != -1) {
            // The edit shows compositions c with (c - m) * movieScale < d * mediaScale.
            const Int128 end =
                edit.segmentDuration == 0 && m_fragmented
                    ? Int128{std::numeric_limits<std::int64_t>::max()}
                    : Int128{edit.mediaTime} +
                          (Int128{edit.segmentDuration} * mediaScale + movieScale - 1) / movieScale;
            shown = rankOf(end) - first;
        }
        const std::int64_t walked = shown + 3 * gap + 1;
        indexed += walked;
        steps += walked + (walksFromStart ? first : 0);
    }
    if (indexed > kMaxIsoEditedSamples) {
        throw makeMediaError(MediaErrorCode::unsupported, m_file, "could not be read",
                             "track " + std::to_string(m_track.info.trackId) +
                                 ": its edit list of " + std::to_string(m_track.edits.size()) +
                                 " edits shows its " + std::to_string(m_samples.size()) +
                                 " samples over and over (" +
                                 std::to_string(static_cast<std::int64_t>(std::min<Int128>(
                                     indexed, std::numeric_limits<std::int64_t>::max()))) +
                                 " times in all), more than this program can index (" +
                                 std::to_string(kMaxIsoEditedSamples) + ")");
    }
    if (steps > kMaxIsoEditSteps) {
        throw makeMediaError(MediaErrorCode::unsupported, m_file, "could not be read",
                             "track " + std::to_string(m_track.info.trackId) +
                                 ": its edit list of " + std::to_string(m_track.edits.size()) +
                                 " edits is too costly to apply (a player would step through " +
                                 std::to_string(static_cast<std::int64_t>(std::min<Int128>(
                                     steps, std::numeric_limits<std::int64_t>::max()))) +
                                 " samples to find where they start)");
    }
}

void IsoBmffTableBuilder::applyEditList() {
    if (!m_track.hasEditList || m_track.edits.empty()) {
        return; // presentation = composition time; every sample is presented
    }
    const std::int64_t mediaScale = m_track.info.mediaTimescale;
    const std::int64_t movieScale = m_movieTimescale;
    struct Span {
        std::int64_t mediaTime = 0;
        std::uint64_t duration = 0; // movie timescale
        bool unbounded = false;
        std::int64_t start = 0; // on the track's timeline, media timescale
        std::optional<std::int64_t> firstShown;
    };
    auto toMedia = [&](std::uint64_t movieTime) {
        const Int128 v = rescaleRounded(Int128{movieTime}, mediaScale, movieScale);
        if (!fitsInt64(v)) {
            fail("its edit list reaches beyond any time");
        }
        return static_cast<std::int64_t>(v);
    };
    std::vector<Span> spans;
    std::uint64_t trackTime = 0; // movie timescale
    for (const IsoEdit& edit : m_track.edits) {
        if (edit.mediaTime != -1) {
            if (edit.rate != kUnitRate) {
                throw makeMediaError(MediaErrorCode::unsupported, m_file, "could not be read",
                                     "track " + std::to_string(m_track.info.trackId) +
                                         " has an edit played at a rate other than 1 (" +
                                         std::to_string(edit.rate / 65536.0) + ")");
            }
            // A zero-length edit shows nothing, except in a fragmented movie, whose length
            // was not known when the edit list was written.
            if (edit.segmentDuration != 0 || m_fragmented) {
                Span span;
                span.mediaTime = edit.mediaTime;
                span.duration = edit.segmentDuration;
                span.unbounded = edit.segmentDuration == 0;
                span.start = toMedia(trackTime);
                spans.push_back(span);
            }
        }
        if (edit.segmentDuration >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - trackTime) {
            fail("its edit list is longer than any time");
        }
        trackTime += edit.segmentDuration;
    }
    auto shows = [&](const Span& span, std::int64_t composition) {
        const Int128 into = Int128{composition} - span.mediaTime;
        return into >= 0 &&
               (span.unbounded || into * movieScale < Int128{span.duration} * mediaScale);
    };

    // Sweep the samples in composition order; the edits whose media range has begun wait in a
    // heap ordered by their place in the list, so that a sample goes to the first edit showing
    // it. An edit that no longer shows the current time never shows a later one.
    std::vector<std::pair<std::int64_t, std::uint32_t>> byComposition(m_samples.size());
    for (std::size_t i = 0; i < m_samples.size(); ++i) {
        byComposition[i] = {m_samples[i].presentationTime, static_cast<std::uint32_t>(i)};
    }
    std::sort(byComposition.begin(), byComposition.end());
    checkEditListCost(byComposition);
    std::vector<std::size_t> byMediaTime(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        byMediaTime[i] = i;
    }
    std::stable_sort(byMediaTime.begin(), byMediaTime.end(), [&](std::size_t a, std::size_t b) {
        return spans[a].mediaTime < spans[b].mediaTime;
    });
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> open;
    std::size_t nextSpan = 0;
    std::vector<char> presented(m_samples.size(), 0);
    std::size_t swept = 0;
    for (const auto& [composition, index] : byComposition) {
        checkStop(swept++);
        while (nextSpan < byMediaTime.size() &&
               spans[byMediaTime[nextSpan]].mediaTime <= composition) {
            open.push(byMediaTime[nextSpan++]);
        }
        while (!open.empty() && !shows(spans[open.top()], composition)) {
            open.pop();
        }
        if (open.empty()) {
            continue;
        }
        Span& span = spans[open.top()];
        if (!span.firstShown) {
            span.firstShown = composition;
        }
        const Int128 time = Int128{span.start} + (Int128{composition} - *span.firstShown);
        if (!fitsInt64(time)) {
            fail("its presentation times overflow");
        }
        m_samples[index].presentationTime = static_cast<std::int64_t>(time);
        presented[index] = 1;
    }

    // Samples no edit shows, and every decode time, move with the first edit that shows any.
    Int128 shift = toMedia(trackTime);
    const auto shown = std::find_if(spans.begin(), spans.end(),
                                    [](const Span& s) { return s.firstShown.has_value(); });
    if (shown != spans.end()) {
        shift = Int128{shown->start} - *shown->firstShown;
    } else if (!spans.empty()) {
        shift = Int128{spans.front().start} - spans.front().mediaTime;
    }
    for (std::size_t i = 0; i < m_samples.size(); ++i) {
        Sample& sample = m_samples[i];
        const Int128 decode = sample.decodeTime + shift;
        const Int128 presentation = sample.presentationTime + shift;
        if (!fitsInt64(decode) || (!presented[i] && !fitsInt64(presentation))) {
            fail("its presentation times overflow");
        }
        sample.decodeTime = static_cast<std::int64_t>(decode);
        if (!presented[i]) {
            sample.presentationTime = static_cast<std::int64_t>(presentation);
            sample.presented = false;
        }
    }
}

} // namespace tallvex::media
