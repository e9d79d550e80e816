/*
 * Tests decodeLumaFrames, which turns a time range of a video track into small brightness images,
 * at most as many as asked for. The fixture-based tests first decode one file in full and use the
 * presentation times found there to build ranges that fall exactly on frames. The parameterised
 * test compares windows around cuts with the same images from a full pass, then takes the
 * difference of two counter readings to bound the packets and frames spent. The last tests empty
 * or damage a file, to separate calls that return before reading from calls that must report an
 * error.
 */
#include "media/WindowReader.h"

#include "ReaderTestSupport.h"
#include "core/Error.h"
#include "fixtures/Fixtures.h"
#include "media/DecodeCounters.h"
#include "media/PlanarScaler.h"
#include "media/ReadPlan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace tallvex::media {
namespace {

using ::testing::HasSubstr;

class WindowReaderTest : public ::testing::Test {
protected:
    // The asset comes first, since the track and the frame list are both taken from it. A fatal
    // failure here makes GoogleTest skip the test body, so the tests can count on one recorded
    // time per frame of the file.
    void SetUp() override {
        m_info = &test::fixture("h264_keyframe_cuts");
        m_asset.emplace(testing::openFixture(*m_info));
        m_track.emplace(m_asset->tracksWithMediaType(MediaType::video).at(0));
        m_frames = testing::readFrames(*m_asset, std::nullopt, kPixelFormat420f, false).frames;
        ASSERT_EQ(static_cast<std::int64_t>(m_frames.size()), m_info->frameCount);
    }

    MediaTime frameTime(std::size_t index) const { return m_frames.at(index).time; }
    // The frame at the end index is left out: frames(10, 40) covers frames 10 to 39, 30 in all.
    // That index must still be an existing frame, because its time closes the range and at()
    // throws past the last one.
    TimeRange frames(std::size_t first, std::size_t end) const {
        return TimeRange::fromStartEnd(frameTime(first), frameTime(end));
    }

    const test::FixtureInfo* m_info = nullptr;
    std::optional<Asset> m_asset;
    std::optional<Track> m_track;
    std::vector<testing::FrameRecord> m_frames;
};

// Mean absolute difference per pixel. Both images must have the same size and hold at least one
// pixel: the loop runs over the first image, and its size is the divisor.
double meanDifference(const LumaImage& a, const LumaImage& b) {
    long sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(a[i] - b[i]);
    }
    return static_cast<double>(sum) / static_cast<double>(a.size());
}

// What the scan relies on: a window around a cut gives small images in presentation order, and
// the cut is where neighbouring images differ most.
TEST_F(WindowReaderTest, WindowAroundACutShowsTheCut) {
    const auto cut = static_cast<std::size_t>(m_info->cutFrames.at(0));
    // The range runs from four frames before the cut to four after it, nine images, so the first
    // picture of the new shot has index 4.
    const auto images = decodeLumaFrames(*m_asset, *m_track, frames(cut - 4, cut + 5), 9, 96, 54);
    ASSERT_EQ(images.size(), 9u);
    std::size_t strongest = 0;
    // Writing k + 1 < size() keeps the last pair in bounds, and unlike size() - 1 it does not wrap
    // around for an empty list.
    for (std::size_t k = 0; k + 1 < images.size(); ++k) {
        ASSERT_EQ(images[k].size(), 96u * 54u);
        if (meanDifference(images[k], images[k + 1]) >
            meanDifference(images[strongest], images[strongest + 1])) {
            strongest = k;
        }
    }
    // The strongest change lies between images 3 and 4, so the index of the pair is 3 and the cut
    // is the image after it.
    EXPECT_EQ(strongest + 1, 4u) << "the cut is the fifth image of the window";
}

TEST_F(WindowReaderTest, StopsAtMaxFramesWithTheFirstFramesOfTheRange) {
    // The limit of 100 is above the 30 frames of the range, so here the range ends the read; with
    // 9 below, the limit does.
    const auto all = decodeLumaFrames(*m_asset, *m_track, frames(10, 40), 100, 64, 36);
    ASSERT_EQ(all.size(), 30u);
    const auto first = decodeLumaFrames(*m_asset, *m_track, frames(10, 40), 9, 64, 36);
    EXPECT_EQ(first, std::vector<LumaImage>(all.begin(), all.begin() + 9));
}

TEST_F(WindowReaderTest, EmptyResultsWithoutAnError) {
    // Starts one second after the last frame's own time, so no frame can fall inside.
    const TimeRange beyondEnd = TimeRange::make(
        frameTime(m_frames.size() - 1) + MediaTime::make(1, 1), MediaTime::make(1, 1));
    EXPECT_TRUE(decodeLumaFrames(*m_asset, *m_track, beyondEnd, 9, 96, 54).empty());
    EXPECT_EQ(decodeLumaFrames(*m_asset, *m_track, frames(0, 3), 9, 0, 54),
              std::vector<LumaImage>(3))
        << "a zero-sized image is empty but still counted";
    EXPECT_THROW(decodeLumaFrames(*m_asset, *m_track, frames(0, 3), 9, -1, 54),
                 std::invalid_argument);

    // The range only has to be non-empty here; its times come from the other fixture's video.
    const Asset timecoded = testing::openFixture(test::fixture("timecode_df_2997"));
    const Track audio = timecoded.tracksWithMediaType(MediaType::audio).at(0);
    EXPECT_TRUE(decodeLumaFrames(timecoded, audio, frames(0, 3), 9, 96, 54).empty())
        << "a track without pictures gives no reader output";
}

// The key-frame mode reads a window of 4 frames before and 5 after each cut, in order along the
// file. The windows hold exactly the frames of a full pass, and cost no more than one pass: a
// long-GOP file reads on from one window to the next (a seek per window would read the frames
// after the previous key frame again) and leaves out the non-reference pictures before each; an
// intra-only file decodes exactly the frames of the windows.
class WindowSavingsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowSavingsTest, WindowsInFileOrderDecodeAtMostOnePass) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 36;
    const test::FixtureInfo& info = test::fixture(GetParam());
    const Asset asset = testing::openFixture(info);
    const Track track = asset.tracksWithMediaType(MediaType::video).at(0);

    std::vector<MediaTime> times;
    std::vector<LumaImage> images;
    AssetReader reader(asset);
    reader.addOutput(track, kPixelFormat420f);
    ReadStretch whole; // the full pass, decoded as every read of a scan is
    // The images are compared for exact equality below, so the full pass must decode with the same
    // options as the windows.
    whole.decodeOptions = planDecodeOptions(track.mediaSubType(), track.width(), track.height());
    reader.setStretch(whole);
    ASSERT_TRUE(reader.startReading());
    // A null frame ends the loop. The frame count checked afterwards tells a complete pass from
    // one that stopped early.
    while (const DecodedFrame* frame = reader.copyNextSampleBuffer()) {
        times.push_back(frame->presentationTime());
        images.emplace_back(static_cast<std::size_t>(kWidth * kHeight));
        ASSERT_TRUE(frame->scaledLuma(kWidth, kHeight, images.back().data()));
    }
    ASSERT_EQ(static_cast<std::int64_t>(times.size()), info.frameCount);
    ASSERT_FALSE(info.cutFrames.empty());

    // Taken after the full pass has ended, so that the difference further down holds the work of
    // the windows alone.
    const DecodeCounts before = DecodeCounters::read();
    for (const std::int64_t cut : info.cutFrames) {
        // A cut needs at least four frames before it, as a negative value would turn into a huge
        // unsigned index.
        const auto first = static_cast<std::size_t>(cut - 4);
        const auto end = static_cast<std::size_t>(cut + 5);
        // Strictly less, because times[end] is read to close the range although that frame is not
        // part of the window.
        ASSERT_LT(end, times.size());
        const auto window = decodeLumaFrames(
            asset, track, TimeRange::fromStartEnd(times[first], times[end]), 9, kWidth, kHeight);
        EXPECT_EQ(window, std::vector<LumaImage>(images.begin() + static_cast<long>(first),
                                                 images.begin() + static_cast<long>(end)))
            << "window around cut " << cut;
    }
    const DecodeCounts work = DecodeCounters::read() - before;
    const std::size_t windows = info.cutFrames.size();
    if (info.gopKind == "intra") {
        // Each window has 4 + 1 + 4 = 9 frames, and here each of them can be decoded without its
        // neighbours.
        EXPECT_EQ(work.framesDecoded, 9 * windows);
        EXPECT_LE(work.packetsRead, 10 * windows) << "each window reads its packets and one more";
    } else {
        // The frame count stands for the packets of one full pass. Seeking back for each window
        // would read some packets twice and could exceed it.
        EXPECT_LE(work.packetsRead, times.size()) << "the windows read the file at most once";
        EXPECT_LT(work.packetsSent, work.packetsRead) << "non-reference pictures were left out";
        EXPECT_LT(work.framesDecoded, times.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WindowSavingsTest,
                         ::testing::Values("h264_trusted_cuts", "prores_422"),
                         testing::fixtureParameterName);

// maxFrames below 1 and empty ranges return at once: the file (emptied here) is never touched.
// Once it has to be read, the reader's own error comes through.
TEST(WindowReaderFileTest, ReturnsEarlyWithoutTouchingTheFile) {
    testing::TemporaryCopy copy("h264_fixed_gop.mp4");
    const Asset asset = Asset::open(copy.path());
    const Track video = asset.tracksWithMediaType(MediaType::video).at(0);
    // Opening and finding the track need the whole file, so it is emptied only after both are
    // done.
    copy.truncate();
    const TimeRange second = TimeRange::make(MediaTime::zero(), MediaTime::make(1, 1));
    EXPECT_TRUE(decodeLumaFrames(asset, video, second, 0, 96, 54).empty());
    EXPECT_TRUE(decodeLumaFrames(asset, video, second, -3, 96, 54).empty());
    // A duration of zero and an indefinite one both count as empty, even with a valid frame limit.
    EXPECT_TRUE(decodeLumaFrames(asset, video,
                                 TimeRange::make(MediaTime::make(1, 1), MediaTime::zero()), 9, 96,
                                 54)
                    .empty());
    EXPECT_TRUE(decodeLumaFrames(asset, video,
                                 TimeRange::make(MediaTime::zero(), MediaTime::indefinite()), 9, 96,
                                 54)
                    .empty());
    // Caught by hand because the error's domain and text are checked too: the message has to name
    // the file.
    try {
        decodeLumaFrames(asset, video, second, 9, 96, 54);
        ADD_FAILURE() << "read an emptied file";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "Media");
        EXPECT_THAT(error.description(), HasSubstr(copy.path().filename().string()));
    }
}

TEST(WindowReaderFileTest, FailureWhileReadingIsThrown) {
    const auto& info = test::fixture("truncated_mdat");
    const Asset asset = Asset::open(test::fixturePath(info.file));
    const Track video = asset.tracksWithMediaType(MediaType::video).at(0);
    // An hour and 1,000 frames are meant to be wider than the file, so that neither limit ends the
    // read before the missing data is reached.
    const TimeRange whole = TimeRange::make(MediaTime::zero(), MediaTime::make(3600, 1));
    EXPECT_THROW(decodeLumaFrames(asset, video, whole, 1000, 96, 54), Error);
}

} // namespace
} // namespace tallvex::media
