/*
 * Starts the program: it sets the application's names, reads the command line, routes the log
 * lines and only then creates the application object and the window. Help, version and usage
 * errors end the run before QApplication exists. The window comes after it because Qt widgets
 * cannot be made without one.
 */
#include "LogCategories.h"
#include "MainWindow.h"
#include "ui/ContentView.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {

// Runs first, since a QSettings made without arguments takes its storage place from the
// organisation and application names.
void nameTheApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Tallvex"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tallvex"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALLVEX_VERSION));
}

struct Arguments {
    QStringList videos;
    bool verbose = false;
};

// Reads the command line before any window system is needed, so that --help and --version also
// answer on a machine without a display. Returns the exit status when the program is done.
std::optional<int> readArguments(int argc, char* argv[], Arguments& out) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Finds every picture cut of a video and exports them as MIDI markers."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QStringLiteral("Write the diagnostic lines of the scan and the export, and FFmpeg's own "
                       "messages, to the terminal."));
    parser.addOption(verbose);
    parser.addPositionalArgument(QStringLiteral("video"),
                                 QStringLiteral("A movie file to select at start."),
                                 QStringLiteral("[video]"));
    // parse only records what it finds and reports errors through its result, whereas process
    // works on a running application and exits by itself.
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "tallvex: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    // Tested before the version, so a command line with both options prints the help.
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
    out.videos = parser.positionalArguments();
    out.verbose = parser.isSet(verbose);
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    nameTheApplication();
    Arguments arguments;
    // Tests whether a status is there, not its value: the 0 returned after --help ends the program
    // as well.
    if (const auto status = readArguments(argc, argv, arguments)) {
        return *status;
    }
    // The sink is in place before the window and its controller exist, so lines they log while
    // being built reach their categories.
    tallvex::app::LogCategories::install();
    if (arguments.verbose) {
        tallvex::app::LogCategories::enableAll();
    }

    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("tallvex"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tallvex.svg")));

    tallvex::app::MainWindow window;
    if (!arguments.videos.isEmpty()) {
        // Only the first video is selected; further ones on the command line are ignored.
        window.content().selectVideoFile(arguments.videos.constFirst());
    }
    window.show();
    return QApplication::exec();
}
