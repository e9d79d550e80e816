#include "MainWindow.h"
#include "HelpPage.h"
#include "ui/ContentView.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QtTest>

using tallvex::app::HelpPage;
using tallvex::app::MainWindow;

namespace {

QStringList actionTexts(const QList<QAction*>& actions) {
    QStringList texts;
    for (const auto* action : actions) {
        if (!action->isSeparator()) {
            texts << action->text().remove(QLatin1Char('&'));
        }
    }
    return texts;
}

QMenu* menuNamed(const MainWindow& window, const QString& title) {
    for (auto* action : window.menuBar()->actions()) {
        if (action->menu() != nullptr && action->text().remove(QLatin1Char('&')) == title) {
            return action->menu();
        }
    }
    return nullptr;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("Tallvex"));
    }

    void menusHoldOnlyWhatApplies() {
        MainWindow window;
        QCOMPARE(actionTexts(window.menuBar()->actions()), (QStringList{"File", "Help"}));
        QMenu* help = menuNamed(window, QStringLiteral("Help"));
        QVERIFY(help != nullptr);
        QCOMPARE(actionTexts(help->actions()), QStringList{QStringLiteral("Tallvex Help\u2026")});
        QMenu* file = menuNamed(window, QStringLiteral("File"));
        QVERIFY(file != nullptr);
        QCOMPARE(actionTexts(file->actions()), QStringList{"Quit"});
        QCOMPARE(file->actions().front()->menuRole(), QAction::QuitRole);
    }

    void theWindowIsTheRackAndCannotBeResized() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.content().size(), QSize(840, 420));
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
        QList<QUrl> asked;
        const bool answered = HelpPage::open(text, [&asked](const QUrl& url) {
            asked << url;
            return true;
        });
        QCOMPARE(answered, opened);
        QCOMPARE(asked.size(), opened ? 1 : 0);
        if (opened) {
            QCOMPARE(asked.front().toString(), text);
        }
    }

    void theMakersPageIsSecure() { QCOMPARE(QUrl(HelpPage::address()).scheme(), "https"); }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
