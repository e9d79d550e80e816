/*
 * Reads the structure of a QuickTime / ISO file into a State that IsoBmffMovie then shares out.
 * MovieParser walks box headers, checks the counts of a track's tables against each other and
 * against limits, and keeps the raw table bytes; fragments are walked sample by sample for their
 * totals and their runs are kept too. Sample tables are built later, on the first sampleTable()
 * call for a track, from those kept bytes and without the file. A file of another kind gives no
 * movie, while a damaged one throws.
 */
#include "media/IsoBmffMovie.h"

#include "media/FileByteSource.h"
#include "media/IsoBmffTableBuilder.h"
#include "media/IsoBmffTrackBoxes.h"
#include "media/IsoBox.h"
#include "media/MediaLimits.h"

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
constexpr FourCC kSoun = makeFourCC('s', 'o', 'u', 'n');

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

// Of the boxes with fixed fields (mvhd, tkhd, mdhd, hdlr, the first sample entry, mehd, trex,
// tfhd, tfdt) only this many leading bytes are read: more than the fields take.
constexpr std::size_t kFieldBytes = 256;

// Table entries beyond one per sample that a table may have (some writers leave a spare one).
constexpr std::int64_t kSpareEntries = 16;

// Box walks look at the stop token every so many boxes or samples.
constexpr std::uint64_t kStopInterval = 4096;

// Header bytes are read through a small window, so that walking many small top-level boxes
// costs one read per window rather than one per box.
constexpr std::int64_t kHeaderWindowBytes = 4096;

// Box fields are big-endian. The caller must have four readable bytes at `p`.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// Refusing 0 matters twice: run() divides by the media timescale, and parseTrak() takes a 0 there
// to mean that no 'mdhd' was read.
std::int32_t positiveTimescale(std::uint32_t raw, IsoBoxReader& reader) {
    if (raw == 0 || raw > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        reader.fail("gives an impossible timescale of " + std::to_string(raw));
    }
    return static_cast<std::int32_t>(raw);
}

// Durations are unsigned in the file but signed here; a value above the signed range would turn
// negative if it were simply cast.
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
    // Holds back the newest run's last sample until another run follows. For runs (3, 100) and (1,
    // 40) the result is 100: the 40 belongs to the very last sample and is left out. Fragment
    // samples arrive as runs of one.
    void add(std::int64_t count, std::int64_t delta) {
        if (count <= 0) {
            return;
        }
        if (m_lastCount > 0) {
            fold(m_lastDelta);
        }
        // In a run of several samples, at least one is not the last of the track, so its duration
        // counts at once.
        if (count > 1) {
            fold(delta);
        }
        m_lastCount = count;
        m_lastDelta = delta;
        m_total += count;
    }
    // A track of one sample has nothing but that sample's duration to offer. A result of 0 means
    // that no positive duration was found.
    std::int64_t result() const {
        if (m_total == 1) {
            return m_lastDelta > 0 ? m_lastDelta : 0;
        }
        return m_min;
    }

private:
    void fold(std::int64_t delta) {
        // Here 0 stands for "none yet", which works because durations of 0 are not folded in.
        if (delta > 0 && (m_min == 0 || delta < m_min)) {
            m_min = delta;
        }
    }
    std::int64_t m_min = 0;
    std::int64_t m_lastCount = 0;
    std::int64_t m_lastDelta = 0;
    std::int64_t m_total = 0;
};

} // namespace

// What the parser found, held through a shared pointer by the movie. `trackBoxes`, `tracks` and
// `tables` share one index, the track's place among the 'trak' boxes. After parsing, only
// sampleTable() changes anything, and it does so under the mutex.
struct IsoBmffMovie::State {
    std::filesystem::path path;
    std::int64_t fileSize = 0;
    std::int32_t movieTimescale = 0;
    std::int64_t movieDuration = 0;
    std::int64_t fragmentDuration = 0; // mehd
    bool fragmented = false;
    bool fragmentCutShort = false; // the file ends inside a 'moof'
    std::vector<IsoTrackBoxes> trackBoxes;
    // Copies of the infos in `trackBoxes`, so that tracks() can hand out a reference that
    // sampleTable() does not touch when it replaces a track's boxes.
    std::vector<IsoTrackInfo> tracks;
    std::vector<std::pair<std::uint32_t, IsoTrackExtends>> extends; // by track ID

    // Guards `tables` and, once parsing is over, `trackBoxes` too, since building a table consumes
    // the raw boxes.
    mutable std::mutex tablesMutex;
    mutable std::vector<std::shared_ptr<const SampleTable>> tables;
};

namespace {

// A box as it lies in the file: nothing of it is read but its header.
struct DiskBox {
    FourCC type = 0;
    std::int64_t offset = 0;
    std::uint64_t size = 0; // header included
    std::uint32_t headerSize = 0;

    std::int64_t payloadOffset() const { return offset + headerSize; }
    // An unsigned subtraction: it holds only while `size` is at least `headerSize`.
    std::uint64_t payloadSize() const { return size - headerSize; }
};

// The table boxes of one track, found before any of them is read.
struct TableBoxes {
    std::optional<DiskBox> stsd, stts, ctts, stss, stps, sdtp, stsz, stz2, stsc, stco, co64, elst;
};

// Running sums for one track, started from the tables in the 'moov' and carried on by each
// fragment. They stand at the same index as the track's entry in `trackBoxes`.
struct TrackTotals {
    std::int64_t count = 0;
    std::int64_t deltaSum = 0;
    MinDeltaTracker minDelta;
    std::optional<std::int64_t> fragmentTime; // decode time of the next fragment sample
};

// Serves a single run() over one source. It keeps references to the source, its path and the
// state, so these must outlive it. Header bytes live in `m_window` and box payloads in
// `m_scratch`; both are reused, so a span into either must be finished with before the next read
// through it.
class MovieParser {
public:
    MovieParser(ByteSource& source, IsoBmffMovie::State& state, std::stop_token stop)
        : m_source(source), m_state(state), m_file(source.path()), m_stop(stop) {}

    // False when the first box shows that this is no QuickTime / ISO file.
    bool run();

private:
    std::span<const std::uint8_t> headerBytes(std::int64_t offset);
    // Calls fn(const DiskBox&) for each box inside `parent`, reading only their headers.
    template <typename Fn>
    void forEachChild(const DiskBox& parent, Fn&& fn);
    // The leading bytes of a box with fixed fields, valid until the next peek or load.
    IsoBox peek(const DiskBox& box);
    // The first `bytes` bytes of a box's payload (all of them when it is shorter), kept by the
    // track and counted against the limit of table bytes.
    IsoBox keep(const DiskBox& box, std::uint64_t bytes, IsoTrackBoxes& track);
    // The same, valid only until the next peek or load.
    IsoBox load(const DiskBox& box, std::uint64_t bytes);
    void countTableBytes(std::uint64_t bytes);

    void parseMoov(const DiskBox& moov);
    void parseMvhd(const IsoBox& box);
    void parseMvex(const DiskBox& mvex);
    void parseTrak(const DiskBox& trak);
    void parseMdia(const DiskBox& mdia, IsoTrackBoxes& track, TableBoxes& tables);
    void parseStbl(const DiskBox& stbl, TableBoxes& tables);
    void readSampleEntry(const DiskBox& stsd, IsoTrackBoxes& track);
    void readTables(const TableBoxes& tables, IsoTrackBoxes& track, const std::string& which);
    void readElst(const DiskBox& elst, IsoTrackBoxes& track);
    void parseSampleEntry(const IsoBox& entry, IsoTrackBoxes& track);
    void summariseSampleTable(IsoTrackBoxes& track, TrackTotals& totals);
    void countIndexEntries(std::int64_t entries);

    void parseMoof(const DiskBox& moof);
    std::int64_t parseTraf(const DiskBox& traf, std::int64_t moofOffset,
                           std::int64_t previousDataEnd);

    // How many more samples a track may gain. One sample per byte of the file is the ceiling,
    // besides the fixed limit: where the file size is the smaller of the two, a file of 1000 bytes
    // with 990 samples counted has room for 10.
    std::int64_t sampleBudget(const TrackTotals& totals) const {
        return std::min(m_state.fileSize, kMaxTrackSamples) - totals.count;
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
    // -1 until the first read, so that no offset can match an empty window.
    std::int64_t m_windowOffset = -1;
    std::vector<std::uint8_t> m_scratch;
    std::vector<TrackTotals> m_totals;
    std::uint64_t m_steps = 0; // boxes and samples walked, for the stop checks
    std::int64_t m_tableBytes = 0;
    std::int64_t m_indexEntries = 0;
    std::int64_t m_fragments = 0;
};

[[noreturn]] void throwTwoBoxes(const std::filesystem::path& file, const DiskBox& parent,
                                const DiskBox& child) {
    throwDamagedIsoStructure(file, describeIsoBox(parent.type, parent.offset) + " holds two '" +
                                       fourCCString(child.type) + "' boxes");
}

// Keeps the first box of a kind; a second one is damage (readers disagree on which counts).
void keepOnce(std::optional<DiskBox>& slot, const DiskBox& box, const DiskBox& parent,
              const std::filesystem::path& file) {
    // For a table such as 'stts' a silent choice between two copies would decide the track's
    // timing, so neither is preferred.
    if (slot) {
        throwTwoBoxes(file, parent, box);
    }
    slot = box;
}

// Gives up to 16 bytes, enough for a header with a 64-bit size, and fewer near the end of the
// file. A request that does not fit the window whole moves it: with 4096 bytes loaded from 0, a
// header at 4090 would end at 4106, so the window is read again from 4090. `offset` must lie
// inside the file.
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

// Visits the children in file order. The position and the end are locals, so `fn` may walk nested
// boxes or load payloads, and so move the window, without disturbing this walk.
template <typename Fn>
void MovieParser::forEachChild(const DiskBox& parent, Fn&& fn) {
    std::int64_t position = parent.payloadOffset();
    const std::int64_t end = parent.offset + static_cast<std::int64_t>(parent.size);
    while (position < end) {
        if (++m_steps % kStopInterval == 0) {
            checkStop();
        }
        const auto left = static_cast<std::uint64_t>(end - position);
        const auto header = parseIsoBoxHeader(headerBytes(position), left, position, m_file);
        if (!header) {
            return; // a few bytes of padding at the end of the parent
        }
        // A child reaching past its parent would make the walk take bytes of the next box for
        // headers. With 50 bytes left, a child claiming 60 is refused.
        if (header->size > left) {
            throwDamagedIsoStructure(m_file, describeIsoBox(header->type, position) + " claims " +
                                                 std::to_string(header->size) + " bytes, but " +
                                                 describeIsoBox(parent.type, parent.offset) +
                                                 " around it has only " + std::to_string(left) +
                                                 " left");
        }
        fn(static_cast<const DiskBox&>(
            DiskBox{header->type, position, header->size, header->headerSize}));
        position += static_cast<std::int64_t>(header->size);
    }
}

IsoBox MovieParser::peek(const DiskBox& box) {
    return load(box, kFieldBytes);
}

// Copies the payload into the scratch buffer, overwriting what the last peek or load gave. A box
// shorter than `bytes` yields a shorter payload and no error here; reading past it is left to the
// box reader.
IsoBox MovieParser::load(const DiskBox& box, std::uint64_t bytes) {
    m_scratch.resize(static_cast<std::size_t>(std::min(bytes, box.payloadSize())));
    const std::int64_t start = box.payloadOffset();
    const auto length = static_cast<std::int64_t>(m_scratch.size());
    // The whole range must be in the window. With a window over bytes 0 to 4096, a payload of 256
    // bytes at 4000 would end at 4256, so it is read from the source.
    if (m_windowOffset >= 0 && start >= m_windowOffset &&
        start + length <= m_windowOffset + static_cast<std::int64_t>(m_window.size())) {
        // Small boxes mostly lie in the window their header was read through.
        const auto from = m_window.begin() + (start - m_windowOffset);
        std::copy(from, from + length, m_scratch.begin());
    } else {
        m_source.read(start, m_scratch);
    }
    return IsoBox{box.type, box.offset, m_scratch, start};
}

// One running total for the whole movie, across its tracks. Callers add to it before they store
// the bytes, so a damaged count is refused before memory is taken for it. The shift by 20 turns
// bytes into MB for the message.
void MovieParser::countTableBytes(std::uint64_t bytes) {
    m_tableBytes += static_cast<std::int64_t>(bytes);
    if (m_tableBytes > kMaxIsoTableBytes) {
        throwDamagedIsoFile(m_file, "its sample tables take more than " +
                                        std::to_string(kMaxIsoTableBytes >> 20) +
                                        " MB, more than this program reads");
    }
}

IsoBox MovieParser::keep(const DiskBox& box, std::uint64_t bytes, IsoTrackBoxes& track) {
    // Cut to the box's real payload, so a table whose count claims more than its box holds is kept
    // short rather than filled from the box after it.
    const std::uint64_t length = std::min(bytes, box.payloadSize());
    countTableBytes(length);
    std::vector<std::uint8_t>& buffer =
        track.buffers.emplace_back(static_cast<std::size_t>(length));
    m_source.read(box.payloadOffset(), buffer);
    // A moved vector keeps its bytes, so the span stays valid as `buffers` grows.
    return IsoBox{box.type, box.offset, buffer, box.payloadOffset()};
}

// Walks the top-level boxes once. It returns false when the first box is of no known kind; after
// that point a structure that cannot be read throws. Track infos and the movie duration are
// settled after the walk, because every fragment may still add to them.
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
        // A 32-bit size of 0 means that the box runs to the end of the file, and 1 means that a
        // 64-bit size follows, which takes 16 header bytes. Other values below 8 could not even
        // hold the header.
        const bool plausibleSize =
            size32 == 0 || (size32 == 1 && first.size() >= 16) || size32 >= 8;
        if (!plausibleSize ||
            std::find(kLeadingTypes.begin(), kLeadingTypes.end(), type) == kLeadingTypes.end()) {
            return false;
        }
    }
    // Fragments are read as they come, once the moov has told which tracks exist; the few that
    // may come before it wait by their place in the file.
    bool haveMoov = false;
    // Holds positions, not contents, and its length is bounded by the fragment limit, since early
    // fragments are counted as well.
    std::vector<DiskBox> earlyFragments;
    std::int64_t offset = 0;
    while (offset < m_state.fileSize) {
        checkStop();
        const auto left = static_cast<std::uint64_t>(m_state.fileSize - offset);
        const auto header = parseIsoBoxHeader(headerBytes(offset), left, offset, m_file);
        if (!header) {
            break; // a few bytes of padding at the end
        }
        const DiskBox box{header->type, offset, header->size, header->headerSize};
        const bool cutShort = header->size > left;
        // A later 'moov' does not match here and is stepped over like any other box, so the first
        // one counts.
        if (header->type == kMoov && !haveMoov) {
            // Unlike sample data, a movie header cannot be used in part: the tables of some track
            // may be in the piece that is gone.
            if (cutShort) {
                throwDamagedIsoFile(m_file, "its movie header (" + describeIsoBox(kMoov, offset) +
                                                ") is cut short: " + "it claims " +
                                                std::to_string(header->size) +
                                                " bytes, but the file ends " +
                                                std::to_string(left) + " bytes after its start");
            }
            parseMoov(box);
            haveMoov = true;
            // Done in file order and before later fragments, because a fragment without its own
            // decode time starts where the one before it ended.
            for (const DiskBox& fragment : earlyFragments) {
                parseMoof(fragment);
            }
            earlyFragments = {};
        } else if (header->type == kMoof) {
            if (cutShort) {
                m_state.fragmentCutShort = true; // left out: its samples are not all there
                break;
            }
            if (++m_fragments > kMaxIsoFragments) {
                throwDamagedIsoFile(m_file, "it has more than " + std::to_string(kMaxIsoFragments) +
                                                " movie fragments ('moof' boxes), more than "
                                                "this program reads");
            }
            if (haveMoov) {
                parseMoof(box);
            } else {
                earlyFragments.push_back(box);
            }
        } else if (cutShort) {
            break; // sample data cut short: the header boxes before it still hold
        }
        // Each branch above has left the loop or thrown when the box claims more than `left`, so
        // the size fits the signed offset and the walk cannot pass the end of the file.
        offset += static_cast<std::int64_t>(header->size);
    }
    if (!haveMoov) {
        throwDamagedIsoFile(m_file, "it has no movie header ('moov' box); it may be cut short");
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
        // An end beyond the 64-bit range is left out of the comparison instead of wrapping to a
        // wrong duration.
        if (scaled <= std::numeric_limits<std::int64_t>::max()) {
            longest = std::max(longest, static_cast<std::int64_t>(scaled));
        }
    }
    // In a fragmented movie the header's duration need not cover the fragments, so the largest of
    // the header's, the 'mehd' value and the longest track is taken. Other movies keep the
    // header's value.
    if (m_state.fragmented) {
        m_state.movieDuration =
            std::max({m_state.movieDuration, m_state.fragmentDuration, longest});
    }
    // One empty slot per track. The vector is not resized afterwards, which lets sampleTable()
    // hold a reference to a slot.
    m_state.tables.resize(m_state.tracks.size());
    return true;
}

void MovieParser::parseMoov(const DiskBox& moov) {
    std::optional<DiskBox> mvhd;
    std::optional<DiskBox> mvex;
    // mvhd and mvex first: the tracks need the movie timescale, and mvex may come after them.
    forEachChild(moov, [&](const DiskBox& child) {
        if (child.type == kMvhd) {
            keepOnce(mvhd, child, moov, m_file);
        } else if (child.type == kMvex) {
            keepOnce(mvex, child, moov, m_file);
        }
    });
    if (!mvhd) {
        throwDamagedIsoStructure(m_file, describeIsoBox(kMoov, moov.offset) +
                                             " has no movie header ('mvhd' box)");
    }
    parseMvhd(peek(*mvhd));
    if (mvex) {
        m_state.fragmented = true;
        parseMvex(*mvex);
    }
    // The second pass takes the tracks in file order, and that order becomes the track index used
    // by sampleTable().
    forEachChild(moov, [&](const DiskBox& child) {
        if (child.type == kTrak) {
            if (static_cast<std::int64_t>(m_state.trackBoxes.size()) >= kMaxIsoTracks) {
                throwDamagedIsoFile(m_file, "it has more than " + std::to_string(kMaxIsoTracks) +
                                                " tracks, more than this program reads");
            }
            parseTrak(child);
        }
    });
}

void MovieParser::parseMvhd(const IsoBox& box) {
    IsoBoxReader reader(box, m_file);
    const auto full = reader.fullBoxHeader();
    // Version 1 stores the creation and modification times in 8 bytes each, version 0 in 4 bytes
    // each; they are skipped to reach the timescale.
    if (full.version == 1) {
        reader.skip(16);
        m_state.movieTimescale = positiveTimescale(reader.u32(), reader);
        m_state.movieDuration = signedDuration(reader.u64(), reader);
    } else {
        reader.skip(8);
        m_state.movieTimescale = positiveTimescale(reader.u32(), reader);
        // Any unsigned 32-bit value fits the signed 64-bit field, so no range check is needed.
        m_state.movieDuration = reader.u32();
    }
}

// Collects the defaults that fragments fall back on. The first 'trex' of a track ID is kept and
// later ones for the same ID are ignored.
void MovieParser::parseMvex(const DiskBox& mvex) {
    forEachChild(mvex, [&](const DiskBox& child) {
        if (child.type != kMehd && child.type != kTrex) {
            return;
        }
        const IsoBox box = peek(child);
        IsoBoxReader reader(box, m_file);
        if (child.type == kMehd) {
            const auto full = reader.fullBoxHeader();
            m_state.fragmentDuration =
                full.version == 1 ? signedDuration(reader.u64(), reader) : reader.u32();
            return;
        }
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
            // parseTraf() searches this list from end to end for each fragment, so it is held to
            // the same limit as the tracks.
            if (m_state.extends.size() >= static_cast<std::size_t>(kMaxIsoTracks)) {
                reader.fail("is one track default too many");
            }
            m_state.extends.emplace_back(trackId, extends);
        }
    });
}

// Finds the track's boxes first and reads them afterwards in the order the data needs, so their
// order in the file does not matter. The boxes and the totals are appended together at the end;
// nothing is appended for a track that throws.
void MovieParser::parseTrak(const DiskBox& trak) {
    IsoTrackBoxes track;
    track.info.trakOffset = trak.offset;
    std::optional<DiskBox> tkhd;
    std::optional<DiskBox> mdia;
    std::optional<DiskBox> edts;
    forEachChild(trak, [&](const DiskBox& child) {
        if (child.type == kTkhd) {
            keepOnce(tkhd, child, trak, m_file);
        } else if (child.type == kMdia) {
            keepOnce(mdia, child, trak, m_file);
        } else if (child.type == kEdts) {
            keepOnce(edts, child, trak, m_file);
        }
    });
    const std::string which = "track " + std::to_string(m_state.trackBoxes.size() + 1) + " (" +
                              describeIsoBox(kTrak, trak.offset) + ")";
    if (!tkhd) {
        throwDamagedIsoFile(m_file, which + " has no track header ('tkhd' box)");
    }
    {
        IsoBoxReader reader(peek(*tkhd), m_file);
        const auto full = reader.fullBoxHeader();
        // The track ID follows the two times, which take 16 bytes in version 1 and 8 in version 0.
        reader.skip(full.version == 1 ? 16 : 8);
        track.info.trackId = reader.u32();
    }
    TableBoxes tables;
    if (mdia) {
        parseMdia(*mdia, track, tables);
    }
    // positiveTimescale() refuses 0, so a 0 here means that no 'mdhd' was found.
    if (!mdia || track.info.mediaTimescale == 0) {
        throwDamagedIsoFile(m_file, which + " has no media header ('mdia'/'mdhd' boxes)");
    }
    if (edts) {
        forEachChild(*edts, [&](const DiskBox& edit) {
            if (edit.type == kElst) {
                keepOnce(tables.elst, edit, *edts, m_file);
            }
        });
    }
    // Comes after parseMdia(), which sets the handler: the frame size is read from the entry only
    // for a video handler, and readTables() uses the handler as well.
    if (tables.stsd) {
        readSampleEntry(*tables.stsd, track);
    }
    readTables(tables, track, which);
    if (tables.elst) {
        readElst(*tables.elst, track);
    }
    TrackTotals totals;
    summariseSampleTable(track, totals);
    // Both lists must grow together: parseTraf() and run() use one index for the two.
    m_state.trackBoxes.push_back(std::move(track));
    m_totals.push_back(std::move(totals));
}

// Sets the timescale and handler on the track but only notes where the sample tables lie. Missing
// boxes are accepted here; parseTrak() decides about a missing 'mdhd'.
void MovieParser::parseMdia(const DiskBox& mdia, IsoTrackBoxes& track, TableBoxes& tables) {
    std::optional<DiskBox> mdhd;
    std::optional<DiskBox> hdlr;
    std::optional<DiskBox> minf;
    forEachChild(mdia, [&](const DiskBox& child) {
        if (child.type == kMdhd) {
            keepOnce(mdhd, child, mdia, m_file);
        } else if (child.type == kHdlr) {
            keepOnce(hdlr, child, mdia, m_file);
        } else if (child.type == kMinf) {
            keepOnce(minf, child, mdia, m_file);
        }
    });
    if (mdhd) {
        IsoBoxReader reader(peek(*mdhd), m_file);
        const auto full = reader.fullBoxHeader();
        reader.skip(full.version == 1 ? 16 : 8);
        track.info.mediaTimescale = positiveTimescale(reader.u32(), reader);
    }
    if (hdlr) {
        IsoBoxReader reader(peek(*hdlr), m_file);
        reader.fullBoxHeader();
        reader.u32(); // pre_defined (QuickTime: component type)
        track.info.handler = reader.u32();
    }
    if (minf) {
        std::optional<DiskBox> stbl;
        forEachChild(*minf, [&](const DiskBox& part) {
            if (part.type == kStbl) {
                keepOnce(stbl, part, *minf, m_file);
            }
        });
        if (stbl) {
            parseStbl(*stbl, tables);
        }
    }
}

// Notes the position of each table this program uses and ignores the rest. Reading waits for
// readTables(), which needs the sample count before it can judge the other tables.
void MovieParser::parseStbl(const DiskBox& stbl, TableBoxes& tables) {
    forEachChild(stbl, [&](const DiskBox& child) {
        auto slot = [&]() -> std::optional<DiskBox>* {
            switch (child.type) {
            case kStsd:
                return &tables.stsd;
            case kStts:
                return &tables.stts;
            case kCtts:
                return &tables.ctts;
            case kStss:
                return &tables.stss;
            case kStps:
                return &tables.stps;
            case kSdtp:
                return &tables.sdtp;
            case kStsz:
                return &tables.stsz;
            case kStz2:
                return &tables.stz2;
            case kStsc:
                return &tables.stsc;
            case kStco:
                return &tables.stco;
            case kCo64:
                return &tables.co64;
            default:
                return nullptr;
            }
        }();
        if (slot != nullptr) {
            keepOnce(*slot, child, stbl, m_file);
        }
    });
}

// Works on the leading bytes of the 'stsd', so two lengths are in play: the entry's claimed size
// is checked against what the box has on disk, while the payload handed on is cut to the bytes in
// memory.
void MovieParser::readSampleEntry(const DiskBox& stsd, IsoTrackBoxes& track) {
    const IsoBox box = peek(stsd);
    IsoBoxReader reader(box, m_file);
    reader.fullBoxHeader();
    if (reader.u32() == 0) {
        return; // no entries
    }
    // The first entry is a box itself; its header must fit what is left of the stsd, though
    // only its leading fields are read.
    const std::uint64_t left = stsd.payloadSize() - reader.position();
    const std::int64_t at = reader.fileOffset();
    const auto header = parseIsoBoxHeader(box.payload.subspan(reader.position()), left, at, m_file);
    if (!header) {
        return;
    }
    if (header->size > left) {
        throwDamagedIsoStructure(
            m_file, describeIsoBox(header->type, at) + " claims " + std::to_string(header->size) +
                        " bytes, but " + describeIsoBox(kStsd, stsd.offset) +
                        " around it has only " + std::to_string(left) + " left");
    }
    const std::size_t start = reader.position() + header->headerSize;
    IsoBox entry;
    entry.type = header->type;
    entry.offset = at;
    // Example: with 256 bytes loaded and the entry at 8, its 8-byte header puts `start` at 16. An
    // entry of 500 bytes then yields min(492, 240) = 240 bytes. Clamping `start` keeps subspan()
    // inside the buffer when the header ends beyond it.
    entry.payload =
        box.payload.subspan(std::min(start, box.payload.size()),
                            static_cast<std::size_t>(std::min<std::uint64_t>(
                                header->size - header->headerSize,
                                box.payload.size() - std::min(start, box.payload.size()))));
    entry.payloadOffset = at + header->headerSize;
    parseSampleEntry(entry, track);
}

// Works in three steps: take the sample count, check the count of each other table, then copy the
// tables. A damaged count is thus met before anything large is allocated.
void MovieParser::readTables(const TableBoxes& tables, IsoTrackBoxes& track,
                             const std::string& which) {
    // The sample count comes from the size table; every other table is held to it, so that
    // no table can list more than its track has. Counts are checked before any table is read.
    std::int64_t samples = 0;
    bool constantSize = false;
    std::uint64_t sizeBytes = 0;
    if (tables.stsz) {
        IsoBoxReader reader(peek(*tables.stsz), m_file);
        reader.fullBoxHeader();
        constantSize = reader.u32() != 0;
        samples = reader.u32();
        // The fixed part is version and flags, the common size and the count, 4 bytes each. A
        // table follows only when the common size is 0: 1000 samples then take 4012 bytes.
        sizeBytes = 12 + (constantSize ? 0 : 4 * static_cast<std::uint64_t>(samples));
    } else if (tables.stz2) {
        IsoBoxReader reader(peek(*tables.stz2), m_file);
        reader.fullBoxHeader();
        reader.skip(3);
        const std::uint8_t fieldBits = reader.u8();
        samples = reader.u32();
        // Fields may be narrower than a byte, so the bits are rounded up: 5 samples of 4 bits are
        // 20 bits, or 3 bytes, and 15 bytes with the fixed part.
        sizeBytes = 12 + (static_cast<std::uint64_t>(samples) * fieldBits + 7) / 8;
    }
    // With a common size there is no list whose length would back the count. Since that size is at
    // least 1 byte, there cannot be more samples than bytes in the file.
    if (constantSize && samples > m_state.fileSize) {
        throwDamagedIsoFile(m_file, which + " claims " + std::to_string(samples) +
                                        " samples, but the file has only " +
                                        std::to_string(m_state.fileSize) + " bytes");
    }
    // Entries beyond one a sample describe nothing; only a damaged count claims them.
    const std::int64_t perSample = samples + kSpareEntries;
    // Reads a table's entry count from its leading bytes and refuses more than `most`. A table
    // that is absent counts as 0 entries.
    auto entriesOf = [&](const std::optional<DiskBox>& box, std::int64_t most,
                         const char* what) -> std::uint64_t {
        if (!box) {
            return 0;
        }
        IsoBoxReader reader(peek(*box), m_file);
        reader.fullBoxHeader();
        const std::int64_t entries = reader.u32();
        if (entries > most) {
            reader.fail("lists " + std::to_string(entries) + " " + what + " for " +
                        std::to_string(samples) + " samples");
        }
        return static_cast<std::uint64_t>(entries);
    };
    const std::uint64_t sttsEntries = entriesOf(tables.stts, perSample, "decode durations");
    const std::uint64_t cttsEntries = entriesOf(tables.ctts, perSample, "composition offsets");
    const std::uint64_t stssEntries = entriesOf(tables.stss, perSample, "sync samples");
    const std::uint64_t stpsEntries = entriesOf(tables.stps, perSample, "partial sync samples");
    // When both chunk tables are present the 32-bit one is used. The copying step below makes the
    // same choice, and must, because `chunks` is the count of the chosen table.
    const std::uint64_t chunks = tables.stco ? entriesOf(tables.stco, perSample, "chunks")
                                             : entriesOf(tables.co64, perSample, "chunks");
    // A run covers at least one chunk, so this table is held to the number of chunks rather than
    // of samples.
    const std::uint64_t stscEntries =
        entriesOf(tables.stsc, static_cast<std::int64_t>(chunks) + kSpareEntries, "runs of chunks");

    // A demuxer indexes uncompressed sound (one run of one tick in its decode durations) by
    // chunks, everything else by samples.
    bool byChunks = false;
    if (track.info.handler == kSoun && tables.stts && sttsEntries == 1) {
        IsoBoxReader reader(peek(*tables.stts), m_file);
        // Skips the version and flags, the entry count and the run's sample count, which leaves
        // the run's duration next.
        reader.skip(12);
        byChunks = reader.u32() == 1;
    }
    const std::int64_t entries =
        byChunks ? static_cast<std::int64_t>(chunks) + samples / 1024 : samples;
    if (entries > kMaxTrackSamples) {
        throwDamagedIsoFile(m_file, which + " has " + std::to_string(samples) +
                                        " samples, more than this program can index (" +
                                        std::to_string(kMaxTrackSamples) + ")");
    }
    // Comes before the copies below, so a movie with too many samples in all is refused before
    // this track's tables take memory.
    countIndexEntries(entries);

    if (tables.stsz) {
        track.stsz = keep(*tables.stsz, sizeBytes, track);
    } else if (tables.stz2) {
        track.stz2 = keep(*tables.stz2, sizeBytes, track);
    }
    // The 8 bytes are the version and flags and the entry count that stand before the entries.
    auto keepTable = [&](const std::optional<DiskBox>& box, std::optional<IsoBox>& slot,
                         std::uint64_t entries, std::uint64_t entryBytes) {
        if (box) {
            slot = keep(*box, 8 + entries * entryBytes, track);
        }
    };
    keepTable(tables.stts, track.stts, sttsEntries, 8);
    keepTable(tables.ctts, track.ctts, cttsEntries, 8);
    keepTable(tables.stss, track.stss, stssEntries, 4);
    keepTable(tables.stps, track.stps, stpsEntries, 4);
    if (tables.stco) {
        keepTable(tables.stco, track.stco, chunks, 4);
    } else {
        keepTable(tables.co64, track.co64, chunks, 8);
    }
    keepTable(tables.stsc, track.stsc, stscEntries, 12);
    // This table has no count of its own: after the version and flags comes one byte per sample,
    // so the sample count gives its length.
    if (tables.sdtp) {
        track.sdtp = keep(*tables.sdtp, 4 + static_cast<std::uint64_t>(samples), track);
    }
}

// Sums the entries of the tracks and their fragments. Many tracks that each keep within their own
// limit can still pass this one.
void MovieParser::countIndexEntries(std::int64_t entries) {
    m_indexEntries += entries;
    if (m_indexEntries > kMaxIsoMovieIndexEntries) {
        throwDamagedIsoFile(m_file, "its tracks have more than " +
                                        std::to_string(kMaxIsoMovieIndexEntries) +
                                        " samples in all, more than this program can index");
    }
}

// Reads the box twice: first its count, to check it against the limit, then as many bytes as that
// count needs. The edits are decoded at once, so no raw bytes are kept for them.
void MovieParser::readElst(const DiskBox& elst, IsoTrackBoxes& track) {
    std::uint64_t count = 0;
    bool wide = false;
    {
        IsoBoxReader reader(peek(elst), m_file);
        wide = reader.fullBoxHeader().version == 1;
        count = reader.u32();
        if (count > static_cast<std::uint64_t>(kMaxIsoEdits)) {
            reader.fail("has " + std::to_string(count) + " edits, more than this program reads (" +
                        std::to_string(kMaxIsoEdits) + ")");
        }
    }
    // Version 1 has two 8-byte fields and a 4-byte rate, 20 bytes in all; version 0 has three
    // 4-byte fields, 12 bytes.
    const std::uint64_t entryBytes = wide ? 20 : 12;
    // This load overwrites the scratch buffer that the first reader looked at, which is why that
    // reader was confined to its own block.
    IsoBoxReader reader(load(elst, 8 + count * entryBytes), m_file);
    reader.fullBoxHeader();
    reader.entryCount(entryBytes);
    // Counted by the size in memory rather than in the file, and before the reserve below
    // allocates it.
    countTableBytes(count * sizeof(IsoEdit));
    track.hasEditList = true;
    track.edits.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        IsoEdit edit;
        if (wide) {
            edit.segmentDuration = reader.u64();
            edit.mediaTime = reader.i64();
        } else {
            edit.segmentDuration = reader.u32();
            edit.mediaTime = reader.i32();
        }
        edit.rate = reader.i32();
        // A media time of -1 marks an empty edit, a stretch in which nothing of the track is
        // shown. Lower values have no meaning.
        if (edit.mediaTime < -1) {
            reader.fail("has an edit with the impossible media time " +
                        std::to_string(edit.mediaTime));
        }
        // Called for its range check alone; the edit keeps the unsigned value.
        signedDuration(edit.segmentDuration, reader);
        track.edits.push_back(edit);
    }
}

// Reads each field only when the payload is long enough to hold it, so a short entry leaves the
// field as it was instead of failing.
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
        // The flags take bytes 12 to 15, the timescale 16 to 19 and the frame duration 20 to 23,
        // so the number of frames is the single byte at 24.
        track.info.timecodeFramesPerSecond = p[24];
    }
    if (track.info.handler == kVide && p.size() >= 28) {
        // Two big-endian bytes each: 0x07 and 0x80 give 7 * 256 + 128 = 1920.
        track.info.width = (p[24] << 8) | p[25]; // 32 bytes into the entry
        track.info.height = (p[26] << 8) | p[27];
    }
}

// Starts the track's totals from the kept tables, without reading the file again. Runs of (100,
// 512) and (1, 256) give a duration sum of 51200 + 256 = 51456.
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
            // Both factors are 32-bit values from the file, so the sum over many runs can leave
            // the 64-bit range. It is refused then, since later times are counted on from it.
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
        // Without a size table the decode durations are the one source left for a count.
        totals.count = sttsCount;
    }
}

// Passes the end of one track fragment's data on to the next, because a fragment that gives no
// base of its own starts there. The first one counts from the start of the 'moof'.
void MovieParser::parseMoof(const DiskBox& moof) {
    std::int64_t dataEnd = moof.offset;
    forEachChild(moof, [&](const DiskBox& child) {
        if (child.type == kTraf) {
            dataEnd = parseTraf(child, moof.offset, dataEnd);
        }
    });
}

// Adds one track fragment to its track and returns where its sample data ends. The header gives
// the defaults and the data base, 'tfdt' the start time; each 'trun' is then walked sample by
// sample for the totals and kept as raw bytes for the table builder.
std::int64_t MovieParser::parseTraf(const DiskBox& traf, std::int64_t moofOffset,
                                    std::int64_t previousDataEnd) {
    std::optional<DiskBox> tfhd;
    std::optional<DiskBox> tfdt;
    forEachChild(traf, [&](const DiskBox& child) {
        if (child.type == kTfhd) {
            keepOnce(tfhd, child, traf, m_file);
        } else if (child.type == kTfdt) {
            keepOnce(tfdt, child, traf, m_file);
        }
    });
    if (!tfhd) {
        throwDamagedIsoStructure(m_file, describeIsoBox(kTraf, traf.offset) +
                                             " has no track fragment header ('tfhd' box)");
    }
    IsoBoxReader reader(peek(*tfhd), m_file);
    const std::uint32_t flags = reader.fullBoxHeader().flags;
    const std::uint32_t trackId = reader.u32();
    const auto trackIt =
        std::find_if(m_state.trackBoxes.begin(), m_state.trackBoxes.end(),
                     [&](const IsoTrackBoxes& t) { return t.info.trackId == trackId; });
    if (trackIt == m_state.trackBoxes.end()) {
        return previousDataEnd; // a fragment of a track the movie does not declare
    }
    // Defaults are resolved in two stages: the track's 'trex' values first, then whichever of them
    // the fragment header overrides below.
    IsoTrackExtends extends;
    for (const auto& [id, e] : m_state.extends) {
        if (id == trackId) {
            extends = e;
        }
    }
    IsoTrackFragment fragment;
    // Flag 0x20000 bases the data on the 'moof'; otherwise it follows the previous fragment's
    // data. An explicit offset, flag 0x1, replaces either.
    fragment.baseDataOffset = (flags & 0x20000) ? moofOffset : previousDataEnd;
    if (flags & 0x1) {
        const std::uint64_t base = reader.u64();
        if (base > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            reader.fail("gives a base data offset beyond any file");
        }
        fragment.baseDataOffset = static_cast<std::int64_t>(base);
    }
    // The optional fields lie in this fixed order, so an unused one still has to be read, or the
    // fields after it would be taken from the wrong bytes.
    if (flags & 0x2) {
        reader.u32(); // sample description index
    }
    fragment.defaultDuration = (flags & 0x8) ? reader.u32() : extends.sampleDuration;
    fragment.defaultSize = (flags & 0x10) ? reader.u32() : extends.sampleSize;
    fragment.defaultFlags = (flags & 0x20) ? reader.u32() : extends.sampleFlags;

    IsoTrackBoxes& track = *trackIt;
    TrackTotals& totals = m_totals[static_cast<std::size_t>(trackIt - m_state.trackBoxes.begin())];
    auto fail = [&](const std::string& what) {
        throwDamagedIsoFile(m_file, "track " + std::to_string(trackId) + ": " + what);
    };
    // Where the fragment starts on the decode timeline: its tfdt, else where the samples
    // before it end.
    std::int64_t time = totals.fragmentTime.value_or(totals.deltaSum);
    if (tfdt) {
        IsoBoxReader times(peek(*tfdt), m_file);
        const std::uint64_t base =
            times.fullBoxHeader().version == 1 ? times.u64() : std::uint64_t{times.u32()};
        if (base > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail("a fragment starts at an impossible decode time");
        }
        time = static_cast<std::int64_t>(base);
    }

    // Moves on from run to run, so a 'trun' without its own data offset continues where the one
    // before it stopped.
    std::int64_t nextData = fragment.baseDataOffset;
    forEachChild(traf, [&](const DiskBox& child) {
        if (child.type != kTrun) {
            return;
        }
        // The fixed part says how many samples and bytes follow; only those are read.
        std::uint64_t needed = 0;
        {
            IsoBoxReader head(peek(child), m_file);
            const std::uint32_t runFlags = head.fullBoxHeader().flags;
            const std::uint32_t count = head.u32();
            // Checked before the count is multiplied into a byte length, so that length stays in
            // proportion to the file.
            if (count > sampleBudget(totals)) {
                head.fail("claims " + std::to_string(count) +
                          " samples, more than the file can hold");
            }
            IsoRunHeader shape;
            shape.flags = runFlags;
            // The fixed 8 bytes are the version and flags and the count; flag 0x1 adds a data
            // offset and 0x4 the first sample's flags. Ten samples of 8 bytes with a data offset
            // need 8 + 4 + 80 = 92 bytes.
            needed = 8 + ((runFlags & 0x1) ? 4 : 0) + ((runFlags & 0x4) ? 4 : 0) +
                     std::uint64_t{count} * shape.bytesPerSample();
        }
        const IsoBox run = load(child, needed);
        // Records what is needed to walk this run again later. The data position and decode time
        // must be taken here, since the walk below advances `time` and replaces `nextData`.
        IsoFragmentRun stored;
        stored.baseDataOffset = fragment.baseDataOffset;
        stored.dataStart = nextData;
        stored.decodeTime = time;
        stored.boxOffset = child.offset;
        stored.headerSize = static_cast<std::uint8_t>(child.headerSize);
        stored.defaultDuration = fragment.defaultDuration;
        stored.defaultSize = fragment.defaultSize;
        stored.defaultFlags = fragment.defaultFlags;
        std::int64_t samples = 0;
        nextData = forEachRunSample(
            fragment, run, nextData, sampleBudget(totals), m_file, [&](const IsoRunSample& s) {
                if (++m_steps % kStopInterval == 0) {
                    checkStop();
                }
                // The composition time is worked out only to see that it fits in 64 bits; it is
                // not stored. The new values are taken over once the three sums have passed.
                const auto composition = checkedAdd(time, s.compositionOffset);
                const auto next = checkedAdd(time, s.duration);
                const auto sum = checkedAdd(totals.deltaSum, s.duration);
                if (!composition || !next || !sum) {
                    fail("its fragment times overflow");
                }
                time = *next;
                totals.deltaSum = *sum;
                totals.count += 1;
                totals.minDelta.add(1, s.duration);
                ++samples;
            });
        if (samples == 0) {
            return; // a run without samples only moves the data offset on
        }
        // Both limits are charged before the run is stored.
        countTableBytes(sizeof(IsoFragmentRun) + run.payload.size());
        countIndexEntries(samples);
        // An index into `runBytes` rather than a pointer, because the insert below may move the
        // whole buffer.
        stored.payloadStart = track.runBytes.size();
        stored.payloadSize = static_cast<std::uint32_t>(run.payload.size());
        track.runBytes.insert(track.runBytes.end(), run.payload.begin(), run.payload.end());
        track.runs.push_back(stored);
    });
    // Kept apart from the duration sum: a 'tfdt' may leave a gap, after which the next fragment
    // has to continue from this time and not from the sum.
    totals.fragmentTime = time;
    return nextData;
}

} // namespace

IsoBmffMovie::IsoBmffMovie(std::shared_ptr<State> state) : m_state(std::move(state)) {}

// The file is open only while this runs. The movie it returns holds the table bytes in memory, so
// sampleTable() needs no source.
std::optional<IsoBmffMovie> IsoBmffMovie::open(const std::filesystem::path& path,
                                               std::stop_token stop) {
    FileByteSource source(path);
    return parse(source, stop);
}

// An empty result means a file of another kind. Damage and cancellation leave as exceptions, and
// the half-filled state is dropped with them.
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
bool IsoBmffMovie::fragmentCutShort() const {
    return m_state->fragmentCutShort;
}
// The list is complete before a movie exists and sampleTable() leaves it alone, so the reference
// can be read without the lock for as long as the state lives.
const std::vector<IsoTrackInfo>& IsoBmffMovie::tracks() const {
    return m_state->tracks;
}

// Builds a track's table on the first call and returns the same one afterwards. An index past the
// last track throws std::out_of_range.
std::shared_ptr<const SampleTable> IsoBmffMovie::sampleTable(std::size_t trackIndex,
                                                             std::stop_token stop) const {
    State& state = *m_state;
    if (trackIndex >= state.trackBoxes.size()) {
        throw std::out_of_range("IsoBmffMovie::sampleTable: no track " +
                                std::to_string(trackIndex));
    }
    // Held during the whole build, so two callers cannot both consume the same boxes. A call for
    // another track waits as well.
    std::lock_guard lock(state.tablesMutex);
    std::shared_ptr<const SampleTable>& table = state.tables[trackIndex];
    if (!table) {
        IsoTrackBoxes& boxes = state.trackBoxes[trackIndex];
        IsoBmffTableBuilder builder(boxes, state.movieTimescale, state.fragmented, state.fileSize,
                                    state.path);
        table = builder.build(stop); // a cancelled build leaves nothing behind
        // The table is kept from now on, so the bytes it was built from can go.
        IsoTrackBoxes spent;
        spent.info = boxes.info;
        boxes = std::move(spent);
    }
    return table;
}

} // namespace tallvex::media
