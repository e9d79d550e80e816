#pragma once

#include <QRectF>
#include <QString>
#include <QUuid>

namespace tallvex::ui {

// A static picture of the rack (a legend or the logo). Points; x and y are the top-left corner.
struct RackArtSpec {
    QUuid id; // list identity only
    QString name;
    double width = 0;
    double height = 0;
    double x = 0;
    double y = 0;

    QRectF rect() const { return {x, y, width, height}; }
};

} // namespace tallvex::ui
