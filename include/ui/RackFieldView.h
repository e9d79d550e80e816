#pragma once

#include "ui/RackFieldSpec.h"

#include <QString>
#include <QWidget>

#include <memory>

namespace tallvex::ui {

class KeyLoopRegistry;
class NoAutoFocusTextField;
class TimecodeField;

// A timecode field on its dark plate, placed on the rack by its layout record (the plate's size,
// centred at the record's x and y). The rack feeds it the bound controller values with setInputs
// whenever one changes, and hears the user's edits through digitsEdited.
class RackFieldView : public QWidget {
    Q_OBJECT

public:
    // Registers its text field in `registry` for the Tab loop; the registry must outlive the
    // view's field or be told of its end (it holds weak references).
    RackFieldView(const RackFieldSpec& spec, KeyLoopRegistry& registry, QWidget* parent);
    ~RackFieldView() override;

    // What the field shows: the bound digits, the counting and rate they are read at, and
    // whether the controller found them valid.
    void setInputs(const QString& digits, bool dropFrame, float nominalFPS, bool isValid);

    const RackFieldSpec& spec() const { return m_spec; }
    NoAutoFocusTextField* textField() const;

    // Where the view stands in its parent: the plate's rectangle grown by the plate's shadow.
    static QRect geometryFor(const RackFieldSpec& spec);

signals:
    // The user changed the text: the eight digits it now holds.
    void digitsEdited(const QString& digits);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RackFieldSpec m_spec;
    std::unique_ptr<TimecodeField> m_field;
};

} // namespace tallvex::ui
