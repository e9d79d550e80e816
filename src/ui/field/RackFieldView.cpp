#include "ui/RackFieldView.h"

#include "ui/DarkPlate.h"
#include "ui/NoAutoFocusTextField.h"
#include "ui/TimecodeField.h"

#include <QPainter>

namespace tallvex::ui {

namespace {

// Between the plate's edges and the text field, left and right.
constexpr double kPadding = 8;

// The plate in the view's own coordinates.
QRectF plateRect(const RackFieldSpec& spec) {
    return spec.rect().translated(-QPointF(RackFieldView::geometryFor(spec).topLeft()));
}

} // namespace

RackFieldView::RackFieldView(const RackFieldSpec& spec, KeyLoopRegistry& registry, QWidget* parent)
    : QWidget(parent), m_spec(spec),
      m_field(std::make_unique<TimecodeField>(spec.id, registry, this)) {
    setGeometry(geometryFor(spec));
    m_field->textField()->setGeometry(plateRect(spec).adjusted(kPadding, 0, -kPadding, 0).toRect());
    // A click on the plate beside the text is a click on the field, not on the rack around it.
    setFocusPolicy(Qt::ClickFocus);
    setFocusProxy(m_field->textField());
    connect(m_field.get(), &TimecodeField::digitsEdited, this, &RackFieldView::digitsEdited);
}

RackFieldView::~RackFieldView() = default;

void RackFieldView::setInputs(const QString& digits, bool dropFrame, float nominalFPS,
                              bool isValid) {
    m_field->update(digits, dropFrame, nominalFPS, isValid);
}

NoAutoFocusTextField* RackFieldView::textField() const {
    return m_field->textField();
}

QRect RackFieldView::geometryFor(const RackFieldSpec& spec) {
    constexpr double kReach = DarkPlate::kShadowReach;
    return spec.rect().adjusted(-kReach, -kReach, kReach, kReach).toAlignedRect();
}

void RackFieldView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    DarkPlate::paint(painter, plateRect(m_spec));
}

} // namespace tallvex::ui
