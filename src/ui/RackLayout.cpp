/*
 * Holds the rack's fixed geometry and captions, and the helpers that find entries and place
 * widgets. Each table is a function-local static, built on first use, so the references handed out
 * stay valid while the program runs normally. Some lookups rely on order rather than on ids:
 * field() on the order of the field table, and buttonRate() on the order of the button ids.
 */
#include "ui/RackLayout.h"

#include <QWidget>

#include <algorithm>
#include <stdexcept>

namespace tallvex::ui::rack {

namespace {

RackArtSpec art(const char* name, double width, double height, double x, double y) {
    // The id is random and made when the table is built, so it stays the same within a run but
    // differs in the next.
    return {QUuid::createUuid(), QString::fromLatin1(name), width, height, x, y};
}

RackButtonSpec rackButton(RackButtonID id, const char* nameBase, double width, double height,
                          double x, double y) {
    return {id, QString::fromLatin1(nameBase), width, height, x, y};
}

} // namespace

const std::vector<RackArtSpec>& artTable() {
    static const std::vector<RackArtSpec> table{
        art("FrameRate", 106, 21, 349, 21),   art("SessionStart", 129, 22, 393, 164),
        art("VideoStart", 121, 21, 401, 196), art("Logo04", 231, 74, 553, 329),
        art("Progress", 134, 25, 284, 309),   art("Keyframes", 134, 23, 415, 228),
    };
    return table;
}

const std::vector<RackButtonSpec>& buttonTable() {
    // The main buttons stand in a column 88 points apart; the rate buttons in two rows of four
    // that touch; DF and NDF in a column of their own.
    constexpr double kMain = 83.5;
    // The x positions below step by this width, 282 + 56.4 = 338.4 and so on, so a new width needs
    // new positions too.
    constexpr double kRateW = 56.4;
    constexpr double kRateH = 27.6;
    using enum RackButtonID;
    static const std::vector<RackButtonSpec> table{
        rackButton(selectVideo, "SelectVideo", kMain, kMain, 105, 35),
        rackButton(startScan, "StartScan", kMain, kMain, 105, 123),
        rackButton(acancel, "Cancel", kMain, kMain, 105, 211),
        rackButton(exportMIDI, "ExportMIDI", kMain, kMain, 105, 299),
        rackButton(fps23976, "fps23976", kRateW, kRateH, 282, 45),
        rackButton(fps24, "fps24", kRateW, kRateH, 338.4, 45),
        rackButton(fps25, "fps25", kRateW, kRateH, 394.8, 45),
        rackButton(fps2997, "fps2997", kRateW, kRateH, 451.2, 45),
        rackButton(fps30, "fps30", kRateW, kRateH, 282, 81),
        rackButton(fps50, "fps50", kRateW, kRateH, 338.4, 81),
        rackButton(fps5994, "fps5994", kRateW, kRateH, 394.8, 81),
        rackButton(fps60, "fps60", kRateW, kRateH, 451.2, 81),
        rackButton(DF, "fpsDF", kRateW, kRateH, 546, 45),
        rackButton(NDF, "fpsNDF", kRateW, kRateH, 546, 81),
    };
    return table;
}

const std::vector<RackFieldSpec>& fieldTable() {
    // field() picks entries by position, so sessionStart must stay first.
    static const std::vector<RackFieldSpec> table{
        {TimecodeFieldID::sessionStart, 629, 172, 165, 28, QStringLiteral("00:00:00:00")},
        {TimecodeFieldID::videoStart, 629, 203, 165, 28, QStringLiteral("00:00:00:00")},
    };
    return table;
}

const IndicatorSpec& keyframeLamp() {
    static const IndicatorSpec spec{QStringLiteral("keyframeLED2"), 544, 226, 21, 21};
    return spec;
}

// Throws std::out_of_range for an id the table lacks, so a new button id needs a table entry
// before it is looked up here.
const RackButtonSpec& button(RackButtonID id) {
    const auto& table = buttonTable();
    const auto found =
        std::find_if(table.begin(), table.end(), [id](const auto& spec) { return spec.id == id; });
    if (found == table.end()) {
        throw std::out_of_range("no rack button with this id");
    }
    return *found;
}

const RackFieldSpec& field(TimecodeFieldID id) {
    return fieldTable()[id == TimecodeFieldID::sessionStart ? 0 : 1];
}

std::optional<float> buttonRate(RackButtonID id) {
    // Maps an id to a rate by its distance from fps23976, so the rate ids must be consecutive and
    // in the order of kFpsOptions: the id three places after fps23976 reads kFpsOptions[3]. Ids
    // before the first rate give a negative index, and those past the last a too large one; both
    // mean the button has no rate.
    const auto first = static_cast<int>(RackButtonID::fps23976);
    const auto index = static_cast<int>(id) - first;
    if (index < 0 || index >= static_cast<int>(kFpsOptions.size())) {
        return std::nullopt;
    }
    return kFpsOptions[static_cast<std::size_t>(index)];
}

bool isChoice(RackButtonID id) {
    return buttonRate(id).has_value() || id == RackButtonID::DF || id == RackButtonID::NDF;
}

QString buttonCaption(RackButtonID id) {
    switch (id) {
    case RackButtonID::selectVideo:
        return QStringLiteral("Select Video");
    case RackButtonID::startScan:
        return QStringLiteral("Start Scan");
    case RackButtonID::acancel:
        return QStringLiteral("Cancel");
    case RackButtonID::exportMIDI:
        return QStringLiteral("Export MIDI");
    case RackButtonID::fps23976:
        return QStringLiteral("23.976");
    case RackButtonID::fps24:
        return QStringLiteral("24");
    case RackButtonID::fps25:
        return QStringLiteral("25");
    case RackButtonID::fps2997:
        return QStringLiteral("29.97");
    case RackButtonID::fps30:
        return QStringLiteral("30");
    case RackButtonID::fps50:
        return QStringLiteral("50");
    case RackButtonID::fps5994:
        return QStringLiteral("59.94");
    case RackButtonID::fps60:
        return QStringLiteral("60");
    case RackButtonID::DF:
        return QStringLiteral("Drop frame");
    case RackButtonID::NDF:
        return QStringLiteral("Non-drop frame");
    }
    // Reached only by a value that none of the cases names; the caption is then a null string.
    return {};
}

QRectF centredRect(QPointF centre, QSizeF size) {
    // A 40 by 20 size centred on (100, 50) gives a rectangle with its top left at (80, 40).
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
            size.height()};
}

// Gives the widget the smallest whole-pixel geometry that holds rect plus margin, and returns rect
// in the widget's own coordinates, fractions kept, for painting. The rect must be in the parent's
// coordinates. For example, (10.4, 20) sized 56.4 by 27.6 with margin 2 spans 8.4 to 68.8 and 18
// to 49.6, so the widget sits at (8, 18) sized 61 by 32 and the result starts at (2.4, 2).
QRectF placeOnPixels(QWidget& widget, const QRectF& rect, double margin) {
    const QRect pixels = rect.adjusted(-margin, -margin, margin, margin).toAlignedRect();
    widget.setGeometry(pixels);
    return rect.translated(-QPointF(pixels.topLeft()));
}

} // namespace tallvex::ui::rack
