#pragma once

#include "ui/IndicatorSpec.h"

#include <QWidget>

namespace tallvex::ui {

// A round indicator jewel: the picture `nameBase`_ON or `nameBase`_OFF with the drop shadow.
class IndicatorLightView : public QWidget {
    Q_OBJECT

public:
    // `label` starts what a screen reader reads, followed by "on" or "off".
    IndicatorLightView(IndicatorSpec spec, QString label, QWidget* parent);
    // A lamp whose two pictures have names of their own (the scan lamp shows the LED pictures).
    IndicatorLightView(QRectF rect, QString onImage, QString offImage, QString label,
                       QWidget* parent);

    void setOn(bool on);
    bool isOn() const { return m_isOn; }

    QString imageName() const { return m_isOn ? m_onImage : m_offImage; }
    QString accessibleLabel() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF m_imageRect;
    QString m_onImage;
    QString m_offImage;
    QString m_label;
    bool m_isOn = false;
};

} // namespace tallvex::ui
