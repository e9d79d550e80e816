#include "controller/EditDetectorViewModel.h"

#include "ScriptedScanService.h"
#include "core/Log.h"
#include "fixtures/Fixtures.h"
#include "midi/ExportError.h"
#include "midi/StandardMidiFile.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using tallvex::controller::EditDetectorViewModel;
using tallvex::controller::test::ScriptedScan;
using tallvex::controller::test::ScriptedScanService;
using tallvex::cuts::EditMarker;
using tallvex::media::MediaTime;
using tallvex::scan::ProgressEvent;
using tallvex::scan::ScanMode;

Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// The diagnostic lines written while it lives, from any thread.
class LogLines {
public:
    LogLines() {
        m_previous = tallvex::setLogSink([this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        });
    }
    ~LogLines() { tallvex::setLogSink(std::move(m_previous)); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // The lines that start with `prefix`.
    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : lines()) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
    int count(const std::string& prefix) const { return static_cast<int>(starting(prefix).size()); }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    tallvex::LogSink m_previous;
};

const std::string kSessionLine = "🔵 isSessionTCValid changed → ";
const std::string kVideoLine = "🟢 isVideoTCValid changed → ";
const std::string kOutcomeLine = "marker array is empty?: ";

QUrl fixtureUrl(const char* name) {
    return QUrl::fromLocalFile(
        QString::fromStdString(tallvex::test::fixturePath(tallvex::test::fixture(name).file)));
}

EditMarker markerAt(std::int64_t frame) {
    return {frame, MediaTime::make(frame, 25), std::nullopt};
}

std::vector<std::int64_t> framesOf(const std::vector<EditMarker>& markers) {
    std::vector<std::int64_t> frames;
    for (const EditMarker& marker : markers) {
        frames.push_back(marker.frameIndex);
    }
    return frames;
}

} // namespace

class EditDetectorViewModelTest : public QObject {
    Q_OBJECT

private:
    // A controller over a scripted scan service, once its validation 150 ms after construction
    // has come through.
    struct Scripted {
        std::shared_ptr<ScriptedScanService> service = std::make_shared<ScriptedScanService>();
        std::unique_ptr<EditDetectorViewModel> model =
            std::make_unique<EditDetectorViewModel>(service);
    };
    static void settle(LogLines& log) {
        QTRY_COMPARE(log.count(kVideoLine), 2);
        log.clear();
    }

private slots:
    void constructionValidatesAtOnceAndAgainAfterTheDebounce() {
        LogLines log;
        EditDetectorViewModel model;
        // 00:00:00;00 and 01:00:00;00 at 29.97 drop-frame.
        QCOMPARE(model.nominalFPS(), 29.97f);
        QVERIFY(model.isSessionTCValid());
        QVERIFY(model.isVideoTCValid());
        QCOMPARE(log.lines(),
                 (std::vector<std::string>{kSessionLine + "true", kVideoLine + "true"}));
        QTRY_COMPARE(log.lines().size(), std::size_t{4});
        QCOMPARE(log.lines()[2], kSessionLine + "true");
        QCOMPARE(log.lines()[3], kVideoLine + "true");
        QVERIFY(!model.selectedURL());
        QVERIFY(!model.detectedIsDropFrame());
        QVERIFY(!model.userPrefersDropFrame());
        QVERIFY(!model.errorMessage());
        QCOMPARE(model.generation(), std::uint64_t{0});
    }

    void typingWithinTheDebounceValidatesTheLastValueOnce() {
        LogLines log;
        EditDetectorViewModel model;
        settle(log);
        QSignalSpy validated(&model, &EditDetectorViewModel::isSessionTCValidChanged);
        for (const char* typed :
             {"0", "00", "000", "0000", "00001", "000010", "0000100", "00010000"}) {
            model.setSessionStartDigits(QString::fromLatin1(typed));
        }
        // 00:01:00;00 is a dropped label: invalid in the default drop-frame counting.
        QTRY_COMPARE(validated.count(), 1);
        QTest::qWait(3 * EditDetectorViewModel::kDebounceMs);
        QCOMPARE(validated.count(), 1);
        QCOMPARE(validated.takeFirst().at(0).toBool(), false);
        QCOMPARE(log.starting(kSessionLine), std::vector<std::string>{kSessionLine + "false"});

        // The same digits again, after the debounce, are dropped.
        model.setSessionStartDigits(QStringLiteral("00010000"));
        QTest::qWait(3 * EditDetectorViewModel::kDebounceMs);
        QCOMPARE(validated.count(), 0);
    }

    void theDropFrameChoiceAndTheRateRevalidate() {
        LogLines log;
        EditDetectorViewModel model;
        settle(log);
        model.setSessionStartDigits(QStringLiteral("00010000"));
        QTRY_VERIFY(log.count(kSessionLine) == 1 && !model.isSessionTCValid());
        model.setUserPrefersDropFrame(false); // NDF: 00:01:00:00 exists
        QTRY_VERIFY(model.isSessionTCValid());
        model.setUserPrefersDropFrame(true); // DF again
        QTRY_VERIFY(!model.isSessionTCValid());
        // At 25 the drop-frame choice does not apply.
        model.setNominalFPS(25.0f);
        QTRY_VERIFY(model.isSessionTCValid());
        QTRY_COMPARE(log.count(kVideoLine), 3); // each of the three validated both fields

        // Repeated values of the rate and the flags are dropped.
        QSignalSpy validated(&model, &EditDetectorViewModel::isSessionTCValidChanged);
        model.setNominalFPS(25.0f);
        model.setUserPrefersDropFrame(true);
        QTest::qWait(2 * EditDetectorViewModel::kDebounceMs);
        QCOMPARE(validated.count(), 0);
    }

    void theControllerGoneNothingArrives() {
        LogLines log;
        {
            EditDetectorViewModel model;
            model.setVideoStartDigits(QStringLiteral("99999999"));
        }
        QTest::qWait(3 * EditDetectorViewModel::kDebounceMs);
        QCOMPARE(log.lines().size(), std::size_t{2}); // only those of the construction
    }

    void realScansMoveThroughTheStatesOfARun() {
        LogLines log;
        EditDetectorViewModel model;
        QSignalSpy lamp(&model, &EditDetectorViewModel::isKeyframesTrustedChanged);
        QSignalSpy progress(&model, &EditDetectorViewModel::progressChanged);

        // Idle.
        QVERIFY(!model.isProcessing() && !model.scanLEDisOn() && !model.isKeyframesTrusted());
        QCOMPARE(model.progress(), 0.0);

        // Trusted key frames, with markers: the lamp lights at the mode and goes out at the end.
        model.setSelectedURL(fixtureUrl("h264_trusted_cuts"));
        model.startScan();
        QVERIFY(model.isProcessing() && model.scanLEDisOn());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isProcessing(), 20000);
        QCOMPARE(framesOf(model.markers()),
                 tallvex::test::timelineCutFrames(tallvex::test::fixture("h264_trusted_cuts")));
        QCOMPARE(model.progress(), 1.0);
        QVERIFY(model.scanLEDisOn());
        QTRY_VERIFY(!model.isKeyframesTrusted());
        QVERIFY(std::any_of(lamp.begin(), lamp.end(),
                            [](const QList<QVariant>& args) { return args.at(0).toBool(); }));
        QVERIFY(progress.count() > 2);
        QTRY_COMPARE(log.starting(kOutcomeLine), std::vector<std::string>{kOutcomeLine + "false"});

        // A file that cannot be scanned: the message, the markers of the last scan kept.
        const auto before = model.markers();
        model.setSelectedURL(fixtureUrl("not_media"));
        model.startScan();
        QVERIFY(model.markers().empty()); // cleared while the run goes on
        QTRY_VERIFY_WITH_TIMEOUT(!model.isProcessing(), 20000);
        QCOMPARE(model.markers(), before); // and back after the failure
        QVERIFY(model.errorMessage());
        QVERIFY(model.errorMessage()->contains(QStringLiteral("not a movie file")));
        QVERIFY(model.scanLEDisOn());
        QVERIFY(!model.isKeyframesTrusted());
        QTRY_COMPARE(log.count(kOutcomeLine), 2);
        QCOMPARE(log.starting(kOutcomeLine).back(), kOutcomeLine + "false");

        // A scan that finds no cut.
        model.setSelectedURL(fixtureUrl("h264_still"));
        model.startScan();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isProcessing(), 20000);
        QVERIFY(model.markers().empty());
        QVERIFY(!model.errorMessage());
        QTRY_COMPARE(log.count(kOutcomeLine), 3);
        QCOMPARE(log.starting(kOutcomeLine).back(), kOutcomeLine + "true");

        // No selection: only the message.
        model.setSelectedURL(std::nullopt);
        const auto generation = model.generation();
        model.startScan();
        QCOMPARE(model.errorMessage(),
                 std::optional<QString>(QStringLiteral("No video selected.")));
        QVERIFY(!model.isProcessing());
        QCOMPARE(model.generation(), generation);
    }

    void aFailedScanKeepsThePreviousMarkers() {
        LogLines log;
        Scripted s;
        EditDetectorViewModel& model = *s.model;
        model.setSelectedURL(QUrl::fromLocalFile(QStringLiteral("picture.mov")));
        model.startScan();
        QTRY_COMPARE(s.service->scans().size(), std::size_t{1});
        s.service->scans()[0]->succeed({markerAt(48), markerAt(120)});
        QTRY_VERIFY(!model.isProcessing());
        QCOMPARE(framesOf(model.markers()), (std::vector<std::int64_t>{48, 120}));

        model.startScan();
        QCOMPARE(s.service->scans().size(), std::size_t{2});
        s.service->scans()[1]->send(ProgressEvent::progress(0.5));
        s.service->scans()[1]->fail(
            "The file \"picture.mov\" could not be decoded: it is damaged.");
        QTRY_VERIFY(!model.isProcessing());
        QCOMPARE(model.errorMessage(),
                 std::optional<QString>(QStringLiteral(
                     "The file \"picture.mov\" could not be decoded: it is damaged.")));
        // Cleared while the run went on, and back once it failed.
        QCOMPARE(framesOf(model.markers()), (std::vector<std::int64_t>{48, 120}));
        QCOMPARE(model.progress(), 0.5);
        QVERIFY(model.scanLEDisOn());
    }

    void aStaleRunNeverReachesTheFields() {
        LogLines log;
        Scripted s;
        EditDetectorViewModel& model = *s.model;
        model.setSelectedURL(QUrl::fromLocalFile(QStringLiteral("picture.mov")));
        model.startScan();
        std::shared_ptr<ScriptedScan> first = s.service->scans().at(0);
        first->ignoreStops(); // it goes on after the cancel, as a slow stage would
        QTRY_VERIFY(first->running());
        model.cancelScan();
        model.startScan();
        std::shared_ptr<ScriptedScan> second = s.service->scans().at(1);
        QTRY_VERIFY(first->stopRequested());

        // The first scan reports and ends after the second started: nothing of it arrives.
        first->send(ProgressEvent::progress(0.7));
        first->send(ProgressEvent::modeChosen(ScanMode::trustedKeyframes));
        first->succeed({markerAt(11)});
        QTRY_VERIFY(first->ended());
        QTRY_COMPARE(log.count(kOutcomeLine), 1); // its end is only logged
        QCOMPARE(model.progress(), 0.0);
        QVERIFY(!model.isKeyframesTrusted());
        QVERIFY(model.markers().empty());
        QVERIFY(model.isProcessing());

        // The current run does.
        second->send(ProgressEvent::modeChosen(ScanMode::noKeyframes));
        second->send(ProgressEvent::progress(0.4));
        QTRY_COMPARE(model.progress(), 0.4);
        second->succeed({markerAt(22), markerAt(5)});
        QTRY_VERIFY(!model.isProcessing());
        QCOMPARE(framesOf(model.markers()), (std::vector<std::int64_t>{22, 5})); // as returned
        QCOMPARE(model.progress(), 1.0);
        QTRY_COMPARE(log.count(kOutcomeLine), 2);
        QCOMPARE(log.starting(kOutcomeLine).back(), kOutcomeLine + "false");
    }

    void cancelScanNeverWaitsForTheWorker() {
        Scripted s;
        EditDetectorViewModel& model = *s.model;
        QSignalSpy lamp(&model, &EditDetectorViewModel::isKeyframesTrustedChanged);
        model.setSelectedURL(QUrl::fromLocalFile(QStringLiteral("picture.mov")));
        model.startScan();
        std::shared_ptr<ScriptedScan> blocked = s.service->scans().at(0);
        blocked->ignoreStops();
        blocked->send(ProgressEvent::modeChosen(ScanMode::trustedKeyframes));
        QTRY_VERIFY(model.isKeyframesTrusted());
        const auto generation = model.generation();
        model.cancelScan(); // the worker is still blocked in its script: this must not wait
        QVERIFY(!blocked->ended());
        QVERIFY(blocked->stopRequested());
        QCOMPARE(model.generation(), generation + 1);
        QVERIFY(!model.isProcessing() && !model.scanLEDisOn() && !model.isKeyframesTrusted());
        QCOMPARE(model.progress(), 0.0);
        blocked->succeed({markerAt(3)});
        QTRY_VERIFY(blocked->ended());
        QTest::qWait(50);
        QVERIFY(model.markers().empty());

        // Cancelling with nothing running still moves on and resets.
        model.cancelScan();
        QCOMPARE(model.generation(), generation + 2);
        QVERIFY(!model.scanLEDisOn());
    }

    void exportBuildsTheMarkerFileOfTheFieldsOrRefuses() {
        Scripted s;
        EditDetectorViewModel& model = *s.model;
        // No markers: refused first, whatever the timecodes.
        model.setSessionStartDigits(QStringLiteral("99999999"));
        try {
            model.exportMIDIData();
            QFAIL("no error");
        } catch (const EditDetectorViewModel::ExportError& error) {
            QCOMPARE(error.kind(), EditDetectorViewModel::ExportError::Kind::noMarkers);
            QCOMPARE(error.description(), std::string("There are no markers to export."));
        }
        model.setSelectedURL(QUrl::fromLocalFile(QStringLiteral("picture.mov")));
        model.startScan();
        s.service->scans().at(0)->succeed({markerAt(120), markerAt(0), markerAt(48), markerAt(48)});
        QTRY_VERIFY(!model.isProcessing());
        try {
            model.exportMIDIData();
            QFAIL("no error");
        } catch (const EditDetectorViewModel::ExportError& error) {
            QCOMPARE(error.kind(), EditDetectorViewModel::ExportError::Kind::invalidTimecode);
            QCOMPARE(error.description(),
                     std::string("Invalid timecode. Please check Session Start and Video Start."));
        }
        // 29.97 drop-frame by default: Video Start 01:00:00;00 is frame 107892; deltas 48 and 72.
        model.setSessionStartDigits(QStringLiteral("00000000"));
        QCOMPARE(model.exportMIDIData(),
                 tallvex::midi::markerFileBytes(std::vector<std::int64_t>{48, 72}, 9, " ",
                                                "VIDEO START", 107892, 0));
        // 30.2 snaps to 30: base 30, rate code 8.
        model.setNominalFPS(30.2f);
        QCOMPARE(model.exportMIDIData(),
                 tallvex::midi::markerFileBytes(std::vector<std::int64_t>{48, 72}, 8, " ",
                                                "VIDEO START", 108000, 0));
    }

    void probingAChosenFileSetsItsRateAndCounting_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<float>("fps");
        QTest::addColumn<std::optional<bool>>("dropFrame");
        QTest::addColumn<QString>("videoStart");
        QTest::addColumn<bool>("error");
        // The rate the controller starts from in each row, to see it kept or replaced.
        const std::optional<bool> none;
        QTest::newRow("29.97 with a drop-frame timecode track")
            << "timecode_df_2997" << 29.97f << std::optional<bool>(true) << "01000000" << false;
        QTest::newRow("29.97 with a non-drop-frame timecode track")
            << "timecode_ndf_2997" << 29.97f << std::optional<bool>(false) << "01000000" << false;
        QTest::newRow("59.94 with a drop-frame timecode track")
            << "h264_5994_df" << 59.94f << std::optional<bool>(true) << "01000000" << false;
        QTest::newRow("29.97 without a timecode track")
            << "h264_matroska" << 29.97f << std::optional<bool>(true) << "" << false;
        QTest::newRow("23.976") << "prores_422" << 23.976f << none << "" << false;
        QTest::newRow("25") << "h264_trusted_cuts" << 25.0f << none << "" << false;
        QTest::newRow("25 with a timecode from 00:59:50:00")
            << "timecode_25_start" << 25.0f << none << "00595000" << false;
        QTest::newRow("audio only: the rate stays") << "audio_only" << 50.0f << none << "" << false;
        QTest::newRow("unreadable: the rate stays") << "missing" << 50.0f << none << "" << true;
    }

    void probingAChosenFileSetsItsRateAndCounting() {
        QFETCH(QString, fixture);
        QFETCH(float, fps);
        QFETCH(std::optional<bool>, dropFrame);
        QFETCH(QString, videoStart);
        QFETCH(bool, error);
        LogLines log;
        Scripted s;
        EditDetectorViewModel& model = *s.model;
        model.setNominalFPS(50.0f);
        model.setUserPrefersDropFrame(true); // the user's choice is left alone
        QSignalSpy written(&model, &EditDetectorViewModel::detectedIsDropFrameChanged);
        model.loadVideoInfo(fixtureUrl(fixture.toLatin1().constData()));
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 10000);
        QCOMPARE(model.nominalFPS(), fps);
        QCOMPARE(model.detectedIsDropFrame(), dropFrame);
        QCOMPARE(model.userPrefersDropFrame(), std::optional<bool>(true));
        QCOMPARE(model.videoStartDigits(),
                 videoStart.isEmpty() ? QStringLiteral("01000000") : videoStart);
        QCOMPARE(bool(model.errorMessage()), error);
        if (error) {
            QVERIFY(model.errorMessage()->contains(QStringLiteral("no such file")));
        }
    }
};

QTEST_GUILESS_MAIN(EditDetectorViewModelTest)
#include "EditDetectorViewModelTest.moc"
