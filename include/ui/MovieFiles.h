#pragma once

#include <QString>
#include <QStringList>

namespace tallvex::ui {

// Which files the rack takes as a video: the common movie extensions, or a file whose content
// type is a video type.
class MovieFiles {
public:
    static const QStringList& extensions();
    // The open dialog's filter, "Movies (*.mov *.MOV ...)": the common extensions and those of
    // the video types the system's type database knows.
    static QString dialogFilter();
    // Whether the local file looks like a movie by its name or its content; a folder never does.
    static bool isMovie(const QString& path);
};

} // namespace tallvex::ui
