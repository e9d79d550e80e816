#include "scan/VideoScanService.h"

#include "ScanTestSupport.h"
#include "core/CancellationError.h"
#include "fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace tallvex::scan {
namespace {

using tallvex::test::fixture;
using tallvex::test::FixtureInfo;
using tallvex::test::fixturePath;
using tallvex::test::timelineCutFrames;

std::vector<std::int64_t> frames(const std::vector<EditMarker>& markers) {
    std::vector<std::int64_t> out;
    for (const auto& m : markers) {
        out.push_back(m.frameIndex);
    }
    return out;
}

// Every event of a scan, read as they come.
struct Recorded {
    std::vector<ProgressEvent> events;
    std::vector<EditMarker> markers;
    std::exception_ptr error;
};

Recorded runToEnd(const VideoScanService& service, const std::string& file) {
    Recorded r;
    auto scan = service.scan(fixturePath(file));
    while (auto e = scan.events->next()) {
        r.events.push_back(*e);
    }
    try {
        r.markers = scan.task->get();
    } catch (...) {
        r.error = std::current_exception();
    }
    return r;
}

void expectProgressRisesToOne(const std::vector<ProgressEvent>& events) {
    double last = 0.0;
    for (std::size_t i = 1; i < events.size(); ++i) {
        ASSERT_EQ(events[i].kind(), ProgressEvent::Kind::progress);
        EXPECT_GE(events[i].fraction(), last);
        last = events[i].fraction();
    }
    EXPECT_EQ(last, 1.0);
}

class VideoScanServiceTest : public ::testing::Test {
protected:
    test::LogCapture m_log; // keeps the diagnostic lines out of the test output
};

TEST_F(VideoScanServiceTest, TrustedFilesGiveEveryCutOnItsTimelineFrame) {
    // Key frames only at cuts; also inside shots (not cuts); with leading pictures (open GOP),
    // where the decode order is not the timeline; with every third frame removed.
    for (const char* name : {"h264_trusted_cuts", "h264_trusted_extra_keys",
                             "h264_trusted_open_gop", "h264_trusted_dropped_frames"}) {
        SCOPED_TRACE(name);
        const FixtureInfo& f = fixture(name);
        Recorded r = runToEnd(VideoScanService{}, f.file);
        ASSERT_FALSE(r.error);
        EXPECT_EQ(frames(r.markers), timelineCutFrames(f));
        ASSERT_FALSE(r.events.empty());
        EXPECT_EQ(r.events.front().kind(), ProgressEvent::Kind::mode);
        EXPECT_EQ(r.events.front().mode(), ScanMode::trustedKeyframes);
        expectProgressRisesToOne(r.events);
    }
}

TEST_F(VideoScanServiceTest, TheFrameAnalysisAddsTheCutsWithoutAKeyFrame) {
    const FixtureInfo& f = fixture("h264_trusted_unkeyed_cut");
    // A stand-in for the frame analysis that finds the unkeyed cut and, a frame off, one that a
    // key frame already marks. It keeps no window frames, so the windows are read after it.
    std::size_t windows = 0;
    VideoScanService service([&windows](const std::filesystem::path&,
                                        const ProgressReporter& progress, std::stop_token,
                                        WindowCapture* capture) {
        windows = capture ? capture->windows.size() : 0;
        for (double p : {0.15, 0.3, 0.65, 1.0}) {
            progress(p);
        }
        return VideoScanService::Markers{{249, media::MediaTime::make(249, 25), std::nullopt},
                                         {118, media::MediaTime::make(118, 25), std::nullopt}};
    });
    Recorded r = runToEnd(service, f.file);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(windows,
              f.cutFrames.size()); // one window per key frame (frame 0 and the cuts but one)
    EXPECT_EQ(frames(r.markers), timelineCutFrames(f)); // 249 added, 117 kept over 118
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events.front().mode(), ScanMode::trustedKeyframes);
    std::vector<double> fractions;
    for (std::size_t i = 1; i < r.events.size(); ++i) {
        fractions.push_back(r.events[i].fraction());
    }
    // The analysis's pass (0 to 0.3 of its own) is the first half, its refinements the second.
    EXPECT_EQ(fractions, (std::vector<double>{0.25, 0.5, 0.75, 1.0, 1.0}));
}

TEST(MergeKeyframeAndDecodedMarkers, KeepsEveryConfirmedKeyFrame) {
    auto m = [](std::int64_t f) {
        return EditMarker{f, media::MediaTime::make(f, 25), std::nullopt};
    };
    auto merged = VideoScanService::mergeKeyframeAndDecodedMarkers(
        {m(100), m(40)}, {m(101), m(99), m(70), m(97), m(41), m(44)});
    // A decoded marker on a confirmed key frame or next to it is that cut; two frames off it is
    // the other end of a black slug.
    EXPECT_EQ(frames(merged), (std::vector<std::int64_t>{40, 44, 70, 97, 100}));
    EXPECT_EQ(frames(VideoScanService::mergeKeyframeAndDecodedMarkers({}, {m(5)})),
              std::vector<std::int64_t>{5});
}

TEST_F(VideoScanServiceTest, AConsumerThatReadsNothingUntilTheEndSeesTheFirstEight) {
    auto scan = VideoScanService{}.scan(fixturePath(fixture("h264_trusted_cuts").file));
    EXPECT_EQ(scan.task->get().size(), 11u);
    std::vector<ProgressEvent> events;
    while (auto e = scan.events->next()) {
        events.push_back(*e);
    }
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].mode(), ScanMode::trustedKeyframes);
    EXPECT_DOUBLE_EQ(events[7].fraction(), 0.01 + 0.99 * 7 / 12); // the 8th event: 7th window
}

TEST_F(VideoScanServiceTest, NotTrustedFilesGoToTheFrameAnalysis) {
    std::filesystem::path seen;
    VideoScanService service([&seen](const std::filesystem::path& file,
                                     const ProgressReporter& progress, std::stop_token,
                                     WindowCapture* capture) {
        EXPECT_EQ(capture, nullptr); // no key frames to confirm
        seen = file;
        progress(0.25);
        progress(0.75);
        return VideoScanService::Markers{{31, media::MediaTime::make(31031, 30000), std::nullopt}};
    });
    Recorded r = runToEnd(service, fixture("h264_fixed_gop").file);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(seen, fixturePath(fixture("h264_fixed_gop").file));
    EXPECT_EQ(frames(r.markers), std::vector<std::int64_t>{31});
    ASSERT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events[0].mode(), ScanMode::noKeyframes);
    EXPECT_EQ(r.events[1].fraction(), 0.25);
    EXPECT_EQ(r.events[2].fraction(), 0.75);
    EXPECT_EQ(r.events[3].fraction(), 1.0);

    // Without a frame analysis the scan fails visibly, after the mode event.
    Recorded none = runToEnd(VideoScanService{}, fixture("prores_422").file);
    ASSERT_TRUE(none.error);
    try {
        std::rethrow_exception(none.error);
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Frame analysis is not available yet.");
    }
    ASSERT_EQ(none.events.size(), 1u);
    EXPECT_EQ(none.events[0].mode(), ScanMode::noKeyframes);
}

TEST_F(VideoScanServiceTest, FilesThatCannotBeScannedFailWithoutEvents) {
    struct Case {
        const char* name;
        const char* message; // a part of the description
    };
    const Case cases[] = {
        {"audio_only", "The file has no video track."},
        {"empty", "empty"},
        {"not_media", "not a movie file"},
        {"missing", "no such file"},
        {"truncated_moov", "could not be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded r = runToEnd(VideoScanService{}, fixture(c.name).file);
        ASSERT_TRUE(r.error);
        EXPECT_TRUE(r.events.empty());
        try {
            std::rethrow_exception(r.error);
        } catch (const VideoScanService::ScanError& e) {
            EXPECT_EQ(e.kind(), VideoScanService::ScanError::Kind::noVideoTrack);
            EXPECT_STREQ(e.what(), c.message);
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(fixture(c.name).file), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(VideoScanServiceTest, CancellingDuringConfirmationEndsWithoutTheFinalProgress) {
    auto scan = VideoScanService{}.scan(fixturePath(fixture("h264_trusted_cuts").file));
    std::vector<ProgressEvent> events;
    while (auto e = scan.events->next()) {
        events.push_back(*e);
        if (e->kind() == ProgressEvent::Kind::progress) {
            scan.task->cancel(); // after the first window
        }
    }
    EXPECT_THROW(scan.task->get(), CancellationError);
    ASSERT_GE(events.size(), 2u);
    EXPECT_LT(events.back().fraction(), 1.0);
}

TEST_F(VideoScanServiceTest, ScansRunAtOnceOnOneService) {
    VideoScanService service;
    auto a = service.scan(fixturePath(fixture("h264_trusted_cuts").file));
    auto b = service.scan(fixturePath(fixture("h264_trusted_dropped_frames").file));
    auto c = service.scan(fixturePath(fixture("audio_only").file));
    EXPECT_EQ(frames(a.task->get()), timelineCutFrames(fixture("h264_trusted_cuts")));
    EXPECT_EQ(frames(b.task->get()), timelineCutFrames(fixture("h264_trusted_dropped_frames")));
    EXPECT_THROW(c.task->get(), VideoScanService::ScanError);
}

} // namespace
} // namespace tallvex::scan
