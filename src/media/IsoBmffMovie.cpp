#include "media/IsoBmffMovie.h"

#include "media/FileByteSource.h"
#include "media/IsoBmffTableBuilder.h"
#include "media/IsoBmffTrackBoxes.h"
#include "media/IsoBox.h"

#include "core/CancellationError.h"
#include "core/CheckedMath.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace tallvex::media {

namespace {

__extension__ typedef __int128 Int128; // products of two 64-bit values

constexpr FourCC kFtyp = makeFourCC('f', 't', 'y', 'p');
constexpr FourCC kMoov = makeFourCC('m', 'o', 'o', 'v');
constexpr FourCC kMoof = makeFourCC('m', 'o', 'o', 'f');
constexpr FourCC kMvhd = makeFourCC('m', 'v', 'h', 'd');
constexpr FourCC kTrak = makeFourCC('t', 'r', 'a', 'k');
constexpr FourCC kTkhd = makeFourCC('t', 'k', 'h', 'd');
constexpr FourCC kEdts = makeFourCC('e', 'd', 't', 's');
constexpr FourCC kElst = makeFourCC('e', 'l', 's', 't');
constexpr FourCC kMdia = makeFourCC('m', 'd', 'i', 'a');
constexpr FourCC kMdhd = makeFourCC('m', 'd', 'h', 'd');
constexpr FourCC kHdlr = makeFourCC('h', 'd', 'l', 'r');
constexpr FourCC kMinf = makeFourCC('m', 'i', 'n', 'f');
constexpr FourCC kStbl = makeFourCC('s', 't', 'b', 'l');
constexpr FourCC kStsd = makeFourCC('s', 't', 's', 'd');
constexpr FourCC kStts = makeFourCC('s', 't', 't', 's');
constexpr FourCC kCtts = makeFourCC('c', 't', 't', 's');
constexpr FourCC kStss = makeFourCC('s', 't', 's', 's');
constexpr FourCC kStps = makeFourCC('s', 't', 'p', 's');
constexpr FourCC kSdtp = makeFourCC('s', 'd', 't', 'p');
constexpr FourCC kStsz = makeFourCC('s', 't', 's', 'z');
constexpr FourCC kStz2 = makeFourCC('s', 't', 'z', '2');
constexpr FourCC kStsc = makeFourCC('s', 't', 's', 'c');
constexpr FourCC kStco = makeFourCC('s', 't', 'c', 'o');
constexpr FourCC kCo64 = makeFourCC('c', 'o', '6', '4');
constexpr FourCC kMvex = makeFourCC('m', 'v', 'e', 'x');
constexpr FourCC kMehd = makeFourCC('m', 'e', 'h', 'd');
constexpr FourCC kTrex = makeFourCC('t', 'r', 'e', 'x');
constexpr FourCC kTraf = makeFourCC('t', 'r', 'a', 'f');
constexpr FourCC kTfhd = makeFourCC('t', 'f', 'h', 'd');
constexpr FourCC kTfdt = makeFourCC('t', 'f', 'd', 't');
constexpr FourCC kTrun = makeFourCC('t', 'r', 'u', 'n');
constexpr FourCC kVide = makeFourCC('v', 'i', 'd', 'e');
constexpr FourCC kTmcd = makeFourCC('t', 'm', 'c', 'd');

// Box types that may open a QuickTime or ISO file. Anything else at byte 0 means the file is of
// another kind, and the caller may hand it to another demuxer.
constexpr std::array kLeadingTypes = {
    kFtyp,
    kMoov,
    kMoof,
    makeFourCC('m', 'd', 'a', 't'),
    makeFourCC('f', 'r', 'e', 'e'),
    makeFourCC('s', 'k', 'i', 'p'),
    makeFourCC('w', 'i', 'd', 'e'),
    makeFourCC('p', 'n', 'o', 't'),
    makeFourCC('u', 'u', 'i', 'd'),
    makeFourCC('s', 't', 'y', 'p'),
    makeFourCC('s', 'i', 'd', 'x'),
    makeFourCC('j', 'u', 'n', 'k'),
};

// The largest moov or moof read into memory: far beyond real headers (a day of 60 fps video
// needs about 100 MB of moov), small enough that a damaged size cannot exhaust memory.
constexpr std::uint64_t kMaxHeaderBoxBytes = std::uint64_t{256} << 20;

// Header bytes are read through a small window, so that walking many small top-level boxes
// costs one read per window rather than one per box.
constexpr std::int64_t kHeaderWindowBytes = 4096;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::int32_t positiveTimescale(std::uint32_t raw, IsoBoxReader& reader) {
    if (raw == 0 || raw > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        reader.fail("gives an impossible timescale of " + std::to_string(raw));
    }
    return static_cast<std::int32_t>(raw);
}

std::int64_t signedDuration(std::uint64_t raw, IsoBoxReader& reader) {
    if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        reader.fail("gives an impossible duration");
    }
    return static_cast<std::int64_t>(raw);
}

// The smallest non-zero decode duration of a sequence of (count, duration) runs, leaving out
// the very last sample when there are others.
class MinDeltaTracker {
public:
    void add(std::int64_t count, std::int64_t delta) {
        if (count <= 0) {
            return;
        }
        if (m_lastCount > 0) {
            fold(m_lastDelta);
        }
        if (count > 1) {
            fold(delta);
        }
        m_lastCount = count;
        m_lastDelta = delta;
        m_total += count;
    }
    std::int64_t result() const {
        if (m_total == 1) {
            return m_lastDelta > 0 ? m_lastDelta : 0;
        }
        return m_min;
    }

private:
    void fold(std::int64_t delta) {
        if (delta > 0 && (m_min == 0 || delta < m_min)) {
            m_min = delta;
        }
    }
    std::int64_t m_min = 0;
    std::int64_t m_lastCount = 0;
    std::int64_t m_lastDelta = 0;
    std::int64_t m_total = 0;
};

struct TrackTotals {
    std::int64_t count = 0;
    std::int64_t deltaSum = 0;
    MinDeltaTracker minDelta;
};

} // namespace

struct IsoBmffMovie::State {
    std::filesystem::path path;
    std::int64_t fileSize = 0;
    std::int32_t movieTimescale = 0;
    std::int64_t movieDuration = 0;
    std::int64_t fragmentDuration = 0; // mehd
    bool fragmented = false;
    // moov and every moof, owned here; the IsoBox spans of trackBoxes point into them.
    std::vector<std::vector<std::uint8_t>> buffers;
    std::vector<IsoTrackBoxes> trackBoxes;
    std::vector<IsoTrackInfo> tracks;
    std::vector<std::pair<std::uint32_t, IsoTrackExtends>> extends; // by track ID

    mutable std::mutex tablesMutex;
    mutable std::vector<std::shared_ptr<const SampleTable>> tables;
};

namespace {

class MovieParser {
public:
    MovieParser(ByteSource& source, IsoBmffMovie::State& state, std::stop_token stop)
        : m_source(source), m_state(state), m_file(source.path()), m_stop(stop) {}

    // False when the first box shows that this is no QuickTime / ISO file.
    bool run();

private:
    std::span<const std::uint8_t> headerBytes(std::int64_t offset);
    std::vector<std::uint8_t>& readBox(std::int64_t offset, std::uint64_t size);

    void parseMoov(const IsoBox& moov);
    void parseMvhd(const IsoBox& box);
    void parseMvex(const IsoBox& box);
    void parseTrak(const IsoBox& trak);
    void parseMdia(const IsoBox& mdia, IsoTrackBoxes& track, std::optional<IsoBox>& firstEntry);
    void parseStbl(const IsoBox& stbl, IsoTrackBoxes& track, std::optional<IsoBox>& firstEntry);
    void parseElst(const IsoBox& elst, IsoTrackBoxes& track);
    void parseSampleEntry(const IsoBox& entry, IsoTrackBoxes& track);
    void summariseSampleTable(IsoTrackBoxes& track, TrackTotals& totals);

    void parseMoof(const IsoBox& moof);
    std::int64_t parseTraf(const IsoBox& traf, std::int64_t moofOffset,
                           std::int64_t previousDataEnd);

    std::int64_t sampleBudget(const TrackTotals& totals) const {
        return std::min(m_state.fileSize, kMaxIsoTrackSamples) - totals.count;
    }

    void checkStop() const {
        if (m_stop.stop_requested()) {
            throw CancellationError();
        }
    }

    ByteSource& m_source;
    IsoBmffMovie::State& m_state;
    const std::filesystem::path& m_file;
    std::stop_token m_stop;
    std::vector<std::uint8_t> m_window;
    std::int64_t m_windowOffset = -1;
    std::vector<TrackTotals> m_totals;
};

std::span<const std::uint8_t> MovieParser::headerBytes(std::int64_t offset) {
    const std::int64_t wanted = std::min<std::int64_t>(16, m_state.fileSize - offset);
    if (m_windowOffset < 0 || offset < m_windowOffset ||
        offset + wanted > m_windowOffset + static_cast<std::int64_t>(m_window.size())) {
        const std::int64_t length = std::min(kHeaderWindowBytes, m_state.fileSize - offset);
        m_window.resize(static_cast<std::size_t>(length));
        m_source.read(offset, m_window);
        m_windowOffset = offset;
    }
    return std::span<const std::uint8_t>(m_window).subspan(
        static_cast<std::size_t>(offset - m_windowOffset), static_cast<std::size_t>(wanted));
}

std::vector<std::uint8_t>& MovieParser::readBox(std::int64_t offset, std::uint64_t size) {
    if (size > kMaxHeaderBoxBytes) {
        throwDamagedIsoFile(m_file, describeIsoBox(be32(headerBytes(offset).data() + 4), offset) +
                                        " is too large to be a movie header (" +
                                        std::to_string(size) + " bytes)");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    m_source.read(offset, bytes);
    m_state.buffers.push_back(std::move(bytes));
    return m_state.buffers.back();
}

bool MovieParser::run() {
    m_state.fileSize = m_source.size();
    if (m_state.fileSize < 8) {
        return false;
    }
    {
        // Recognise the file by its first box before anything may throw.
        const auto first = headerBytes(0);
        const std::uint32_t size32 = be32(first.data());
        const FourCC type = be32(first.data() + 4);
        const bool plausibleSize =
            size32 == 0 || (size32 == 1 && first.size() >= 16) || size32 >= 8;
        if (!plausibleSize ||
            std::find(kLeadingTypes.begin(), kLeadingTypes.end(), type) == kLeadingTypes.end()) {
            return false;
        }
    }
    // Read the header boxes first, keeping their offsets; moof boxes are parsed once the moov
    // has told which tracks exist. Buffers are kept by index because the vector may grow.
    std::optional<std::size_t> moovBuffer;
    std::int64_t moovOffset = 0;
    std::vector<std::pair<std::size_t, std::int64_t>> moofBuffers;
    std::int64_t offset = 0;
    while (offset < m_state.fileSize) {
        checkStop();
        const auto left = static_cast<std::uint64_t>(m_state.fileSize - offset);
        const auto header = parseIsoBoxHeader(headerBytes(offset), left, offset, m_file);
        if (!header) {
            break; // a few bytes of padding at the end
        }
        const bool cutShort = header->size > left;
        if (header->type == kMoov && !moovBuffer) {
            if (cutShort) {
                throwDamagedIsoFile(m_file, "its movie header (" + describeIsoBox(kMoov, offset) +
                                                ") is cut short: " + "it claims " +
                                                std::to_string(header->size) +
                                                " bytes, but the file ends " +
                                                std::to_string(left) + " bytes after its start");
            }
            readBox(offset, header->size);
            moovBuffer = m_state.buffers.size() - 1;
            moovOffset = offset;
        } else if (header->type == kMoof) {
            if (cutShort) {
                break; // a fragment cut short by the end of the file is left out
            }
            readBox(offset, header->size);
            moofBuffers.emplace_back(m_state.buffers.size() - 1, offset);
        } else if (cutShort) {
            break; // sample data cut short: the header boxes before it still hold
        }
        offset += static_cast<std::int64_t>(header->size);
    }
    if (!moovBuffer) {
        throwDamagedIsoFile(m_file, "it has no movie header ('moov' box); it may be cut short");
    }
    auto boxOf = [&](std::size_t buffer, std::int64_t at) {
        const std::vector<std::uint8_t>& bytes = m_state.buffers[buffer];
        const auto header =
            parseIsoBoxHeader(bytes, bytes.size(), at, m_file).value(); // parsed once already
        IsoBox box;
        box.type = header.type;
        box.offset = at;
        box.payload = std::span<const std::uint8_t>(bytes).subspan(header.headerSize);
        box.payloadOffset = at + header.headerSize;
        return box;
    };
    parseMoov(boxOf(*moovBuffer, moovOffset));
    for (const auto& [buffer, at] : moofBuffers) {
        checkStop();
        parseMoof(boxOf(buffer, at));
    }

    std::int64_t longest = 0;
    for (std::size_t i = 0; i < m_state.trackBoxes.size(); ++i) {
        IsoTrackInfo& info = m_state.trackBoxes[i].info;
        info.sampleCount = m_totals[i].count;
        info.sampleDeltaSum = m_totals[i].deltaSum;
        info.minSampleDelta = m_totals[i].minDelta.result();
        m_state.tracks.push_back(info);
        // Rounded up, so that the last sample's end is inside the movie.
        const Int128 scaled =
            (Int128{info.sampleDeltaSum} * m_state.movieTimescale + info.mediaTimescale - 1) /
            info.mediaTimescale;
        if (scaled <= std::numeric_limits<std::int64_t>::max()) {
            longest = std::max(longest, static_cast<std::int64_t>(scaled));
        }
    }
    if (m_state.fragmented) {
        m_state.movieDuration =
            std::max({m_state.movieDuration, m_state.fragmentDuration, longest});
    }
    m_state.tables.resize(m_state.tracks.size());
    return true;
}

void MovieParser::parseMoov(const IsoBox& moov) {
    bool haveHeader = false;
    // mvhd and mvex first: the tracks need the movie timescale, and mvex may come after them.
    forEachChildBox(moov, m_file, [&](const IsoBox& child) {
        if (child.type == kMvhd && !haveHeader) {
            parseMvhd(child);
            haveHeader = true;
        } else if (child.type == kMvex && !m_state.fragmented) {
            m_state.fragmented = true;
            parseMvex(child);
        }
    });
    if (!haveHeader) {
        throwDamagedIsoFile(m_file, describeIsoBox(kMoov, moov.offset) +
                                        " has no movie header ('mvhd' box)");
    }
    forEachChildBox(moov, m_file, [&](const IsoBox& child) {
        if (child.type == kTrak) {
            parseTrak(child);
        }
    });
}

void MovieParser::parseMvhd(const IsoBox& box) {
    IsoBoxReader reader(box, m_file);
    const auto full = reader.fullBoxHeader();
    if (full.version == 1) {
        reader.skip(16);
        m_state.movieTimescale = positiveTimescale(reader.u32(), reader);
        m_state.movieDuration = signedDuration(reader.u64(), reader);
    } else {
        reader.skip(8);
        m_state.movieTimescale = positiveTimescale(reader.u32(), reader);
        m_state.movieDuration = reader.u32();
    }
}

void MovieParser::parseMvex(const IsoBox& box) {
    forEachChildBox(box, m_file, [&](const IsoBox& child) {
        IsoBoxReader reader(child, m_file);
        if (child.type == kMehd) {
            const auto full = reader.fullBoxHeader();
            m_state.fragmentDuration =
                full.version == 1 ? signedDuration(reader.u64(), reader) : reader.u32();
        } else if (child.type == kTrex) {
            reader.fullBoxHeader();
            const std::uint32_t trackId = reader.u32();
            reader.u32(); // default sample description index
            IsoTrackExtends extends;
            extends.sampleDuration = reader.u32();
            extends.sampleSize = reader.u32();
            extends.sampleFlags = reader.u32();
            const bool known = std::any_of(m_state.extends.begin(), m_state.extends.end(),
                                           [&](const auto& e) { return e.first == trackId; });
            if (!known) {
                m_state.extends.emplace_back(trackId, extends);
            }
        }
    });
}

void MovieParser::parseTrak(const IsoBox& trak) {
    IsoTrackBoxes track;
    bool haveHeader = false;
    bool haveMedia = false;
    std::optional<IsoBox> firstEntry;
    forEachChildBox(trak, m_file, [&](const IsoBox& child) {
        if (child.type == kTkhd && !haveHeader) {
            IsoBoxReader reader(child, m_file);
            const auto full = reader.fullBoxHeader();
            reader.skip(full.version == 1 ? 16 : 8);
            track.info.trackId = reader.u32();
            haveHeader = true;
        } else if (child.type == kMdia && !haveMedia) {
            parseMdia(child, track, firstEntry);
            haveMedia = true;
        } else if (child.type == kEdts && !track.hasEditList) {
            forEachChildBox(child, m_file, [&](const IsoBox& edit) {
                if (edit.type == kElst && !track.hasEditList) {
                    parseElst(edit, track);
                }
            });
        }
    });
    const std::string which = "track " + std::to_string(m_state.trackBoxes.size() + 1) + " (" +
                              describeIsoBox(kTrak, trak.offset) + ")";
    if (!haveHeader) {
        throwDamagedIsoFile(m_file, which + " has no track header ('tkhd' box)");
    }
    if (!haveMedia || track.info.mediaTimescale == 0) {
        throwDamagedIsoFile(m_file, which + " has no media header ('mdia'/'mdhd' boxes)");
    }
    if (firstEntry) {
        parseSampleEntry(*firstEntry, track);
    }
    TrackTotals totals;
    summariseSampleTable(track, totals);
    m_state.trackBoxes.push_back(std::move(track));
    m_totals.push_back(std::move(totals));
}

void MovieParser::parseMdia(const IsoBox& mdia, IsoTrackBoxes& track,
                            std::optional<IsoBox>& firstEntry) {
    bool haveHeader = false;
    bool haveHandler = false;
    forEachChildBox(mdia, m_file, [&](const IsoBox& child) {
        if (child.type == kMdhd && !haveHeader) {
            IsoBoxReader reader(child, m_file);
            const auto full = reader.fullBoxHeader();
            reader.skip(full.version == 1 ? 16 : 8);
            track.info.mediaTimescale = positiveTimescale(reader.u32(), reader);
            haveHeader = true;
        } else if (child.type == kHdlr && !haveHandler) {
            IsoBoxReader reader(child, m_file);
            reader.fullBoxHeader();
            reader.u32(); // pre_defined (QuickTime: component type)
            track.info.handler = reader.u32();
            haveHandler = true;
        } else if (child.type == kMinf) {
            forEachChildBox(child, m_file, [&](const IsoBox& part) {
                if (part.type == kStbl) {
                    parseStbl(part, track, firstEntry);
                }
            });
        }
    });
}

void MovieParser::parseStbl(const IsoBox& stbl, IsoTrackBoxes& track,
                            std::optional<IsoBox>& firstEntry) {
    forEachChildBox(stbl, m_file, [&](const IsoBox& child) {
        auto keep = [&](std::optional<IsoBox>& slot) {
            if (!slot) {
                slot = child;
            }
        };
        switch (child.type) {
        case kStsd:
            if (!firstEntry) {
                IsoBoxReader reader(child, m_file);
                reader.fullBoxHeader();
                const std::uint32_t entries = reader.u32();
                if (entries == 0) {
                    break;
                }
                // The entry is a box itself; its header must fit what is left of the stsd.
                IsoBox rest = child;
                rest.payload = child.payload.subspan(reader.position());
                rest.payloadOffset = reader.fileOffset();
                forEachChildBox(rest, m_file, [&](const IsoBox& entry) {
                    if (!firstEntry) {
                        firstEntry = entry;
                    }
                });
            }
            break;
        case kStts:
            keep(track.stts);
            break;
        case kCtts:
            keep(track.ctts);
            break;
        case kStss:
            keep(track.stss);
            break;
        case kStps:
            keep(track.stps);
            break;
        case kSdtp:
            keep(track.sdtp);
            break;
        case kStsz:
            keep(track.stsz);
            break;
        case kStz2:
            keep(track.stz2);
            break;
        case kStsc:
            keep(track.stsc);
            break;
        case kStco:
            keep(track.stco);
            break;
        case kCo64:
            keep(track.co64);
            break;
        default:
            break;
        }
    });
}

void MovieParser::parseElst(const IsoBox& elst, IsoTrackBoxes& track) {
    IsoBoxReader reader(elst, m_file);
    const auto full = reader.fullBoxHeader();
    const bool wide = full.version == 1;
    const std::uint32_t count = reader.entryCount(wide ? 20 : 12);
    track.hasEditList = true;
    track.edits.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        IsoEdit edit;
        if (wide) {
            edit.segmentDuration = reader.u64();
            edit.mediaTime = reader.i64();
        } else {
            edit.segmentDuration = reader.u32();
            edit.mediaTime = reader.i32();
        }
        edit.rate = reader.i32();
        if (edit.mediaTime < -1) {
            reader.fail("has an edit with the impossible media time " +
                        std::to_string(edit.mediaTime));
        }
        signedDuration(edit.segmentDuration, reader);
        track.edits.push_back(edit);
    }
}

void MovieParser::parseSampleEntry(const IsoBox& entry, IsoTrackBoxes& track) {
    track.info.sampleEntryCode = entry.type;
    // The payload starts after the 8-byte box header: 6 reserved bytes and the data reference
    // index, then the format's own fields.
    const std::span<const std::uint8_t> p = entry.payload;
    if (entry.type == kTmcd && p.size() >= 16) {
        track.info.timecodeFlags = be32(p.data() + 12); // 20 bytes into the entry
    }
    // After the flags come the timescale and the frame duration.
    if (entry.type == kTmcd && p.size() >= 25) {
        track.info.timecodeFramesPerSecond = p[24];
    }
    if (track.info.handler == kVide && p.size() >= 28) {
        track.info.width = (p[24] << 8) | p[25]; // 32 bytes into the entry
        track.info.height = (p[26] << 8) | p[27];
    }
}

void MovieParser::summariseSampleTable(IsoTrackBoxes& track, TrackTotals& totals) {
    auto overflow = [&]() {
        throwDamagedIsoFile(m_file, "the sample durations of track " +
                                        std::to_string(track.info.trackId) + " overflow");
    };
    std::int64_t sttsCount = 0;
    if (track.stts) {
        IsoBoxReader reader(*track.stts, m_file);
        reader.fullBoxHeader();
        const std::uint32_t entries = reader.entryCount(8);
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::int64_t count = reader.u32();
            const std::int64_t delta = reader.u32();
            const auto product = checkedMul(count, delta);
            const auto sum = product ? checkedAdd(totals.deltaSum, *product) : std::nullopt;
            if (!sum) {
                overflow();
            }
            totals.deltaSum = *sum;
            sttsCount += count;
            totals.minDelta.add(count, delta);
        }
    }
    // The sample count comes from the size table; sampleTable() checks that stts agrees.
    const std::optional<IsoBox>& sizes = track.stsz ? track.stsz : track.stz2;
    if (sizes) {
        IsoBoxReader reader(*sizes, m_file);
        reader.fullBoxHeader();
        reader.u32(); // stsz: constant sample size; stz2: reserved and field size
        totals.count = reader.u32();
    } else {
        totals.count = sttsCount;
    }
}

void MovieParser::parseMoof(const IsoBox& moof) {
    std::int64_t dataEnd = moof.offset;
    forEachChildBox(moof, m_file, [&](const IsoBox& child) {
        if (child.type == kTraf) {
            dataEnd = parseTraf(child, moof.offset, dataEnd);
        }
    });
}

std::int64_t MovieParser::parseTraf(const IsoBox& traf, std::int64_t moofOffset,
                                    std::int64_t previousDataEnd) {
    std::optional<IsoBox> tfhd;
    std::optional<IsoBox> tfdt;
    std::vector<IsoBox> runs;
    forEachChildBox(traf, m_file, [&](const IsoBox& child) {
        if (child.type == kTfhd && !tfhd) {
            tfhd = child;
        } else if (child.type == kTfdt && !tfdt) {
            tfdt = child;
        } else if (child.type == kTrun) {
            runs.push_back(child);
        }
    });
    if (!tfhd) {
        throwDamagedIsoFile(m_file, describeIsoBox(kTraf, traf.offset) +
                                        " has no track fragment header ('tfhd' box)");
    }
    IsoBoxReader reader(*tfhd, m_file);
    const std::uint32_t flags = reader.fullBoxHeader().flags;
    const std::uint32_t trackId = reader.u32();
    const auto trackIt =
        std::find_if(m_state.trackBoxes.begin(), m_state.trackBoxes.end(),
                     [&](const IsoTrackBoxes& t) { return t.info.trackId == trackId; });
    if (trackIt == m_state.trackBoxes.end()) {
        return previousDataEnd; // a fragment of a track the movie does not declare
    }
    IsoTrackExtends extends;
    for (const auto& [id, e] : m_state.extends) {
        if (id == trackId) {
            extends = e;
        }
    }
    IsoTrackFragment fragment;
    fragment.baseDataOffset = (flags & 0x20000) ? moofOffset : previousDataEnd;
    if (flags & 0x1) {
        const std::uint64_t base = reader.u64();
        if (base > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            reader.fail("gives a base data offset beyond any file");
        }
        fragment.baseDataOffset = static_cast<std::int64_t>(base);
    }
    if (flags & 0x2) {
        reader.u32(); // sample description index
    }
    fragment.defaultDuration = (flags & 0x8) ? reader.u32() : extends.sampleDuration;
    fragment.defaultSize = (flags & 0x10) ? reader.u32() : extends.sampleSize;
    fragment.defaultFlags = (flags & 0x20) ? reader.u32() : extends.sampleFlags;
    if (tfdt) {
        IsoBoxReader time(*tfdt, m_file);
        fragment.baseMediaDecodeTime =
            time.fullBoxHeader().version == 1 ? time.u64() : std::uint64_t{time.u32()};
    }
    fragment.runs = std::move(runs);

    const auto index = static_cast<std::size_t>(trackIt - m_state.trackBoxes.begin());
    TrackTotals& totals = m_totals[index];
    const std::int64_t dataEnd = forEachFragmentSample(
        fragment, sampleBudget(totals), m_file, [&](const IsoRunSample& sample) {
            const auto sum = checkedAdd(totals.deltaSum, sample.duration);
            if (!sum) {
                throwDamagedIsoFile(m_file, "the sample durations of track " +
                                                std::to_string(trackId) + " overflow");
            }
            totals.deltaSum = *sum;
            totals.count += 1;
            totals.minDelta.add(1, sample.duration);
        });
    trackIt->fragments.push_back(std::move(fragment));
    return dataEnd;
}

} // namespace

IsoBmffMovie::IsoBmffMovie(std::shared_ptr<State> state) : m_state(std::move(state)) {}

std::optional<IsoBmffMovie> IsoBmffMovie::open(const std::filesystem::path& path,
                                               std::stop_token stop) {
    FileByteSource source(path);
    return parse(source, stop);
}

std::optional<IsoBmffMovie> IsoBmffMovie::parse(ByteSource& source, std::stop_token stop) {
    auto state = std::make_shared<State>();
    state->path = source.path();
    MovieParser parser(source, *state, stop);
    if (!parser.run()) {
        return std::nullopt;
    }
    return IsoBmffMovie(std::move(state));
}

const std::filesystem::path& IsoBmffMovie::path() const {
    return m_state->path;
}
std::int32_t IsoBmffMovie::movieTimescale() const {
    return m_state->movieTimescale;
}
std::int64_t IsoBmffMovie::movieDuration() const {
    return m_state->movieDuration;
}
bool IsoBmffMovie::isFragmented() const {
    return m_state->fragmented;
}
const std::vector<IsoTrackInfo>& IsoBmffMovie::tracks() const {
    return m_state->tracks;
}

std::shared_ptr<const SampleTable> IsoBmffMovie::sampleTable(std::size_t trackIndex,
                                                             std::stop_token stop) const {
    const State& state = *m_state;
    if (trackIndex >= state.trackBoxes.size()) {
        throw std::out_of_range("IsoBmffMovie::sampleTable: no track " +
                                std::to_string(trackIndex));
    }
    std::lock_guard lock(state.tablesMutex);
    std::shared_ptr<const SampleTable>& table = state.tables[trackIndex];
    if (!table) {
        IsoBmffTableBuilder builder(state.trackBoxes[trackIndex], state.movieTimescale,
                                    state.fragmented, state.fileSize, state.path);
        table = builder.build(stop); // a cancelled build leaves nothing behind
    }
    return table;
}

} // namespace tallvex::media
