#pragma once

#include "ui/RackDialogs.h"

namespace tallvex::ui {

// The platform's open and save dialogs.
class FileRackDialogs : public RackDialogs {
public:
    std::optional<QString> chooseVideo(QWidget* parent, const QString& folder) override;
    std::optional<MarkerFileChoice> chooseMarkerFile(QWidget* parent,
                                                     const QString& proposedPath) override;
};

} // namespace tallvex::ui
