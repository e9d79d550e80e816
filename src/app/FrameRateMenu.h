#pragma once

#include "ui/RackButtonID.h"

#include <QMenu>

namespace tallvex::ui {
class ContentView;
}

namespace tallvex::app {

// The rack's rate and counting choices as a menu, so that they are in reach of the keyboard:
// the eight rates, then "Drop frame" and "Non-drop frame". Each item is enabled and checked
// exactly while its rack button is enabled and lit, and choosing it does what pressing the
// button does.
class FrameRateMenu : public QMenu {
    Q_OBJECT

public:
    FrameRateMenu(ui::ContentView& rack, QWidget* parent);

    // The item of a rate or counting button; none for the other buttons.
    QAction* item(ui::RackButtonID id) const;
};

} // namespace tallvex::app
