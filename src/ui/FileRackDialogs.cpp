/*
 * Runs the two modal file dialogs, one that opens a video and one that names a marker file to
 * save. Both block in exec() and give std::nullopt when the user cancels or nothing is selected.
 * The save dialog builds its filters from the marker format table and keeps the proposed name's
 * extension in step with the chosen filter. The path that comes back then decides the format, with
 * the filter as the fallback.
 */
#include "ui/FileRackDialogs.h"

#include "ui/MovieFiles.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <string_view>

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

std::optional<MarkerFileChoice> FileRackDialogs::chooseMarkerFile(QWidget* parent,
                                                                  const QString& proposedPath) {
    QFileDialog dialog(parent, QStringLiteral("Export MIDI"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const auto formats = interchange::markerFormats();
    const auto text = [](std::string_view view) {
        return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
    };
    // One filter for each format, in the same order, because formatOf() uses a filter's position
    // here as the index into formats. Both front() calls below need the table to hold at least one
    // format.
    QStringList filters;
    for (const interchange::MarkerFormatInfo& info : formats) {
        filters << text(info.description) + QStringLiteral(" (*.") + text(info.extension) +
                       QStringLiteral(")");
    }
    const auto formatOf = [&](const QString& filter) -> const interchange::MarkerFormatInfo& {
        // An unlisted filter string gives -1, which falls back to the first format.
        const qsizetype index = filters.indexOf(filter);
        return formats[index < 0 ? 0 : static_cast<std::size_t>(index)];
    };
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.front());
    dialog.setDefaultSuffix(text(formats.front().extension));
    dialog.selectFile(proposedPath);
    // The name follows the type: a name that ends in a type's extension takes the chosen one's.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
        const QString extension = text(formatOf(filter).extension);
        dialog.setDefaultSuffix(extension);
        const QStringList names = dialog.selectedFiles();
        // With no file name there is nothing to rename, and going on would propose a bare
        // extension.
        if (names.isEmpty() || QFileInfo(names.front()).fileName().isEmpty()) {
            return;
        }
        const QFileInfo name(names.front());
        const bool typed =
            interchange::markerFormatFromPath(QFile::encodeName(name.fileName()).toStdString())
                .has_value();
        // Only a recognised extension is stripped: "cut.v2" stays whole and gains the new
        // extension, while "cut.v2" followed by a known one loses just that last part.
        dialog.selectFile((typed ? name.completeBaseName() : name.fileName()) +
                          QStringLiteral(".") + extension);
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString path = dialog.selectedFiles().constFirst();
    // A name typed with another type's extension is saved as that type.
    const interchange::MarkerFormat format =
        interchange::markerFormatFromPath(QFile::encodeName(path).toStdString())
            .value_or(formatOf(dialog.selectedNameFilter()).format);
    return MarkerFileChoice{path, format};
}

} // namespace tallvex::ui
