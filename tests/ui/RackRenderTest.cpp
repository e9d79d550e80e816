#include "controller/EditDetectorViewModel.h"
#include "controller/ScriptedScanService.h"
#include "ui/ContentView.h"
#include "ui/IndicatorLightView.h"
#include "ui/ProgressLEDBar.h"
#include "ui/RackLayout.h"

#include <QStandardPaths>
#include <QtTest>

using namespace tallvex::ui;

namespace {

int luminance(QRgb pixel) {
    return (299 * qRed(pixel) + 587 * qGreen(pixel) + 114 * qBlue(pixel)) / 1000;
}

} // namespace

// The rack drawn as a person sees it on a display of device pixel ratio 2 (the test runs with
// QT_SCALE_FACTOR=2): a broken picture path or lost resources turn these pixels black.
class RackRenderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void litAndUnlitPartsAtRatioTwo() {
        ContentView view(std::make_unique<tallvex::controller::EditDetectorViewModel>(
            std::make_shared<tallvex::controller::test::ScriptedScanService>()));
        QSignalSpy validated(&view.viewModel(),
                             &tallvex::controller::EditDetectorViewModel::isVideoTCValidChanged);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.devicePixelRatio(), 2);
        // Once the start timecodes are validated, nothing but the test changes the rack.
        QTRY_VERIFY(!validated.isEmpty());
        view.ledBar()->setProgress(0.5);
        view.keyframeLamp()->setOn(true);
        QTRY_VERIFY(!view.ledBar()->isAnimating());

        const QImage image = view.grab().toImage();
        QCOMPARE(image.size(), QSize(1680, 840));
        const auto at = [&image](QPointF point) { return image.pixel((point * 2).toPoint()); };

        const double firstLed = 296 + 5.5;
        const QRgb lit = at({firstLed, 280});
        QVERIFY2(qGreen(lit) > 180 && qGreen(lit) > qRed(lit) + 80, "a lit LED is green");
        const QRgb unlit = at({firstLed + 31 * 13, 280});
        QVERIFY2(qRed(unlit) < 90 && qGreen(unlit) < 90 && qBlue(unlit) < 90,
                 "an unlit LED is dark");

        const QRgb lamp = at(rack::keyframeLamp().rect().center());
        QVERIFY2(std::max({qRed(lamp), qGreen(lamp), qBlue(lamp)}) > 200, "the lamp glows");

        // Select Video is lit at start-up, Export MIDI is not.
        const auto average = [&at](QRectF rect) {
            int sum = 0;
            int n = 0;
            for (double y = rect.top(); y < rect.bottom(); y += 1) {
                for (double x = rect.left(); x < rect.right(); x += 1) {
                    sum += luminance(at({x, y}));
                    ++n;
                }
            }
            return sum / n;
        };
        const auto centreSquare = [](RackButtonID id) {
            return rack::centredRect(rack::button(id).rect().center(), QSizeF(10, 10));
        };
        QVERIFY(average(centreSquare(RackButtonID::selectVideo)) > 120);
        QVERIFY(average(centreSquare(RackButtonID::exportMIDI)) < 90);
        // The faceplate is drawn (not the black behind it) and its pixels are the 2x ones.
        QVERIFY(average(QRectF(220, 380, 20, 20)) > 10);
    }
};

QTEST_MAIN(RackRenderTest)
#include "RackRenderTest.moc"
