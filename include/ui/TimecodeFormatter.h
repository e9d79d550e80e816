#pragma once

#include <QString>
#include <QValidator>

class QVariant;

namespace tallvex::ui {

// The validator of a timecode field. It rewrites every edit into a complete label of the last
// eight digits, so typed digits shift in from the right as on a hardware keypad, a backspace
// shifts them back, other characters vanish and a paste keeps its last eight digits. It does not
// judge validity: a label that is no timecode at the rate is kept and only coloured red.
class TimecodeFormatter : public QValidator {
    Q_OBJECT

public:
    TimecodeFormatter(bool dropFrame, float nominalFPS, QObject* parent = nullptr);

    bool dropFrame() const { return m_dropFrame; }
    void setDropFrame(bool dropFrame);

    // The field's rate, kept with the counting mode; the rewrite does not read it.
    float nominalFPS() const { return m_nominalFPS; }
    void setNominalFPS(float nominalFPS);

    // Replaces the input by its label with the caret at the end; always Acceptable, so the line
    // edit keeps the rewritten text.
    State validate(QString& input, int& pos) const override;

private:
    bool m_dropFrame;
    float m_nominalFPS;
};

// The label of a field value: the digits of a string, or the empty label for anything else.
QString stringForObjectValue(const QVariant& value, bool dropFrame);

// The digits of the text as they stand, neither padded nor shortened.
QString objectValueForString(const QString& string);

// The label of the last eight digits of the edited text, padded with leading zeros.
QString editingStringForPartial(const QString& partial, bool dropFrame);

} // namespace tallvex::ui
