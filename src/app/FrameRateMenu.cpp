#include "FrameRateMenu.h"

#include "ui/ContentView.h"
#include "ui/RackButtonView.h"
#include "ui/RackLayout.h"

#include <QActionGroup>

namespace tallvex::app {

FrameRateMenu::FrameRateMenu(ui::ContentView& rack, QWidget* parent)
    : QMenu(QStringLiteral("Frame &Rate"), parent) {
    // One rate and one way of counting at a time, shown as radio items.
    auto* rates = new QActionGroup(this);
    auto* counting = new QActionGroup(this);
    for (const auto& spec : ui::rack::buttonTable()) {
        if (!ui::rack::isChoice(spec.id)) {
            continue;
        }
        const bool isRate = ui::rack::buttonRate(spec.id).has_value();
        if (!isRate && counting->actions().isEmpty()) {
            addSeparator();
        }
        QAction* item = addAction(ui::rack::buttonCaption(spec.id));
        item->setCheckable(true);
        item->setData(static_cast<int>(spec.id));
        (isRate ? rates : counting)->addAction(item);

        ui::RackButtonView* button = rack.button(spec.id);
        const auto follow = [item, button] {
            item->setEnabled(button->isActionEnabled());
            item->setChecked(button->isLit());
        };
        connect(button, &ui::RackButtonView::stateChanged, item, follow);
        connect(item, &QAction::triggered, button, [&rack, id = spec.id, follow] {
            rack.press(id);
            // Qt checks a chosen item by itself; the item shows what the rack made of it.
            follow();
        });
        follow();
    }
}

QAction* FrameRateMenu::item(ui::RackButtonID id) const {
    for (QAction* action : actions()) {
        if (!action->isSeparator() && action->data().toInt() == static_cast<int>(id)) {
            return action;
        }
    }
    return nullptr;
}

} // namespace tallvex::app
