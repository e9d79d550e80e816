/*
 * Writes small movie files as bytes in memory from a description of their tables. Values are
 * appended to a growing buffer, wrapped into boxes that compute their own size, and nested from
 * the sample table outwards to the whole file. The writers do not check that tables agree, that
 * counts are plausible or that values fit their fields, which lets a test describe a broken movie
 * as easily as a valid one. Boxes with a false size or count are built by hand and passed in
 * through the plan.
 */
#pragma once

// Hand-made QuickTime / ISO files for the box reader's tests: big-endian bytes built field by
// field, boxes, and a movie of tracks described by a plan of their tables.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallvex::media::testing {

// Big-endian bytes, built field by field.
struct Bytes {
    std::vector<std::uint8_t> v;

    // Keeps the low 8 bits and drops the rest without complaint. The wider writers are built on
    // it, high half first, so u16(0x1234) appends 12 and then 34.
    Bytes& u8(std::uint64_t x) {
        v.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
    Bytes& u16(std::uint64_t x) { return u8(x >> 8).u8(x); }
    Bytes& u32(std::uint64_t x) { return u16(x >> 16).u16(x); }
    Bytes& u64(std::uint64_t x) { return u32(x >> 32).u32(x); }
    // Stores two's complement, so -5 is written as ff ff ff fb.
    Bytes& i32(std::int64_t x) { return u32(static_cast<std::uint32_t>(x)); }
    // Writes as many bytes as the text has; four are not enforced, and tests also use it for
    // longer strings.
    Bytes& tag(std::string_view fourcc) {
        for (char c : fourcc) {
            u8(static_cast<unsigned char>(c));
        }
        return *this;
    }
    Bytes& add(const Bytes& other) {
        v.insert(v.end(), other.v.begin(), other.v.end());
        return *this;
    }
    Bytes& zeros(std::size_t n) {
        v.insert(v.end(), n, 0);
        return *this;
    }
};

// The size counts the 8-byte header, so an empty box states 8. Only the 32-bit form is made here;
// sizes of 0 or 1 and false sizes are written field by field.
inline Bytes box(std::string_view type, const Bytes& payload = {}) {
    return Bytes{}.u32(8 + payload.v.size()).tag(type).add(payload);
}

inline Bytes fullBox(std::string_view type, std::uint8_t version, std::uint32_t flags,
                     const Bytes& payload = {}) {
    // The flags take 24 bits: the top byte first, then the low 16, so 0x020000 becomes 02 00 00.
    return box(type, Bytes{}.u8(version).u8(flags >> 16).u16(flags).add(payload));
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.add(p);
    }
    return all;
}

using Runs = std::vector<std::pair<std::uint32_t, std::int64_t>>; // (count, value)

struct Edit {
    std::uint64_t duration; // movie timescale
    // In the track's timescale, unlike the duration; -1 marks an empty edit.
    std::int64_t mediaTime;
    // Fixed point with 16 fractional bits, so the default is normal speed.
    std::int32_t rate = 0x10000;
};

// One track of a hand-made movie. The defaults make four 20-unit samples at 600 units a second
// in one chunk at byte 1000, all key frames.
struct TrackPlan {
    std::uint32_t trackId = 1;
    std::string handler = "vide";
    std::uint32_t timescale = 600;
    std::string entry = "avc1";
    std::uint16_t width = 64; // of the visual sample entry
    std::uint16_t height = 36;
    std::optional<std::uint32_t> timecodeFlags; // writes a tmcd entry
    std::uint8_t headerVersion = 0;             // tkhd and mdhd
    Runs stts = {{4, 20}};
    // Left unset, the box is not written at all; an empty list writes a box with a count of 0. The
    // other optional tables work the same way.
    std::optional<Runs> ctts;
    std::uint8_t cttsVersion = 0;
    std::optional<std::vector<std::uint32_t>> stss, stps;
    std::optional<std::vector<std::uint8_t>> sdtp;
    std::vector<std::uint32_t> sizes = {100, 100, 100, 100};
    std::optional<Bytes> sizeBox; // replaces the stsz made from `sizes`
    // Pairs of first chunk, counted from 1, and samples per chunk. A run lasts until the next one
    // starts.
    std::vector<std::array<std::uint32_t, 2>> stsc = {{1, 4}};
    std::vector<std::uint64_t> chunks = {1000};
    bool co64 = false;
    std::optional<std::vector<Edit>> edits;
    std::uint8_t elstVersion = 0;
    Bytes extraTrakChildren;
    // Boxes of the sample table written as given instead of from the fields above.
    std::vector<std::pair<std::string, Bytes>> replaced;

    // Returns the replacement for this type if there is one, otherwise the box made from the
    // fields. Only stts, stsc and the stsz made from the sizes pass through here, so an entry for
    // another type has no effect.
    Bytes put(std::string_view type, Bytes made) const {
        for (const auto& [name, bytes] : replaced) {
            if (name == type) {
                return bytes;
            }
        }
        return made;
    }
};

inline Bytes runsBox(std::string_view type, std::uint8_t version, const Runs& runs) {
    Bytes p;
    p.u32(runs.size());
    for (const auto& [count, value] : runs) {
        p.u32(count).i32(value);
    }
    return fullBox(type, version, 0, p);
}

inline Bytes listBox(std::string_view type, const std::vector<std::uint32_t>& numbers) {
    Bytes p;
    p.u32(numbers.size());
    for (std::uint32_t n : numbers) {
        p.u32(n);
    }
    return fullBox(type, 0, 0, p);
}

inline Bytes sampleEntry(const TrackPlan& t) {
    Bytes e;
    e.zeros(6).u16(1); // reserved, data reference index
    if (t.timecodeFlags) {
        // The rate fields are fixed at 30000, 1001 and 30 and do not follow the plan's timescale.
        e.u32(0).u32(*t.timecodeFlags).u32(30000).u32(1001).u8(30).u8(0);
    } else {
        e.zeros(16).u16(t.width).u16(t.height).zeros(50); // visual entry: size at byte 32
    }
    return box(t.timecodeFlags ? "tmcd" : t.entry, e);
}

inline Bytes trak(const TrackPlan& t) {
    // Version 1 doubles the width of the creation and modification times, which shifts the fields
    // after them by 8 bytes.
    const bool v1 = t.headerVersion == 1;
    Bytes tkhd;
    tkhd.zeros(v1 ? 16 : 8).u32(t.trackId).zeros(v1 ? 68 : 64);
    Bytes mdhd;
    mdhd.zeros(v1 ? 16 : 8).u32(t.timescale);
    v1 ? mdhd.u64(0) : mdhd.u32(0);
    mdhd.u32(0);

    Bytes stbl = fullBox("stsd", 0, 0, Bytes{}.u32(1).add(sampleEntry(t)));
    stbl.add(t.put("stts", runsBox("stts", 0, t.stts)));
    if (t.ctts) {
        stbl.add(runsBox("ctts", t.cttsVersion, *t.ctts));
    }
    if (t.stss) {
        stbl.add(listBox("stss", *t.stss));
    }
    if (t.stps) {
        stbl.add(listBox("stps", *t.stps));
    }
    if (t.sdtp) {
        Bytes p;
        for (std::uint8_t b : *t.sdtp) {
            p.u8(b);
        }
        stbl.add(fullBox("sdtp", 0, 0, p));
    }
    if (t.sizeBox) {
        // A given size box is used as it is and bypasses the replacement list.
        stbl.add(*t.sizeBox);
    } else {
        Bytes p;
        p.u32(0).u32(t.sizes.size());
        for (std::uint32_t s : t.sizes) {
            p.u32(s);
        }
        stbl.add(t.put("stsz", fullBox("stsz", 0, 0, p)));
    }
    Bytes stsc;
    stsc.u32(t.stsc.size());
    for (const auto& [first, perChunk] : t.stsc) {
        stsc.u32(first).u32(perChunk).u32(1);
    }
    stbl.add(t.put("stsc", fullBox("stsc", 0, 0, stsc)));
    Bytes chunks;
    chunks.u32(t.chunks.size());
    for (std::uint64_t c : t.chunks) {
        // Offsets of 2^32 or more need co64 to be set; otherwise only their low 32 bits are
        // written.
        t.co64 ? chunks.u64(c) : chunks.u32(c);
    }
    stbl.add(fullBox(t.co64 ? "co64" : "stco", 0, 0, chunks));

    Bytes trakPayload = fullBox("tkhd", t.headerVersion, 3, tkhd);
    if (t.edits) {
        Bytes elst;
        elst.u32(t.edits->size());
        for (const Edit& e : *t.edits) {
            // Version 0 cuts the duration to 32 bits, so plans with larger values must select
            // version 1.
            t.elstVersion == 1 ? elst.u64(e.duration).u64(static_cast<std::uint64_t>(e.mediaTime))
                               : elst.u32(e.duration).i32(e.mediaTime);
            elst.i32(e.rate);
        }
        trakPayload.add(box("edts", fullBox("elst", t.elstVersion, 0, elst)));
    }
    trakPayload.add(t.extraTrakChildren);
    trakPayload.add(
        box("mdia", concat({fullBox("mdhd", t.headerVersion, 0, mdhd),
                            fullBox("hdlr", 0, 0, Bytes{}.u32(0).tag(t.handler).zeros(13)),
                            box("minf", box("stbl", stbl))})));
    return box("trak", trakPayload);
}

inline Bytes mvhd(std::uint32_t timescale, std::uint64_t duration, std::uint8_t version = 0) {
    Bytes p;
    p.zeros(version == 1 ? 16 : 8).u32(timescale);
    // Version 0 keeps the low 32 bits of the duration.
    version == 1 ? p.u64(duration) : p.u32(duration);
    p.zeros(80);
    return fullBox("mvhd", version, 0, p);
}

inline Bytes ftyp() {
    return box("ftyp", Bytes{}.tag("isom").u32(512).tag("isom"));
}

inline Bytes movieFile(const std::vector<TrackPlan>& tracks, std::uint32_t movieTimescale = 1000,
                       const Bytes& moovExtra = {}, std::uint64_t movieDuration = 5000) {
    // The duration is the one passed in, not derived from the tracks, so the two may differ.
    Bytes moov = mvhd(movieTimescale, movieDuration);
    for (const TrackPlan& t : tracks) {
        moov.add(trak(t));
    }
    // Follows the tracks, which is where the fragmented movies place their mvex.
    moov.add(moovExtra);
    return concat({ftyp(), box("moov", moov)});
}

// The head of a fragmented movie: one track whose tables list no samples, and the `mvex` whose
// `trex` gives the fragments' samples a default duration of `sampleDuration`; fragments follow.
inline Bytes fragmentedMovieHead(std::uint32_t sampleDuration) {
    TrackPlan t;
    t.stts = {};
    t.sizes = {};
    t.stsc = {};
    t.chunks = {};
    // The trex names track 1, the plan's default ID. Its samples default to a size of 1 byte and
    // flags of 0, which makes them sync samples.
    const Bytes mvex =
        box("mvex", fullBox("trex", 0, 0, Bytes{}.u32(1).u32(1).u32(sampleDuration).u32(1).u32(0)));
    return movieFile({t}, 1000, mvex);
}

} // namespace tallvex::media::testing
