#pragma once

class QWidget;

namespace tallvex::ui {

// The soft shadow every button, lamp and LED casts on the faceplate: black at 0.8, blur 8, four
// points down. It is drawn by Qt outside the widget's own rectangle, so a widget keeps the exact
// size it is clicked on.
class DropShadow {
public:
    static void apply(QWidget& widget);
};

} // namespace tallvex::ui
