#pragma once

#include "ui/TimecodeFieldID.h"

#include <QRectF>
#include <QString>

namespace tallvex::ui {

// A timecode field's plate. Points; unlike the other specs, x and y are the centre.
struct RackFieldSpec {
    TimecodeFieldID id;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    QString placeholder; // kept with the layout, never shown

    QRectF rect() const { return {x - width / 2, y - height / 2, width, height}; }
};

} // namespace tallvex::ui
