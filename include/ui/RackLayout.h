#pragma once

#include "ui/IndicatorSpec.h"
#include "ui/RackArtSpec.h"
#include "ui/RackButtonSpec.h"
#include "ui/RackFieldSpec.h"

#include <QPointF>
#include <QSizeF>

class QWidget;

#include <array>
#include <optional>
#include <vector>

namespace tallvex::ui {

// Where everything stands on the rack: points of a fixed 840 x 420 picture, origin at the top
// left, y growing downwards. Built once; only the states of the items change.
namespace rack {

inline constexpr QSizeF kSize{840, 420};

// The eight frame rates, in the order of their buttons.
inline constexpr std::array<float, 8> kFpsOptions{23.976f, 24.f, 25.f,   29.97f,
                                                  30.f,    50.f, 59.94f, 60.f};

// The file name label and the scan lamp are placed by their centres.
inline constexpr QPointF kVideoLabelCentre{497, 135};
inline constexpr QSizeF kVideoLabelSize{425, 20};
inline constexpr QPointF kScanLampCentre{288, 280};
inline constexpr QSizeF kLedSize{11, 37};

// The LED progress bar, placed by its centre.
inline constexpr QPointF kLedBarCentre{503, 280};
inline constexpr int kLedCount = 32;
inline constexpr double kLedGap = 2;

// The art, the buttons and the fields, each in drawing order.
const std::vector<RackArtSpec>& artTable();
const std::vector<RackButtonSpec>& buttonTable();
const std::vector<RackFieldSpec>& fieldTable();
const IndicatorSpec& keyframeLamp();

const RackButtonSpec& button(RackButtonID id);
const RackFieldSpec& field(TimecodeFieldID id);

// The rate a frame-rate button sets, or none for the other buttons.
std::optional<float> buttonRate(RackButtonID id);
// Whether the button picks one of a set (a rate, or drop-frame counting or not) rather than
// running a command.
bool isChoice(RackButtonID id);
// What the button's cap reads, as a person says it: "Select Video", "29.97", "Drop frame".
QString buttonCaption(RackButtonID id);

// A rectangle of the given size centred on the point.
QRectF centredRect(QPointF centre, QSizeF size);

// Gives the widget the whole pixels around `rect` grown by `margin` (in its parent's
// coordinates) and answers `rect` in the widget's own coordinates: a widget covers whole pixels,
// its picture is drawn at the exact, often fractional, place of the layout.
QRectF placeOnPixels(QWidget& widget, const QRectF& rect, double margin = 0);

} // namespace rack

} // namespace tallvex::ui
