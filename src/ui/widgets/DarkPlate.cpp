#include "ui/DarkPlate.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace tallvex::ui {

void DarkPlate::paint(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath plate;
    plate.addRoundedRect(rect, kCornerRadius, kCornerRadius);

    // The shadow (black at 0.33, blur 3, no offset) as rings fading outwards, outside the plate
    // only so that the plate keeps its own opacity: for a shape this small that is
    // indistinguishable from a blur and needs no offscreen pass.
    QPainterPath around;
    around.addRect(
        rect.adjusted(-kShadowReach - 1, -kShadowReach - 1, kShadowReach + 1, kShadowReach + 1));
    painter.save();
    painter.setClipPath(around.subtracted(plate), Qt::IntersectClip);
    constexpr int kRings = 6;
    painter.setPen(Qt::NoPen);
    for (int ring = kRings; ring >= 1; --ring) {
        const double grow = kShadowReach * ring / kRings;
        const double alpha = 0.33 / kRings * 1.5 * (1.0 - static_cast<double>(ring - 1) / kRings);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha)));
        painter.drawRoundedRect(rect.adjusted(-grow, -grow, grow, grow), kCornerRadius + grow,
                                kCornerRadius + grow);
    }
    painter.restore();

    QPen outline(QColor::fromRgbF(1, 1, 1, 0.15f), 1.0);
    outline.setCapStyle(Qt::FlatCap);
    outline.setJoinStyle(Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.75f));
    painter.drawPath(plate);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(plate);
    painter.restore();
}

} // namespace tallvex::ui
