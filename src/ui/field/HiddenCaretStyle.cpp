#include "HiddenCaretStyle.h"

#include <QApplication>

namespace tallvex::ui::field {

// A fresh instance of the application's style for the proxy to own.
HiddenCaretStyle::HiddenCaretStyle() : QProxyStyle(QApplication::style()->name()) {}

int HiddenCaretStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                  const QWidget* widget) const {
    if (metric == PM_TextCursorWidth) {
        return 0;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

} // namespace tallvex::ui::field
