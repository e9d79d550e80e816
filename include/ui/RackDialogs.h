#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace tallvex::ui {

// The two file dialogs of the rack, behind an interface so that tests can answer them.
class RackDialogs {
public:
    virtual ~RackDialogs() = default;

    // The movie the user chose, starting in `folder`; none when cancelled.
    virtual std::optional<QString> chooseVideo(QWidget* parent, const QString& folder) = 0;

    // Where to save the marker file, proposing `proposedPath` (a folder and a name ending in
    // .mid); none when cancelled.
    virtual std::optional<QString> chooseMarkerFile(QWidget* parent,
                                                    const QString& proposedPath) = 0;
};

} // namespace tallvex::ui
