/*
 * Parses the command line, runs the one command it names and turns the outcome into an exit
 * status. Parsing and work are separate: a command's callback merely fills the runner, which is
 * called once the parser has finished, so parser errors and command errors are handled in
 * different places. Usage errors end in status 2 with a hint at the right help, other exceptions
 * in 1, and a command's own status passes through a last check that its output arrived.
 */
#include "Commands.h"
#include "StandardOutput.h"
#include "UsageError.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// The help to point at: the command's own when one was named.
std::string helpCommand(CLI::App& app) {
    // Without a filter this returns the commands parsed so far, so it is empty when the parser did
    // not get as far as one.
    std::vector<CLI::App*> commands = app.get_subcommands();
    return commands.empty() ? "tallvex-cli --help"
                            : "tallvex-cli " + commands.front()->get_name() + " --help";
}

// The command's status, unless what it printed could not be written.
int written(int status) {
    // Caught here because the help path calls this from inside a catch handler, where no other try
    // would stop the exception. Failed output replaces whatever status the command had.
    try {
        tallvex::cli::StandardOutput::requireWritten();
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return kFailure;
    }
    return status;
}

// The command's option that `argument` gives ("--json", "-o", "--fps=25", "-oout.mid"), and
// whether the next argument is its value; none for an argument that is no option.
struct GivenOption {
    const CLI::Option* option = nullptr;
    bool valueFollows = false;
};

GivenOption optionOf(const CLI::App& command, const std::string& argument) {
    for (const CLI::Option* option : command.get_options()) {
        // A flag expects no value, so its minimum is 0. Positional arguments have neither long nor
        // short names, and the loops below pass over them.
        const bool takesValue = option->get_expected_min() > 0;
        for (const std::string& name : option->get_lnames()) {
            const std::string dashed = "--" + name;
            if (argument == dashed) {
                return {option, takesValue};
            }
            // With "--fps=25" the value is part of the argument, so the next one is not consumed.
            if (argument.rfind(dashed + "=", 0) == 0) {
                return {option, false};
            }
        }
        for (const std::string& name : option->get_snames()) {
            const std::string dashed = "-" + name;
            // A prefix is enough for a short name: "-oout.mid" carries its value with it, while a
            // bare "-o" takes the next argument.
            if (argument.rfind(dashed, 0) == 0) {
                return {option, takesValue && argument == dashed};
            }
        }
    }
    return {};
}

// A file whose name begins with '-' is read as an option, and the parser then says a file is
// missing or an argument unexpected: the message says what happened to it instead.
std::string withDashedNames(CLI::App& app, std::span<char* const> arguments,
                            const std::string& message) {
    std::vector<CLI::App*> commands = app.get_subcommands();
    if (commands.empty()) {
        return message;
    }
    bool afterCommand = false;
    bool isValue = false;
    for (const char* text : arguments) {
        const std::string argument = text;
        // What follows "--" is not read as an option, so no name after it can be the cause.
        if (argument == "--") {
            break;
        }
        // Passes over the program name and everything up to and including the command's name.
        if (!afterCommand) {
            afterCommand = argument == commands.front()->get_name();
            continue;
        }
        const GivenOption given = optionOf(*commands.front(), argument);
        // Passes over an option's value, a lone "-", a word without a dash and an option the
        // command knows. In "scan -a.mov --json" the first argument left is "-a.mov", and the
        // answer depends on whether such a file exists.
        const bool skip = isValue || argument.size() < 2 || argument[0] != '-' || given.option;
        isValue = given.valueFollows;
        if (skip) {
            continue;
        }
        // With an error code the lookup does not throw; a failed one counts as no such file.
        std::error_code ignored;
        if (std::filesystem::exists(argument, ignored)) {
            return argument +
                   " is read as an option because it begins with '-'; to name the "
                   "file, write ./" +
                   argument + " or put -- before it.";
        }
        return argument + " is not an option of " + commands.front()->get_name() + ".";
    }
    return message;
}

int usageError(CLI::App& app, const std::string& message) {
    std::cerr << "tallvex-cli: " << message << "\nRun '" << helpCommand(app) << "' for usage.\n";
    return kUsageError;
}

// A first word that is neither an option nor a command would otherwise be reported only as a
// missing command.
std::optional<std::string> unknownCommand(CLI::App& app, int argc, char** argv) {
    // No argument, or one that begins with a dash, is left to the parser.
    if (argc < 2 || argv[1][0] == '-') {
        return std::nullopt;
    }
    const std::string word = argv[1];
    // The filter that accepts everything is needed to list all registered commands; the call
    // without one gives those parsed, and nothing has been parsed yet.
    std::vector<CLI::App*> commands = app.get_subcommands([](CLI::App*) { return true; });
    std::string names;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (commands[i]->check_name(word)) {
            return std::nullopt;
        }
        // Three names a, b and c become "a, b or c".
        names += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i]->get_name();
    }
    return "\"" + word + "\" is not a command; use one of " + names + ".";
}

} // namespace

int main(int argc, char** argv) {
    // Comes before anything opens a file, because the system gives a new file the lowest free
    // descriptor.
    tallvex::cli::StandardOutput::reserveClosedDescriptors();
    CLI::App app{"Tallvex command line: finds the picture cuts of videos and writes them as "
                 "markers of Standard MIDI Files.",
                 "tallvex-cli"};
    // Exactly one command, which is why the helpers above can take the first of the list.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("tallvex-cli ") + TALLVEX_VERSION,
                         "Show the version and exit");

    // The callbacks keep a reference to this, so it has to live through the parse.
    tallvex::cli::CommandRunner run;
    tallvex::cli::addTimecodeCommand(app, run);
    tallvex::cli::addMidiCommand(app, run);
    tallvex::cli::addScanCommand(app, run);
    tallvex::cli::addExportCommand(app, run);
    tallvex::cli::addProbeCommand(app, run);

    // Asked before the parse, so that this message comes instead of the parser's.
    if (const std::optional<std::string> message = unknownCommand(app, argc, argv)) {
        return usageError(app, *message);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // Success derives from ParseError in CLI11, so its handler has to stand first.
        return written(app.exit(e)); // --help, --version
    } catch (const CLI::ParseError& e) {
        return usageError(
            app, withDashedNames(app, std::span(argv, static_cast<std::size_t>(argc)), e.what()));
    }

    try {
        // Calling an empty std::function would throw, hence the test.
        return written(run ? run() : kUsageError);
    } catch (const tallvex::cli::UsageError& e) {
        return usageError(app, e.what());
    } catch (const std::bad_alloc&) {
        // A fixed text, which needs no string to be built when memory has run out. This handler
        // and the one for UsageError must precede std::exception, their common base.
        std::cerr << "tallvex-cli: there is not enough memory to go on.\n";
        return kFailure;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return kFailure;
    }
}
