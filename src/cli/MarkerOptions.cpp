#include "MarkerOptions.h"

#include "UsageError.h"

namespace tallvex::cli {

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

} // namespace tallvex::cli
