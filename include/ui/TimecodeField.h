#pragma once

#include "ui/TimecodeFieldID.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace tallvex::ui {

class KeyLoopRegistry;
class NoAutoFocusTextField;
class TimecodeFormatter;

// Makes a timecode text field and keeps it in step with the controller: update() shows the
// bound digits at the rate and counting mode in the colour of the controller's validity, and
// each edit of the user is reported as eight digits through digitsEdited, coloured at once by
// its own validity until the controller's verdict comes back through update(). Screen readers
// know the field by its legend ("Session Start"), read its label as its value, and hear while it
// is red that it is not a valid timecode.
class TimecodeField : public QObject {
    Q_OBJECT

public:
    // The text field becomes a child of `parent` and is registered in `registry` under `id`.
    TimecodeField(TimecodeFieldID id, KeyLoopRegistry& registry, QWidget* parent);
    ~TimecodeField() override;

    NoAutoFocusTextField* textField() const { return m_textField; }

    // Shows the bound digits; call whenever one of the inputs changes.
    void update(const QString& digits, bool dropFrame, float nominalFPS, bool isValid);

signals:
    // The user changed the label: its eight digits, which differ from the bound ones.
    void digitsEdited(const QString& digits);

private:
    void textEdited(const QString& text);
    // Green or red, and for a screen reader no description or one that says what is wrong.
    void showValidity(bool valid);

    QPointer<NoAutoFocusTextField> m_textField;
    QPointer<TimecodeFormatter> m_formatter;
    // What the field is bound to: the controller's digits as last given or as last edited.
    QString m_digits;
    bool m_dropFrame = false;
    float m_nominalFPS = 30.0f;
    bool m_showingBound = false; // update() is putting the bound digits' label in the field
};

} // namespace tallvex::ui
