#pragma once

#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace tallvex::ui {

// The rack's pictures, looked up by name in the application's resources (`:/art/<name>.svg`).
// They are vector art: each is drawn at the size and position asked for, so it stays sharp at
// any device pixel ratio and at the rack's fractional coordinates. GUI thread only.
class RackImages {
public:
    // Whether a picture of that name exists.
    static bool contains(const QString& name);

    // Draws the picture stretched to `target` (painter coordinates). A missing picture draws
    // nothing and is reported once on stderr.
    static void draw(QPainter& painter, const QString& name, const QRectF& target);

    // The picture rendered once at `size` points for the device pixel ratio, for pictures that
    // are large and drawn often (the backplate). Empty for a missing picture.
    static QPixmap pixmap(const QString& name, const QSize& size, qreal devicePixelRatio);
};

} // namespace tallvex::ui
