/*
 * Tests the rack's pictures, movie filter and widgets one by one, without a main window or view
 * model. Widgets are built on a bare parent, driven through their setters, and read back through
 * their own getters and, for most of them, the accessibility interface. initTestCase installs the
 * rack's accessibility support before those queries. In each test the parent is declared before
 * its widgets, so they are destroyed first and the parent never deletes an object on the stack.
 */
#include "ui/IndicatorLightView.h"
#include "ui/MovieFiles.h"
#include "ui/ProgressLEDBar.h"
#include "ui/RackAccessible.h"
#include "ui/RackButtonView.h"
#include "ui/RackImages.h"
#include "ui/RackLayout.h"
#include "ui/RackVideoLabelView.h"

#include <QAccessible>
#include <QtTest>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <tuple>
#include <utility>

using namespace tallvex::ui;

// Lets the enum travel through a QTest data column, which stores its values as QVariant and hands
// them back through QFETCH.
Q_DECLARE_METATYPE(tallvex::ui::RackButtonID)

class RackWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { RackAccessible::install(); }

    void everyPictureOfTheRackExists() {
        // These three names come from no layout table, so they are listed by hand. The remaining
        // names are derived from the tables, and a new entry there is covered without a change
        // here.
        QStringList names{QStringLiteral("backplate14"), QStringLiteral("led_on"),
                          QStringLiteral("led_off")};
        for (const auto& art : rack::artTable()) {
            names << art.name;
        }
        for (const auto& button : rack::buttonTable()) {
            // Both states are required: a nameBase of StartScan asks for StartScan_ON and
            // StartScan_OFF.
            names << button.nameBase + QStringLiteral("_ON")
                  << button.nameBase + QStringLiteral("_OFF");
        }
        names << rack::keyframeLamp().nameBase + QStringLiteral("_ON")
              << rack::keyframeLamp().nameBase + QStringLiteral("_OFF");
        for (const auto& name : names) {
            QVERIFY2(RackImages::contains(name), qPrintable(name));
        }
        // Guards the loop above, which would also pass if contains() said yes to everything.
        QVERIFY(!RackImages::contains(QStringLiteral("no_such_picture")));
    }

    void theOpenDialogOffersEveryCommonMovie() {
        const QString filter = MovieFiles::dialogFilter();
        for (const char* extension :
             {"mov", "mp4", "m4v", "mkv", "avi", "mxf", "mts", "m2ts", "ts", "webm"}) {
            const QString lower = QStringLiteral("*.") + QLatin1String(extension);
            // The space after the pattern makes sure the whole extension is matched and not just
            // the start of a longer one. The upper-case form is looked for separately because file
            // name patterns can be case-sensitive.
            QVERIFY2(filter.contains(lower + QLatin1Char(' ')), extension);
            QVERIFY2(filter.contains(lower.toUpper()), extension);
        }
        QVERIFY(MovieFiles::isMovie(QStringLiteral("/films/REEL 1.MOV")));
        QVERIFY(!MovieFiles::isMovie(QStringLiteral("/films/notes.txt")));
    }

    void litLEDs_data() {
        QTest::addColumn<double>("progress");
        // The column type has to be the one QFETCH names, hence the explicit qint64 values in the
        // rows.
        QTest::addColumn<qint64>("lit");
        QTest::newRow("none") << 0.0 << qint64{0};
        QTest::newRow("half") << 0.5 << qint64{16};
        // A partly reached LED stays dark: 0.999 of 32 is 31.97, which gives 31. The last one
        // lights only at full progress. Values outside 0 to 1 are clamped, and NaN counts as no
        // progress.
        QTest::newRow("almost all") << 0.999 << qint64{31};
        QTest::newRow("all") << 1.0 << qint64{32};
        QTest::newRow("above one") << 1.7 << qint64{32};
        QTest::newRow("below zero") << -0.3 << qint64{0};
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << qint64{0};
    }

    void litLEDs() {
        QFETCH(double, progress);
        QFETCH(qint64, lit);
        QWidget rack;
        ProgressLEDBar bar(32, 11, 37, 2, QPointF(503, 280), &rack);
        bar.setProgress(progress);
        QCOMPARE(bar.litCount(), lit);
    }

    void barGeometryAndLabel() {
        QWidget rack;
        ProgressLEDBar bar(32, 11, 37, 2, QPointF(503, 280), &rack);
        // 32 LEDs of width 11 with 31 gaps of 2 make 352 + 62 = 414. Centred on x = 503, the bar
        // starts at 503 - 207 = 296.
        QCOMPARE(bar.barSize(), QSizeF(414, 37));
        QCOMPARE(bar.geometry().left(), 296);
        // The height of 37 centred on y = 280 runs from 261.5 to 298.5, which is not on whole
        // pixels. The check therefore asks only that the widget covers the 36 full rows from 262
        // on.
        QVERIFY(bar.geometry().contains(QRect(296, 262, 414, 36)));
        // A negative count is taken as zero LEDs, and full progress then still lights none.
        ProgressLEDBar none(-3, 11, 37, 2, QPointF(0, 0), &rack);
        QCOMPARE(none.count(), 0);
        none.setProgress(1);
        QCOMPARE(none.litCount(), 0);

        bar.setProgress(0.426);
        // The percentage is cut, not rounded: 42.6 reads as 42. In the same way 0.999 reads as 99,
        // so 100 is not announced before the end.
        QCOMPARE(bar.accessibleName(), QStringLiteral("42 percent"));
        auto* accessible = QAccessible::queryAccessibleInterface(&bar);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->role(), QAccessible::ProgressBar);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("42 percent"));
        QCOMPARE(ProgressLEDBar::accessibleLabel(1.0), QStringLiteral("100 percent"));
        QCOMPARE(ProgressLEDBar::accessibleLabel(0.999), QStringLiteral("99 percent"));

        // Its value is the same whole percentage, within 0 to 100, and cannot be set.
        auto* value = accessible->valueInterface();
        QVERIFY(value != nullptr);
        QCOMPARE(value->currentValue().toInt(), 42);
        QCOMPARE(value->minimumValue().toInt(), 0);
        QCOMPARE(value->maximumValue().toInt(), 100);
        // The call must be ignored, which the unchanged 0.426 on the next line proves.
        value->setCurrentValue(90);
        QCOMPARE(bar.progress(), 0.426);
        for (const auto& [progress, percent] : std::initializer_list<std::pair<double, int>>{
                 {0.999, 99},
                 {1.7, 100},
                 {-0.3, 0},
                 {std::numeric_limits<double>::quiet_NaN(), 0}}) {
            bar.setProgress(progress);
            // The interface obtained before the loop is reused, so it has to read the bar's
            // current progress and not a copy from when it was queried.
            QCOMPARE(value->currentValue().toInt(), percent);
        }
    }

    void buttonRunsItsActionOnlyWhenEnabled() {
        QWidget rack;
        rack.resize(840, 420);
        RackButtonView button(rack::button(RackButtonID::startScan), &rack);
        int runs = 0;
        // The action is set but not yet enabled. A new button starts disabled, so the first click
        // below must leave runs at 0.
        button.setAction([&runs] { ++runs; });
        rack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rack));

        QCOMPARE(button.imageName(), QStringLiteral("StartScan_OFF"));
        // Lit and enabled are independent: the picture follows the lit state alone, even while the
        // button cannot be pressed.
        button.setLit(true);
        QCOMPARE(button.imageName(), QStringLiteral("StartScan_ON"));

        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(runs, 0);
        QCOMPARE(button.imageName(), QStringLiteral("StartScan_ON")); // not dimmed when disabled

        button.setActionEnabled(true);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(runs, 1);
        // A press that leaves the button before it is released is no click.
        QTest::mousePress(&button, Qt::LeftButton);
        // Built by hand to describe a drag: the event's own button is NoButton, as for any move,
        // while the held buttons still include the left one. The release below is placed outside
        // as well, and runs stays at the 1 from the earlier click.
        QMouseEvent away(QEvent::MouseMove, QPointF(-20, -20),
                         button.mapToGlobal(QPointF(-20, -20)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &away);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(-20, -20));
        QCOMPARE(runs, 1);
    }

    void buttonAccessibility_data() {
        QTest::addColumn<RackButtonID>("id");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("choice");
        // The captions are spelled out here instead of being read from the button table, so a
        // changed or swapped caption in the code fails a row. The last value tells a choice,
        // announced as a radio button, from a command.
        for (const auto& [id, caption, choice] :
             std::initializer_list<std::tuple<RackButtonID, const char*, bool>>{
                 {RackButtonID::selectVideo, "Select Video", false},
                 {RackButtonID::startScan, "Start Scan", false},
                 {RackButtonID::acancel, "Cancel", false},
                 {RackButtonID::exportMIDI, "Export MIDI", false},
                 {RackButtonID::fps23976, "23.976", true},
                 {RackButtonID::fps24, "24", true},
                 {RackButtonID::fps25, "25", true},
                 {RackButtonID::fps2997, "29.97", true},
                 {RackButtonID::fps30, "30", true},
                 {RackButtonID::fps50, "50", true},
                 {RackButtonID::fps5994, "59.94", true},
                 {RackButtonID::fps60, "60", true},
                 {RackButtonID::DF, "Drop frame", true},
                 {RackButtonID::NDF, "Non-drop frame", true},
             }) {
            // The caption doubles as the row's name, so a failure says which button it concerns.
            QTest::newRow(caption) << id << QString::fromUtf8(caption) << choice;
        }
    }

    void buttonAccessibility() {
        QFETCH(RackButtonID, id);
        QFETCH(QString, caption);
        QFETCH(bool, choice);
        QWidget rack;
        RackButtonView button(rack::button(id), &rack);
        int runs = 0;
        button.setAction([&runs] { ++runs; });
        auto* accessible = QAccessible::queryAccessibleInterface(&button);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->role(), choice ? QAccessible::RadioButton : QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), caption);
        QCOMPARE(accessible->state().checkable, choice);
        auto* actions = accessible->actionInterface();
        QVERIFY(actions != nullptr);
        // A choice offers the toggle action and a command the press action; the name has to match
        // the button's kind for doAction to run it.
        const QString action = choice ? QAccessibleActionInterface::toggleAction()
                                      : QAccessibleActionInterface::pressAction();

        // Disabled: said so, and nothing to press; pressing anyway runs nothing.
        QVERIFY(accessible->state().disabled);
        QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Unavailable"));
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("Disabled"));
        QVERIFY(actions->actionNames().isEmpty());
        actions->doAction(action);
        QCOMPARE(runs, 0);

        button.setActionEnabled(true);
        // The same interface object is asked again after the change, so its state, texts and
        // action list must follow the button live.
        QVERIFY(!accessible->state().disabled);
        QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Press to activate"));
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("Enabled"));
        QCOMPARE(actions->actionNames(), QStringList{action});
        actions->doAction(action);
        QCOMPARE(runs, 1);

        // A choice in use is checked; a command button has nothing to check.
        QVERIFY(!accessible->state().checked);
        button.setLit(true);
        // Being lit means checked only for a choice. A lit Start Scan still reports unchecked,
        // while a lit 25 reports checked.
        QCOMPARE(accessible->state().checked, choice);
    }

    void lampPicturesAndLabel() {
        QWidget rack;
        // The trailing space belongs to the label: the lamp appends "off" or "on" to it directly.
        IndicatorLightView lamp(rack::keyframeLamp(), QStringLiteral("Keyframe trust "), &rack);
        QCOMPARE(lamp.geometry(), QRect(544, 226, 21, 21));
        QCOMPARE(lamp.imageName(), QStringLiteral("keyframeLED2_OFF"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&lamp)->role(), QAccessible::StatusBar);
        QCOMPARE(QAccessible::queryAccessibleInterface(&lamp)->text(QAccessible::Name),
                 QStringLiteral("Keyframe trust off"));
        lamp.setOn(true);
        QCOMPARE(lamp.imageName(), QStringLiteral("keyframeLED2_ON"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&lamp)->text(QAccessible::Name),
                 QStringLiteral("Keyframe trust on"));
    }

    void videoLabelShowsTheFileName() {
        QWidget rack;
        RackVideoLabelView label(rack::kVideoLabelCentre, &rack);
        // With no URL set, the label falls back to a fixed text, and text() and shownText() agree
        // because it fits.
        QCOMPARE(label.text(), QStringLiteral("No video loaded"));
        QCOMPARE(label.shownText(), QStringLiteral("No video loaded"));

        label.setUrl(QUrl::fromLocalFile(QStringLiteral("/films/Reel 3.mov")));
        // Only the last part of the path is used, with its space and extension kept.
        QCOMPARE(label.text(), QStringLiteral("Reel 3.mov"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&label)->text(QAccessible::Name),
                 QStringLiteral("Reel 3.mov"));

        // 2 + 200 + 14 = 216 characters, far too wide for the label. The distinct start and end
        // make it visible which part is cut out.
        const QString longName = QStringLiteral("A_") + QString(200, QLatin1Char('x')) +
                                 QStringLiteral("_final_v12.mov");
        label.setUrl(QUrl::fromLocalFile(QStringLiteral("/films/") + longName));
        const QString shown = label.shownText();
        QVERIFY2(shown.startsWith(QStringLiteral("A_x")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("_final_v12.mov")), qPrintable(shown));
        // The cut is in the middle, marked by an ellipsis, so the version and extension at the end
        // stay readable.
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(shown.size() < longName.size());
    }
};

// Creates the application object that widgets need and runs the private slots. The moc file is
// included after it because the class with Q_OBJECT is defined in a source file, not a header.
QTEST_MAIN(RackWidgetsTest)
#include "RackWidgetsTest.moc"
