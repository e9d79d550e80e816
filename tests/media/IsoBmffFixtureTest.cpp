/*
 * Checks IsoBmffMovie against the fixture manifest, which supplies the expected values. One test
 * opens the ISO containers, picks the video track by its handler, builds that track's sample table
 * and compares its presented samples with the manifest; the other opens damaged, missing and
 * non-ISO files. Between them they pin down the two ways open declines a file: an exception whose
 * description names the file, or an empty result.
 */
#include "media/IsoBmffMovie.h"

#include "core/Error.h"
#include "fixtures/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tallvex::media {
namespace {

constexpr FourCC kVide = makeFourCC('v', 'i', 'd', 'e');
constexpr FourCC kTmcd = makeFourCC('t', 'm', 'c', 'd');

bool isIsoContainer(const test::FixtureInfo& f) {
    return f.container == "mp4" || f.container == "mov" || f.container == "m4a";
}

// Every ISO file made by ffmpeg: our table's presented samples are the frames a player shows,
// at the times and with the key frames ffprobe reported when the fixture was made.
TEST(IsoBmffFixtureTest, PresentedSamplesAreTheDecodedFrames) {
    int checked = 0;
    for (const test::FixtureInfo& f : test::fixtures()) {
        // A fixture cut short in its sample data stays in, since its tables can still be counted.
        // Skipping a frame count of zero also guarantees that shown.front() below exists.
        if (!isIsoContainer(f) || f.frameCount == 0 ||
            (f.expectedFailure && *f.expectedFailure != "truncated-mdat")) {
            continue;
        }
        SCOPED_TRACE(f.name);
        const auto movie = IsoBmffMovie::open(test::fixturePath(f.file));
        ASSERT_TRUE(movie);
        const auto& tracks = movie->tracks();
        const auto video = std::find_if(tracks.begin(), tracks.end(),
                                        [](const IsoTrackInfo& t) { return t.handler == kVide; });
        ASSERT_NE(video, tracks.end());
        EXPECT_EQ(fourCCString(video->sampleEntryCode), f.sampleEntry);
        EXPECT_EQ(video->width, f.width);
        EXPECT_EQ(video->height, f.height);

        // The table is requested by the track's position in tracks(), hence the iterator
        // difference.
        const auto table = movie->sampleTable(static_cast<std::size_t>(video - tracks.begin()));
        std::vector<const Sample*> shown;
        for (const Sample& s : table->samples()) {
            if (s.presented) {
                shown.push_back(&s);
            }
        }
        ASSERT_EQ(static_cast<std::int64_t>(shown.size()), f.frameCount);
        ++checked;
        if (f.expectedFailure) {
            continue; // cut short in its sample data: the manifest knows only the frame count
        }
        // Key frames are compared by position in presentation order, so sorting must come first:
        // samples timed 0, 40, 20 in the table become 0, 20, 40, and a key frame stored third gets
        // index 1.
        std::stable_sort(shown.begin(), shown.end(), [](const Sample* a, const Sample* b) {
            return a->presentationTime < b->presentationTime;
        });
        EXPECT_NEAR(static_cast<double>(shown.front()->presentationTime) / table->timescale(),
                    f.firstFrameSeconds, 1e-6);
        // ffprobe's key flag covers partial sync samples (open-GOP recovery points) too.
        std::vector<std::int64_t> keys;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i]->fullSync || shown[i]->partialSync) {
                keys.push_back(static_cast<std::int64_t>(i));
            }
        }
        EXPECT_EQ(keys, f.keyFrames);

        const auto timecode = std::find_if(tracks.begin(), tracks.end(),
                                           [](const auto& t) { return t.handler == kTmcd; });
        ASSERT_EQ(timecode != tracks.end(), f.hasTimecodeTrack);
        if (f.hasTimecodeTrack) {
            // The flags are optional, so their presence is asserted before they are dereferenced;
            // bit 0 marks drop-frame counting.
            ASSERT_TRUE(timecode->timecodeFlags);
            EXPECT_EQ((*timecode->timecodeFlags & 1) != 0, f.timecodeDropFrame.value());
        }
    }
    // Without this floor the test would pass if the filter above skipped every fixture.
    EXPECT_GE(checked, 10);
}

TEST(IsoBmffFixtureTest, OtherAndBrokenFiles) {
    for (const test::FixtureInfo& f : test::fixtures()) {
        SCOPED_TRACE(f.name);
        const auto path = test::fixturePath(f.file);
        // An empty expectedFailure equals no string, so intact fixtures go on to the branch below.
        if (f.expectedFailure == "truncated-moov" || f.expectedFailure == "missing") {
            try {
                IsoBmffMovie::open(path);
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_NE(e.description().find(f.file), std::string::npos) << e.description();
            }
        } else if (!isIsoContainer(f) && f.expectedFailure != "truncated-mdat") {
            EXPECT_FALSE(IsoBmffMovie::open(path)); // Matroska, MPEG-TS, empty, not media
        }
    }
}

} // namespace
} // namespace tallvex::media
