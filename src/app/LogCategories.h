#pragma once

#include "core/LogTopic.h"

#include <QLoggingCategory>

namespace tallvex::app {

// The application's diagnostic lines as Qt log categories, one per module ("tallvex.scan", …),
// at debug level and so off unless `tallvex --verbose` or QT_LOGGING_RULES turns them on.
namespace LogCategories {

const QLoggingCategory& of(LogTopic topic);

// Sends the engine's and the controller's lines (FFmpeg's own among the media lines) to their
// categories.
void install();

// Turns every category on, as --verbose asks; QT_LOGGING_RULES still decides over it.
void enableAll();

} // namespace LogCategories

} // namespace tallvex::app
