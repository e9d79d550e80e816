#include "MainWindow.h"
#include "ui/ContentView.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tallvex"));
    QApplication::setOrganizationName(QStringLiteral("Tallvex"));
    QApplication::setApplicationVersion(QStringLiteral(TALLVEX_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tallvex"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tallvex.svg")));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Finds every picture cut of a video and exports them as MIDI markers."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("video"),
                                 QStringLiteral("A movie file to select at start."),
                                 QStringLiteral("[video]"));
    parser.process(app);

    tallvex::app::MainWindow window;
    if (const QStringList videos = parser.positionalArguments(); !videos.isEmpty()) {
        window.content().selectVideoFile(videos.constFirst());
    }
    window.show();
    return QApplication::exec();
}
