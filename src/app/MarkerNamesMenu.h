#pragma once

#include "midi/MarkerNames.h"

#include <QMenu>

namespace tallvex::controller {
class EditDetectorViewModel;
}

namespace tallvex::app {

// What the cuts' markers are called in the files the window saves: "Blank Names" (a single
// space, the default), "Numbered Names" (Cut 1, Cut 2, …) or "Timecode Names" (each cut's session
// timecode), as radio items. The choice is kept between runs and handed to the controller, at
// the start too.
class MarkerNamesMenu : public QMenu {
    Q_OBJECT

public:
    MarkerNamesMenu(controller::EditDetectorViewModel& vm, QWidget* parent);

    QAction* item(midi::MarkerNameStyle style) const;
};

} // namespace tallvex::app
