#pragma once

#include "interchange/MarkerFormat.h"

#include <QString>

#include <optional>

class QWidget;

namespace tallvex::ui {

// Where the user chose to save the markers, and as what.
struct MarkerFileChoice {
    QString path;
    interchange::MarkerFormat format = interchange::MarkerFormat::mid;
};

// The two file dialogs of the rack, behind an interface so that tests can answer them.
class RackDialogs {
public:
    virtual ~RackDialogs() = default;

    // The movie the user chose, starting in `folder`; none when cancelled.
    virtual std::optional<QString> chooseVideo(QWidget* parent, const QString& folder) = 0;

    // Where to save the marker file and as which of the file types (MIDI first and chosen at
    // first), proposing `proposedPath` (a folder and a name ending in .mid) with the extension
    // of the type chosen; none when cancelled.
    virtual std::optional<MarkerFileChoice> chooseMarkerFile(QWidget* parent,
                                                             const QString& proposedPath) = 0;
};

} // namespace tallvex::ui
