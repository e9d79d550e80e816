/*
 * Registers options as plain text and turns that text into enum values after parsing, with a
 * UsageError that names the option when it does not fit. formatForOutput then settles the format
 * between the file's ending and the one asked for.
 */
#include "MarkerOptions.h"

#include "UsageError.h"

namespace tallvex::cli {

// The parser writes to value later, so it must outlive parsing. Without the option it keeps what
// the caller put there.
void addMarkerNamesOption(CLI::App& command, std::string& value) {
    command.add_option("--marker-names", value,
                       "What each cut's marker is called: blank (a space, the default), number "
                       "(Cut 1, Cut 2, ...) or timecode (its session timecode)");
}

midi::MarkerNameStyle parseMarkerNames(const std::string& text) {
    if (auto style = midi::markerNameStyleFromText(text)) {
        return *style;
    }
    throw UsageError("--marker-names: \"" + text +
                     "\" is not a way to name markers; use blank, number or timecode.");
}

// The optional stays empty without the option, which lets formatForOutput tell silence from an
// explicit mid.
void addFormatOption(CLI::App& command, std::optional<std::string>& value) {
    command.add_option("--format", value,
                       "What to write: mid (MIDI markers, the default), edl (an EDL of timeline "
                       "markers), markers (a tab-separated marker list), csv (a cut list) or "
                       "html (a contact sheet of the frames around each cut); default: what the "
                       "-o file name ends in");
}

interchange::MarkerFormat parseMarkerFormat(const std::string& text) {
    if (auto format = interchange::markerFormatFromName(text)) {
        return *format;
    }
    throw UsageError("--format: \"" + text +
                     "\" is not a format to write; use mid, edl, markers, csv or html.");
}

interchange::MarkerFormat formatForOutput(const std::filesystem::path& output,
                                          std::optional<interchange::MarkerFormat> asked) {
    const std::optional<interchange::MarkerFormat> named =
        interchange::markerFormatFromPath(output);
    // For cuts.csv, no --format or --format csv passes, while --format edl throws.
    if (named && asked && *named != *asked) {
        const interchange::MarkerFormatInfo& info = interchange::markerFormatInfo(*asked);
        const std::string extension(info.extension);
        throw UsageError("-o: " + output.string() + " ends in ." +
                         std::string(interchange::markerFormatInfo(*named).extension) +
                         ", but --format " + std::string(info.name) + " writes ." + extension +
                         " files; give a name ending in ." + extension + " or leave out --format.");
    }
    // The ending can come first because a conflict has already thrown. A name whose ending means
    // no known format takes the asked one, else MIDI.
    return named.value_or(asked.value_or(interchange::MarkerFormat::mid));
}

} // namespace tallvex::cli
