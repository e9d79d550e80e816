#pragma once

#include <QRectF>
#include <QString>

namespace tallvex::ui {

// An indicator lamp and the stem of its image names. Points; x and y are the top-left corner.
struct IndicatorSpec {
    QString nameBase;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    QRectF rect() const { return {x, y, width, height}; }
};

} // namespace tallvex::ui
