/*
 * Checks the loop that pulls frames from a reader and hands them to a callback, first against a
 * scripted source, then against readers over real fixture files. The script fixes how a start
 * goes, how many frames come and which status ends them, so each way a pass can end is reached
 * without a damaged file. Failures are caught as plain values and compared whole: domain, code and
 * text. The file tests then tie the two kinds of reader together: a sequential one is started by
 * the loop, while a refinement one arrives already reading and is drained directly.
 */
#include "media/FrameReader.h"

#include "ReaderTestSupport.h"
#include "core/CancellationError.h"
#include "core/Error.h"
#include "fixtures/Fixtures.h"
#include "media/ReadPlan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <stop_token>
#include <vector>

namespace tallvex::media {
namespace {

using ::testing::HasSubstr;

// A copy of an error's three parts that outlives the catch block. The defaulted comparison covers
// all of them, so a changed description fails a test just as a changed code does.
struct ErrorValue {
    std::string domain;
    int code;
    std::string description;
    friend bool operator==(const ErrorValue&, const ErrorValue&) = default;
};

// Lets a failed expectation print the error in readable form instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const ErrorValue& e) {
    return out << e.domain << " " << e.code << " \"" << e.description << "\"";
}

// Runs the body and turns a thrown Error into a value; an empty result means nothing was thrown.
// Exceptions of other types are not caught here and reach the test itself.
template <typename Body>
std::optional<ErrorValue> errorOf(Body body) {
    try {
        body();
    } catch (const Error& error) {
        return ErrorValue{error.domain(), error.code(), error.description()};
    }
    return std::nullopt;
}

class FakeFrame final : public DecodedFrame {
public:
    // The whole number of seconds doubles as the frame's identity: the frame made with 2 has the
    // time 2/1.
    explicit FakeFrame(int seconds) { m_presentationTime = MediaTime::make(seconds, 1); }
    LumaPlane lumaPlane() const override { return {}; }
};

// A source that plays a script: how starting goes, the frames it gives, and the state it ends
// in (optionally with an error of its own).
class ScriptedSource final : public FrameSource {
public:
    // Reported only until the first start, after which the running status takes over. Setting it
    // to reading imitates a reader that someone else has already started.
    AssetReaderStatus initialStatus = AssetReaderStatus::unknown;
    bool startSucceeds = true;
    int frameCount = 0;
    // Taken on by the call that finds no frames left, not by the one that gives the last frame.
    AssetReaderStatus endStatus = AssetReaderStatus::completed;
    std::optional<Error> ownError;

    bool startReading() override {
        ++starts;
        m_status = startSucceeds ? AssetReaderStatus::reading : AssetReaderStatus::failed;
        return startSucceeds;
    }
    AssetReaderStatus status() const override { return starts == 0 ? initialStatus : m_status; }
    std::optional<Error> error() const override { return ownError; }
    const DecodedFrame* copyNextSampleBuffer() override {
        if (m_status != AssetReaderStatus::reading) {
            return nullptr;
        }
        // With a frame count of 2, the first two calls give times 0 and 1, and the third sets the
        // end status and returns null. An end status of reading still gives null on later calls,
        // as the count stays reached.
        if (m_given == frameCount) {
            m_status = endStatus;
            return nullptr;
        }
        // One slot holds the current frame. Each call destroys the one before, so a caller must be
        // done with a frame before asking for the next.
        m_frame.emplace(m_given++);
        return &*m_frame;
    }
    void cancelReading() override { m_status = AssetReaderStatus::cancelled; }

    int starts = 0;

private:
    AssetReaderStatus m_status = AssetReaderStatus::unknown;
    int m_given = 0;
    std::optional<FakeFrame> m_frame;
};

TEST(ReadFramesTest, HandsEveryFrameWithItsTimeAndOrdinal) {
    ScriptedSource source;
    source.frameCount = 4;
    std::vector<std::pair<double, std::int64_t>> seen;
    readFrames(source, {}, [&](const DecodedFrame& frame, MediaTime time, std::int64_t ordinal) {
        EXPECT_EQ(frame.presentationTime(), time);
        seen.emplace_back(time.seconds(), ordinal);
    });
    EXPECT_EQ(seen, (std::vector<std::pair<double, std::int64_t>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
}

// Every error value of the protocol, and the reader's own error preferred where it has one.
TEST(ReadFramesTest, ErrorValues) {
    const Error own("Media", -5, "The file \"x.mp4\" could not be read to the end: cut short.");
    const ErrorValue ownValue{"Media", -5, own.description()};
    struct Case {
        const char* what;
        AssetReaderStatus initialStatus;
        bool startSucceeds;
        AssetReaderStatus endStatus;
        bool withOwnError;
        std::optional<ErrorValue> expected;
        int expectedStarts;
    };
    // The first case carries an error of its own yet expects -2 and no start: a reader that is
    // already reading is refused before its error counts. Ending as cancelled or still reading is
    // no error, just an end of frames.
    const Case cases[] = {
        {"already reading", AssetReaderStatus::reading, true, AssetReaderStatus::completed, true,
         ErrorValue{"VideoScanService", -2, "Reader already reading"}, 0},
        {"start fails", AssetReaderStatus::unknown, false, AssetReaderStatus::completed, false,
         ErrorValue{"VideoScanService", -3, "Failed to startReading()"}, 1},
        {"start fails with own error", AssetReaderStatus::unknown, false,
         AssetReaderStatus::completed, true, ownValue, 1},
        {"fails mid-pass", AssetReaderStatus::unknown, true, AssetReaderStatus::failed, false,
         ErrorValue{"VideoScanService", -4, "Reader failed during iteration"}, 1},
        {"fails mid-pass with own error", AssetReaderStatus::unknown, true,
         AssetReaderStatus::failed, true, ownValue, 1},
        {"cancelled by the reader", AssetReaderStatus::unknown, true, AssetReaderStatus::cancelled,
         false, std::nullopt, 1},
        {"still reading", AssetReaderStatus::unknown, true, AssetReaderStatus::reading, false,
         std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSource source;
        source.initialStatus = c.initialStatus;
        source.startSucceeds = c.startSucceeds;
        source.frameCount = 2;
        source.endStatus = c.endStatus;
        if (c.withOwnError) {
            source.ownError = own;
        }
        int frames = 0;
        EXPECT_EQ(errorOf([&] {
                      readFrames(source, {},
                                 [&](const DecodedFrame&, MediaTime, std::int64_t) { ++frames; });
                  }),
                  c.expected);
        EXPECT_EQ(source.starts, c.expectedStarts);
        // Both scripted frames arrive before a failure in mid-pass, so those cases count 2. A
        // refused or failed start counts 0, even where startReading was called once.
        EXPECT_EQ(frames, c.expectedStarts == 1 && c.startSucceeds ? 2 : 0);
    }
}

TEST(ReadFramesTest, CancellationEndsThePassAtTheNextFrame) {
    ScriptedSource source;
    source.frameCount = 10;
    std::stop_source stop;
    int frames = 0;
    EXPECT_THROW(readFrames(source, stop.get_token(),
                            [&](const DecodedFrame&, MediaTime, std::int64_t) {
                                // The stop is requested inside the third callback, which still
                                // runs to its end. Seven scripted frames remain, so only the stop
                                // can end the pass at a count of 3.
                                if (++frames == 3) {
                                    stop.request_stop();
                                }
                            }),
                 CancellationError);
    EXPECT_EQ(frames, 3);
}

TEST(FrameReaderTest, SequentialReaderOverARealFile) {
    const Asset asset = testing::openFixture(test::fixture("h264_keyframe_cuts"));
    const Track video = asset.tracksWithMediaType(MediaType::video).at(0);
    auto reader = makeFrameReader(asset, video);
    EXPECT_EQ(reader->status(), AssetReaderStatus::unknown);
    std::int64_t frames = 0;
    readFrames(*reader, {}, [&](const DecodedFrame& frame, MediaTime, std::int64_t) {
        EXPECT_NE(frame.lumaPlane().base, nullptr);
        ++frames;
    });
    EXPECT_EQ(frames, test::fixture("h264_keyframe_cuts").frameCount);
    EXPECT_EQ(reader->status(), AssetReaderStatus::completed);

    // A second reader, started by hand, shows that the real class meets the same -2 check as the
    // script.
    const auto started = makeFrameReader(asset, video);
    ASSERT_TRUE(started->startReading());
    EXPECT_EQ(errorOf([&] { readFrames(*started, {}, [](auto&&...) {}); })->code, -2);
}

// The two factories refuse the same track differently: one throws, the other returns null, so
// callers must check for both.
TEST(FrameReaderTest, ReadersRefuseTracksWithoutPictures) {
    const Asset asset = testing::openFixture(test::fixture("timecode_df_2997"));
    const Track audio = asset.tracksWithMediaType(MediaType::audio).at(0);
    EXPECT_EQ(errorOf([&] { makeFrameReader(asset, audio); }),
              (ErrorValue{"VideoScanService", -1, "Cannot add video output"}));
    EXPECT_EQ(makeRefinementReader(asset, audio, MediaTime::zero(), MediaTime::make(1, 1)),
              nullptr);
}

TEST(FrameReaderTest, RefinementReaderDeliversVideoRangeFramesOfItsRange) {
    const Asset asset = testing::openFixture(test::fixture("h264_fixed_gop"));
    const Track video = asset.tracksWithMediaType(MediaType::video).at(0);
    const MediaTime start = MediaTime::fromSeconds(1.0);
    const MediaTime end = MediaTime::fromSeconds(1.5);
    auto reader = makeRefinementReader(asset, video, start, end);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->status(), AssetReaderStatus::reading);
    // Times, key flags and hashes are recorded while each frame is current, as the frames
    // themselves are not kept.
    std::vector<testing::FrameRecord> frames;
    while (const DecodedFrame* frame = reader->copyNextSampleBuffer()) {
        frames.push_back({frame->presentationTime(), frame->isKeyFrame(),
                          testing::hashPlane(frame->lumaPlane())});
    }
    EXPECT_EQ(reader->status(), AssetReaderStatus::completed);
    // 0.5 s at 29.97, exactly as a reader of that range in video range with the scan's decoder
    // options gives them (the pass's measures stand in for a refinement's frames).
    EXPECT_EQ(frames.size(), 15u);
    const auto plain =
        testing::readFramesWith(asset, kPixelFormat420v, true, [&](AssetReader& plainReader) {
            ReadStretch stretch;
            stretch.range = TimeRange::fromStartEnd(start, end);
            stretch.decodeOptions =
                planDecodeOptions(video.mediaSubType(), video.width(), video.height());
            plainReader.setStretch(stretch);
        });
    EXPECT_EQ(frames, plain.frames);
}

TEST(FrameReaderTest, ReaderErrorsPassThroughUnchanged) {
    testing::TemporaryCopy copy("h264_fixed_gop.mp4");
    const Asset asset = Asset::open(copy.path());
    const Track video = asset.tracksWithMediaType(MediaType::video).at(0);
    // The file is cut only after the asset has opened, so the failure comes from reading samples
    // and not from opening.
    copy.truncate();
    const auto refinement = errorOf(
        [&] { makeRefinementReader(asset, video, MediaTime::zero(), MediaTime::make(1, 1)); });
    ASSERT_TRUE(refinement.has_value());
    EXPECT_EQ(refinement->domain, "Media");
    EXPECT_THAT(refinement->description, HasSubstr(copy.path().filename().string()));

    // Creation stands outside errorOf because it must succeed here; the error has to come from the
    // pass. Comparing it whole with the refinement's error proves that neither -3 nor -4 has
    // replaced it.
    auto sequential = makeFrameReader(asset, video);
    EXPECT_EQ(errorOf([&] { readFrames(*sequential, {}, [](auto&&...) {}); }), refinement);
}

} // namespace
} // namespace tallvex::media
