#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace tallvex::app {

// The maker's help page, opened by Help > Tallvex Help… in the user's browser.
class HelpPage {
public:
    // The page's address: the one place it is set.
    static QString address();

    using Opener = std::function<bool(const QUrl&)>;

    // Asks `opener` (the desktop's URL handler by default) to show the page at `text`, and
    // answers whether it asked: text that is no valid web address opens nothing. What the
    // opener answers is not looked at.
    static bool open(const QString& text, const Opener& opener = {});
};

} // namespace tallvex::app
