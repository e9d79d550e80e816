#include "scan/SyncConfirmation.h"

#include "ScanTestSupport.h"
#include "core/CancellationError.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace tallvex::scan {
namespace {

using cuts::FrameRate;
using cuts::LumaImage;
using media::MediaTime;

ScoredCandidate kept(std::int64_t idx, double strength) {
    return {idx, MediaTime::make(idx, 25), strength, 0.0, true, MediaTime::make(idx, 25)};
}

std::vector<std::int64_t> idxs(const std::vector<ScoredCandidate>& cs) {
    std::vector<std::int64_t> out;
    for (const auto& c : cs) {
        out.push_back(c.idx);
    }
    return out;
}

TEST(MergeAcceptedCandidates, GroupsAroundTheCurrentBest) {
    EXPECT_EQ(idxs(mergeAcceptedCandidates({kept(100, 20), kept(102, 30), kept(104, 25)}, 2)),
              (std::vector<std::int64_t>{102}));
    EXPECT_EQ(idxs(mergeAcceptedCandidates({kept(100, 30), kept(102, 20), kept(104, 25)}, 2)),
              (std::vector<std::int64_t>{100, 104}));
    auto rejected = kept(50, 99);
    rejected.keep = false;
    EXPECT_EQ(idxs(mergeAcceptedCandidates({kept(200, 1), rejected, kept(10, 1)}, 2)),
              (std::vector<std::int64_t>{10, 200}));
}

// A scripted clip: 25 fps, one flat level per frame, cuts where the level jumps.
struct ScriptedClip {
    std::vector<int> levels;
    int reads = 0;

    std::vector<LumaImage> read(const media::TimeRange& range, int maxFrames, int w, int h) {
        ++reads;
        std::vector<LumaImage> out;
        for (std::size_t f = 0; f < levels.size() && static_cast<int>(out.size()) < maxFrames;
             ++f) {
            if (range.containsTime(MediaTime::make(static_cast<std::int64_t>(f), 25))) {
                out.emplace_back(static_cast<std::size_t>(w * h),
                                 static_cast<std::uint8_t>(levels[f]));
            }
        }
        return out;
    }
};

std::vector<SyncSample> syncsAt(std::initializer_list<std::int64_t> frames) {
    std::vector<SyncSample> out;
    for (auto f : frames) {
        out.push_back({f, MediaTime::make(f, 25), std::nullopt});
    }
    return out;
}

TEST(ConfirmEditsNearSyncs, KeepsTheSyncSamplesAtCutsWithTheirTimelineFrames) {
    ScriptedClip clip;
    for (int f = 0; f < 100; ++f) {
        clip.levels.push_back(f < 40 ? 20 + f % 3 : (f < 70 ? 120 + f % 3 : 220 - f % 3));
    }
    SyncConfirmationTuning tuning;
    tuning.width = 4;
    tuning.height = 2;
    std::vector<double> progress;
    test::LogCapture log;
    // Key frames at 0 and 20 lie inside a shot; 40 and 70 are cuts. The decode index of the key
    // frame at 70 is 73 (say three leading pictures), yet its marker is numbered 70 by time.
    auto syncs = syncsAt({0, 20, 40, 70});
    syncs[3].index = 73;
    auto markers = confirmEditsNearSyncs(
        syncs, [&](auto& r, int m, int w, int h) { return clip.read(r, m, w, h); },
        MediaTime::make(24, 600), FrameRate{25, 1}, tuning,
        [&](double f) { progress.push_back(f); }, {});
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].frameIndex, 40);
    EXPECT_EQ(markers[0].time, MediaTime::make(40, 25));
    EXPECT_EQ(markers[1].frameIndex, 70);
    // Its change of 99 against at most 2 between the other frames of its window.
    ASSERT_TRUE(markers[1].confidence);
    EXPECT_NEAR(*markers[1].confidence, 1.0 - 2.0 / 99.0, 1e-6);
    EXPECT_EQ(progress, (std::vector<double>{0.01 + 0.99 * 1 / 4, 0.01 + 0.99 * 2 / 4,
                                             0.01 + 0.99 * 3 / 4, 0.01 + 0.99 * 4 / 4, 1.0}));
    EXPECT_EQ(log.lines().back(),
              "confirmEditsNearSyncs: kept 2 of 4 sync samples as edit markers.");

    // Windows read beforehand (by a pass over the file) are judged alike, one list per sync.
    std::vector<std::vector<LumaImage>> windows;
    for (const SyncSample& sync : syncs) {
        windows.push_back(clip.read(confirmationWindow(sync, MediaTime::make(24, 600), tuning), 9,
                                    tuning.width, tuning.height));
    }
    EXPECT_EQ(confirmEditsFromWindows(syncs, windows, MediaTime::make(24, 600), FrameRate{25, 1},
                                      tuning, {}),
              markers);
    auto missing = windows;
    missing.pop_back();
    EXPECT_THROW(confirmEditsFromWindows(syncs, missing, MediaTime::make(24, 600), FrameRate{25, 1},
                                         tuning, {}),
                 std::invalid_argument);
    auto tooLong = windows;
    tooLong[1].resize(10, LumaImage(8, 0));
    EXPECT_THROW(confirmEditsFromWindows(syncs, tooLong, MediaTime::make(24, 600), FrameRate{25, 1},
                                         tuning, {}),
                 std::invalid_argument);
}

TEST(ConfirmEditsNearSyncs, MarksTheFrameWhereThePictureChangesNotTheKeyFrame) {
    // Cuts at 25, 60 and 90. Key frames: a regular one at 24 just before the cut and the
    // encoder's own at 25; one three frames late at 63; one at 87, three frames before the cut at
    // 90, whose window ends too soon after the change to tell it from a flash.
    ScriptedClip clip;
    for (int f = 0; f < 120; ++f) {
        int shot = f < 25 ? 0 : (f < 60 ? 1 : (f < 90 ? 2 : 3));
        clip.levels.push_back(30 + 50 * shot + f % 2);
    }
    std::vector<media::Sample> samples;
    for (std::int64_t f = 0; f < 120; ++f) {
        samples.push_back({f, f, 1, -1, -1, f == 24 || f == 25 || f == 63 || f == 87});
    }
    media::SampleTable table(25, samples);
    media::PresentationTimeline timeline(table);
    SyncConfirmationTuning tuning;
    tuning.width = 4;
    tuning.height = 2;
    auto syncs = syncsAt({24, 25, 63, 87});
    syncs[1].index = 27; // decoded after two pictures of its own GOP
    auto read = [&](const media::TimeRange& r, int m, int w, int h) {
        return clip.read(r, m, w, h);
    };
    const MediaTime frame = MediaTime::make(24, 600);

    auto frames = [](const std::vector<cuts::EditMarker>& markers) {
        std::vector<std::int64_t> out;
        for (const auto& m : markers) {
            out.push_back(m.frameIndex);
            EXPECT_EQ(m.time, MediaTime::make(m.frameIndex, 25));
        }
        return out;
    };
    auto placed = confirmEditsNearSyncs(
        syncs, read, frame, FrameRate{25, 1}, tuning, [](double) {}, {}, &timeline);
    EXPECT_EQ(frames(placed), (std::vector<std::int64_t>{25, 60}));

    std::vector<std::vector<LumaImage>> windows;
    for (const SyncSample& sync : syncs) {
        windows.push_back(read(confirmationWindow(sync, frame, tuning), 9, 4, 2));
    }
    EXPECT_EQ(
        confirmEditsFromWindows(syncs, windows, frame, FrameRate{25, 1}, tuning, {}, &timeline),
        placed);
    // Without the timeline each kept key frame marks itself (24 and 25 are decoded three apart).
    EXPECT_EQ(frames(confirmEditsNearSyncs(syncs, read, frame, FrameRate{25, 1}, tuning,
                                           [](double) {}, {})),
              (std::vector<std::int64_t>{24, 25, 63, 87}));
}

TEST(ConfirmEditsNearSyncs, EmptyListsShortWindowsAndCancellation) {
    std::vector<double> progress;
    auto report = [&](double f) { progress.push_back(f); };
    auto none = [](auto&, int, int, int) { return std::vector<LumaImage>{}; };
    test::LogCapture log;
    EXPECT_TRUE(
        confirmEditsNearSyncs({}, none, MediaTime::make(24, 600), {25, 1}, {}, report, {}).empty());
    EXPECT_EQ(progress, std::vector<double>{1.0});
    EXPECT_TRUE(log.lines().empty());

    // Windows of one image give no candidate, but progress still advances.
    progress.clear();
    auto one = [](auto&, int, int, int) { return std::vector<LumaImage>{LumaImage(4, 0)}; };
    EXPECT_TRUE(confirmEditsNearSyncs(syncsAt({0, 10}), one, MediaTime::make(24, 600), {25, 1}, {},
                                      report, {})
                    .empty());
    EXPECT_EQ(progress.size(), 3u);

    // The window of a sync sample at time 0 starts at 0.
    std::vector<media::TimeRange> ranges;
    auto record = [&](const media::TimeRange& r, int, int, int) {
        ranges.push_back(r);
        return std::vector<LumaImage>{};
    };
    confirmEditsNearSyncs(syncsAt({0, 50}), record, MediaTime::make(24, 600), {25, 1}, {}, report,
                          {});
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].start, MediaTime::zero());
    EXPECT_EQ(ranges[0].end(), MediaTime::make(4, 25));
    EXPECT_EQ(ranges[1].start, MediaTime::make(46, 25));
    EXPECT_EQ(ranges[1].end(), MediaTime::make(54, 25));

    std::stop_source stop;
    int reads = 0;
    auto cancelAfterFirst = [&](auto&, int, int, int) {
        ++reads;
        stop.request_stop();
        return std::vector<LumaImage>{};
    };
    EXPECT_THROW(confirmEditsNearSyncs(syncsAt({0, 10, 20}), cancelAfterFirst,
                                       MediaTime::make(24, 600), {25, 1}, {}, report,
                                       stop.get_token()),
                 CancellationError);
    EXPECT_EQ(reads, 1);
}

} // namespace
} // namespace tallvex::scan
