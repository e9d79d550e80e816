#pragma once

#include <QRectF>

class QPainter;

namespace tallvex::ui {

// The dark plate behind the file name and the timecode fields: a rounded rectangle of black at
// 0.75 with a hairline of white at 0.15 and a soft black shadow of blur 3 around it.
class DarkPlate {
public:
    static constexpr double kCornerRadius = 6;
    // How far the plate's shadow reaches beyond the plate.
    static constexpr double kShadowReach = 3;

    // Paints the plate filling `rect` (in the painter's coordinates), shadow first.
    static void paint(QPainter& painter, const QRectF& rect);
};

} // namespace tallvex::ui
