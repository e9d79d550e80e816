#include "ui/FileRackDialogs.h"

#include "ui/MovieFiles.h"

#include <QFileDialog>

namespace tallvex::ui {

std::optional<QString> FileRackDialogs::chooseVideo(QWidget* parent, const QString& folder) {
    QFileDialog dialog(parent, QStringLiteral("Select Video"), folder, MovieFiles::dialogFilter());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> FileRackDialogs::chooseMarkerFile(QWidget* parent,
                                                         const QString& proposedPath) {
    QFileDialog dialog(parent, QStringLiteral("Export MIDI"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("MIDI files (*.mid)"));
    dialog.setDefaultSuffix(QStringLiteral("mid"));
    dialog.selectFile(proposedPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

} // namespace tallvex::ui
