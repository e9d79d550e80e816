/*
 * Gives each log topic a Qt logging category and, once install has run, passes every line from the
 * log sink to its category as a debug message.
 */
#include "LogCategories.h"

#include "core/Log.h"

#include <QString>

namespace tallvex::app::LogCategories {

namespace {

Q_LOGGING_CATEGORY(mediaLog, "tallvex.media", QtInfoMsg)
Q_LOGGING_CATEGORY(scanLog, "tallvex.scan", QtInfoMsg)
Q_LOGGING_CATEGORY(analysisLog, "tallvex.analysis", QtInfoMsg)
Q_LOGGING_CATEGORY(midiLog, "tallvex.midi", QtInfoMsg)
Q_LOGGING_CATEGORY(controllerLog, "tallvex.controller", QtInfoMsg)

} // namespace

const QLoggingCategory& of(LogTopic topic) {
    switch (topic) {
    case LogTopic::media:
        return mediaLog();
    case LogTopic::scan:
        return scanLog();
    case LogTopic::analysis:
        return analysisLog();
    case LogTopic::midi:
        return midiLog();
    case LogTopic::controller:
        // Leaves the switch for the return below it, so that a value outside the enum gets a
        // category too.
        break;
    }
    return controllerLog();
}

void install() {
    setLogSink([](LogTopic topic, std::string_view line) {
        const QLoggingCategory& category = of(topic);
        if (category.isDebugEnabled()) {
            // The size is passed because a string_view need not end in a null character, and
            // noquote keeps QDebug from quoting and escaping the line.
            qCDebug(category).noquote()
                << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
        }
    });
}

void enableAll() {
    QLoggingCategory::setFilterRules(QStringLiteral("tallvex.*.debug=true"));
}

} // namespace tallvex::app::LogCategories
