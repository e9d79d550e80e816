#include "analysis/FrameAnalysis.h"

#include "core/CancellationError.h"
#include "core/Error.h"
#include "fixtures/Fixtures.h"
#include "media/Asset.h"
#include "media/DecodeCounters.h"
#include "media/WindowReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tallvex::analysis {
namespace {

using tallvex::test::fixture;
using tallvex::test::FixtureInfo;
using tallvex::test::fixturePath;

// The pass as small fixtures get it, and in a stretch per key frame with three readers (the way
// a long file is read on a machine with several processors).
FrameAnalysisOptions inStretches() {
    FrameAnalysisOptions options;
    options.stretchFrames = 1;
    options.processorCount = 3;
    return options;
}

const std::pair<const char*, FrameAnalysisOptions> kPassKinds[] = {{"one reader", {}},
                                                                   {"stretches", inStretches()}};

// The analysis of a fixture's first video track.
FrameAnalysis analysisOf(const FixtureInfo& f, const FrameAnalysisOptions& options = {}) {
    media::Asset asset = media::Asset::open(fixturePath(f.file));
    media::Track track = asset.tracksWithMediaType(media::MediaType::video).front();
    return FrameAnalysis(asset, track, options);
}

ScoringResult scoresOf(const FixtureInfo& f, const FrameAnalysisOptions& options = {}) {
    return analysisOf(f, options).scoreFrames([](double) {}, {});
}

TEST(FrameAnalysis, FindsEveryCutOnItsExactFrameAndNothingElse) {
    // Rates 23.976 to 59.94; fixed GOP, open GOP, intra-only ProRes and MJPEG; Matroska and
    // MPEG-TS; an edit list cutting the start, a late first frame, dropped frames; both ends of a
    // black slug, a shot of five frames and slugs of two and five frames; and changes that are no
    // cuts: a corner box, flashes, a dissolve, a whip pan, a still picture.
    const char* names[] = {"h264_fixed_gop",  "h264_media_offset_edit",
                           "h264_open_gop",   "prores_422",
                           "mjpeg",           "h264_50",
                           "h264_5994_df",    "timecode_ndf_2997",
                           "h264_matroska",   "h264_mpegts",
                           "h264_late_start", "h264_dropped_frames",
                           "h264_fragmented", "h264_keyframe_cuts",
                           "mpeg2_open_gop",  "h264_corner_change",
                           "h264_flash",      "h264_dissolve",
                           "h264_whip_pan",   "h264_still",
                           "h264_black_slug", "mjpeg_black_slug",
                           "h264_close_cuts"};
    for (auto [kind, options] : kPassKinds) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(kind) + " " + name);
            const FixtureInfo& f = fixture(name);
            FrameAnalysis analysis = analysisOf(f, options);
            std::vector<double> pass;
            std::vector<double> refinements;
            ScoringResult scores = analysis.scoreFrames([&](double p) { pass.push_back(p); }, {});
            // From what the pass measured, the refinements decode nothing; decoding their frames
            // themselves, they find the same.
            auto before = media::DecodeCounters::read();
            auto markers = analysis.refine(
                scores.candidates, [&](double p) { refinements.push_back(p); }, {},
                &scores.measures);
            if (!scores.measures.empty()) {
                EXPECT_EQ((media::DecodeCounters::read() - before).framesDecoded, 0u);
            }
            std::vector<std::int64_t> found;
            for (const auto& m : markers) {
                found.push_back(m.frameIndex);
            }
            EXPECT_EQ(found, tallvex::test::timelineCutFrames(f));
            auto decodingAll = media::DecodeCounters::read();
            EXPECT_EQ(analysis.refine(scores.candidates, [](double) {}, {}), markers);
            auto decodedAll = media::DecodeCounters::read() - decodingAll;
            // Taking the images the pass kept of the frames it examined, they find the same
            // and decode fewer frames.
            EXPECT_EQ(scores.examinedImages.empty(), f.gopKind != "intra");
            if (!scores.examinedImages.empty()) {
                auto decodingSome = media::DecodeCounters::read();
                EXPECT_EQ(
                    analysis.refine(
                        scores.candidates, [](double) {}, {}, nullptr, &scores.examinedImages),
                    markers);
                EXPECT_LT((media::DecodeCounters::read() - decodingSome).framesDecoded,
                          decodedAll.framesDecoded);
            }
            for (const auto* progress : {&pass, &refinements}) {
                ASSERT_FALSE(progress->empty());
                EXPECT_TRUE(std::is_sorted(progress->begin(), progress->end())); // never falls
                EXPECT_EQ(progress->back(), 1.0);
            }
        }
    }
}

TEST(FrameAnalysis, RefinementsCloseTogetherDecodeEachFrameOnce) {
    // Candidates a stride apart around an intra-only cut, whose frames overlap: refined together
    // they find what each finds alone, and decode fewer frames than the two alone.
    const FixtureInfo& f = fixture("mjpeg");
    FrameAnalysis analysis = analysisOf(f);
    ScoringResult scores = analysis.scoreFrames([](double) {}, {});
    ASSERT_FALSE(scores.candidates.empty());
    const Candidate cut = scores.candidates.front();
    const std::vector<Candidate> close{cut, {cut.ordinal + 3, cut.score}};
    std::set<std::int64_t> alone;
    std::uint64_t aloneFrames = 0;
    for (const Candidate& candidate : close) {
        auto before = media::DecodeCounters::read();
        for (const auto& m : analysis.refine(
                 {candidate}, [](double) {}, {}, nullptr, &scores.examinedImages)) {
            alone.insert(m.frameIndex);
        }
        aloneFrames += (media::DecodeCounters::read() - before).framesDecoded;
    }
    auto before = media::DecodeCounters::read();
    std::set<std::int64_t> together;
    for (const auto& m : analysis.refine(
             close, [](double) {}, {}, nullptr, &scores.examinedImages)) {
        together.insert(m.frameIndex);
    }
    EXPECT_LT((media::DecodeCounters::read() - before).framesDecoded, aloneFrames);
    EXPECT_EQ(together, alone);
    EXPECT_EQ(together.size(), 1u);
}

TEST(FrameAnalysis, ItsPassKeepsTheWindowsAsTheWindowReaderReadsThem) {
    const FixtureInfo& f = fixture("h264_trusted_open_gop");
    media::Asset asset = media::Asset::open(fixturePath(f.file));
    media::Track track = asset.tracksWithMediaType(media::MediaType::video).front();
    WindowCapture capture;
    // At the start, around a key frame with leading pictures, overlapping, and past the end.
    for (auto [from, to] :
         {std::pair{0, 4}, std::pair{60, 68}, std::pair{62, 70}, std::pair{365, 380}}) {
        capture.windows.push_back(media::TimeRange::fromStartEnd(media::MediaTime::make(from, 25),
                                                                 media::MediaTime::make(to, 25)));
    }
    for (auto [kind, options] : kPassKinds) {
        SCOPED_TRACE(kind);
        ScoringResult result =
            FrameAnalysis(asset, track, options).scoreFrames([](double) {}, {}, &capture);
        ASSERT_EQ(result.windows.size(), capture.windows.size());
        for (std::size_t w = 0; w < capture.windows.size(); ++w) {
            SCOPED_TRACE(w);
            auto expected = media::decodeLumaFrames(
                asset, track, capture.windows[w], capture.maxFrames, capture.width, capture.height);
            EXPECT_EQ(result.windows[w].size(), expected.size());
            EXPECT_TRUE(result.windows[w] == expected);
        }
        EXPECT_EQ(result.windows[1].size(), 8u);
        EXPECT_EQ(result.windows[3].size(), 6u); // frames 365 to 370 of 371
    }
    EXPECT_TRUE(FrameAnalysis(asset, track).scoreFrames([](double) {}, {}).windows.empty());
}

TEST(FrameAnalysis, DecodingOnlyWhatIsLookedAtChangesNothing) {
    FrameAnalysisOptions everyFrame;
    everyFrame.decodeEveryFrame = true;
    for (const FixtureInfo& f : tallvex::test::fixtures()) {
        if (f.expectedFailure || f.videoCodec.empty()) {
            continue;
        }
        SCOPED_TRACE(f.name);
        auto full = media::DecodeCounters::read();
        ScoringResult all = scoresOf(f, everyFrame);
        auto saved = media::DecodeCounters::read();
        ScoringResult some = scoresOf(f);
        auto end = media::DecodeCounters::read();
        EXPECT_EQ(some.plain, all.plain);
        EXPECT_EQ(some.candidates, all.candidates);
        // Read in stretches from their key frames, side by side, the scores are the same too.
        ScoringResult stretched = scoresOf(f, inStretches());
        auto stretchedEnd = media::DecodeCounters::read();
        // Every frame is measured alike however the pass reads; intra-only frames, of which
        // the pass decodes only those it looks at, are not measured.
        EXPECT_EQ(stretched.measures, some.measures);
        EXPECT_EQ(some.measures.empty(), f.gopKind == "intra");
        if (!some.measures.empty()) {
            EXPECT_EQ(some.measures, all.measures);
        }
        EXPECT_EQ(stretched.plain, all.plain);
        EXPECT_EQ(stretched.candidates, all.candidates);
        std::uint64_t fullFrames = (saved - full).framesDecoded;
        std::uint64_t savedFrames = (end - saved).framesDecoded;
        EXPECT_LE(savedFrames, fullFrames);
        if (f.gopKind == "intra") {
            EXPECT_LT(savedFrames * 2, fullFrames); // one frame in 3 or 4
            // A stretch of intra-only frames per examined frame decodes hardly more than one
            // reader: no first and last frame of each stretch besides the examined ones.
            EXPECT_LE((stretchedEnd - end).framesDecoded, savedFrames + 1);
        }
    }
}

TEST(FrameAnalysis, ScoresOneFrameInStrideFrames) {
    struct Case {
        const char* name;
        std::int64_t stride;
    };
    for (auto [name, stride] : {Case{"mjpeg", 3}, Case{"h264_fixed_gop", 4}, Case{"h264_50", 6}}) {
        SCOPED_TRACE(name);
        ScoringResult r = scoresOf(fixture(name));
        ASSERT_FALSE(r.plain.empty());
        EXPECT_EQ(r.plain.byOrdinal.begin()->first, stride); // ordinal 0 has no frame before it
        for (auto [ordinal, score] : r.plain.byOrdinal) {
            EXPECT_EQ(ordinal % stride, 0);
            EXPECT_GE(score, 0.0f);
        }
        EXPECT_EQ(r.plain.inOrder.size(), r.plain.byOrdinal.size());
    }
}

TEST(FrameAnalysis, CancellingDuringThePassStopsIt) {
    for (auto [kind, options] : kPassKinds) {
        SCOPED_TRACE(kind);
        FrameAnalysis analysis = analysisOf(fixture("h264_fixed_gop"), options);
        std::stop_source stop;
        int reports = 0;
        EXPECT_THROW(analysis.scoreFrames(
                         [&](double) {
                             ++reports;
                             stop.request_stop();
                         },
                         stop.get_token()),
                     CancellationError);
        // One reader stops at its next frame; readers side by side each at theirs.
        EXPECT_GE(reports, 1);
        EXPECT_LE(reports, 3);
    }
}

// Data cut short ends the stretch that meets it, not the pass: what came before is scored, and
// the frames that never came are counted for the scan to judge, the same whichever way the pass
// is read. A clean file misses nothing.
TEST(FrameAnalysis, DataCutShortIsCountedNotThrown) {
    const FixtureInfo& cut = fixture("truncated_mdat");
    std::optional<PassCoverage> first;
    for (auto [kind, options] : kPassKinds) {
        SCOPED_TRACE(kind);
        ScoringResult r = scoresOf(cut, options);
        EXPECT_FALSE(r.plain.empty());
        const PassCoverage& c = r.coverage;
        EXPECT_GT(c.missing, 0);
        EXPECT_LT(c.missing, c.examined);
        ASSERT_TRUE(c.damage.has_value());
        EXPECT_EQ(c.damage->domain(), "Media");
        EXPECT_NE(c.damage->description().find(cut.file), std::string::npos);
        if (first) {
            EXPECT_EQ(c.examined, first->examined);
            EXPECT_EQ(c.missing, first->missing);
            EXPECT_EQ(c.firstMissing, first->firstMissing);
        } else {
            first = c;
        }
        const PassCoverage whole = scoresOf(fixture("h264_fixed_gop"), options).coverage;
        EXPECT_GT(whole.examined, 0);
        EXPECT_EQ(whole.missing, 0);
        EXPECT_FALSE(whole.damage.has_value());
    }
}

} // namespace
} // namespace tallvex::analysis
