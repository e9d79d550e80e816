/*
 * Drives the main window as a user would, by reading its menus and triggering their items, then
 * checks the view model behind the content view for the effect. The frame rate checks compare the
 * menu with RackButtonRules, so menu and rack buttons must agree after each step of the scenario.
 * One test injects a content view with a scripted scan service, and the others use the default
 * window. The marker name choice is stored in QSettings and outlives a window, so its test clears
 * that key before and after. The help checks pass in their own opener and record what it is asked
 * to open.
 */
#include "MainWindow.h"
#include "FrameRateMenu.h"
#include "HelpPage.h"
#include "MarkerNamesMenu.h"
#include "controller/EditDetectorViewModel.h"
#include "controller/ScriptedScanService.h"
#include "fixtures/Fixtures.h"
#include "ui/ContentView.h"
#include "ui/RackButtonRules.h"
#include "ui/RackLayout.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

using tallvex::app::HelpPage;
using tallvex::app::MainWindow;
using tallvex::ui::RackButtonID;
using tallvex::ui::RackButtonRules;

namespace {

// Strips the mnemonic ampersands from a copy of each text and skips separators, so the exact lists
// in the tests are independent of shortcut letters and grouping.
QStringList actionTexts(const QList<QAction*>& actions) {
    QStringList texts;
    for (const auto* action : actions) {
        if (!action->isSeparator()) {
            texts << action->text().remove(QLatin1Char('&'));
        }
    }
    return texts;
}

// Gives nullptr when no top-level menu has that title. Callers check the result with QVERIFY,
// which leaves the test before the pointer is used.
QMenu* menuNamed(const MainWindow& window, const QString& title) {
    for (auto* action : window.menuBar()->actions()) {
        if (action->menu() != nullptr && action->text().remove(QLatin1Char('&')) == title) {
            return action->menu();
        }
    }
    return nullptr;
}

// Each rate and counting item differs from its button's rules in: "" when none does.
QString itemsAgainstTheRules(const MainWindow& window) {
    const auto& vm = window.content().viewModel();
    QStringList wrong;
    for (const auto& spec : tallvex::ui::rack::buttonTable()) {
        if (!tallvex::ui::rack::isChoice(spec.id)) {
            continue;
        }
        // The rules are asked afresh with the view model's present state, so the helper can be
        // called after every step. A missing item counts as wrong too.
        const QAction* item = window.frameRateMenu().item(spec.id);
        const auto rules = RackButtonRules::stateOf(spec.id, vm);
        if (item == nullptr || item->isEnabled() != rules.enabled ||
            item->isChecked() != rules.lit) {
            // Collecting names instead of stopping at the first mismatch lets a failed QCOMPARE
            // print every item that disagrees.
            wrong << spec.nameBase;
        }
    }
    return wrong.join(QLatin1Char(' '));
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        // A default-constructed QSettings uses the application name to find its store, so the name
        // is set before a test touches settings.
        QCoreApplication::setApplicationName(QStringLiteral("Tallvex"));
    }

    void menusHoldOnlyWhatApplies() {
        MainWindow window;
        QCOMPARE(actionTexts(window.menuBar()->actions()),
                 (QStringList{"File", "Frame Rate", "Markers", "Help"}));
        QMenu* rates = menuNamed(window, QStringLiteral("Frame Rate"));
        QVERIFY(rates != nullptr);
        QCOMPARE(actionTexts(rates->actions()),
                 (QStringList{"23.976", "24", "25", "29.97", "30", "50", "59.94", "60",
                              "Drop frame", "Non-drop frame"}));
        QMenu* help = menuNamed(window, QStringLiteral("Help"));
        QVERIFY(help != nullptr);
        QCOMPARE(actionTexts(help->actions()), QStringList{QStringLiteral("Tallvex Help\u2026")});
        QMenu* file = menuNamed(window, QStringLiteral("File"));
        QVERIFY(file != nullptr);
        QCOMPARE(actionTexts(file->actions()), QStringList{"Quit"});
        // The role, not the text, is what lets macOS move the item into the application menu.
        QCOMPARE(file->actions().front()->menuRole(), QAction::QuitRole);
    }

    void markerNamesAreChosenInTheMarkersMenuAndKeptBetweenRuns() {
        using tallvex::midi::MarkerNameStyle;
        // Without this a choice left by an earlier run would be loaded and the check for blank as
        // the default would fail.
        QSettings().remove(QStringLiteral("markers/names"));
        {
            MainWindow window;
            QMenu* markers = menuNamed(window, QStringLiteral("Markers"));
            QVERIFY(markers != nullptr);
            QCOMPARE(actionTexts(markers->actions()),
                     (QStringList{"Blank Names", "Numbered Names (Cut 1, Cut 2\u2026)",
                                  "Timecode Names (01:00:20:00)"}));
            auto& menu = window.markerNamesMenu();
            QVERIFY(menu.item(MarkerNameStyle::blank)->isChecked());
            QCOMPARE(window.content().viewModel().markerNameStyle(), MarkerNameStyle::blank);
            menu.item(MarkerNameStyle::timecode)->trigger();
            QVERIFY(menu.item(MarkerNameStyle::timecode)->isChecked());
            QVERIFY(!menu.item(MarkerNameStyle::blank)->isChecked());
            QCOMPARE(window.content().viewModel().markerNameStyle(), MarkerNameStyle::timecode);
        }
        // The first window is destroyed by now, so the timecode style has to come from what was
        // stored, not from its menu or view model.
        MainWindow next; // the next run
        QVERIFY(next.markerNamesMenu().item(MarkerNameStyle::timecode)->isChecked());
        QCOMPARE(next.content().viewModel().markerNameStyle(), MarkerNameStyle::timecode);
        // Not reached when a check above fails, which is why the key is also removed at the start.
        QSettings().remove(QStringLiteral("markers/names"));
    }

    void theWindowIsTheRackAndCannotBeResized() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.content().size(), QSize(840, 420));
        // Equal minimum and maximum sizes fix the window. The resize to 1200 by 900 below is
        // therefore clamped, and the content stays at 840 by 420.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        window.resize(1200, 900);
        QCoreApplication::processEvents();
        QCOMPARE(window.content().size(), QSize(840, 420));
        QCOMPARE(window.size(), window.minimumSize());
    }

    void theWindowIsNamedForScreenReaders() {
        MainWindow window;
        QCOMPARE(QAccessible::queryAccessibleInterface(&window)->text(QAccessible::Name),
                 QStringLiteral("Tallvex"));
    }

    void frameRateItemsFollowTheButtons() {
        auto service = std::make_shared<tallvex::controller::test::ScriptedScanService>();
        MainWindow window(std::make_unique<tallvex::ui::ContentView>(
            std::make_unique<tallvex::controller::EditDetectorViewModel>(service)));
        auto& vm = window.content().viewModel();
        auto& menu = window.frameRateMenu();
        const auto choose = [&menu](RackButtonID id) { menu.item(id)->trigger(); };
        QCOMPARE(itemsAgainstTheRules(window), QString());

        choose(RackButtonID::fps25);
        QCOMPARE(vm.nominalFPS(), 25.0f);
        QCOMPARE(itemsAgainstTheRules(window), QString());
        QVERIFY(!menu.item(RackButtonID::DF)->isEnabled());
        // Triggering a checkable action can flip its check mark off while the view model still
        // says 25, so the same rate is chosen twice.
        choose(RackButtonID::fps25); // the rate in use stays checked
        QCOMPARE(itemsAgainstTheRules(window), QString());

        choose(RackButtonID::fps5994);
        choose(RackButtonID::NDF);
        // The optional holds false, a stated preference for non-drop, which differs from an empty
        // optional.
        QCOMPARE(vm.userPrefersDropFrame(), std::optional<bool>(false));
        QCOMPARE(itemsAgainstTheRules(window), QString());
        // The helper proves only that item and rules agree; this pins down that the agreed state
        // is checked.
        QVERIFY(menu.item(RackButtonID::NDF)->isChecked());

        // A rate none of the items has.
        vm.setNominalFPS(15.0f);
        QCOMPARE(itemsAgainstTheRules(window), QString());

        // While a scan runs every choice is out of reach, and choosing one changes nothing.
        window.content().selectVideoFile(QString::fromStdString(
            tallvex::test::fixturePath(tallvex::test::fixture("h264_trusted_cuts").file).string()));
        // The rate was 15 just before, so reaching 25 shows that the selected file has set it.
        // Loading may need the event loop, hence the retrying macro.
        QTRY_COMPARE(vm.nominalFPS(), 25.0f);
        QTRY_VERIFY(RackButtonRules::stateOf(RackButtonID::startScan, vm).enabled);
        window.content().press(RackButtonID::startScan);
        // Checked without waiting: the scan must count as running as soon as the press returns.
        QVERIFY(vm.isProcessing());
        QCOMPARE(itemsAgainstTheRules(window), QString());
        choose(RackButtonID::fps30);
        QCOMPARE(vm.nominalFPS(), 25.0f);
        vm.cancelScan();
        QCOMPARE(itemsAgainstTheRules(window), QString());
    }

    void helpOpensOnlyAValidAddress_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("opened");
        QTest::newRow("the maker's page") << HelpPage::address() << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("no address") << QStringLiteral("not a web address") << false;
        QTest::newRow("broken") << QStringLiteral("https://exa mple.com/%zz") << false;
    }

    void helpOpensOnlyAValidAddress() {
        QFETCH(QString, text);
        QFETCH(bool, opened);
        // Records each URL handed to the opener, so the test launches no browser and can tell a
        // refused text from one that was passed on.
        QList<QUrl> asked;
        const bool answered = HelpPage::open(text, [&asked](const QUrl& url) {
            asked << url;
            return true;
        });
        QCOMPARE(answered, opened);
        QCOMPARE(asked.size(), opened ? 1 : 0);
        if (opened) {
            // Reached only when exactly one URL was recorded, so front() is valid. The text must
            // survive the conversion to QUrl unchanged.
            QCOMPARE(asked.front().toString(), text);
        }
    }

    void theMakersPageIsSecure() { QCOMPARE(QUrl(HelpPage::address()).scheme(), "https"); }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
