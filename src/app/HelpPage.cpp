/*
 * Checks that a text is a full URL and hands it to the given opener or the desktop.
 */
#include "HelpPage.h"

#include <QDesktopServices>

namespace tallvex::app {

QString HelpPage::address() {
    return QStringLiteral("https://tallvex.app/help");
}

bool HelpPage::open(const QString& text, const Opener& opener) {
    const QUrl url(text, QUrl::StrictMode);
    // Qt also calls relative URLs valid, hence the separate tests for scheme and host.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return false;
    }
    if (opener) {
        opener(url);
    } else {
        QDesktopServices::openUrl(url);
    }
    return true;
}

} // namespace tallvex::app
