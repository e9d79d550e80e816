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
#include <limits>

using namespace tallvex::ui;

class RackWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { RackAccessible::install(); }

    void everyPictureOfTheRackExists() {
        QStringList names{QStringLiteral("backplate14"), QStringLiteral("led_on"),
                          QStringLiteral("led_off")};
        for (const auto& art : rack::artTable()) {
            names << art.name;
        }
        for (const auto& button : rack::buttonTable()) {
            names << button.nameBase + QStringLiteral("_ON")
                  << button.nameBase + QStringLiteral("_OFF");
        }
        names << rack::keyframeLamp().nameBase + QStringLiteral("_ON")
              << rack::keyframeLamp().nameBase + QStringLiteral("_OFF");
        for (const auto& name : names) {
            QVERIFY2(RackImages::contains(name), qPrintable(name));
        }
        QVERIFY(!RackImages::contains(QStringLiteral("no_such_picture")));
    }

    void theOpenDialogOffersEveryCommonMovie() {
        const QString filter = MovieFiles::dialogFilter();
        for (const char* extension :
             {"mov", "mp4", "m4v", "mkv", "avi", "mxf", "mts", "m2ts", "ts", "webm"}) {
            const QString lower = QStringLiteral("*.") + QLatin1String(extension);
            QVERIFY2(filter.contains(lower + QLatin1Char(' ')), extension);
            QVERIFY2(filter.contains(lower.toUpper()), extension);
        }
        QVERIFY(MovieFiles::isMovie(QStringLiteral("/films/REEL 1.MOV")));
        QVERIFY(!MovieFiles::isMovie(QStringLiteral("/films/notes.txt")));
    }

    void litLEDs_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<qint64>("lit");
        QTest::newRow("none") << 0.0 << qint64{0};
        QTest::newRow("half") << 0.5 << qint64{16};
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
        QCOMPARE(bar.barSize(), QSizeF(414, 37));
        QCOMPARE(bar.geometry().left(), 296);
        QVERIFY(bar.geometry().contains(QRect(296, 262, 414, 36)));
        ProgressLEDBar none(-3, 11, 37, 2, QPointF(0, 0), &rack);
        QCOMPARE(none.count(), 0);
        none.setProgress(1);
        QCOMPARE(none.litCount(), 0);

        bar.setProgress(0.426);
        QCOMPARE(bar.accessibleName(), QStringLiteral("42 percent"));
        auto* accessible = QAccessible::queryAccessibleInterface(&bar);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->role(), QAccessible::ProgressBar);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("42 percent"));
        QCOMPARE(ProgressLEDBar::accessibleLabel(1.0), QStringLiteral("100 percent"));
        QCOMPARE(ProgressLEDBar::accessibleLabel(0.999), QStringLiteral("99 percent"));
    }

    void buttonRunsItsActionOnlyWhenEnabled() {
        QWidget rack;
        rack.resize(840, 420);
        RackButtonView button(rack::button(RackButtonID::startScan), &rack);
        int runs = 0;
        button.setAction([&runs] { ++runs; });
        rack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rack));

        QCOMPARE(button.imageName(), QStringLiteral("StartScan_OFF"));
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
        QMouseEvent away(QEvent::MouseMove, QPointF(-20, -20),
                         button.mapToGlobal(QPointF(-20, -20)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &away);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(-20, -20));
        QCOMPARE(runs, 1);
    }

    void buttonAccessibility() {
        QWidget rack;
        RackButtonView button(rack::button(RackButtonID::exportMIDI), &rack);
        int runs = 0;
        button.setAction([&runs] { ++runs; });
        auto* accessible = QAccessible::queryAccessibleInterface(&button);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("ExportMIDI"));
        QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Unavailable"));
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("Disabled"));
        auto* actions = accessible->actionInterface();
        QVERIFY(actions != nullptr);
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(runs, 0);

        button.setActionEnabled(true);
        QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Press to activate"));
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("Enabled"));
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(runs, 1);
    }

    void lampPicturesAndLabel() {
        QWidget rack;
        IndicatorLightView lamp(rack::keyframeLamp(), QStringLiteral("Keyframe trust "), &rack);
        QCOMPARE(lamp.geometry(), QRect(544, 226, 21, 21));
        QCOMPARE(lamp.imageName(), QStringLiteral("keyframeLED2_OFF"));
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
        QCOMPARE(label.text(), QStringLiteral("No video loaded"));
        QCOMPARE(label.shownText(), QStringLiteral("No video loaded"));

        label.setUrl(QUrl::fromLocalFile(QStringLiteral("/films/Reel 3.mov")));
        QCOMPARE(label.text(), QStringLiteral("Reel 3.mov"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&label)->text(QAccessible::Name),
                 QStringLiteral("Reel 3.mov"));

        const QString longName = QStringLiteral("A_") + QString(200, QLatin1Char('x')) +
                                 QStringLiteral("_final_v12.mov");
        label.setUrl(QUrl::fromLocalFile(QStringLiteral("/films/") + longName));
        const QString shown = label.shownText();
        QVERIFY2(shown.startsWith(QStringLiteral("A_x")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QStringLiteral("_final_v12.mov")), qPrintable(shown));
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(shown.size() < longName.size());
    }
};

QTEST_MAIN(RackWidgetsTest)
#include "RackWidgetsTest.moc"
