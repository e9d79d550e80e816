#include "scan/VideoScanService.h"

#include "ScanTestSupport.h"
#include "core/CancellationError.h"
#include "fixtures/Fixtures.h"
#include "media/DecodeCounters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tallvex::scan {
namespace {

using tallvex::test::fixture;
using tallvex::test::FixtureInfo;
using tallvex::test::fixturePath;
using tallvex::test::timelineCutFrames;

std::vector<std::int64_t> frames(const std::vector<cuts::EditMarker>& markers) {
    std::vector<std::int64_t> out;
    for (const auto& m : markers) {
        out.push_back(m.frameIndex);
    }
    return out;
}

// The cuts of the fixtures are clean: each marker says it is sure of its cut.
void expectEveryMarkerSure(const std::vector<cuts::EditMarker>& markers) {
    for (const auto& m : markers) {
        ASSERT_TRUE(m.confidence) << m.frameIndex;
        EXPECT_GT(*m.confidence, 0.7f) << m.frameIndex;
        EXPECT_LE(*m.confidence, 1.0f) << m.frameIndex;
    }
}

// Every event of a scan, read as they come.
struct Recorded {
    std::vector<ProgressEvent> events;
    std::vector<cuts::EditMarker> markers;
    std::exception_ptr error;
};

Recorded runToEnd(VideoScanService& service, const std::string& file) {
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

Recorded runToEnd(const std::string& file, const ScanOptions& options = {}) {
    VideoScanService service(options);
    return runToEnd(service, file);
}

// Key-frame scans that only confirm their key frames, each from a window of its own.
ScanOptions windowsOnly() {
    ScanOptions options;
    options.findCutsWithoutKeyframes = false;
    return options;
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
    // where the decode order is not the timeline; with every third frame removed. With the frame
    // analysis and with the key frames' windows alone.
    for (const ScanOptions& options : {ScanOptions{}, windowsOnly()}) {
        for (const char* name : {"h264_trusted_cuts", "h264_trusted_extra_keys",
                                 "h264_trusted_open_gop", "h264_trusted_dropped_frames"}) {
            SCOPED_TRACE(name);
            const FixtureInfo& f = fixture(name);
            Recorded r = runToEnd(f.file, options);
            ASSERT_FALSE(r.error);
            EXPECT_EQ(frames(r.markers), timelineCutFrames(f));
            expectEveryMarkerSure(r.markers);
            ASSERT_FALSE(r.events.empty());
            EXPECT_EQ(r.events.front().kind(), ProgressEvent::Kind::mode);
            EXPECT_EQ(r.events.front().mode(), ScanMode::trustedKeyframes);
            expectProgressRisesToOne(r.events);
        }
    }
}

TEST_F(VideoScanServiceTest, TheFrameAnalysisAddsTheCutsWithoutAKeyFrame) {
    const FixtureInfo& f = fixture("h264_trusted_unkeyed_cut");
    ASSERT_EQ(f.unkeyedCuts.size(), 1u);
    Recorded r = runToEnd(f.file);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(frames(r.markers), timelineCutFrames(f));
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events.front().mode(), ScanMode::trustedKeyframes);
    expectProgressRisesToOne(r.events);

    // The key frames' windows alone miss it.
    Recorded keyframesOnly = runToEnd(f.file, windowsOnly());
    ASSERT_FALSE(keyframesOnly.error);
    std::vector<std::int64_t> keyed = timelineCutFrames(f);
    std::erase(keyed, f.unkeyedCuts.front());
    EXPECT_EQ(frames(keyframesOnly.markers), keyed);
}

TEST(MergeKeyframeAndDecodedMarkers, KeepsEveryConfirmedKeyFrame) {
    auto m = [](std::int64_t f) {
        return cuts::EditMarker{f, media::MediaTime::make(f, 25), std::nullopt};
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
    VideoScanService service(windowsOnly());
    auto scan = service.scan(fixturePath(fixture("h264_trusted_cuts").file));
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
    for (const char* name : {"h264_fixed_gop", "prores_422", "h264_matroska"}) {
        SCOPED_TRACE(name);
        const FixtureInfo& f = fixture(name);
        Recorded r = runToEnd(f.file);
        ASSERT_FALSE(r.error);
        EXPECT_EQ(frames(r.markers), timelineCutFrames(f));
        expectEveryMarkerSure(r.markers);
        // Matroska's packet pass reports its progress before the mode is known.
        auto mode = std::find_if(r.events.begin(), r.events.end(), [](const ProgressEvent& e) {
            return e.kind() == ProgressEvent::Kind::mode;
        });
        ASSERT_NE(mode, r.events.end());
        EXPECT_EQ(mode->mode(), ScanMode::noKeyframes);
        EXPECT_EQ(mode == r.events.begin(), f.container != "mkv");
        std::vector<ProgressEvent> after(mode, r.events.end());
        expectProgressRisesToOne(after);
    }
}

TEST_F(VideoScanServiceTest, FilesThatCannotBeScannedFailWithoutEvents) {
    struct Case {
        const char* name;
        const char* message; // a part of the description
    };
    const Case cases[] = {
        {"audio_only", "The file \"audio_only.m4a\" has no video track."},
        {"empty", "empty"},
        {"not_media", "is not a video file"},
        {"missing", "no such file"},
        {"truncated_moov", "could not be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded r = runToEnd(fixture(c.name).file);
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

TEST_F(VideoScanServiceTest, CancellingEndsWithoutTheFinalProgress) {
    // During the key frames' windows, and during the pass of a decoding scan.
    struct Case {
        const char* name;
        ScanOptions options;
    };
    const Case cases[] = {{"h264_trusted_cuts", windowsOnly()}, {"h264_long_matroska", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoScanService service(c.options);
        auto scan = service.scan(fixturePath(fixture(c.name).file));
        std::vector<ProgressEvent> events;
        bool modeSeen = false;
        while (auto e = scan.events->next()) {
            events.push_back(*e);
            modeSeen = modeSeen || e->kind() == ProgressEvent::Kind::mode;
            if (modeSeen && e->kind() == ProgressEvent::Kind::progress) {
                scan.task->cancel();
            }
        }
        EXPECT_THROW(scan.task->get(), CancellationError);
        ASSERT_GE(events.size(), 2u);
        EXPECT_LT(events.back().fraction(), 1.0);
    }
}

TEST_F(VideoScanServiceTest, AScanStoppedAtOnceStillEndsItsStream) {
    // A stop can arrive before the worker runs the scan at all; its stream must end all the same,
    // or a consumer reading it waits forever.
    VideoScanService service;
    for (int i = 0; i < 50; ++i) {
        auto scan = service.scan(fixturePath(fixture("h264_trusted_cuts").file));
        scan.task->cancel();
        while (scan.events->next()) {
        }
        EXPECT_THROW(scan.task->get(), CancellationError);
    }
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

TEST_F(VideoScanServiceTest, DroppingARunningScanStopsItAndItsOwnerCanWaitForIt) {
    VideoScanService service;
    std::atomic<int> done{0};
    std::atomic<bool> seen{false};
    auto scan = service.scan(fixturePath(fixture("h264_long_matroska").file),
                             {[&seen] { seen = true; }, [&done] { ++done; }});
    std::weak_ptr<VideoScanService::ScanTask> watched = scan.task;
    while (!seen) {
        std::this_thread::yield();
    }
    scan = {}; // as a window forgets a scan it replaces: this only asks the scan to stop
    service.waitForAll();
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(watched.expired()); // the worker kept nothing of it
}

TEST_F(VideoScanServiceTest, AScanOpensItsFileOnceAndIndexesItAtMostOnce) {
    struct Case {
        const char* name;
        ScanMode mode;
    };
    for (auto [name, mode] : {Case{"h264_trusted_cuts", ScanMode::trustedKeyframes},
                              Case{"h264_fixed_gop", ScanMode::noKeyframes},
                              Case{"h264_trusted_matroska", ScanMode::trustedKeyframes},
                              Case{"h264_matroska", ScanMode::noKeyframes}}) {
        SCOPED_TRACE(name);
        const FixtureInfo& f = fixture(name);
        const media::DecodeCounts before = media::DecodeCounters::read();
        Recorded r = runToEnd(f.file);
        const media::DecodeCounts work = media::DecodeCounters::read() - before;
        ASSERT_FALSE(r.error);
        EXPECT_EQ(frames(r.markers), timelineCutFrames(f));
        auto chosen = std::find_if(r.events.begin(), r.events.end(), [](const ProgressEvent& e) {
            return e.kind() == ProgressEvent::Kind::mode;
        });
        ASSERT_NE(chosen, r.events.end());
        EXPECT_EQ(chosen->mode(), mode);
        EXPECT_EQ(work.assetsOpened, 1u);
        EXPECT_EQ(work.packetScans, f.container == "mkv" ? 1u : 0u);
    }
}

TEST_F(VideoScanServiceTest, TheIndexingOfALongMatroskaFileShowsProgressAndStopsHalfWay) {
    const FixtureInfo& f = fixture("h264_long_matroska");
    // Progress from the packet pass, before the mode is known.
    {
        VideoScanService service;
        auto scan = service.scan(fixturePath(f.file));
        std::vector<double> before;
        while (auto e = scan.events->next()) {
            if (e->kind() == ProgressEvent::Kind::mode) {
                EXPECT_EQ(e->mode(), ScanMode::noKeyframes);
                scan.task->cancel();
                break;
            }
            before.push_back(e->fraction());
        }
        ASSERT_GE(before.size(), 2u);
        EXPECT_TRUE(std::is_sorted(before.begin(), before.end()));
        EXPECT_GT(before.front(), 0.0);
        EXPECT_DOUBLE_EQ(before.back(), 0.05); // the opening's share, reached
        EXPECT_THROW(scan.task->get(), CancellationError);
    }
    // A stop requested during the pass ends the scan at once, before the file is read through.
    // The scan waits in its first progress report until the stop is requested.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool reported = false;
        bool stopped = false;
    } gate;
    auto firstReport = [&gate] {
        std::unique_lock lock(gate.mutex);
        if (gate.reported) {
            return;
        }
        gate.reported = true;
        gate.changed.notify_all();
        gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.stopped; });
    };
    VideoScanService service;
    const media::DecodeCounts before = media::DecodeCounters::read();
    auto scan = service.scan(fixturePath(f.file), {firstReport, {}});
    {
        std::unique_lock lock(gate.mutex);
        ASSERT_TRUE(
            gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.reported; }));
        scan.task->cancel();
        gate.stopped = true;
    }
    gate.changed.notify_all();
    EXPECT_THROW(scan.task->get(), CancellationError);
    std::vector<ProgressEvent> events;
    while (auto e = scan.events->next()) {
        events.push_back(*e);
    }
    ASSERT_FALSE(events.empty());
    for (const ProgressEvent& e : events) {
        ASSERT_EQ(e.kind(), ProgressEvent::Kind::progress); // no mode: it never got that far
        EXPECT_LT(e.fraction(), 0.01);                      // a fifth of the opening at most
    }
    EXPECT_EQ((media::DecodeCounters::read() - before).framesDecoded, 0u);
}

} // namespace
} // namespace tallvex::scan
