#include "ui/TimecodeField.h"

#include "Utf8Text.h"
#include "timecode/TimecodeModel.h"
#include "ui/KeyLoopRegistry.h"
#include "ui/NoAutoFocusTextField.h"
#include "ui/RackColors.h"
#include "ui/TimecodeFormatter.h"

#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QScopedValueRollback>
#include <QVariant>

namespace tallvex::ui {

namespace {

constexpr int kFontPixelSize = 22;
constexpr float kTextAlpha = 0.7f;
// The inset QLineEdit keeps between its edges and its text on either side.
constexpr int kLineEditInset = 2;

QString normalized(const QString& text) {
    return field::fromUtf8(timecode::normalizedDigits(field::toUtf8(text)));
}

// The legend printed beside the field, which a screen reader names it by.
QString nameOf(TimecodeFieldID id) {
    return id == TimecodeFieldID::sessionStart ? QStringLiteral("Session Start")
                                               : QStringLiteral("Video Start");
}

// What a screen reader says of a red label.
QString invalidDescription(bool dropFrame, float nominalFPS) {
    const QString rate = QString::number(static_cast<double>(nominalFPS), 'g', 6);
    return dropFrame ? QStringLiteral("Not a valid drop-frame timecode at %1 fps").arg(rate)
                     : QStringLiteral("Not a valid timecode at %1 fps").arg(rate);
}

} // namespace

TimecodeField::TimecodeField(TimecodeFieldID id, KeyLoopRegistry& registry, QWidget* parent)
    : m_textField(new NoAutoFocusTextField(registry, parent)) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(kFontPixelSize);
    font.setWeight(QFont::Light);
    m_textField->setFont(font);
    m_textField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_textField->setFrame(false);
    // The plate's padding already holds the label off the edge, and an eleven-character label
    // at 22 pixels only just fits, so QLineEdit's own inset is given back: a label that does not
    // fit would scroll with the insertion point and shift as the field gains and loses focus.
    m_textField->setTextMargins(-kLineEditInset, 0, -kLineEditInset, 0);
    m_textField->setAccessibleName(nameOf(id));

    QPalette palette = m_textField->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_textField->setPalette(palette);

    m_formatter = new TimecodeFormatter(m_dropFrame, m_nominalFPS, m_textField);
    m_textField->setValidator(m_formatter);

    registry.setField(id, m_textField);

    // Every change of the text but update()'s, also one a screen reader or a braille display makes
    // through the field's editable text, which sets the text rather than types it.
    connect(m_textField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_showingBound) {
            textEdited(text);
        }
    });

    update(QString(), m_dropFrame, m_nominalFPS,
           timecode::isValidTimecode(timecode::normalizedDigits(""), m_dropFrame, m_nominalFPS));
}

TimecodeField::~TimecodeField() = default;

void TimecodeField::update(const QString& digits, bool dropFrame, float nominalFPS, bool isValid) {
    m_dropFrame = dropFrame;
    m_nominalFPS = nominalFPS;
    if (!m_textField) {
        return;
    }
    if (m_formatter) {
        m_formatter->setDropFrame(dropFrame);
        m_formatter->setNominalFPS(nominalFPS);
    }
    m_digits = normalized(digits);
    const QString label = stringForObjectValue(QVariant(m_digits), dropFrame);
    if (m_textField->text() != label) {
        // Also puts the insertion point at the end, where an edit in progress needs it.
        const QScopedValueRollback showing(m_showingBound, true);
        m_textField->setText(label);
    }
    showValidity(isValid);
    m_textField->update();
}

void TimecodeField::textEdited(const QString& text) {
    // The formatter has already rewritten the text into a full label.
    const QString digits = normalized(text);
    if (digits != m_digits) {
        m_digits = digits;
        emit digitsEdited(digits);
    }
    showValidity(timecode::isValidTimecode(field::toUtf8(digits), m_dropFrame, m_nominalFPS));
}

void TimecodeField::showValidity(bool valid) {
    QPalette palette = m_textField->palette();
    palette.setColor(QPalette::Text,
                     valid ? RackColors::green(kTextAlpha) : RackColors::red(kTextAlpha));
    m_textField->setPalette(palette);
    // Qt's line edit has no invalid state to give a screen reader; its description says it.
    const QString description = valid ? QString() : invalidDescription(m_dropFrame, m_nominalFPS);
    if (m_textField->accessibleDescription() != description) {
        m_textField->setAccessibleDescription(description);
    }
}

} // namespace tallvex::ui
