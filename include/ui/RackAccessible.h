#pragma once

class QString;
class QWidget;

namespace tallvex::ui {

// Makes screen readers hear the rack's own widgets as what they are: the buttons by their
// captions, with their real state; the LED bar as a progress bar with a value; the lamps as
// status indicators; the file name as text.
class RackAccessible {
public:
    // Makes Qt ask for the rack's widgets here; safe to call more than once.
    static void install();

    // Renames the widget for screen readers; a name that did not change is not announced again.
    static void rename(QWidget& widget, const QString& name);
};

} // namespace tallvex::ui
