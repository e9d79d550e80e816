#pragma once

#include "ui/RackButtonID.h"

#include <QRectF>
#include <QString>

namespace tallvex::ui {

// Where a rack button stands and the stem of its image names ("StartScan" gives StartScan_ON and
// StartScan_OFF). Points of the 840 x 420 rack; x and y are the top-left corner.
struct RackButtonSpec {
    RackButtonID id;
    QString nameBase;
    double width = 0;
    double height = 0;
    double x = 0;
    double y = 0;

    QRectF rect() const { return {x, y, width, height}; }
};

} // namespace tallvex::ui
