#pragma once

#include <QProxyStyle>

namespace tallvex::ui::field {

// The application's style with a caret of no width: QLineEdit draws its insertion point with the
// style's text cursor width, so at zero it draws nothing while every other part looks as usual.
class HiddenCaretStyle : public QProxyStyle {
    Q_OBJECT

public:
    HiddenCaretStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

} // namespace tallvex::ui::field
