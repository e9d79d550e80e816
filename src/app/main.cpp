#include "MainWindow.h"
#include "ui/ContentView.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {

void nameTheApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Tallvex"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tallvex"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALLVEX_VERSION));
}

// Reads the command line before any window system is needed, so that --help and --version also
// answer on a machine without a display. Returns the exit status when the program is done.
std::optional<int> readArguments(int argc, char* argv[], QStringList& videos) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Finds every picture cut of a video and exports them as MIDI markers."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("video"),
                                 QStringLiteral("A movie file to select at start."),
                                 QStringLiteral("[video]"));
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "tallvex: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help)) {
        // Without an application object the parser does not know the program's name.
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QStringLiteral("tallvex"));
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("tallvex %s\n", TALLVEX_VERSION);
        return 0;
    }
    videos = parser.positionalArguments();
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    nameTheApplication();
    QStringList videos;
    if (const auto status = readArguments(argc, argv, videos)) {
        return *status;
    }

    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("tallvex"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tallvex.svg")));

    tallvex::app::MainWindow window;
    if (!videos.isEmpty()) {
        window.content().selectVideoFile(videos.constFirst());
    }
    window.show();
    return QApplication::exec();
}
