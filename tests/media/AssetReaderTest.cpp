#include "media/AssetReader.h"

#include "ReaderTestSupport.h"
#include "core/Error.h"
#include "fixtures/Fixtures.h"
#include "media/Asset.h"
#include "media/DecodeCounters.h"
#include "media/FrameReader.h"
#include "media/SampleTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tallvex::media {
namespace {

using testing::FrameRecord;
using ::testing::HasSubstr;
using testing::openFixture;
using testing::readFrames;

// The presented samples of the table in presentation order, as a reader should deliver them
// (the luma hash is not known to a table). A decoder calls every picture it can decode from
// itself a key frame, so open-GOP I-frames that the table lists as partial sync samples count.
std::vector<FrameRecord> presentedSamples(const SampleTable& table) {
    std::vector<FrameRecord> records;
    for (const std::uint32_t index : table.presentationOrder()) {
        const Sample& sample = table.sample(index);
        if (sample.presented) {
            records.push_back(
                {table.presentationTime(index), sample.fullSync || sample.partialSync, 0});
        }
    }
    return records;
}

std::vector<FrameRecord> withoutHashes(std::vector<FrameRecord> records) {
    for (auto& record : records) {
        record.lumaHash = 0;
    }
    return records;
}

std::vector<FrameRecord> framesIn(const std::vector<FrameRecord>& frames, const TimeRange& range) {
    std::vector<FrameRecord> inside;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(inside),
                 [&](const FrameRecord& frame) { return range.containsTime(frame.time); });
    return inside;
}

// Frames [first, end) of the full pass `all`, read with every 4th frame wanted: the delivered
// frames are a subsequence of them, each exactly as the full pass has it, and hold every wanted
// one. Returns how many were wanted.
std::size_t expectEveryFourthAmong(const std::vector<FrameRecord>& delivered,
                                   const std::vector<FrameRecord>& all, std::size_t first,
                                   std::size_t end) {
    std::size_t next = 0;
    std::size_t wanted = 0;
    for (std::size_t i = first; i < end; ++i) {
        const bool isWanted = i % 4 == 0;
        wanted += isWanted ? 1 : 0;
        if (next < delivered.size() && delivered[next].time == all[i].time) {
            EXPECT_EQ(delivered[next], all[i]) << "frame " << i;
            ++next;
        } else {
            EXPECT_FALSE(isWanted) << "wanted frame " << i << " (" << all[i] << ") is missing";
        }
    }
    EXPECT_EQ(next, delivered.size()) << "a delivered frame is out of order or not in the range";
    return wanted;
}

class VideoFixtureTest : public ::testing::TestWithParam<const char*> {};

// The table (our box reader for QuickTime / ISO files, the packet scan elsewhere) and the
// decoder must agree on every presented frame: its presentation time and whether it is a key
// frame. Everything built on the table (keyframe trust, sync samples, range seeks) relies on it.
TEST_P(VideoFixtureTest, SampleTableAgreesWithFullDecode) {
    const test::FixtureInfo& info = test::fixture(GetParam());
    const Asset asset = openFixture(info);
    const Track track = asset.tracksWithMediaType(MediaType::video).at(0);

    const auto decoded = readFrames(asset);
    ASSERT_EQ(decoded.status, AssetReaderStatus::completed)
        << (decoded.error ? decoded.error->description() : "");
    EXPECT_EQ(static_cast<std::int64_t>(decoded.frames.size()), info.frameCount);
    EXPECT_EQ(presentedSamples(*track.sampleTable()), withoutHashes(decoded.frames));

    // Times are on the asset's timeline: QuickTime / ISO files keep where the first frame
    // starts, other containers start at 0 whatever their clock says.
    const bool iso = info.container == "mp4" || info.container == "mov";
    ASSERT_FALSE(decoded.frames.empty());
    EXPECT_NEAR(decoded.frames.front().time.seconds(), iso ? info.firstFrameSeconds : 0.0, 1e-9);
}

// Range reads seek, so they must deliver exactly the frames of the range, decoded exactly as the
// full pass decoded them: from a key frame, from just after one, between frames, inside open
// GOPs, across the end, all on one asset (which reuses its decoder).
TEST_P(VideoFixtureTest, RangeReadsDeliverExactlyTheFramesOfTheRange) {
    const test::FixtureInfo& info = test::fixture(GetParam());
    const Asset asset = openFixture(info);
    const auto all = readFrames(asset).frames;
    ASSERT_GE(all.size(), 8u);

    std::vector<TimeRange> ranges;
    const auto frameAt = [&](std::size_t i) { return all[std::min(i, all.size() - 1)].time; };
    const auto between = [&](std::size_t i) { // halfway between frames i - 1 and i
        const MediaTime a = frameAt(i - 1);
        const MediaTime b = frameAt(i);
        return a + (b - a).multiplyByRatio(1, 2);
    };
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i].keyFrame) {
            ranges.push_back(TimeRange::fromStartEnd(frameAt(i), frameAt(i + 5)));
            ranges.push_back(TimeRange::fromStartEnd(frameAt(i + 1), frameAt(i + 9)));
            ranges.push_back(TimeRange::fromStartEnd(between(i), frameAt(i + 3)));
            ranges.push_back(TimeRange::fromStartEnd(frameAt(i - 2), frameAt(i + 2)));
        }
    }
    std::mt19937 random(20240611);
    for (int n = 0; n < 8; ++n) {
        const std::size_t first = 1 + random() % (all.size() - 1);
        const std::size_t length = 1 + random() % 12;
        ranges.push_back(TimeRange::fromStartEnd(between(first), frameAt(first + length)));
    }
    ranges.push_back(TimeRange::fromStartEnd(frameAt(all.size() - 3),
                                             frameAt(all.size() - 1) + MediaTime::make(10, 1)));
    ranges.push_back(TimeRange::fromStartEnd(MediaTime::zero(), frameAt(4)));

    for (const TimeRange& range : ranges) {
        const auto read = readFrames(asset, range);
        EXPECT_EQ(read.status, AssetReaderStatus::completed);
        EXPECT_EQ(read.frames, framesIn(all, range)) << "range " << range;
    }
}

// The sequential pass looks at one frame in a few. Asked for every 4th frame, a reader must
// deliver each of them exactly as the full pass does (time and luma), and may deliver others,
// also exactly as the full pass does, in order. It decodes less: an intra-only file exactly the
// wanted frames, any other at least without the non-reference pictures nobody wants.
TEST_P(VideoFixtureTest, WantedFramesAreDeliveredAsAFullReadGivesThemAndLessIsDecoded) {
    const test::FixtureInfo& info = test::fixture(GetParam());
    const Asset asset = openFixture(info);
    const auto all = readFrames(asset).frames;
    ASSERT_GE(all.size(), 8u);
    std::vector<MediaTime> wanted; // every 4th frame of the full pass
    for (std::size_t i = 0; i < all.size(); i += 4) {
        wanted.push_back(all[i].time);
    }

    const DecodeCounts before = DecodeCounters::read();
    const auto read = testing::readWantedFrames(asset, wanted);
    const DecodeCounts work = DecodeCounters::read() - before;
    ASSERT_EQ(read.status, AssetReaderStatus::completed);
    const std::vector<FrameRecord>& delivered = read.frames;

    const std::size_t wantedCount = expectEveryFourthAmong(delivered, all, 0, all.size());

    EXPECT_EQ(work.framesDecoded, delivered.size()) << "every decoded frame is delivered";
    if (info.gopKind == "intra") {
        EXPECT_EQ(work.packetsSent, wantedCount);
        EXPECT_EQ(delivered.size(), wantedCount);
    } else {
        EXPECT_LT(work.packetsSent, all.size());
    }
}

// The pass can also be read in stretches from key frame to key frame, side by side. With the
// same wanted frames, each stretch delivers its wanted frames, its first and its last, exactly as
// the full pass does; together the stretches decode no more than one pass over the file (a stretch
// that ends where a closed GOP starts does not decode that key frame).
TEST_P(VideoFixtureTest, RangeReadsDeliverTheWantedFramesOfTheirRange) {
    const test::FixtureInfo& info = test::fixture(GetParam());
    const Asset asset = openFixture(info);
    const DecodeCounts beforeFull = DecodeCounters::read();
    const auto all = readFrames(asset).frames;
    const DecodeCounts full = DecodeCounters::read() - beforeFull;
    ASSERT_GE(all.size(), 8u);
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0 && all[i].keyFrame) {
            starts.push_back(i);
        }
    }
    std::vector<MediaTime> wanted; // every 4th frame of the full pass
    for (std::size_t i = 0; i < all.size(); i += 4) {
        wanted.push_back(all[i].time);
    }

    const DecodeCounts before = DecodeCounters::read();
    std::size_t wantedCount = 0;
    for (std::size_t s = 0; s < starts.size(); ++s) {
        const std::size_t first = starts[s];
        const std::size_t end = s + 1 < starts.size() ? starts[s + 1] : all.size();
        SCOPED_TRACE("frames " + std::to_string(first) + " to " + std::to_string(end));
        const TimeRange range =
            s + 1 < starts.size() ? TimeRange::fromStartEnd(all[first].time, all[end].time)
                                  : TimeRange::make(all[first].time, MediaTime::positiveInfinity());
        const auto read = testing::readWantedFrames(asset, wanted, range, 1);
        ASSERT_EQ(read.status, AssetReaderStatus::completed);
        const std::vector<FrameRecord>& delivered = read.frames;
        ASSERT_FALSE(delivered.empty());
        EXPECT_EQ(delivered.front(), all[first]);
        EXPECT_EQ(delivered.back(), all[end - 1]);
        wantedCount += expectEveryFourthAmong(delivered, all, first, end);
    }
    const DecodeCounts work = DecodeCounters::read() - before;
    if (info.gopKind == "intra") {
        EXPECT_LE(work.framesDecoded, wantedCount + 2 * starts.size());
    } else if ((info.container == "mp4" || info.container == "mov") &&
               info.name != "h264_media_offset_edit") {
        // (Where an edit list starts inside a GOP the demuxer's seeks land on an earlier key
        // frame, and each stretch decodes a few frames before it.)
        EXPECT_LE(work.framesDecoded, full.framesDecoded);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VideoFixtureTest, testing::videoFixtureNames(),
                         testing::fixtureParameterName);

// In a closed GOP nothing refers to pictures decoded after the last wanted frame: asked for one
// frame, a reader decodes its GOP up to it and nothing of the other GOPs, reference pictures or
// not. Before an open GOP's key frame the pictures its leading ones refer to are decoded too.
TEST(AssetReaderTest, WantedFramesLeaveOutWhatNoWantedFrameIsDecodedFrom) {
    for (const char* name : {"h264_fixed_gop", "h264_open_gop"}) {
        const test::FixtureInfo& info = test::fixture(name);
        const Asset asset = openFixture(info);
        const auto all = readFrames(asset).frames;
        for (const std::size_t wanted : {std::size_t{0}, std::size_t{30}}) {
            SCOPED_TRACE(std::string(name) + " frame " + std::to_string(wanted));
            ASSERT_GT(all.size(), wanted);
            const DecodeCounts before = DecodeCounters::read();
            const auto read = testing::readWantedFrames(asset, {all[wanted].time});
            const DecodeCounts work = DecodeCounters::read() - before;
            EXPECT_EQ(read.status, AssetReaderStatus::completed);
            const std::vector<FrameRecord>& delivered = read.frames;
            // What is delivered is exactly as the full pass has it, in order, and holds the frame.
            auto at = all.begin();
            for (const FrameRecord& frame : delivered) {
                at = std::find(at, all.end(), frame);
                ASSERT_NE(at, all.end()) << frame << " is not as the full pass has it";
            }
            EXPECT_NE(std::find(delivered.begin(), delivered.end(), all[wanted]), delivered.end());
            // The frames from the key frame at or before the wanted one, and a few it refers to.
            std::int64_t key = 0;
            for (std::int64_t k : info.keyFrames) {
                if (k <= static_cast<std::int64_t>(wanted)) {
                    key = k;
                }
            }
            const auto ownGop =
                static_cast<std::uint64_t>(static_cast<std::int64_t>(wanted) - key + 3);
            if (info.gopKind == "open" && key > 0) {
                EXPECT_GT(work.framesDecoded, ownGop) << "the GOP before is decoded too";
            } else {
                EXPECT_LE(work.framesDecoded, ownGop);
            }
        }
    }
}

// MPEG-2's predicted pictures refer to none before the last key frame: stretches that start at
// the key frames of open GOPs (recovery points, not full sync samples) deliver every frame of
// their range exactly as the full pass does, and together decode about one pass (each also the
// next key frame and a picture after it, for the leading pictures shown at its end); starting at
// full sync samples only, each decodes from the first frame.
TEST(AssetReaderTest, Mpeg2StretchesStartAtTheKeyFramesOfOpenGops) {
    const test::FixtureInfo& info = test::fixture("mpeg2_open_gop");
    const Asset asset = openFixture(info);
    const DecodeCounts beforeFull = DecodeCounters::read();
    const auto all = readFrames(asset).frames;
    const DecodeCounts full = DecodeCounters::read() - beforeFull;
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i].keyFrame) {
            starts.push_back(i);
        }
    }
    ASSERT_GE(starts.size(), 4u);
    for (const bool recoveryPoints : {true, false}) {
        SCOPED_TRACE(recoveryPoints ? "from recovery points" : "from full sync samples");
        const DecodeCounts before = DecodeCounters::read();
        for (std::size_t s = 0; s < starts.size(); ++s) {
            const std::size_t end = s + 1 < starts.size() ? starts[s + 1] : all.size();
            ReadStretch stretch;
            stretch.range =
                s + 1 < starts.size()
                    ? TimeRange::fromStartEnd(all[starts[s]].time, all[end].time)
                    : TimeRange::make(all[starts[s]].time, MediaTime::positiveInfinity());
            stretch.decoderThreads = 1;
            stretch.readsOnFromKeptDecoders = false;
            stretch.startsAtRecoveryPoints = recoveryPoints;
            const auto read =
                testing::readFramesWith(asset, kPixelFormat420f, true, [&](AssetReader& r) {
                    r.setStretch(stretch, WantedFrames{});
                });
            ASSERT_EQ(read.status, AssetReaderStatus::completed);
            EXPECT_EQ(read.frames, framesIn(all, stretch.range)) << "range " << stretch.range;
        }
        const DecodeCounts work = DecodeCounters::read() - before;
        if (recoveryPoints) {
            EXPECT_LE(work.framesDecoded, full.framesDecoded + 2 * starts.size());
        } else {
            EXPECT_GT(work.framesDecoded, 2 * full.framesDecoded);
        }
    }
    // A window (a refinement's) may start anywhere: on a leading picture shown before a key
    // frame, which needs the GOP before it, or just after the key frame.
    for (std::size_t s = 1; s + 1 < starts.size(); ++s) {
        for (const std::size_t first : {starts[s] - 1, starts[s] + 1}) {
            ReadStretch stretch;
            stretch.range = TimeRange::fromStartEnd(all[first].time, all[first + 4].time);
            stretch.decoderThreads = 1;
            stretch.readsOnFromKeptDecoders = false;
            stretch.startsAtRecoveryPoints = true;
            const DecodeCounts before = DecodeCounters::read();
            const auto read =
                testing::readFramesWith(asset, kPixelFormat420f, true, [&](AssetReader& r) {
                    r.setStretch(stretch, WantedFrames{});
                });
            ASSERT_EQ(read.status, AssetReaderStatus::completed);
            EXPECT_EQ(read.frames, framesIn(all, stretch.range)) << "range " << stretch.range;
            EXPECT_LT((DecodeCounters::read() - before).framesDecoded, full.framesDecoded / 2);
        }
    }
}

TEST(AssetReaderTest, ConcurrentRangeReadsOfOneAssetAreIndependent) {
    const Asset asset = openFixture(test::fixture("h264_fixed_gop"));
    const auto all = readFrames(asset).frames;
    ASSERT_GE(all.size(), 60u);
    std::vector<TimeRange> ranges;
    for (std::size_t i = 0; i + 10 < all.size(); i += 7) {
        ranges.push_back(TimeRange::fromStartEnd(all[i].time, all[i + 10].time));
    }
    std::vector<std::vector<FrameRecord>> results(ranges.size());
    {
        std::vector<std::jthread> workers;
        for (int w = 0; w < 3; ++w) {
            workers.emplace_back([&, w] {
                for (std::size_t r = static_cast<std::size_t>(w); r < ranges.size(); r += 3) {
                    results[r] = readFrames(asset, ranges[r]).frames;
                }
            });
        }
    }
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        EXPECT_EQ(results[r], framesIn(all, ranges[r])) << "range " << ranges[r];
    }
}

// The colour of a picture as block means of its chroma planes, whatever their depth and
// subsampling: the first frame of two fixtures that open on the same colour bars, one 4:2:0
// 8-bit H.264, the other 4:2:2 10-bit ProRes, gives the same means within the codecs' error.
TEST(AssetReaderTest, ChromaBlockMeansReadEveryDepthAndSubsampling) {
    constexpr int kColumns = 16;
    constexpr int kRows = 9;
    auto firstFrameColour = [](const char* name) {
        const Asset asset = openFixture(test::fixture(name));
        auto reader = makeFrameReader(asset, asset.tracksWithMediaType(MediaType::video).front());
        EXPECT_TRUE(reader->startReading());
        std::vector<std::uint8_t> colour(2 * kColumns * kRows, 0);
        const DecodedFrame* frame = reader->copyNextSampleBuffer();
        EXPECT_NE(frame, nullptr);
        if (frame == nullptr || !frame->chromaBlockMeans(kColumns, kRows, colour.data(),
                                                         colour.data() + kColumns * kRows)) {
            ADD_FAILURE() << name << " gave no colour";
        }
        return colour;
    };
    const std::vector<std::uint8_t> h264 = firstFrameColour("h264_fixed_gop");
    const std::vector<std::uint8_t> prores = firstFrameColour("prores_422");
    int farthestFromGrey = 0;
    for (std::size_t i = 0; i < h264.size(); ++i) {
        EXPECT_NEAR(h264[i], prores[i], 4) << "block " << i;
        farthestFromGrey = std::max(farthestFromGrey, std::abs(int{h264[i]} - 128));
    }
    EXPECT_GT(farthestFromGrey, 40) << "the bars are coloured";
}

// A copy of h264_fast_start with bytes overwritten inside the key frame of frame 24, so that the
// pictures after it are decoded from a concealed one.
struct DamagedKeyFrame {
    DamagedKeyFrame()
        : copy(test::fixture("h264_fast_start").file),
          table(openFixture(test::fixture("h264_fast_start"))
                    .tracksWithMediaType(MediaType::video)
                    .at(0)
                    .sampleTable()) {
        const Sample& key = table->sample(table->presentationOrder().at(24));
        EXPECT_TRUE(key.fullSync);
        EXPECT_GT(key.size, 1564);
        std::fstream file(copy.path(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(key.fileOffset + 1500);
        const std::string damage(64, '\x55');
        file.write(damage.data(), static_cast<std::streamsize>(damage.size()));
    }
    MediaTime timeOf(std::size_t frame) const {
        return table->presentationTime(table->presentationOrder().at(frame));
    }

    testing::TemporaryCopy copy;
    std::shared_ptr<const SampleTable> table;
};

// What a decoder makes of damaged data depends on what it decoded before. A read that may not
// go on from a kept decoder decodes on one of its own, so it gives the frames of the same read
// on a freshly opened asset, whatever was read before it.
TEST(AssetReaderTest, AReadOfItsOwnGivesTheFramesOfAFreshAssetAfterDamage) {
    const DamagedKeyFrame damaged;
    const TimeRange before = TimeRange::fromStartEnd(damaged.timeOf(4), damaged.timeOf(16));
    const TimeRange range = TimeRange::fromStartEnd(damaged.timeOf(16), damaged.timeOf(27));
    const auto readOf = [&](const Asset& asset, const TimeRange& r, bool readsOn) {
        return testing::readFramesWith(asset, kPixelFormat420f, true, [&](AssetReader& reader) {
            ReadStretch stretch;
            stretch.range = r;
            stretch.decoderThreads = 1;
            stretch.readsOnFromKeptDecoders = readsOn;
            reader.setStretch(stretch);
        });
    };
    const testing::ReadResult fresh = readOf(Asset::open(damaged.copy.path()), range, false);
    ASSERT_EQ(fresh.frames.size(), 11u);
    for (bool earlierReadsOn : {true, false}) {
        SCOPED_TRACE(earlierReadsOn ? "after a read that kept its decoder"
                                    : "after a read of its own");
        const Asset asset = Asset::open(damaged.copy.path());
        readOf(asset, before, earlierReadsOn);
        EXPECT_EQ(readOf(asset, range, false).frames, fresh.frames);
    }
}

// With several threads, what libavcodec's error concealment makes of a damaged picture depends
// on their timing (it reads pictures other threads are still decoding). A read whose decoder
// reports damage goes on with one thread, so that a whole-track read and a range read with
// several threads give the frames of a read with one thread, on every run.
TEST(AssetReaderTest, AReadWithThreadsGivesTheFramesOfOneThreadAfterDamage) {
    const DamagedKeyFrame damaged;
    const Asset asset = Asset::open(damaged.copy.path());
    for (const std::optional<TimeRange>& range :
         {std::optional<TimeRange>{},
          std::optional{TimeRange::fromStartEnd(damaged.timeOf(16), damaged.timeOf(60))}}) {
        SCOPED_TRACE(range ? "a range read" : "a whole-track read");
        const auto readWith = [&](int threads) {
            return testing::readFramesWith(asset, kPixelFormat420f, true, [&](AssetReader& reader) {
                ReadStretch stretch;
                if (range) {
                    stretch.range = *range;
                }
                stretch.decoderThreads = threads;
                stretch.readsOnFromKeptDecoders = false;
                reader.setStretch(stretch);
            });
        };
        const testing::ReadResult oneThread = readWith(1);
        ASSERT_EQ(oneThread.frames.size(), range ? 44u : 100u);
        for (int run = 0; run < 3; ++run) {
            EXPECT_EQ(readWith(4).frames, oneThread.frames) << "run " << run;
        }
    }
}

TEST(AssetReaderTest, EmptyInvalidAndLateRangesDeliverNothing) {
    const Asset asset = openFixture(test::fixture("h264_keyframe_cuts"));
    const MediaTime one = MediaTime::make(1, 1);
    for (const TimeRange& range :
         {TimeRange::make(one, MediaTime::zero()), TimeRange::make(one, MediaTime::make(-1, 1)),
          TimeRange::make(MediaTime::invalid(), one),
          TimeRange::make(MediaTime::make(3600, 1), one)}) {
        const auto read = readFrames(asset, range);
        EXPECT_EQ(read.status, AssetReaderStatus::completed) << range;
        EXPECT_TRUE(read.frames.empty()) << range;
    }
}

TEST(AssetReaderTest, RefusesOutputsItCannotServe) {
    const Asset asset = openFixture(test::fixture("timecode_df_2997"));
    const Asset other = openFixture(test::fixture("timecode_df_2997"));
    const Track video = asset.tracksWithMediaType(MediaType::video).at(0);
    const Track audio = asset.tracksWithMediaType(MediaType::audio).at(0);
    const Track timecode = asset.tracksWithMediaType(MediaType::timecode).at(0);

    AssetReader reader(asset);
    EXPECT_FALSE(reader.canAddOutput(audio, kPixelFormat420f));
    EXPECT_FALSE(reader.canAddOutput(timecode, kPixelFormat420f));
    EXPECT_FALSE(reader.canAddOutput(video, makeFourCC('B', 'G', 'R', 'A')));
    EXPECT_FALSE(reader.canAddOutput(other.tracks().at(video.index()), kPixelFormat420f));
    EXPECT_TRUE(reader.canAddOutput(video, kPixelFormat420v));
    reader.addOutput(video, kPixelFormat420v);
    EXPECT_FALSE(reader.canAddOutput(video, kPixelFormat420f)) << "one output per reader";

    AssetReader withoutOutput(asset);
    EXPECT_FALSE(withoutOutput.startReading());
    EXPECT_EQ(withoutOutput.status(), AssetReaderStatus::failed);
    ASSERT_TRUE(withoutOutput.error().has_value());
}

TEST(AssetReaderTest, OneReaderServesOnePassAndCancelStopsIt) {
    const Asset asset = openFixture(test::fixture("h264_fixed_gop"));
    AssetReader reader(asset);
    reader.addOutput(asset.tracksWithMediaType(MediaType::video).at(0), kPixelFormat420f);
    EXPECT_EQ(reader.status(), AssetReaderStatus::unknown);
    ASSERT_TRUE(reader.startReading());
    EXPECT_FALSE(reader.startReading());
    EXPECT_EQ(reader.status(), AssetReaderStatus::reading);
    EXPECT_NE(reader.copyNextSampleBuffer(), nullptr);
    reader.cancelReading();
    EXPECT_EQ(reader.status(), AssetReaderStatus::cancelled);
    EXPECT_EQ(reader.copyNextSampleBuffer(), nullptr);
    EXPECT_FALSE(reader.error().has_value());
}

// A file whose media data is cut short fails in the middle of the pass, after the frames that
// were there, with an error that names the file.
TEST(AssetReaderTest, TruncatedMediaDataFailsMidPass) {
    const auto& info = test::fixture("truncated_mdat");
    const auto read = readFrames(Asset::open(test::fixturePath(info.file)));
    EXPECT_EQ(read.status, AssetReaderStatus::failed);
    EXPECT_GT(read.frames.size(), 0u);
    ASSERT_TRUE(read.error.has_value());
    EXPECT_EQ(read.error->domain(), "Media");
    EXPECT_THAT(read.error->description(), HasSubstr("\"" + info.file + "\""));
}

// An asset opens its file once: a name that goes away, or now names another file, changes
// nothing for the readers of what was opened (the box reader and the decoder never disagree).
TEST(AssetReaderTest, AReplacedFileIsStillReadAsItWasOpened) {
    testing::TemporaryCopy copy("h264_fixed_gop.mp4");
    const Asset asset = Asset::open(copy.path());
    copy.remove();
    std::filesystem::copy_file(test::fixturePath("h264_still.mp4"), copy.path());
    const testing::ReadResult read =
        testing::readFrames(asset, std::nullopt, kPixelFormat420f, false);
    EXPECT_EQ(read.status, AssetReaderStatus::completed);
    EXPECT_EQ(static_cast<std::int64_t>(read.frames.size()),
              test::fixture("h264_fixed_gop").frameCount);
}

TEST(AssetReaderTest, FileCutShortBeforeReadingFailsAtStart) {
    testing::TemporaryCopy copy("h264_fixed_gop.mp4");
    const Asset asset = Asset::open(copy.path());
    copy.truncate();
    AssetReader reader(asset);
    reader.addOutput(asset.tracksWithMediaType(MediaType::video).at(0), kPixelFormat420f);
    EXPECT_FALSE(reader.startReading());
    EXPECT_EQ(reader.status(), AssetReaderStatus::failed);
    ASSERT_TRUE(reader.error().has_value());
    EXPECT_THAT(reader.error()->description(), HasSubstr(copy.path().filename().string()));
}

// --- Luma range ------------------------------------------------------------------------------

// The first frame's luma as the ffmpeg command line converts it to full-range gray: an
// independent conversion to compare ours with.
std::vector<std::uint8_t> referenceGray(const std::string& file, int width, int height) {
    const std::string command = "ffmpeg -nostdin -v error -i \"" +
                                test::fixturePath(file).string() +
                                "\" -frames:v 1 -f rawvideo -pix_fmt gray -";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height);
    if (!pipe || std::fread(bytes.data(), 1, bytes.size(), pipe.get()) != bytes.size()) {
        ADD_FAILURE() << "ffmpeg did not give the reference picture of " << file;
    }
    return bytes;
}

std::vector<std::uint8_t> firstFrameLuma(const Asset& asset, FourCC pixelFormat) {
    AssetReader reader(asset);
    reader.addOutput(asset.tracksWithMediaType(MediaType::video).at(0), pixelFormat);
    std::vector<std::uint8_t> bytes;
    if (!reader.startReading()) {
        ADD_FAILURE() << "reader did not start";
        return bytes;
    }
    const DecodedFrame* frame = reader.copyNextSampleBuffer();
    if (frame == nullptr || frame->lumaPlane().base == nullptr) {
        ADD_FAILURE() << "no readable first frame";
        return bytes;
    }
    const LumaPlane plane = frame->lumaPlane();
    for (int y = 0; y < plane.height; ++y) {
        bytes.insert(bytes.end(), plane.base + y * plane.bytesPerRow,
                     plane.base + y * plane.bytesPerRow + plane.width);
    }
    return bytes;
}

class LumaRangeTest : public ::testing::TestWithParam<const char*> {};

// '420f' is full range whatever the source's range and depth; '420v' is the same picture in
// video range. Sources: limited-range 8-bit H.264, full-range MJPEG, 10-bit ProRes 4:2:2.
TEST_P(LumaRangeTest, FullAndVideoRangeLumaOfEverySource) {
    const auto& info = test::fixture(GetParam());
    const Asset asset = openFixture(info);
    const auto full = firstFrameLuma(asset, kPixelFormat420f);
    const auto video = firstFrameLuma(asset, kPixelFormat420v);
    const auto reference =
        referenceGray(info.file, static_cast<int>(info.width), static_cast<int>(info.height));
    ASSERT_EQ(full.size(), reference.size());
    ASSERT_EQ(video.size(), reference.size());

    int worstFull = 0;
    int worstVideo = 0;
    int darkest = 255;
    int brightest = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        worstFull = std::max(worstFull, std::abs(full[i] - reference[i]));
        if (full[i] > 0 && full[i] < 255) { // beyond them full range clips, video range not
            const double expectedVideo = 16.0 + full[i] * 219.0 / 255.0;
            worstVideo = std::max(
                worstVideo, static_cast<int>(std::ceil(std::abs(video[i] - expectedVideo) - 1e-9)));
        }
        darkest = std::min<int>(darkest, full[i]);
        brightest = std::max<int>(brightest, full[i]);
    }
    EXPECT_LE(worstFull, 2) << "full range against the reference conversion";
    EXPECT_LE(worstVideo, 1) << "video range is the full range picture in 16..235";
    EXPECT_LT(darkest, 16) << "the test picture reaches into the range ends";
    EXPECT_GT(brightest, 235);
}

INSTANTIATE_TEST_SUITE_P(Sources, LumaRangeTest,
                         ::testing::Values("h264_keyframe_cuts", "mjpeg", "prores_422"),
                         testing::fixtureParameterName);

// A stretch's decoder options reach the decoder: at lowres 1 an MJPEG track's frames come at half
// the size, at the same times, and they reduce to the same small images as the exact frames do,
// within the rounding of the two sizes. (The read plan keeps the exact decode; this only shows
// that smaller frames flow through.)
TEST(AssetReaderTest, ADecoderOptionReachesTheDecoderAndSmallerFramesStillReduce) {
    const test::FixtureInfo& info = test::fixture("mjpeg");
    const Asset asset = openFixture(info);
    const Track track = asset.tracksWithMediaType(MediaType::video).at(0);
    struct Reduced {
        MediaTime time;
        int width = 0;
        std::vector<std::uint8_t> image;
    };
    const auto readReduced = [&](int lowres) {
        AssetReader reader(asset);
        reader.addOutput(track, kPixelFormat420f);
        ReadStretch stretch;
        stretch.decodeOptions.lowres = lowres;
        reader.setStretch(stretch);
        std::vector<Reduced> frames;
        EXPECT_TRUE(reader.startReading());
        while (const DecodedFrame* frame = reader.copyNextSampleBuffer()) {
            Reduced reduced{frame->presentationTime(), frame->lumaPlane().width,
                            std::vector<std::uint8_t>(96 * 54)};
            EXPECT_TRUE(frame->scaledLuma(96, 54, reduced.image.data()));
            frames.push_back(std::move(reduced));
        }
        EXPECT_EQ(reader.status(), AssetReaderStatus::completed);
        return frames;
    };
    const std::vector<Reduced> exact = readReduced(0);
    const std::vector<Reduced> half = readReduced(1);
    ASSERT_EQ(half.size(), exact.size());
    ASSERT_FALSE(exact.empty());
    for (std::size_t i = 0; i < exact.size(); ++i) {
        EXPECT_EQ(half[i].time, exact[i].time);
        EXPECT_EQ(exact[i].width, static_cast<int>(info.width));
        EXPECT_EQ(half[i].width, (exact[i].width + 1) / 2);
        double difference = 0.0;
        for (std::size_t p = 0; p < exact[i].image.size(); ++p) {
            difference += std::abs(int{exact[i].image[p]} - int{half[i].image[p]});
        }
        EXPECT_LT(difference / static_cast<double>(exact[i].image.size()), 4.0) << "frame " << i;
    }
}

} // namespace
} // namespace tallvex::media
