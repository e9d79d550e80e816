#pragma once

#include <QColor>

namespace tallvex::ui {

// The two signal colours of the panel's displays: green for a good value, red for a bad one.
class RackColors {
public:
    static QColor green(float alpha = 1.0f) { return withAlpha(QColor(0x30, 0xd1, 0x58), alpha); }
    static QColor red(float alpha = 1.0f) { return withAlpha(QColor(0xff, 0x45, 0x3a), alpha); }

private:
    static QColor withAlpha(QColor colour, float alpha) {
        colour.setAlphaF(alpha);
        return colour;
    }
};

} // namespace tallvex::ui
