/*
 * Builds the text and code of media errors as one sentence, naming the file without its
 * directories.
 */
#include "media/MediaError.h"

#include <string>

namespace tallvex::media {

Error makeMediaError(MediaErrorCode code, const std::filesystem::path& file,
                     std::string_view action, std::string_view reason) {
    std::string description = "The file \"";
    description += file.filename().string();
    description += "\" ";
    description += action;
    description += ": ";
    description += reason;
    // An empty reason leaves the space after the colon last, so back() has a character to read.
    if (description.back() != '.') {
        description += '.';
    }
    return Error(std::string(kMediaErrorDomain), static_cast<int>(code), std::move(description));
}

} // namespace tallvex::media
