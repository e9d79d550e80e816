/*
 * Checks that a QuickTime / ISO movie reader turns boxes into track headers and per-sample tables,
 * and that damaged input ends in an error. The tests describe a movie as a plan of tables, have
 * the helpers write it as bytes, and parse those from memory; only the timecode test goes through
 * a real file. Parsing yields the headers, and a track's table is asked for separately, so an
 * error may come from either step. The expected columns are worked out by hand from the plans. The
 * damaged files are a parameterised list run by one shared test body.
 */
#include "media/IsoBmffMovie.h"
#include "IsoTestMovie.h"
#include "media/MemoryByteSource.h"
#include "media/SampleCursor.h"

#include "core/Error.h"
#include "media/Asset.h"
#include "media/TimecodeSample.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace tallvex::media {
namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
// The memory source carries this name, and the damaged-file test looks for it in the error text.
constexpr char kFileName[] = "hand-made.mp4";

using namespace testing; // the movies below are written with IsoTestMovie.h

// Holds one source in static storage, so it outlives the call and can still be queried after a
// table is built. The next call replaces it, so counts reached through sourceOut must be read
// before parsing anything else. An empty result means the bytes were not recognised; an Error
// thrown by the parser passes through to the caller.
std::optional<IsoBmffMovie> parseBytes(const Bytes& bytes, ByteSource** sourceOut = nullptr) {
    static std::optional<MemoryByteSource> source; // kept for bytesRead()
    source.emplace(bytes.v, kFileName);
    if (sourceOut) {
        *sourceOut = &*source;
    }
    return IsoBmffMovie::parse(*source);
}

// The movie is local and gone on return; the table survives through its shared pointer.
// Unrecognised input records a test failure and gives null, so callers assert on the pointer
// before reading columns.
std::shared_ptr<const SampleTable> tableOf(const Bytes& bytes, std::size_t track = 0) {
    auto movie = parseBytes(bytes);
    if (!movie) {
        ADD_FAILURE() << "not recognised as an ISO file";
        return nullptr;
    }
    return movie->sampleTable(track);
}

// Collects one field of every sample, in table order, through a pointer to member. The vector's
// element type is that of the field, which is why integer columns compare with I64s and flag
// columns with Bools.
template <typename Field>
std::vector<Field> column(const SampleTable& table, Field Sample::*field) {
    std::vector<Field> values;
    for (const Sample& s : table.samples()) {
        values.push_back(s.*field);
    }
    return values;
}

using I64s = std::vector<std::int64_t>;
using Bools = std::vector<bool>;

TEST(FourCCTest, MostSignificantByteFirst) {
    // Evaluated by the compiler, so a wrong byte order stops the build instead of failing at run
    // time.
    static_assert(makeFourCC('a', 'v', 'c', '1') == 0x61766331);
    EXPECT_EQ(fourCCString(makeFourCC('d', 'v', 'c', ' ')), "dvc ");
    // Bytes that cannot be printed come out as a backslash, x and two hex digits: 00 and ff are
    // escaped, while 41 and 42 are shown as A and B.
    EXPECT_EQ(fourCCString(0x00ff4142), "\\x00\\xffAB");
}

TEST(IsoBmffMovieTest, ReadsMovieAndTrackHeaders) {
    // Both header versions are run because version 1 widens the time fields, which moves the track
    // ID and the timescale to other offsets.
    for (std::uint8_t version : {0, 1}) {
        TrackPlan video;
        video.headerVersion = version;
        video.trackId = 7;
        video.stts = {{3, 20}, {1, 10}}; // a short last sample does not count as the minimum
        TrackPlan timecode;
        // Different from the first track's 7 and from its position in the file, so an ID confused
        // with an index would show.
        timecode.trackId = 9;
        timecode.handler = "tmcd";
        timecode.timecodeFlags = 0x1;
        timecode.timescale = 30000;
        timecode.stts = {{1, 1001}};
        timecode.sizes = {4};
        timecode.stsc = {{1, 1}};
        Bytes moov = mvhd(90000, 123456789012, version);
        moov.add(trak(video)).add(trak(timecode));
        auto movie = parseBytes(concat({ftyp(), box("moov", moov)}));
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->movieTimescale(), 90000);
        // Version 0 has room for only the low 32 bits of the duration, so the expected value there
        // is 3,197,704,724. That is above the signed 32-bit maximum, so the field must also be
        // read as unsigned.
        EXPECT_EQ(movie->movieDuration(), version == 1 ? 123456789012 : 123456789012 & kU32Max);
        EXPECT_FALSE(movie->isFragmented());
        ASSERT_EQ(movie->tracks().size(), 2u);
        const IsoTrackInfo& v = movie->tracks()[0];
        EXPECT_EQ(v.trackId, 7u);
        EXPECT_EQ(v.handler, makeFourCC('v', 'i', 'd', 'e'));
        EXPECT_EQ(v.mediaTimescale, 600);
        EXPECT_EQ(fourCCString(v.sampleEntryCode), "avc1");
        EXPECT_EQ(v.width, 64);
        EXPECT_EQ(v.height, 36);
        EXPECT_EQ(v.sampleCount, 4);
        // Three samples of 20 and one of 10. The sum includes the short last sample, although the
        // minimum on the next line leaves it out.
        EXPECT_EQ(v.sampleDeltaSum, 70);
        EXPECT_EQ(v.minSampleDelta, 20);
        // The timecode fields are optional and stay empty for a track whose sample entry is not
        // tmcd.
        EXPECT_FALSE(v.timecodeFlags);
        EXPECT_FALSE(v.timecodeFramesPerSecond);
        const IsoTrackInfo& tc = movie->tracks()[1];
        EXPECT_EQ(fourCCString(tc.sampleEntryCode), "tmcd");
        EXPECT_EQ(tc.timecodeFlags, 0x1u);
        // The tmcd entry written by the helper holds 30000, 1001 and then a single byte of 30.
        EXPECT_EQ(tc.timecodeFramesPerSecond, 30);
        EXPECT_EQ(tc.width, 0);
        EXPECT_EQ(tc.minSampleDelta, 1001); // the only sample counts
    }
}

// A timecode track's first sample, read through an asset opened on a hand-made file whose only
// track is a drop-frame timecode track at 30 labels a second.
TEST(IsoBmffMovieTest, FirstTimecodeIsTheCounterOfTheFirstSampleWhenItCanBeRead) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> sizes;
        std::vector<std::uint8_t> data; // the payload of an mdat after the moov
        // Moves the chunk offset 100 bytes beyond the start of the mdat payload. The case using it
        // has an empty payload, so the sample lies outside the file.
        bool dataPastTheEnd;
        std::optional<std::int64_t> frameNumber;
    };
    // The counter is the first four bytes of the first sample, big-endian and unsigned: 00 01 a5
    // 74 is 65,536 + 42,240 + 116 = 107,892. Extra bytes in a longer sample are ignored. A
    // declared size of 3 gives no timecode, even though a fourth byte follows in the payload.
    const Case cases[] = {
        {"counter", {4}, {0x00, 0x01, 0xa5, 0x74}, false, 107'892},
        {"unsigned counter", {4}, {0xff, 0xff, 0xff, 0xff}, false, 4'294'967'295},
        {"first of two", {4, 4}, {0, 0, 0, 7, 0, 0, 0, 9}, false, 7},
        {"longer sample", {6}, {0, 0, 1, 0, 0xee, 0xee}, false, 256},
        {"short sample", {3}, {0, 0, 7, 0xee}, false, std::nullopt},
        {"no samples", {}, {}, false, std::nullopt},
        {"past the end", {4}, {}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackPlan t;
        t.handler = "tmcd";
        t.timecodeFlags = 0x1;
        t.timescale = 30000;
        const auto count = static_cast<std::uint32_t>(c.sizes.size());
        t.stts = count > 0 ? Runs{{count, 1001}} : Runs{};
        t.sizes = c.sizes;
        t.stsc = {{1, count}};
        // A placeholder that lets the movie be measured once; the real offset replaces it below,
        // when the length is known.
        t.chunks = {0};
        // Without samples the chunk run and the chunk itself must go as well, since the run would
        // otherwise claim zero samples per chunk.
        if (count == 0) {
            t.stsc.clear();
            t.chunks.clear();
        }
        // The chunk offset is a fixed-size field: the movie's length does not depend on it.
        const std::size_t mdatPayload = movieFile({t}).v.size() + 8;
        // The movie is followed directly by the mdat, so the payload starts at the movie's length
        // plus the 8-byte box header.
        if (count > 0) {
            t.chunks = {mdatPayload + (c.dataPastTheEnd ? 100 : 0)};
        }
        Bytes data;
        data.v = c.data;
        const Bytes bytes = concat({movieFile({t}), box("mdat", data)});

        // The process ID keeps test processes running at the same time from writing to each
        // other's file. The cases run one after another and may reuse the path.
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() /
            ("tallvex-" + std::to_string(::getpid()) + "-timecode.mov");
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the asset opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.v.data()),
                   static_cast<std::streamsize>(bytes.v.size()));
        const auto tracks = Asset::open(path).tracksWithMediaType(MediaType::timecode);
        const std::optional<TimecodeSample> first =
            tracks.size() == 1 ? tracks.front().firstTimecode() : std::nullopt;
        // Removed before the assertions, because a failing ASSERT returns from the test at once
        // and would leave the file behind.
        std::filesystem::remove(path);
        ASSERT_EQ(tracks.size(), 1u);
        // An unreadable sample is expected to give an empty optional, not an exception.
        ASSERT_EQ(first.has_value(), c.frameNumber.has_value());
        if (first) {
            // The 30 is the label rate, and true is the drop-frame flag, set through timecodeFlags
            // 0x1 above.
            EXPECT_EQ(*first, (TimecodeSample{*c.frameNumber, 30, true}));
        }
    }
}

TEST(IsoBmffMovieTest, CompositionOffsets) {
    struct Case {
        const char* name;
        // Each sample's presentation time is its decode time plus its offset. In the first case
        // the offsets 20, 60, 0, 0 turn decode times 0, 20, 40, 60 into 20, 80, 40, 60.
        Runs ctts;
        std::uint8_t version;
        I64s presentation;
    };
    // I P B B in decode order at 20 units each.
    const Case cases[] = {
        {"v0", {{1, 20}, {1, 60}, {2, 0}}, 0, {20, 80, 40, 60}},
        {"v1 negative", {{1, 0}, {1, 40}, {2, -20}}, 1, {0, 60, 20, 40}},
        // As the demuxer that decodes the file reads it: muxers write negative offsets there.
        {"v0 reads signed", {{1, 0}, {3, 0xffffffff}}, 0, {0, 19, 39, 59}},
        {"short table pads with 0", {{1, 20}}, 0, {20, 20, 40, 60}},
    };
    for (const Case& c : cases) {
        TrackPlan t;
        t.ctts = c.ctts;
        t.cttsVersion = c.version;
        const auto table = tableOf(movieFile({t}));
        ASSERT_TRUE(table) << c.name;
        // The offsets must change neither decode times nor durations, so these two columns are the
        // same for every case.
        EXPECT_EQ(column(*table, &Sample::decodeTime), (I64s{0, 20, 40, 60})) << c.name;
        EXPECT_EQ(column(*table, &Sample::presentationTime), c.presentation) << c.name;
        EXPECT_EQ(column(*table, &Sample::duration), (I64s{20, 20, 20, 20})) << c.name;
    }
}

TEST(IsoBmffMovieTest, SyncAndDependencyFlags) {
    struct Case {
        const char* name;
        // An absent box and an empty one mean different things: with no stss every sample is a key
        // frame, with an empty stss none is. The optional keeps the two apart. The numbers listed
        // count samples from 1.
        std::optional<std::vector<std::uint32_t>> stss, stps;
        std::optional<std::vector<std::uint8_t>> sdtp;
        // Full and partial sync are separate flags: in the "listed" case sample 4, named by stps,
        // is partial and not full.
        Bools full, partial, droppable;
    };
    // The sdtp case works on bits 3-2 of each byte: 0x04 holds 1, while 0x08 and 0x28 both hold 2
    // and mark samples 2 and 3. Sample 4 has no byte and stays not droppable.
    const Bools none = {false, false, false, false};
    const Case cases[] = {
        {"no stss: all key frames", {}, {}, {}, {true, true, true, true}, none, none},
        {"empty stss: none", std::vector<std::uint32_t>{}, {}, {}, none, none, none},
        {"listed",
         std::vector<std::uint32_t>{1, 3},
         std::vector<std::uint32_t>{4},
         {},
         {true, false, true, false},
         {false, false, false, true},
         none},
        // is_depended_on == 2 (bits 3-2) marks droppable; 1 does not. A short sdtp is allowed.
        {"sdtp",
         {},
         {},
         std::vector<std::uint8_t>{0x04, 0x08, 0x28},
         {true, true, true, true},
         none,
         {false, true, true, false}},
    };
    for (const Case& c : cases) {
        TrackPlan t;
        t.stss = c.stss;
        t.stps = c.stps;
        t.sdtp = c.sdtp;
        const auto table = tableOf(movieFile({t}));
        ASSERT_TRUE(table) << c.name;
        EXPECT_EQ(column(*table, &Sample::fullSync), c.full) << c.name;
        EXPECT_EQ(column(*table, &Sample::partialSync), c.partial) << c.name;
        EXPECT_EQ(column(*table, &Sample::droppable), c.droppable) << c.name;
    }
}

TEST(IsoBmffMovieTest, SampleSizesAndChunkOffsets) {
    // Builds the compact size table: three reserved bytes, the width of an entry in bits, the
    // count, then the packed sizes.
    auto stz2 = [](std::uint8_t bits, std::initializer_list<std::uint32_t> sizes) {
        Bytes p;
        p.zeros(3).u8(bits).u32(sizes.size());
        if (bits == 4) {
            std::vector<std::uint32_t> s(sizes);
            // Two sizes share a byte, the earlier one in the high half. An odd count leaves the
            // last low half zero, so 1 to 5 become 0x12, 0x34, 0x50.
            for (std::size_t i = 0; i < s.size(); i += 2) {
                p.u8((s[i] << 4) | (i + 1 < s.size() ? s[i + 1] : 0));
            }
        } else {
            for (std::uint32_t s : sizes) {
                bits == 8 ? p.u8(s) : p.u16(s);
            }
        }
        return fullBox("stz2", 0, 0, p);
    };
    const I64s sizes = {1, 2, 3, 4, 5};
    struct Case {
        const char* name;
        // When empty, the helper writes an ordinary stsz from the plan's sizes. The constant-size
        // case stores 7 once with a count of 5 and no list.
        std::optional<Bytes> sizeBox;
        bool co64;
        I64s sizes;
    };
    const Case cases[] = {
        {"stsz", std::nullopt, false, sizes},
        {"stsz constant", fullBox("stsz", 0, 0, Bytes{}.u32(7).u32(5)), false, I64s(5, 7)},
        {"stz2 4-bit", stz2(4, {1, 2, 3, 4, 5}), false, sizes},
        {"stz2 8-bit", stz2(8, {1, 2, 3, 4, 5}), true, sizes},
        {"stz2 16-bit", stz2(16, {1, 2, 3, 4, 5}), true, sizes},
    };
    for (const Case& c : cases) {
        TrackPlan t;
        t.stts = {{5, 10}};
        t.sizes = {1, 2, 3, 4, 5};
        t.sizeBox = c.sizeBox;
        t.co64 = c.co64;
        // Chunks 1-2 hold two samples each, chunk 3 one; with co64 past 4 GB.
        t.stsc = {{1, 2}, {3, 1}};
        // With co64 the base is 2^32, so a reader that kept only 32 bits of an offset would return
        // 1000 instead of 4,294,968,296.
        const std::uint64_t base = c.co64 ? 0x100000000ULL : 0;
        t.chunks = {base + 1000, base + 2000, base + 3000};
        const auto table = tableOf(movieFile({t}));
        ASSERT_TRUE(table) << c.name;
        EXPECT_EQ(column(*table, &Sample::size), c.sizes) << c.name;
        // A sample's offset is its chunk's offset plus the sizes before it in that chunk. With
        // constant size 7, chunk 1 gives 1000 and 1007, chunk 2 gives 2000 and 2007, and the fifth
        // sample starts chunk 3 at 3000.
        const auto b = static_cast<std::int64_t>(base);
        EXPECT_EQ(
            column(*table, &Sample::fileOffset),
            (I64s{b + 1000, b + 1000 + c.sizes[0], b + 2000, b + 2000 + c.sizes[2], b + 3000}))
            << c.name;
    }
}

TEST(IsoBmffMovieTest, EditListsMapOntoTheTrackTimeline) {
    // Movie timescale 1000, media 600, samples 20 units long; without edits, the composition
    // times are 0, 20, ... 100.
    struct Case {
        const char* name;
        // Durations are in the movie timescale and media times in the track's, so 100 is 100 * 600
        // / 1000 = 60 units. A media time of -1 is an empty edit that only delays what follows:
        // 500 becomes 300 units, so the sample at 40 lands at 300.
        std::vector<Edit> edits;
        std::uint8_t version;
        // Samples outside the edits still get a time, moved along with the rest, and may go
        // negative. With an edit at 40, the sample at composition time 0 ends up at -40.
        I64s presentation;
        Bools presented;
        // Decode times move by one shift for the whole track, that of the first edit. In the "two
        // edits" case all of them move by -80, although samples 0 and 1 are presented at 30 and
        // 50.
        I64s decode;
    };
    const Case cases[] = {
        // 100 ms = 60 units: samples 2-4 are shown.
        {"media-time offset",
         {{100, 40}},
         0,
         {-40, -20, 0, 20, 40, 60},
         {0, 0, 1, 1, 1, 0},
         {-40, -20, 0, 20, 40, 60}},
        {"empty edit, then offset",
         {{500, -1}, {1000, 40}},
         1,
         {260, 280, 300, 320, 340, 360},
         {0, 0, 1, 1, 1, 1},
         {260, 280, 300, 320, 340, 360}},
        // The edit starts inside sample 1: sample 2 is the first shown, at the edit's start.
        {"start inside a frame",
         {{100, 30}},
         0,
         {-40, -20, 0, 20, 40, 60},
         {0, 0, 1, 1, 1, 0},
         {-40, -20, 0, 20, 40, 60}},
        // 50 ms = 30 units: samples 0 and 1 (at 0 and 20) are shown.
        {"short edit",
         {{50, 0}},
         0,
         {0, 20, 40, 60, 80, 100},
         {1, 1, 0, 0, 0, 0},
         {0, 20, 40, 60, 80, 100}},
        // Samples 4-5 first, then samples 0-1 at 50 ms (30 units); the others move with the
        // first edit.
        {"two edits",
         {{50, 80}, {50, 0}},
         0,
         {30, 50, -40, -20, 0, 20},
         {1, 1, 0, 0, 1, 1},
         {-80, -60, -40, -20, 0, 20}},
        {"zero-length edit",
         {{0, 0}},
         0,
         {0, 20, 40, 60, 80, 100},
         {0, 0, 0, 0, 0, 0},
         {0, 20, 40, 60, 80, 100}},
    };
    for (const Case& c : cases) {
        TrackPlan t;
        t.stts = {{6, 20}};
        t.sizes = std::vector<std::uint32_t>(6, 10);
        t.stsc = {{1, 6}};
        t.edits = c.edits;
        t.elstVersion = c.version;
        const auto table = tableOf(movieFile({t}));
        ASSERT_TRUE(table) << c.name;
        EXPECT_EQ(column(*table, &Sample::presentationTime), c.presentation) << c.name;
        Bools presented(c.presented.begin(), c.presented.end());
        EXPECT_EQ(column(*table, &Sample::presented), presented) << c.name;
        EXPECT_EQ(column(*table, &Sample::decodeTime), c.decode) << c.name;
    }
}

TEST(IsoBmffMovieTest, EditAtAnotherRateIsUnsupported) {
    TrackPlan t;
    // The rate is 16.16 fixed point, so 0x20000 is double speed.
    t.edits = std::vector<Edit>{{100, 0, 0x20000}};
    // Outside the try block on purpose of the check: an Error from parsing would fail the test,
    // since the unsupported rate may surface only when the table is built.
    auto movie = parseBytes(movieFile({t}));
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->tracks().size(), 1u); // the headers still read
    try {
        movie->sampleTable(0);
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), -6) << e.description();
        EXPECT_NE(e.description().find("rate"), std::string::npos) << e.description();
    }
}

// A fragmented movie: two samples in the moov's own table, then three fragments. Returns the
// file and the offset of the second moof.
std::pair<Bytes, std::int64_t> fragmentedMovie() {
    // These samples end at 20 and only the first is a sync sample. The first fragment starts at
    // 100, which leaves a gap in decode time.
    TrackPlan t;
    t.stts = {{2, 10}};
    t.sizes = {5, 5};
    t.stsc = {{1, 2}};
    t.chunks = {40};
    t.stss = std::vector<std::uint32_t>{1};
    // Defaults: duration 10, size 3, flags: not a sync sample.
    const Bytes mvex =
        box("mvex", fullBox("trex", 0, 0, Bytes{}.u32(1).u32(1).u32(10).u32(3).u32(0x10000)));
    Bytes file = movieFile({t}, 1000, mvex);

    // Adds the fragment header in front of a single traf. The third fragment is put together by
    // hand, because it needs two trafs, and has no mfhd.
    auto moof = [&](const Bytes& traf) {
        return box("moof", concat({fullBox("mfhd", 0, 0, Bytes{}.u32(1)), box("traf", traf)}));
    };
    // 1: explicit base data offset, tfdt v0, data offset and first-sample flags (sync), the
    //    rest from trex.
    file.add(moof(concat(
        {fullBox("tfhd", 0, 0x1, Bytes{}.u32(1).u64(5000)), fullBox("tfdt", 0, 0, Bytes{}.u32(100)),
         fullBox("trun", 0, 0x001 | 0x004, Bytes{}.u32(3).i32(16).u32(0x02000000))})));
    // 2: default-base-is-moof with tfhd defaults, tfdt v1, every per-sample field and signed
    //    composition offsets (trun v1).
    const auto moof2At = static_cast<std::int64_t>(file.v.size());
    // The tfhd defaults, such as duration 7, are overridden by the fields of each sample, so a 7
    // in the results would mean the wrong source won. Sample one has duration 20, size 11 and
    // offset -5, giving 200 - 5 = 195. Sample two has duration 30 and size 12; its flags make it
    // droppable and not sync.
    file.add(moof(
        concat({fullBox("tfhd", 0, 0x020000 | 0x08 | 0x20, Bytes{}.u32(1).u32(7).u32(0x01010000)),
                fullBox("tfdt", 1, 0, Bytes{}.u64(200)),
                fullBox("trun", 1, 0x001 | 0x100 | 0x200 | 0x400 | 0x800,
                        Bytes{}
                            .u32(2)
                            .i32(100)
                            .u32(20)
                            .u32(11)
                            .u32(0x02000000)
                            .i32(-5)
                            .u32(30)
                            .u32(12)
                            .u32(0x00800000 | 0x10000)
                            .i32(0))})));
    // 3: no tfdt (continues after fragment 2), a traf of an unknown track is skipped.
    file.add(box("moof", concat({box("traf", fullBox("tfhd", 0, 0x020000, Bytes{}.u32(99))),
                                 box("traf", concat({fullBox("tfhd", 0, 0x020000, Bytes{}.u32(1)),
                                                     fullBox("trun", 0, 0, Bytes{}.u32(1))}))})));
    // The tests compare offsets and do not read sample data, so the offsets in the tables need not
    // point into this payload.
    file.add(box("mdat", Bytes{}.zeros(64)));
    return {file, moof2At};
}

TEST(IsoBmffMovieTest, FragmentsFollowTheMovieTable) {
    const auto [file, moof2At] = fragmentedMovie();
    auto movie = parseBytes(file);
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->isFragmented());
    const IsoTrackInfo& info = movie->tracks().at(0);
    // Two samples from the moov, then three, two and one from the fragments.
    EXPECT_EQ(info.sampleCount, 8);
    EXPECT_EQ(info.sampleDeltaSum, 2 * 10 + 3 * 10 + 20 + 30 + 10);
    EXPECT_EQ(info.minSampleDelta, 10);
    EXPECT_EQ(movie->movieDuration(), 5000); // mvhd's, longer than the samples

    const auto table = movie->sampleTable(0);
    // A tfdt sets the start of a fragment: 100 and 200 leave gaps after 20 and 130. The last
    // fragment has none and continues at 200 + 20 + 30 = 250.
    EXPECT_EQ(column(*table, &Sample::decodeTime), (I64s{0, 10, 100, 110, 120, 200, 220, 250}));
    // The gaps do not stretch the sample before them; it keeps its stated duration of 10.
    EXPECT_EQ(column(*table, &Sample::duration), (I64s{10, 10, 10, 10, 10, 20, 30, 10}));
    EXPECT_EQ(column(*table, &Sample::presentationTime),
              (I64s{0, 10, 100, 110, 120, 195, 220, 250}));
    EXPECT_EQ(column(*table, &Sample::size), (I64s{5, 5, 3, 3, 3, 11, 12, 3}));
    // Sample 0 is sync through stss, sample 2 through the first-sample flags of its trun and
    // sample 5 through its own flags.
    EXPECT_EQ(column(*table, &Sample::fullSync),
              (Bools{true, false, true, false, false, true, false, false}));
    EXPECT_EQ(column(*table, &Sample::droppable),
              (Bools{false, false, false, false, false, false, true, false}));
    // Fragment 1 starts at its base of 5000 plus the data offset 16. Its samples are 3 bytes each,
    // so the third is at 5022. Fragment 2 counts from the start of its own moof, and its second
    // sample follows 11 bytes later.
    const I64s offsets = column(*table, &Sample::fileOffset);
    EXPECT_EQ(offsets[0], 40);
    EXPECT_EQ(offsets[2], 5016);
    EXPECT_EQ(offsets[4], 5022);
    EXPECT_EQ(offsets[5], moof2At + 100);
    EXPECT_EQ(offsets[6], moof2At + 111);
}

TEST(IsoBmffMovieTest, BoxSizesOfSixtyFourBitsAndToTheEnd) {
    TrackPlan t;
    // QuickTime style: no ftyp, a 'wide' box, an mdat with a 64-bit size, the moov, and a final
    // mdat of size 0 that runs to the end of the file.
    Bytes file = box("wide");
    // A size field of 1 says that the real size follows the type as 64 bits. That size includes
    // the 16-byte header.
    file.add(Bytes{}.u32(1).tag("mdat").u64(16 + 100).zeros(100));
    const Bytes moov = movieFile({t});
    // The 20 is the exact length of the helper's ftyp: an 8-byte header and three 4-byte fields.
    // It must change if that box does.
    file.v.insert(file.v.end(), moov.v.begin() + 20, moov.v.end()); // without the ftyp
    file.add(Bytes{}.u32(0).tag("mdat").zeros(50));
    auto movie = parseBytes(file);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->tracks().size(), 1u);
    EXPECT_EQ(movie->sampleTable(0)->size(), 4u);
}

// Sample data, and padding inside the moov and the fragments, are skipped by their size.
TEST(IsoBmffMovieTest, ReadsOnlyTheBoxesItUses) {
    // This box is used three times, in the moov, the moof and the traf, each time ahead of
    // something the reader needs. With the mdat that makes four blocks of 4 MB.
    const Bytes padding = box("free", Bytes{}.zeros(4'000'000));
    const Bytes mvex =
        box("mvex", fullBox("trex", 0, 0, Bytes{}.u32(1).u32(1).u32(10).u32(5).u32(0)));
    Bytes file = ftyp();
    file.add(Bytes{}.u32(8 + 4'000'000).tag("mdat").zeros(4'000'000));
    file.add(box("moov", concat({mvhd(1000, 1), padding, trak(TrackPlan{}), mvex})));
    file.add(box(
        "moof",
        concat({padding, box("traf", concat({fullBox("tfhd", 0, 0x020000, Bytes{}.u32(1)), padding,
                                             fullBox("trun", 0, 0, Bytes{}.u32(3))}))})));
    ByteSource* source = nullptr;
    auto movie = parseBytes(file, &source);
    ASSERT_TRUE(movie);
    // Four samples come from the default track and three from the fragment. Building the table
    // first means that its reads are counted below too.
    EXPECT_EQ(movie->sampleTable(0)->size(), 7u);
    EXPECT_LT(source->bytesRead(), 64'000); // a few small reads around each box, of 16 MB
}

TEST(IsoBmffMovieTest, OtherFilesAreNotRecognised) {
    // None of these begins with a box the reader knows, and the result is an empty optional
    // instead of an error. A file that does begin like a movie but lacks a moov throws, as the "no
    // moov" case further down expects.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", Bytes{}},
        {"shorter than a box header", Bytes{}.u32(7).u16(0)},
        {"matroska", Bytes{}.u32(0x1a45dfa3).u32(0x9f428681).zeros(32)},
        {"avi", Bytes{}.tag("RIFF").u32(0x10000).tag("AVI LIST").zeros(32)},
        {"mpeg-ts", Bytes{}.u8(0x47).zeros(187).u8(0x47).zeros(187)},
        {"text", Bytes{}.tag("hello, this is not a movie")},
        {"box of unknown type", box("abcd", Bytes{}.zeros(8))},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(parseBytes(bytes)) << name;
    }
}

TEST(IsoBmffMovieTest, DeepNestingIsNotFollowed) {
    // Boxes nested 100,000 deep inside a track: only known places are entered, so this costs
    // no stack and the track still reads.
    constexpr std::uint32_t kDepth = 100'000;
    Bytes nested;
    // Each header states the size of everything from itself to the end, so every box contains all
    // later ones: the outermost claims 800,000 bytes and the innermost 8.
    for (std::uint32_t i = 0; i < kDepth; ++i) {
        nested.u32(8 * (kDepth - i)).tag("edts");
    }
    TrackPlan t;
    // The nested boxes have a type that means something directly inside a trak, but here they sit
    // in a udta.
    t.extraTrakChildren = box("udta", nested);
    auto movie = parseBytes(movieFile({t}));
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->sampleTable(0)->size(), 4u);
}

TEST(IsoBmffMovieTest, TablesAreBuiltOnceForAllThreads) {
    TrackPlan t;
    t.stts = {{10'000, 1}};
    t.sizes = std::vector<std::uint32_t>(10'000, 1);
    t.stsc = {{1, 10'000}};
    auto movie = parseBytes(movieFile({t}));
    ASSERT_TRUE(movie);
    std::vector<std::shared_ptr<const SampleTable>> seen(4);
    {
        // The threads join when this vector is destroyed at the end of the block, so every slot is
        // written before the comparison. Each thread writes only its own slot, and the vector of
        // slots is not resized meanwhile.
        std::vector<std::jthread> threads;
        for (auto& slot : seen) {
            threads.emplace_back([&movie, &slot] { slot = movie->sampleTable(0); });
        }
    }
    for (const auto& table : seen) {
        // Compares the pointers, not the contents: equal tables built separately would fail.
        EXPECT_EQ(table, seen[0]);
    }
}

// Damaged and hostile files: each must end in a tallvex::Error naming the file, either while
// the headers are read or when the table is built, and never in a crash, a hang or a huge
// allocation.
struct HostileCase {
    // Also the source of the test's name, where characters other than letters and digits become
    // underscores. Names must remain distinct after that.
    const char* name;
    // Called inside the test body, so a large file is built only when its own case runs.
    std::function<Bytes()> make;
};

// Starts from the valid default track and applies a single change, which leaves the rest of the
// file well formed.
Bytes withTrack(const std::function<void(TrackPlan&)>& change) {
    TrackPlan t;
    change(t);
    return movieFile({t});
}

// Adds one fragment for track 1 to a movie with empty tables. Passing {} gives a traf that has a
// tfhd and no samples, which later cases use as a valid start.
Bytes fragmentWith(const Bytes& trafChildren) {
    Bytes file = fragmentedMovieHead(1);
    file.add(box(
        "moof", box("traf", concat({fullBox("tfhd", 0, 0x020000, Bytes{}.u32(1)), trafChildren}))));
    return file;
}

const HostileCase kHostileCases[] = {
    {"no moov",
     [] {
         return concat({ftyp(), box("mdat", Bytes{}.zeros(16))});
     }},
    {"moov cut short",
     [] {
         Bytes f = movieFile({TrackPlan{}});
         // The moov still states its full size, which now reaches 30 bytes beyond the end of the
         // file.
         f.v.resize(f.v.size() - 30);
         return f;
     }},
    {"moov without mvhd",
     [] {
         return concat({ftyp(), box("moov", trak(TrackPlan{}))});
     }},
    {"movie timescale 0",
     [] {
         return concat({ftyp(), box("moov", concat({mvhd(0, 1), trak(TrackPlan{})}))});
     }},
    {"track timescale 0", [] { return withTrack([](TrackPlan& t) { t.timescale = 0; }); }},
    {"child larger than its parent",
     [] {
         return withTrack(
             [](TrackPlan& t) { t.sizeBox = Bytes{}.u32(4000).tag("stsz").zeros(12); });
     }},
    {"box smaller than its header",
     [] { return withTrack([](TrackPlan& t) { t.sizeBox = Bytes{}.u32(4).tag("stsz"); }); }},
    {"64-bit size smaller than its header",
     [] {
         // A 64-bit size needs a 16-byte header, so 8 cannot even cover the header. A reader that
         // advanced by it would land inside the same box.
         return concat({ftyp(), Bytes{}.u32(1).tag("free").u64(8)});
     }},
    {"stsz claims 2^31 entries",
     [] {
         return withTrack([](TrackPlan& t) {
             // The 80 bytes have room for 20 entries, so the count has to be checked against the
             // box before memory is reserved for it.
             t.sizeBox = fullBox("stsz", 0, 0, Bytes{}.u32(0).u32(0x80000000u).zeros(80));
         });
     }},
    {"stsz claims a million entries in 80 bytes",
     [] {
         return withTrack([](TrackPlan& t) {
             t.sizeBox = fullBox("stsz", 0, 0, Bytes{}.u32(0).u32(1'000'000).zeros(80));
         });
     }},
    {"constant-size stsz claims 2^32-1 samples",
     [] {
         return withTrack([](TrackPlan& t) {
             // The constant-size form stores no entries, so the length of the box cannot limit the
             // count. The stts is made to agree, which keeps a mismatch between the two from being
             // the first thing noticed.
             t.stts = {{kU32Max, 1}};
             t.sizeBox = fullBox("stsz", 0, 0, Bytes{}.u32(1).u32(kU32Max));
         });
     }},
    {"stz2 field size 3",
     [] {
         return withTrack([](TrackPlan& t) {
             // Four 3-bit entries fit in the two bytes given, so it is the width that is wrong:
             // entries are 4, 8 or 16 bits.
             t.sizeBox = fullBox("stz2", 0, 0, Bytes{}.zeros(3).u8(3).u32(4).zeros(2));
         });
     }},
    {"stz2 count beyond its bytes",
     [] {
         return withTrack([](TrackPlan& t) {
             // A thousand 16-bit entries need 2,000 bytes and only 8 follow.
             t.sizeBox = fullBox("stz2", 0, 0, Bytes{}.zeros(3).u8(16).u32(1000).zeros(8));
         });
     }},
    {"stts and stsz disagree", [] { return withTrack([](TrackPlan& t) {
                                        t.stts = {{5, 20}};
                                    }); }},
    {"stts claims 2^32-1 samples",
     [] { return withTrack([](TrackPlan& t) {
              t.stts = {{kU32Max, 20}};
          }); }},
    {"stts entries beyond its bytes",
     [] {
         return withTrack([](TrackPlan& t) {
             // Entries take 8 bytes, so the count asks for 2^31 bytes while a single entry is
             // present.
             t.replaced = {{"stts", fullBox("stts", 0, 0, Bytes{}.u32(0x10000000).u32(4).u32(20))}};
         });
     }},
    {"stsc entries beyond its bytes",
     [] {
         return withTrack([](TrackPlan& t) {
             t.replaced = {{"stsc", fullBox("stsc", 0, 0, Bytes{}.u32(kU32Max).zeros(12))}};
         });
     }},
    {"stsc refers to a missing chunk",
     [] { return withTrack([](TrackPlan& t) {
              // The second run starts at chunk 5, but the default track has one chunk.
              t.stsc = {{1, 2}, {5, 2}};
          }); }},
    {"stsc out of order",
     [] {
         return withTrack([](TrackPlan& t) {
             // Three chunks exist, so both runs name real chunks and the order of the runs is what
             // breaks the table.
             t.chunks = {1, 2, 3};
             t.stsc = {{2, 1}, {1, 1}};
         });
     }},
    {"chunks hold fewer samples than exist",
     [] { return withTrack([](TrackPlan& t) {
              // The single chunk accounts for three samples while the size table lists four,
              // leaving the last without a place in the file.
              t.stsc = {{1, 3}};
          }); }},
    {"no chunk tables", [] { return withTrack([](TrackPlan& t) { t.stsc = {}; }); }},
    {"stss lists sample 0",
     [] { return withTrack([](TrackPlan& t) { t.stss = std::vector<std::uint32_t>{0}; }); }},
    {"stps lists a sample past the end",
     [] { return withTrack([](TrackPlan& t) { t.stps = std::vector<std::uint32_t>{5}; }); }},
    {"edit start beyond any time",
     [] {
         TrackPlan t;
         // Version 1 is needed to store the duration in 64 bits. The value 2^62 fits a signed
         // 64-bit integer; the multiplication by 600 does not.
         t.elstVersion = 1;
         t.edits = std::vector<Edit>{{std::uint64_t{1} << 62, -1}, {10, 0}};
         return movieFile({t}, 1); // 2^62 s at 600 units a second
     }},
    {"movie duration beyond int64",
     [] {
         return concat({ftyp(), box("moov", concat({mvhd(600, ~0ULL, 1), trak({})}))});
     }},
    {"edit list durations overflow",
     [] {
         return withTrack([](TrackPlan& t) {
             t.elstVersion = 1;
             // Each duration fits by itself, even after scaling from 1000 to 600 units a second,
             // but their sum does not.
             t.edits = std::vector<Edit>{{0x7fffffffffffffffULL, -1}, {0x7fffffffffffffffULL, 0}};
         });
     }},
    {"edit media time -2",
     [] { return withTrack([](TrackPlan& t) {
              // The only negative media time with a meaning is -1, the empty edit.
              t.edits = std::vector<Edit>{{100, -2}};
          }); }},
    {"elst claims 2^30 entries",
     [] {
         return withTrack([](TrackPlan& t) {
             // Added as an extra child of the trak because the plan's own edit list always writes
             // a count that matches its entries.
             t.extraTrakChildren =
                 box("edts", fullBox("elst", 0, 0, Bytes{}.u32(0x40000000).zeros(12)));
         });
     }},
    {"trun claims 2^32-1 samples without fields",
     [] { return fragmentWith(fullBox("trun", 0, 0, Bytes{}.u32(kU32Max))); }},
    {"trun claims more samples than its bytes",
     [] { return fragmentWith(fullBox("trun", 0, 0x100, Bytes{}.u32(1000).zeros(40))); }},
    {"fragment times overflow",
     [] {
         // The start time is 15 below the signed 64-bit maximum, so the sample's duration of 100
         // carries its end past it.
         return fragmentWith(concat({fullBox("tfdt", 1, 0, Bytes{}.u64(0x7ffffffffffffff0ULL)),
                                     fullBox("trun", 0, 0x100, Bytes{}.u32(1).u32(100))}));
     }},
    {"two size tables in one track",
     [] {
         return withTrack([](TrackPlan& t) {
             // The replacement holds two boxes, which are written as given. The first matches the
             // track's four samples; the second claims 2^32-1.
             t.replaced = {{"stsz", concat({fullBox("stsz", 0, 0, Bytes{}.u32(1).u32(4)),
                                            fullBox("stsz", 0, 0, Bytes{}.u32(1).u32(kU32Max))})}};
         });
     }},
    {"two media boxes in one track",
     [] { return withTrack([](TrackPlan& t) { t.extraTrakChildren = box("mdia"); }); }},
    {"decode durations with more entries than samples",
     [] {
         return withTrack([](TrackPlan& t) {
             // The runs of zero samples add nothing, so the total is still four and agrees with
             // the sizes. Only the number of entries, 101 for four samples, is out of proportion.
             t.stts = Runs(100, {0, 20});
             t.stts.push_back({4, 20});
         });
     }},
    {"more tracks than can be read",
     [] {
         std::vector<TrackPlan> tracks(1025);
         for (std::size_t i = 0; i < tracks.size(); ++i) {
             // Every track gets its own ID, so the file is not refused for duplicates before the
             // number of tracks matters.
             tracks[i].trackId = static_cast<std::uint32_t>(i + 1);
         }
         return movieFile(tracks);
     }},
    {"more fragments than can be read",
     [] {
         Bytes f = fragmentWith({});
         // Adds 524,288 empty fragments of 8 bytes each, about 4 MB in total.
         for (int i = 0; i < (1 << 19); ++i) {
             f.add(box("moof"));
         }
         return f;
     }},
    {"more edits than can be read",
     [] { return withTrack([](TrackPlan& t) {
              t.edits = std::vector<Edit>(65'537, {10, 0});
          }); }},
    {"traf without tfhd",
     [] {
         Bytes f = fragmentWith({});
         // Without a tfhd there is no track ID, so the samples of this trun belong to no track.
         f.add(box("moof", box("traf", fullBox("trun", 0, 0, Bytes{}.u32(1)))));
         return f;
     }},
};

class IsoBmffHostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(IsoBmffHostileTest, EndsInAnErrorNamingTheFile) {
    const Bytes bytes = GetParam().make();
    try {
        auto movie = parseBytes(bytes);
        ASSERT_TRUE(movie) << "not recognised";
        // Tables are built on request, so each track has to be asked for its own; damage to a
        // table may not show while the headers are read.
        for (std::size_t i = 0; i < movie->tracks().size(); ++i) {
            movie->sampleTable(i);
        }
        // Reached only when neither parsing nor any table threw. An exception of another type is
        // not caught here and fails the test as well.
        FAIL() << "no error";
    } catch (const Error& e) {
        // Setting this variable prints every message, which helps when reading through the wording
        // of the errors.
        if (std::getenv("TALLVEX_PRINT_ERRORS")) {
            std::printf("%s: %s\n", GetParam().name, e.description().c_str());
        }
        EXPECT_EQ(e.domain(), "Media");
        EXPECT_NE(e.description().find(kFileName), std::string::npos) << e.description();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IsoBmffHostileTest, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != 0; ++p) {
                                 // GoogleTest accepts only letters, digits and underscores in
                                 // these names. The cast matters because isalnum is undefined for
                                 // negative char values.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

} // namespace
} // namespace tallvex::media
