/*
 * Builds the radio items for the marker name styles and keeps the view model, the checked item and
 * the stored setting in step. The constructor reads the setting, hands it to the view model and
 * checks the matching item; choosing an item later updates the view model and writes the setting.
 * The items hold the view model by reference, so it must live as long as they can be chosen.
 */
#include "MarkerNamesMenu.h"

#include "controller/EditDetectorViewModel.h"

#include <QActionGroup>
#include <QSettings>

#include <array>
#include <string>
#include <utility>

namespace tallvex::app {

namespace {

const QString kSettingsKey = QStringLiteral("markers/names");

constexpr std::array<std::pair<midi::MarkerNameStyle, const char*>, 3> kItems = {{
    {midi::MarkerNameStyle::blank, "&Blank Names"},
    {midi::MarkerNameStyle::number, "&Numbered Names (Cut 1, Cut 2\u2026)"},
    {midi::MarkerNameStyle::timecode, "&Timecode Names (01:00:20:00)"},
}};

midi::MarkerNameStyle rememberedStyle() {
    const std::string text = QSettings().value(kSettingsKey).toString().toStdString();
    // A stored text that names no known style falls back to blank names.
    return midi::markerNameStyleFromText(text).value_or(midi::MarkerNameStyle::blank);
}

} // namespace

MarkerNamesMenu::MarkerNamesMenu(controller::EditDetectorViewModel& vm, QWidget* parent)
    : QMenu(QStringLiteral("&Markers"), parent) {
    const midi::MarkerNameStyle chosen = rememberedStyle();
    vm.setMarkerNameStyle(chosen);
    auto* group = new QActionGroup(this);
    for (const auto& [style, text] : kItems) {
        QAction* item = addAction(QString::fromUtf8(text));
        item->setCheckable(true);
        item->setChecked(style == chosen);
        // This number is what item() searches by.
        item->setData(static_cast<int>(style));
        group->addAction(item);
        connect(item, &QAction::triggered, this, [&vm, style = style] {
            vm.setMarkerNameStyle(style);
            // Stored as text, so renumbering the enum leaves saved choices intact.
            const std::string_view name = midi::markerNameStyleText(style);
            QSettings().setValue(kSettingsKey,
                                 QString::fromLatin1(name.data(), static_cast<int>(name.size())));
        });
    }
}

QAction* MarkerNamesMenu::item(midi::MarkerNameStyle style) const {
    for (QAction* action : actions()) {
        if (action->data().toInt() == static_cast<int>(style)) {
            return action;
        }
    }
    return nullptr;
}

} // namespace tallvex::app
