/*
 * Covers a contact sheet in two separate halves. Media fixtures go through a picture reader, which
 * is asked for the JPEG pictures on both sides of a cut and for its answers at the edges of the
 * file, after a stop request and on files it cannot use. The HTML half decodes no media: it turns
 * a marker request into a cut table, pairs the rows with hand-made bytes and searches the page for
 * exact fragments. Changing the markup therefore means changing the expected strings here, not the
 * fixtures.
 */
#include "interchange/ContactSheet.h"

#include "core/CancellationError.h"
#include "core/Error.h"
#include "fixtures/Fixtures.h"
#include "interchange/CutPictureReader.h"
#include "interchange/CutTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <stop_token>
#include <string>
#include <vector>

namespace tallvex::interchange {
namespace {

using test::fixture;
using test::fixturePath;
using ::testing::HasSubstr;
using ::testing::Not;

// Compares just the start and end markers, so a few bytes with the right ends pass. The size test
// must come first: it keeps the indexing in range when a picture is empty.
bool isJpeg(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 &&
           bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0xD9;
}

TEST(CutPictureReader, ReadsTheFramesEitherSideOfEachCut) {
    const test::FixtureInfo& info = fixture("h264_trusted_cuts"); // 25 fps, 320 x 180
    CutPictureReader reader(fixturePath(info.file));
    EXPECT_EQ(reader.width(), 320);
    EXPECT_EQ(reader.height(), 180);
    // Empty at first, so any picture passes for the first cut; after that it catches a reader that
    // returns one picture for two successive cuts.
    std::vector<std::uint8_t> previousAfter;
    for (std::int64_t cut : info.cutFrames) {
        SCOPED_TRACE(cut);
        // A frame number over 25 is a time only because this fixture runs at 25 fps: frame 50
        // would be 2 s.
        const CutPictures pictures = reader.read(media::MediaTime::make(cut, 25));
        EXPECT_TRUE(isJpeg(pictures.before));
        EXPECT_TRUE(isJpeg(pictures.after));
        EXPECT_NE(pictures.before, pictures.after);
        EXPECT_NE(pictures.after, previousAfter);
        previousAfter = pictures.after;
    }
    // The first frame has none before it; past the end there is no frame at all.
    const CutPictures first = reader.read(media::MediaTime::zero());
    EXPECT_TRUE(first.before.empty());
    EXPECT_TRUE(isJpeg(first.after));
    const CutPictures beyond = reader.read(media::MediaTime::make(3600, 1));
    EXPECT_TRUE(beyond.before.empty() && beyond.after.empty());
    const CutPictures untimed = reader.read(media::MediaTime::invalid());
    EXPECT_TRUE(untimed.before.empty() && untimed.after.empty());

    std::stop_source stop;
    // The stop is requested before the read starts, so the exception does not depend on thread
    // timing.
    stop.request_stop();
    EXPECT_THROW(reader.read(media::MediaTime::make(info.cutFrames[0], 25), stop.get_token()),
                 CancellationError);
}

TEST(CutPictureReader, RefusesAFileWithoutPictures) {
    for (const char* name : {"audio_only", "missing", "not_media"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(CutPictureReader(fixturePath(fixture(name).file)), Error);
    }
}

TEST(ContactSheetHtml, ListsTheDoubtfulCutsFirstAndShowsEveryCut) {
    midi::MarkerExportRequest request;
    request.nominalFPS = 25.0f;
    request.sessionStartDigits = "01000000";
    request.videoStartDigits = "00595900"; // the first marker falls before Session Start
    // Session Start lies 25 frames into the video. Frame 10 is therefore dropped, and frame 80 is
    // 55 frames past it, or 01:00:02:05.
    request.markers = {{10, {}, 0.9f}, {30, {}, 0.95f}, {80, {}, 0.2f}, {120, {}, {}}};
    const CutTable table = makeCutTable(request);
    ASSERT_EQ(table.rows.size(), 3u);

    SheetPictures pictures;
    pictures.height = 180;
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9};
    // One pair per table row, in row order: cut 2 has no picture after it and cut 3 none before
    // it.
    pictures.cuts = {{jpeg, jpeg}, {jpeg, {}}, {{}, jpeg}};
    const std::string html = contactSheetHtml(table, "reel <1> & \"2\".mov", pictures);

    EXPECT_THAT(html, HasSubstr("<title>Cuts of reel &lt;1&gt; &amp; &quot;2&quot;.mov</title>"));
    EXPECT_THAT(html, Not(HasSubstr("<1>")));
    for (const char* fact :
         {"<dt>Rate</dt><dd>25 fps</dd>", "<dt>Counting</dt><dd>non-drop-frame</dd>",
          "<dt>Session Start</dt><dd>01:00:00:00</dd>",
          "<dt>Video Start</dt><dd>00:59:59:00</dd>"}) {
        EXPECT_THAT(html, HasSubstr(fact));
    }
    // The limit is 0.50, and a cut of unknown confidence (frame 120) is not listed as doubtful.
    EXPECT_THAT(html, HasSubstr("3 cuts; 1 to look at first (confidence below 0.50):</p><ol><li>"
                                "<a href=\"#cut-2\">Cut 2</a> at 01:00:02:05, frame 80, "
                                "confidence 0.20</li></ol>"));
    EXPECT_THAT(html, HasSubstr("1 marker falls before Session Start and was left out."));

    // The groups are the doubtful class, cut number, timecode, frame and confidence. The sections
    // stay in cut order although the list above them puts doubtful cuts first.
    const std::regex section("<section class=\"cut( doubtful)?\" id=\"cut-(\\d)\"><h2><b>Cut "
                             "\\d</b><span>([0-9:]{11})</span><span>frame (\\d+)</span><span>"
                             "confidence ([0-9.a-z]+)</span>");
    std::vector<std::string> seen;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), section);
         it != std::sregex_iterator(); ++it) {
        seen.push_back((*it)[2].str() + " " + (*it)[3].str() + " " + (*it)[4].str() + " " +
                       (*it)[5].str() + ((*it)[1].matched ? " doubtful" : ""));
    }
    EXPECT_THAT(seen,
                ::testing::ElementsAre("1 01:00:00:05 30 0.95", "2 01:00:02:05 80 0.20 doubtful",
                                       "3 01:00:03:20 120 unknown"));
    // The six sample bytes encode to exactly eight base64 characters, without padding. Four images
    // are expected: two for cut 1 and one each for cuts 2 and 3.
    const std::regex image("<img width=\"320\" height=\"180\" alt=\"[^\"]*\" "
                           "src=\"data:image/jpeg;base64,/9gBAv/Z\">");
    EXPECT_EQ(std::distance(std::sregex_iterator(html.begin(), html.end(), image),
                            std::sregex_iterator()),
              4);
    EXPECT_THAT(html, HasSubstr("not decodable"));
    // Cut 2 is at frame 80, so the picture before it is labelled 79.
    EXPECT_THAT(html, HasSubstr("frame 79, before the cut"));
}

} // namespace
} // namespace tallvex::interchange
