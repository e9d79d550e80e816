/*
 * Builds the contact sheet as one HTML string. contactSheetHtml writes the page head and the
 * facts, then summary lists the doubtful cuts, and a card per row follows with the frames before
 * and at the cut. Rows and pictures are matched by index. Styles and JPEG data are embedded in the
 * page, so it needs no other file to display.
 */
#include "interchange/ContactSheet.h"

#include "NumberText.h"
#include "midi/MarkerExport.h"

extern "C" {
#include <libavutil/base64.h>
}

#include <string>
#include <vector>

namespace tallvex::interchange {

namespace {

// Dark neutral grey around the pictures, as a grading suite's surround, so that they are judged
// by themselves; white on paper.
constexpr std::string_view kStyle = R"(
body { margin: 0; padding: 24px 32px; background: #242424; color: #e6e6e6;
  font: 14px/1.45 -apple-system, "Helvetica Neue", "DejaVu Sans", Arial, sans-serif; }
h1 { font-size: 22px; font-weight: 600; margin: 0 0 12px; overflow-wrap: anywhere; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: 2px 16px; margin: 0 0 18px; }
dt { color: #a0a0a0; } dd { margin: 0; font-variant-numeric: tabular-nums; }
.summary { margin: 0 0 24px; padding: 12px 16px; background: #2e2e2e; border-radius: 6px; }
.summary p { margin: 0 0 6px; } .summary ol { margin: 6px 0 0; padding-left: 22px; }
.summary a { color: #ffb454; }
.cuts { display: flex; flex-wrap: wrap; gap: 16px; }
.cut { background: #2e2e2e; border: 2px solid #3a3a3a; border-radius: 6px; padding: 10px; }
.cut.doubtful { border-color: #ff9a1f; }
.cut h2 { font-size: 14px; font-weight: 400; margin: 0 0 8px; display: flex; gap: 14px;
  flex-wrap: wrap; font-variant-numeric: tabular-nums; }
.cut h2 b { font-weight: 600; }
.look { color: #ffb454; font-weight: 600; }
.frames { display: flex; gap: 6px; }
figure { margin: 0; }
img, .missing { display: block; background: #000; }
.missing { display: flex; align-items: center; justify-content: center; color: #808080; }
figcaption { color: #a0a0a0; font-size: 12px; margin-top: 3px; }
@media print {
  body { background: #fff; color: #000; } .summary, .cut { background: #fff; border-color: #ccc; }
  .cut { break-inside: avoid; } dt, figcaption { color: #555; }
}
)";

// Replaces the characters that could end text or a double-quoted attribute in HTML. Each input
// character is handled once, so the ampersand of a replacement is not escaped again. An apostrophe
// passes unchanged, so the result does not fit a single-quoted attribute.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// AV_BASE64_SIZE counts the terminating zero that av_base64_encode writes, so the string starts
// one longer than the text and is cut afterwards: 3 bytes reserve 5 characters and leave 4.
std::string base64(const std::vector<std::uint8_t>& bytes) {
    std::string text(AV_BASE64_SIZE(bytes.size()), '\0');
    av_base64_encode(text.data(), static_cast<int>(text.size()), bytes.data(),
                     static_cast<int>(bytes.size()));
    text.resize(text.size() - 1); // the terminating zero
    return text;
}

std::string confidenceText(const CutRow& row) {
    return row.confidence ? fixedText(*row.confidence, 2) : "unknown";
}

// An empty jpeg gives a box with the width and height of a picture, holding the missing text, so
// the figures of a card stay aligned. caption and missing go in unescaped, caption also into the
// alt attribute, so callers must pass text that is already valid HTML.
std::string figure(const std::vector<std::uint8_t>& jpeg, const SheetPictures& pictures,
                   const std::string& caption, const std::string& missing) {
    const std::string size = "width=\"" + std::to_string(pictures.width) + "\" height=\"" +
                             std::to_string(pictures.height) + "\"";
    std::string html = "<figure>";
    if (jpeg.empty()) {
        html += "<div class=\"missing\" style=\"width:" + std::to_string(pictures.width) +
                "px;height:" + std::to_string(pictures.height) + "px\">" + missing + "</div>";
    } else {
        html += "<img " + size + " alt=\"" + caption + "\" src=\"data:image/jpeg;base64," +
                base64(jpeg) + "\">";
    }
    return html + "<figcaption>" + caption + "</figcaption></figure>";
}

// Gathers the doubtful rows first because their number is printed before the list. The pointers
// refer into table.rows, which stays unchanged during the call.
std::string summary(const CutTable& table) {
    std::vector<const CutRow*> doubtful;
    for (const CutRow& row : table.rows) {
        if (row.doubtful()) {
            doubtful.push_back(&row);
        }
    }
    const std::size_t count = table.rows.size();
    std::string html =
        "<section class=\"summary\"><p>" + std::to_string(count) + (count == 1 ? " cut" : " cuts");
    if (doubtful.empty()) {
        html += "; none that the scan is unsure of.</p>";
    } else {
        html += "; " + std::to_string(doubtful.size()) + " to look at first (confidence below " +
                fixedText(kDoubtfulConfidence, 2) + "):</p><ol>";
        for (const CutRow* row : doubtful) {
            const std::string number = std::to_string(row->number);
            html += "<li><a href=\"#cut-" + number + "\">Cut " + number + "</a> at " +
                    row->timecode + ", frame " + std::to_string(row->frameIndex) + ", confidence " +
                    confidenceText(*row) + "</li>";
        }
        html += "</ol>";
    }
    // The paragraph appears only when the count is not zero. The message is plain text and is
    // escaped here.
    if (const std::size_t left = table.placement.markersBeforeSessionStart; left != 0) {
        html += "<p>" + escaped(midi::leftOutMarkersMessage(left)) + "</p>";
    }
    return html + "</section>\n";
}

} // namespace

// Works from a finished table and encoded pictures and does no decoding itself. The name is
// escaped once, up front, since it goes into the title, the heading and the facts.
std::string contactSheetHtml(const CutTable& table, std::string_view videoName,
                             const SheetPictures& pictures) {
    const std::string name = escaped(videoName);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>Cuts of " +
                       name + "</title>\n<style>" + std::string(kStyle) +
                       "</style>\n</head>\n<body>\n<h1>Cuts of " + name + "</h1>\n";
    const bool dropFrame = table.placement.dropFrame;
    html += "<dl class=\"facts\"><dt>Video</dt><dd>" + name + "</dd><dt>Rate</dt><dd>" +
            midi::rateText(table.rate) + " fps</dd><dt>Counting</dt><dd>" +
            (dropFrame ? "drop-frame" : "non-drop-frame") + "</dd><dt>Session Start</dt><dd>" +
            table.sessionStart + "</dd><dt>Video Start</dt><dd>" + table.videoStart +
            "</dd></dl>\n";
    html += summary(table);
    html += "<div class=\"cuts\">\n";
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const CutRow& row = table.rows[i];
        const std::string number = std::to_string(row.number);
        const bool doubtful = row.doubtful();
        // The id must keep the form that summary links to: cut 7 is cut-7 in both places.
        html += "<section class=\"cut" + std::string(doubtful ? " doubtful" : "") + "\" id=\"cut-" +
                number + "\"><h2><b>Cut " + number + "</b><span>" + row.timecode +
                "</span><span>frame " + std::to_string(row.frameIndex) +
                "</span><span>confidence " + confidenceText(row) + "</span>" +
                (doubtful ? "<span class=\"look\">look at this cut</span>" : "") +
                "</h2><div class=\"frames\">";
        // Rows beyond the end of pictures.cuts fall back to this empty entry and show the missing
        // boxes. It is a named object because shown is a reference that must stay valid for the
        // rest of the loop body.
        const CutPictures none;
        const CutPictures& shown = i < pictures.cuts.size() ? pictures.cuts[i] : none;
        // The text for an empty picture depends on the row: a cut at frame 0 has nothing before
        // it, while at a later frame the picture is reported as not decodable.
        html += figure(shown.before, pictures,
                       "frame " + std::to_string(row.frameIndex - 1) + ", before the cut",
                       row.frameIndex > 0 ? "not decodable" : "no frame before");
        html += figure(shown.after, pictures,
                       "frame " + std::to_string(row.frameIndex) + ", the cut", "not decodable");
        html += "</div></section>\n";
    }
    return html + "</div>\n</body>\n</html>\n";
}

} // namespace tallvex::interchange
