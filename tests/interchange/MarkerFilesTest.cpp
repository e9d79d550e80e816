/*
 * Pins down the text that marker export writes as an EDL, a marker list and CSV. A table of cases
 * is turned into export requests, and each request is also exported as MIDI, whose bytes and
 * marker count serve as the yardstick for the text formats. Further tests check that the text
 * formats refuse the same bad requests, how an EDL title is cleaned and shortened, and how a
 * format is found from a name or path. The expected files are compared whole, so a changed space,
 * tab or line ending fails a case.
 */
#include "interchange/MarkerFiles.h"

#include "interchange/CutTable.h"
#include "interchange/EdlText.h"
#include "midi/ExportError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tallvex::interchange {
namespace {

// The cases fill this by position, so reordering the fields means reordering every entry in the
// table.
struct Case {
    const char* what;
    float fps;
    // Eight digits without separators, two each for hours, minutes, seconds and frames: 00595900
    // is 00:59:59:00.
    const char* sessionStart;
    const char* videoStart;
    // The frame comes first in an entry and the confidence last; empty braces leave a value out.
    std::vector<midi::MarkerPosition> markers;
    // Shows in the EDL and the marker list; the CSV has no name column.
    midi::MarkerNameStyle names;
    // Markers that fall before Session Start. A marker on frame 0 of the video can also be missing
    // from the output without being counted here, as in the first case.
    std::size_t leftOut;
    std::string edl;
    std::string markerList;
    std::string csv;
};

midi::MarkerExportRequest requestOf(const Case& c) {
    midi::MarkerExportRequest r;
    r.nominalFPS = c.fps;
    r.sessionStartDigits = c.sessionStart;
    r.videoStartDigits = c.videoStart;
    r.markers = c.markers;
    r.markerNames = c.names;
    return r;
}

std::string textOf(const midi::MarkerFile& file) {
    return std::string(file.bytes.begin(), file.bytes.end());
}

// CSV lines end in CR LF, while the EDL and the marker list use LF alone.
const std::string kCsvHeader =
    "Cut,Frame Index,Seconds from Session Start,Session Timecode,Confidence\r\n";

TEST(ExportMarkers, WritesEachFormatForTheSameCuts) {
    // Together the cases fix these rules. Confidence 0.31 turns a cut red and adds a note, but
    // exactly 0.5 stays blue. Markers given out of order are written sorted. In drop-frame, frame
    // 1800 reads 01:01:00;02 because numbers 00 and 01 are skipped at that minute, while 17982
    // frames make an even ten minutes; the seconds column still holds real time, 1800 x 1001 /
    // 30000 = 60.06. A blank name is written as one space. Cut numbers start after the markers
    // left out, yet the CSV keeps the video's own index: frame 30 becomes cut 1, at (30 - 25) / 25
    // = 0.2 s.
    const Case cases[] = {
        {"25 fps, numbered, one doubtful cut",
         25.0f,
         "00000000",
         "00001000",
         {{0, 0.0, {}}, {25, 1.0, 0.93f}, {50, 2.0, 0.31f}},
         midi::MarkerNameStyle::number,
         0,
         "TITLE: reel 1\n"
         "FCM: NON-DROP FRAME\n"
         "\n"
         "001  001      V     C        00:00:11:00 00:00:11:01 00:00:11:00 00:00:11:01\n"
         " |C:ResolveColorBlue |M:Cut 1 |D:1\n"
         "\n"
         "002  001      V     C        00:00:12:00 00:00:12:01 00:00:12:00 00:00:12:01\n"
         " |C:ResolveColorRed |M:Cut 2 |D:1\n",
         "Cut 1\t00:00:11:00\tV1\tblue\t\t1\n"
         "Cut 2\t00:00:12:00\tV1\tred\tLook at this cut: confidence 0.31\t1\n",
         kCsvHeader + "1,25,11.000000,00:00:11:00,0.930\r\n"
                      "2,50,12.000000,00:00:12:00,0.310\r\n"},
        {"29.97 drop-frame, named by timecode, no confidence",
         29.97f,
         "01000000",
         "01000000",
         {{17982, {}, {}}, {1800, {}, {}}},
         midi::MarkerNameStyle::timecode,
         0,
         "TITLE: reel 1\n"
         "FCM: DROP FRAME\n"
         "\n"
         "001  001      V     C        01:01:00;02 01:01:00;03 01:01:00;02 01:01:00;03\n"
         " |C:ResolveColorBlue |M:01:01:00;02 |D:1\n"
         "\n"
         "002  001      V     C        01:10:00;00 01:10:00;01 01:10:00;00 01:10:00;01\n"
         " |C:ResolveColorBlue |M:01:10:00;00 |D:1\n",
         "01:01:00;02\t01:01:00;02\tV1\tblue\t\t1\n"
         "01:10:00;00\t01:10:00;00\tV1\tblue\t\t1\n",
         kCsvHeader + "1,1800,60.060000,01:01:00;02,\r\n"
                      "2,17982,599.999400,01:10:00;00,\r\n"},
        {"23.976, blank",
         23.976f,
         "00595900",
         "01000000",
         {{24, {}, 0.5f}, {48, {}, 1.0f}},
         midi::MarkerNameStyle::blank,
         0,
         "TITLE: reel 1\n"
         "FCM: NON-DROP FRAME\n"
         "\n"
         "001  001      V     C        01:00:01:00 01:00:01:01 01:00:01:00 01:00:01:01\n"
         " |C:ResolveColorBlue |M:  |D:1\n"
         "\n"
         "002  001      V     C        01:00:02:00 01:00:02:01 01:00:02:00 01:00:02:01\n"
         " |C:ResolveColorBlue |M:  |D:1\n",
         " \t01:00:01:00\tV1\tblue\t\t1\n"
         " \t01:00:02:00\tV1\tblue\t\t1\n",
         kCsvHeader + "1,24,2.002000,01:00:01:00,0.500\r\n"
                      "2,48,3.003000,01:00:02:00,1.000\r\n"},
        {"the picture a second before Session Start",
         25.0f,
         "01000000",
         "00595900",
         {{10, {}, {}}, {30, {}, {}}, {100, {}, {}}},
         midi::MarkerNameStyle::number,
         1,
         "TITLE: reel 1\n"
         "FCM: NON-DROP FRAME\n"
         "\n"
         "001  001      V     C        01:00:00:05 01:00:00:06 01:00:00:05 01:00:00:06\n"
         " |C:ResolveColorBlue |M:Cut 1 |D:1\n"
         "\n"
         "002  001      V     C        01:00:03:00 01:00:03:01 01:00:03:00 01:00:03:01\n"
         " |C:ResolveColorBlue |M:Cut 2 |D:1\n",
         "Cut 1\t01:00:00:05\tV1\tblue\t\t1\n"
         "Cut 2\t01:00:03:00\tV1\tblue\t\t1\n",
         kCsvHeader + "1,30,0.200000,01:00:00:05,\r\n"
                      "2,100,3.000000,01:00:03:00,\r\n"},
    };
    // The EDL title is the file name without folder and extension, hence "reel 1" in every case.
    const MarkerVideo video{"/films/reel 1.mov", {}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const midi::MarkerExportRequest request = requestOf(c);
        const midi::MarkerFile midi = exportMarkers(MarkerFormat::mid, request, video);
        EXPECT_EQ(midi.bytes, midi::exportMarkerFile(request).bytes);
        for (auto [format, expected] :
             {std::pair{MarkerFormat::edl, c.edl}, std::pair{MarkerFormat::markers, c.markerList},
              std::pair{MarkerFormat::csv, c.csv}}) {
            const midi::MarkerFile file = exportMarkers(format, request, video);
            EXPECT_EQ(textOf(file), expected) << markerFormatInfo(format).name;
            // Ties each text format to the MIDI export, so that none writes more or fewer cuts
            // than the others.
            EXPECT_EQ(file.markersWritten, midi.markersWritten);
            EXPECT_EQ(file.markersBeforeSessionStart, c.leftOut);
        }
    }
}

TEST(ExportMarkers, RefusesWhatTheMidiFileRefuses) {
    midi::MarkerExportRequest r;
    // Already invalid while the marker list is empty, so the first check also fixes the order:
    // missing markers are reported before a bad timecode.
    r.sessionStartDigits = "99999999";
    for (MarkerFormat format : {MarkerFormat::edl, MarkerFormat::markers, MarkerFormat::csv}) {
        // The request is reused, and the previous format left its marker in it.
        r.markers.clear();
        try {
            exportMarkers(format, r, std::nullopt);
            // Reached only if the export returns; without it, a format that accepts the request
            // would pass unnoticed.
            ADD_FAILURE();
        } catch (const midi::ExportError& e) {
            EXPECT_EQ(e.kind(), midi::ExportError::Kind::noMarkers);
        }
        r.markers = midi::markersAtFrames(std::vector<std::int64_t>{5});
        try {
            exportMarkers(format, r, std::nullopt);
            ADD_FAILURE();
        } catch (const midi::ExportError& e) {
            EXPECT_EQ(e.kind(), midi::ExportError::Kind::invalidTimecode);
        }
    }
}

TEST(EdlText, TitleIsOneLineOfAtMostSeventyCharacters) {
    CutTable table;
    // The tab and the newline each become a space, so "A clip " takes 7 characters; with 30 x's,
    // 33 of the 40 e's fit into 70.
    const std::string title = "A\tclip\n" + std::string(30, 'x') + std::string(40, 'e') + "\u00e9";
    const std::string edl = edlText(table, title);
    EXPECT_EQ(edl.substr(0, edl.find('\n')),
              "TITLE: A clip " + std::string(30, 'x') + std::string(33, 'e'));
    // The limit counts characters, not bytes: 69 a's and one accented letter are 70 characters but
    // 71 bytes in UTF-8, and a cut at 70 bytes would split the letter. The 7 skips "TITLE: ".
    EXPECT_EQ(edlText(table, std::string(69, 'a') + "\u00e9\u00e9").substr(7, 71),
              std::string(69, 'a') + "\u00e9");
}

TEST(MarkerFormat, IsToldByNameAndByExtension) {
    // The round trip also requires names and extensions to be unique, since two formats sharing
    // one could not both be found by it. Extensions are stored without the dot.
    for (const MarkerFormatInfo& info : markerFormats()) {
        EXPECT_EQ(markerFormatFromName(info.name), info.format);
        EXPECT_EQ(markerFormatFromPath("cuts." + std::string(info.extension)), info.format);
    }
    EXPECT_EQ(markerFormats().front().format, MarkerFormat::mid);
    // Extensions match whatever their case.
    EXPECT_EQ(markerFormatFromPath("A.MIDI"), MarkerFormat::mid);
    EXPECT_EQ(markerFormatFromPath("sheet.Htm"), MarkerFormat::html);
    EXPECT_EQ(markerFormatFromPath("list.TXT"), MarkerFormat::markers);
    EXPECT_EQ(markerFormatFromPath("cuts"), std::nullopt);
    EXPECT_EQ(markerFormatFromPath("cuts.mov"), std::nullopt);
    EXPECT_EQ(markerFormatFromPath(".edl"), std::nullopt); // a hidden file without extension
    // Names and extensions are looked up separately: txt is the extension of the marker list, not
    // its name.
    EXPECT_EQ(markerFormatFromName("txt"), std::nullopt);
    // Just the last extension is removed, so the inner dot stays; without a video path a fixed
    // stem is used.
    EXPECT_EQ(proposedFileName(MarkerFormat::edl, "/films/a.b.mov"), "a.b_Markers.edl");
    EXPECT_EQ(proposedFileName(MarkerFormat::markers, std::nullopt), "Tallvex Edits_Markers.txt");
}

} // namespace
} // namespace tallvex::interchange
