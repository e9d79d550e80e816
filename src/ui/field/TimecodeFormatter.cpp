/*
 * Formats timecode text for an edit field and reduces it back to bare digits. The validator
 * rewrites whatever is typed through editingStringForPartial() and accepts the result, so no input
 * is refused. The free functions convert between QString and the UTF-8 strings of the timecode
 * model, which does the formatting.
 */
#include "ui/TimecodeFormatter.h"

#include "Utf8Text.h"
#include "timecode/TimecodeModel.h"

#include <QVariant>

namespace tallvex::ui {

using field::fromUtf8;
using field::toUtf8;

TimecodeFormatter::TimecodeFormatter(bool dropFrame, float nominalFPS, QObject* parent)
    : QValidator(parent), m_dropFrame(dropFrame), m_nominalFPS(nominalFPS) {}

void TimecodeFormatter::setDropFrame(bool dropFrame) {
    if (m_dropFrame != dropFrame) {
        m_dropFrame = dropFrame;
        // Emitted after the flag is stored, so a listener that validates again gets the new
        // format.
        emit changed();
    }
}

void TimecodeFormatter::setNominalFPS(float nominalFPS) {
    m_nominalFPS = nominalFPS;
}

QValidator::State TimecodeFormatter::validate(QString& input, int& pos) const {
    input = editingStringForPartial(input, m_dropFrame);
    // The text was just replaced, so an old cursor index may not fit it; the cursor goes to the
    // end.
    pos = static_cast<int>(input.size());
    return Acceptable;
}

QString stringForObjectValue(const QVariant& value, bool dropFrame) {
    if (value.typeId() != QMetaType::QString) {
        // Anything but a QString, an invalid QVariant included, formats like text without digits.
        return fromUtf8(timecode::formatTimecode("", dropFrame));
    }
    return fromUtf8(
        timecode::formatTimecode(timecode::digitsOnly(toUtf8(value.toString())), dropFrame));
}

QString objectValueForString(const QString& string) {
    return fromUtf8(timecode::digitsOnly(toUtf8(string)));
}

QString editingStringForPartial(const QString& partial, bool dropFrame) {
    // normalizedDigits is the last eight digits padded to eight, which formatTimecode would pad
    // the same way.
    return fromUtf8(
        timecode::formatTimecode(timecode::normalizedDigits(toUtf8(partial)), dropFrame));
}

} // namespace tallvex::ui
