/*
 * Decides which files count as movies, both for the open dialog's name filter and for a single
 * path. Both start from one fixed list of lower-case extensions and then turn to the system's MIME
 * database for types the list lacks.
 */
#include "ui/MovieFiles.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace tallvex::ui {

const QStringList& MovieFiles::extensions() {
    static const QStringList list{
        QStringLiteral("mov"),  QStringLiteral("mp4"),  QStringLiteral("m4v"),
        QStringLiteral("mkv"),  QStringLiteral("avi"),  QStringLiteral("mxf"),
        QStringLiteral("mts"),  QStringLiteral("m2ts"), QStringLiteral("ts"),
        QStringLiteral("webm"), QStringLiteral("mpg"),  QStringLiteral("mpeg"),
        QStringLiteral("m2v"),  QStringLiteral("3gp"),  QStringLiteral("dv"),
        QStringLiteral("qt"),   QStringLiteral("ogv"),  QStringLiteral("wmv"),
        QStringLiteral("flv"),
    };
    return list;
}

QString MovieFiles::dialogFilter() {
    // The common extensions first, then those of every video type the system knows.
    QStringList suffixes = extensions();
    for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
        if (type.name().startsWith(QLatin1String("video/"))) {
            for (const QString& suffix : type.suffixes()) {
                // Checked against the growing list, so a suffix shared by several video types is
                // added once.
                if (!suffixes.contains(suffix.toLower())) {
                    suffixes << suffix.toLower();
                }
            }
        }
    }
    QStringList patterns;
    // File systems here tell case apart, and cameras write upper-case names.
    for (const auto& suffix : suffixes) {
        // Each suffix gives two patterns, "mov" becoming "*.mov *.MOV"; a mixed-case name such as
        // "clip.Mov" matches neither where case counts.
        patterns << QStringLiteral("*.") + suffix << QStringLiteral("*.") + suffix.toUpper();
    }
    return QStringLiteral("Movies (%1)").arg(patterns.join(QLatin1Char(' ')));
}

bool MovieFiles::isMovie(const QString& path) {
    const QFileInfo info(path);
    // Tested first, since a folder named "clip.mov" would otherwise pass on its extension.
    if (info.isDir()) {
        return false;
    }
    // A listed extension settles it by name alone, without reading the file or checking that it
    // exists.
    if (extensions().contains(info.suffix().toLower())) {
        return true;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    return type.name().startsWith(QLatin1String("video/")) ||
           type.inherits(QStringLiteral("video/mp4")) ||
           type.inherits(QStringLiteral("video/quicktime"));
}

} // namespace tallvex::ui
