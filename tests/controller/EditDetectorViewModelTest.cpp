/*
 * Tests EditDetectorViewModel through its setters, signals, status line, log lines and exported
 * bytes. Some tests scan and probe real fixture files; others use a scripted scan service, where
 * the test itself decides when a scan reports, succeeds or fails. Results reach the controller
 * later, through the event loop, so the tests wait with the QTRY macros for what should arrive and
 * use a fixed wait to show that something does not. Generations, log lines and the spies tell one
 * run or validation from the next.
 */
#include "controller/EditDetectorViewModel.h"

#include "ScriptedScanService.h"
#include "core/Log.h"
#include "fixtures/Fixtures.h"
#include "midi/ExportError.h"
#include "midi/MarkerExport.h"
#include "midi/StandardMidiFile.h"
#include "timecode/TimecodeModel.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cmath>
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

// Lets the data table of the probing test hold std::optional<bool> in a column and QFETCH read it
// back, as both go through Qt's meta-type system.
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

    // Returns a copy, so that a caller can go through the lines while other threads add more.
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // The lines that start with `prefix`.
    std::vector<std::string> starting(const std::string& prefix) const {
        // Takes no lock of its own: lines() locks the mutex, which is not recursive, and locking
        // it here as well would deadlock.
        std::vector<std::string> out;
        for (const std::string& line : lines()) {
            // Searching backwards from position 0 can match only at the very start of the line, so
            // a prefix further in does not count.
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

// The tests append "true" or "false" to these. The outcome line ends in "false" when a scan
// brought markers and in "true" when it found none or failed.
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

// "30000/1001" as frames per second.
double framesPerSecond(const std::string& rate) {
    const auto slash = rate.find('/');
    return std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
}

// The absolute tick of every marker of a marker file, "VIDEO START" first, read as a sequencer
// reads the track: variable-length deltas, then meta events.
std::vector<std::int64_t> markerTicks(const std::vector<std::uint8_t>& file) {
    std::vector<std::int64_t> ticks;
    std::size_t i = 22; // the header chunk and the track chunk's header
    std::int64_t tick = 0;
    while (i < file.size()) {
        std::int64_t delta = 0;
        std::uint8_t byte = 0;
        do {
            byte = file.at(i++);
            // Each byte adds its low seven bits and a set top bit means that another follows: 0x81
            // 0x48 gives (1 << 7) | 0x48 = 200 ticks.
            delta = (delta << 7) | (byte & 0x7F);
        } while ((byte & 0x80) != 0);
        // Added for every event and not just for markers, because a delta counts from the event
        // before it, whatever its type.
        tick += delta;
        i += 1; // 0xFF
        const std::uint8_t type = file.at(i++);
        const std::uint8_t length = file.at(i++);
        i += length;
        // 0x06 is the marker meta event; others, such as the end of the track, only move the time
        // on.
        if (type == 0x06) {
            ticks.push_back(tick);
        }
    }
    return ticks;
}

std::vector<std::int64_t> framesOf(const std::vector<EditMarker>& markers) {
    std::vector<std::int64_t> frames;
    for (const EditMarker& marker : markers) {
        frames.push_back(marker.frameIndex);
    }
    return frames;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data fills the table
// for the test of the same name. The members above the slots are helpers and are not run.
class EditDetectorViewModelTest : public QObject {
    Q_OBJECT

private:
    // A controller over a scripted scan service, once its validation 150 ms after construction
    // has come through.
    struct Scripted {
        // The service has to be declared before the model, because the model's initializer uses it
        // and members are initialized in the order of declaration. The shared pointer stays here
        // so that a test can reach the scans the model asked for.
        std::shared_ptr<ScriptedScanService> service = std::make_shared<ScriptedScanService>();
        std::unique_ptr<EditDetectorViewModel> model =
            std::make_unique<EditDetectorViewModel>(service);
    };
    // Construction logs each field twice, at once and after the debounce, with the video line
    // second. The second video line therefore ends the start-up, and clearing the log lets a test
    // count from zero.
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
        // Compared without waiting: these two lines must be there when the constructor returns.
        // The two after the debounce repeat them although no value changed.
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
        // The event loop does not run between these calls, so no timer can fire until the last
        // digits are set. The eight values must give one validation, and it must see the last of
        // them.
        for (const char* typed :
             {"0", "00", "000", "0000", "00001", "000010", "0000100", "00010000"}) {
            model.setSessionStartDigits(QString::fromLatin1(typed));
        }
        // 00:01:00;00 is a dropped label: invalid in the default drop-frame counting.
        QTRY_COMPARE(validated.count(), 1);
        // A wait well past the debounce, to show that the values before the last did not each
        // leave a validation behind.
        QTest::qWait(3 * EditDetectorViewModel::kDebounceMs);
        QCOMPARE(validated.count(), 1);
        QCOMPARE(validated.takeFirst().at(0).toBool(), false);
        QCOMPARE(log.starting(kSessionLine), std::vector<std::string>{kSessionLine + "false"});

        // The same digits again, after the debounce, are dropped.
        model.setSessionStartDigits(QStringLiteral("00010000"));
        QTest::qWait(3 * EditDetectorViewModel::kDebounceMs);
        // takeFirst has emptied the spy, so zero means that no new signal came.
        QCOMPARE(validated.count(), 0);
    }

    void theDropFrameChoiceAndTheRateRevalidate() {
        LogLines log;
        EditDetectorViewModel model;
        settle(log);
        model.setSessionStartDigits(QStringLiteral("00010000"));
        // Waits for the log line as well as the value, so that this validation is over before the
        // next change starts another one.
        QTRY_VERIFY(log.count(kSessionLine) == 1 && !model.isSessionTCValid());
        model.setUserPrefersDropFrame(false); // NDF: 00:01:00:00 exists
        QTRY_VERIFY(model.isSessionTCValid());
        model.setUserPrefersDropFrame(true); // DF again
        QTRY_VERIFY(!model.isSessionTCValid());
        // At 25 the drop-frame choice does not apply.
        model.setNominalFPS(25.0f);
        QTRY_VERIFY(model.isSessionTCValid());
        // The new digits add no video line, as they concern the session field alone; otherwise
        // there would be four.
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
            // Leaves a validation pending when the controller is destroyed at the end of the
            // block. If its timer outlived the controller, the log, which lives on, would hold
            // more than two lines.
            model.setVideoStartDigits(QStringLiteral("99999999"));
        }
        QTest::qWait(3 * EditDetectorViewModel::kDebounceMs);
        QCOMPARE(log.lines().size(), std::size_t{2}); // only those of the construction
    }

    void realScansMoveThroughTheStatesOfARun() {
        LogLines log;
        EditDetectorViewModel model;
        // The lamp can go on and off again while the test waits for the scan to end, so reading
        // the property afterwards would miss it. The spy keeps each change.
        QSignalSpy lamp(&model, &EditDetectorViewModel::isKeyframesTrustedChanged);
        QSignalSpy progress(&model, &EditDetectorViewModel::progressChanged);

        // Idle.
        QVERIFY(!model.isProcessing() && !model.scanLEDisOn() && !model.isKeyframesTrusted());
        QCOMPARE(model.progress(), 0.0);

        // Trusted key frames, with markers: the lamp lights at the mode and goes out at the end.
        model.setSelectedURL(fixtureUrl("h264_trusted_cuts"));
        model.startScan();
        // Checked without waiting: startScan itself sets both before it returns.
        QVERIFY(model.isProcessing() && model.scanLEDisOn());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isProcessing(), 20000);
        QCOMPARE(framesOf(model.markers()),
                 tallvex::test::timelineCutFrames(tallvex::test::fixture("h264_trusted_cuts")));
        QCOMPARE(model.progress(), 1.0);
        QVERIFY(model.scanLEDisOn());
        // Waited for separately, because the end of processing does not promise that the lamp is
        // already out. The outcome line is awaited for the same reason.
        QTRY_VERIFY(!model.isKeyframesTrusted());
        QVERIFY(std::any_of(lamp.begin(), lamp.end(),
                            [](const QList<QVariant>& args) { return args.at(0).toBool(); }));
        QVERIFY(progress.count() > 2);
        QTRY_COMPARE(log.starting(kOutcomeLine), std::vector<std::string>{kOutcomeLine + "false"});

        // A file that cannot be scanned: the message, and no markers: those of the last scan
        // belong to another video.
        model.setSelectedURL(fixtureUrl("not_media"));
        QVERIFY(model.markers().empty());
        QVERIFY(!model.scanLEDisOn());
        model.startScan();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isProcessing(), 20000);
        QVERIFY(model.markers().empty());
        QVERIFY(model.errorMessage());
        QVERIFY(model.errorMessage()->contains(QStringLiteral("is not a video file")));
        // The LED tells that a scan was run, not that it succeeded: it stays lit after a failure
        // and goes out on a new selection or a cancel.
        QVERIFY(model.scanLEDisOn());
        QVERIFY(!model.isKeyframesTrusted());
        QTRY_COMPARE(log.count(kOutcomeLine), 2);
        QCOMPARE(log.starting(kOutcomeLine).back(), kOutcomeLine + "true");

        // A scan that finds no cut.
        model.setSelectedURL(fixtureUrl("h264_still"));
        model.startScan();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isProcessing(), 20000);
        QVERIFY(model.markers().empty());
        // The message of the failed scan before must not survive into a run that succeeds.
        QVERIFY(!model.errorMessage());
        QTRY_COMPARE(log.count(kOutcomeLine), 3);
        QCOMPARE(log.starting(kOutcomeLine).back(), kOutcomeLine + "true");

        // No selection: only the message.
        model.setSelectedURL(std::nullopt);
        // Without a selection no run begins, so the generation must stay where it is.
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
        // This progress must still stand after the failure: a failed run neither jumps to 1.0 nor
        // falls back to 0.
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
        // Cancelling only once the scan is running makes sure that a live worker is left behind,
        // and not one that never started.
        QTRY_VERIFY(first->running());
        model.cancelScan();
        model.startScan();
        // The second scan is requested although the first has not ended: a new run does not wait
        // for the old one.
        std::shared_ptr<ScriptedScan> second = s.service->scans().at(1);
        QTRY_VERIFY(first->stopRequested());

        // The first scan reports and ends after the second started: nothing of it arrives.
        first->send(ProgressEvent::progress(0.7));
        // This mode would light the lamp if it got through, as the real scan of trusted key frames
        // shows.
        first->send(ProgressEvent::modeChosen(ScanMode::trustedKeyframes));
        first->succeed({markerAt(11)});
        QTRY_VERIFY(first->ended());
        // Waiting for the outcome line gives the stale result time to arrive; without it the
        // checks below could pass simply by being early.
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
        // The order 22, 5 shows that the controller does not sort what the scan returns; the
        // export does that for itself.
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
        // The script has not been given its ending yet, so a cancelScan that waited for the worker
        // could not have come back here.
        QVERIFY(!blocked->ended());
        QVERIFY(blocked->stopRequested());
        // A cancel moves the generation on by one, which is how results of the abandoned run can
        // be told from those of a later one.
        QCOMPARE(model.generation(), generation + 1);
        QVERIFY(!model.isProcessing() && !model.scanLEDisOn() && !model.isKeyframesTrusted());
        QCOMPARE(model.progress(), 0.0);
        blocked->succeed({markerAt(3)});
        QTRY_VERIFY(blocked->ended());
        // Nothing announces a result that is thrown away, so a short wait lets the event loop
        // deliver one if it were coming.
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
        // Out of order, with a duplicate and with a marker at 0. Sorted and without repeats that
        // is 0, 48, 120, which leaves the deltas 48 and 72.
        s.service->scans().at(0)->succeed({markerAt(120), markerAt(0), markerAt(48), markerAt(48)});
        QTRY_VERIFY(!model.isProcessing());
        try {
            model.exportMIDIData();
            QFAIL("no error");
        } catch (const EditDetectorViewModel::ExportError& error) {
            // The session digits set at the top are still invalid, so with markers present this is
            // now the reason to refuse.
            QCOMPARE(error.kind(), EditDetectorViewModel::ExportError::Kind::invalidTimecode);
            QCOMPARE(error.description(),
                     std::string("Invalid timecode. Please check Session Start and Video Start."));
        }
        // 29.97 drop-frame by default: Video Start 01:00:00;00 is frame 107892; deltas 48 and 72.
        model.setSessionStartDigits(QStringLiteral("00000000"));
        // Drop-frame counting skips two labels in each minute except every tenth: 108000 - 2 * 54
        // = 107892 for one hour.
        QCOMPARE(model.exportMIDIData(),
                 tallvex::midi::markerFileBytes(std::vector<std::int64_t>{48, 72}, 9, " ",
                                                "VIDEO START", 107892, 0));
        // 30.2 snaps to 30: base 30, rate code 8.
        model.setNominalFPS(30.2f);
        // At 30 no labels are dropped, so the same Video Start is 3600 * 30 = 108000.
        QCOMPARE(model.exportMIDIData(),
                 tallvex::midi::markerFileBytes(std::vector<std::int64_t>{48, 72}, 8, " ",
                                                "VIDEO START", 108000, 0));
    }

    void markersBelongToTheVideoTheyCameFrom() {
        Scripted s;
        EditDetectorViewModel& model = *s.model;
        const auto url = [](const char* name) {
            return QUrl::fromLocalFile(QString::fromLatin1(name));
        };
        // startScan asks the service at once.
        const auto scanned = [&](std::size_t index) { return s.service->scans().at(index); };
        // True only for the refusal for want of markers; a successful export and an invalid
        // timecode both give false.
        const auto refused = [&] {
            try {
                model.exportMIDIData();
            } catch (const EditDetectorViewModel::ExportError& error) {
                return error.kind() == EditDetectorViewModel::ExportError::Kind::noMarkers;
            }
            return false;
        };

        // a.mov scanned, b.mov chosen: nothing of a.mov is left to export under b's name.
        model.setSelectedURL(url("a.mov"));
        model.startScan();
        scanned(0)->succeed({markerAt(150)});
        QTRY_VERIFY(!model.isProcessing());
        QCOMPARE(model.markers().size(), std::size_t{1});
        model.setSelectedURL(url("b.mov"));
        QVERIFY(model.markers().empty());
        QCOMPARE(model.progress(), 0.0);
        QVERIFY(!model.scanLEDisOn());
        QVERIFY(refused());

        // c.mov scanned, d.mp4 scanned and cancelled, a broken file fails: c's markers stay gone.
        model.setSelectedURL(url("c.mov"));
        model.startScan();
        scanned(1)->succeed({markerAt(48)});
        QTRY_VERIFY(!model.isProcessing());
        model.setSelectedURL(url("d.mp4"));
        model.startScan();
        // The result is not used: at() throws if d.mp4's scan was never requested, which keeps
        // broken.mov at index 3.
        scanned(2);
        model.cancelScan();
        model.setSelectedURL(url("broken.mov"));
        model.startScan();
        // A failed scan brings back the markers from before it. Here there must be none to bring
        // back, because choosing d.mp4 had already dropped those of c.mov.
        scanned(3)->fail("The file \"broken.mov\" could not be read.");
        QTRY_VERIFY(!model.isProcessing());
        QVERIFY(model.markers().empty());
        QVERIFY(refused());

        // Choosing another video while one is scanned stops that scan; its markers never land.
        model.setSelectedURL(url("a.mov"));
        model.startScan();
        std::shared_ptr<ScriptedScan> running = scanned(4);
        // Keeps the scan alive after the stop request, so that it can still deliver a marker for a
        // video that is no longer chosen.
        running->ignoreStops();
        QTRY_VERIFY(running->running());
        model.setSelectedURL(url("b.mov"));
        QVERIFY(!model.isProcessing());
        QTRY_VERIFY(running->stopRequested());
        running->succeed({markerAt(5)});
        QTRY_VERIFY(running->ended());
        QTest::qWait(50);
        QVERIFY(model.markers().empty());
    }

    void videoStartFromAFileNeverReplacesATypedOne() {
        Scripted s;
        EditDetectorViewModel& model = *s.model;
        using Source = EditDetectorViewModel::VideoStartSource;
        const auto choose = [&](const char* name) {
            // The signal serves as the sign that the probe is done. It comes even if the value
            // stays the same, as with the two 25 fps files chosen one after the other below.
            QSignalSpy probed(&model, &EditDetectorViewModel::detectedIsDropFrameChanged);
            model.setSelectedURL(fixtureUrl(name));
            model.loadVideoInfo(fixtureUrl(name));
            QTRY_COMPARE_WITH_TIMEOUT(probed.count(), 1, 10000);
        };
        // From the file's timecode track, and back to the default for a file without one.
        choose("timecode_25_start");
        // The timecode track of this file starts at 00:59:50:00, written as digits without
        // separators.
        QCOMPARE(model.videoStartDigits(), QStringLiteral("00595000"));
        QCOMPARE(model.videoStartSource(), Source::file);
        choose("h264_trusted_cuts");
        QCOMPARE(model.videoStartDigits(), QStringLiteral("01000000"));
        QCOMPARE(model.videoStartSource(), Source::defaultValue);
        // A 59.94 file's start, then a 29.97 file without a timecode track: valid again.
        choose("h264_5994_df");
        // Sets the rate by hand as well, so that the next file has to replace both a rate and a
        // start that belong to other material.
        model.setNominalFPS(59.94f);
        choose("h264_matroska");
        QCOMPARE(model.videoStartDigits(), QStringLiteral("01000000"));
        QTRY_VERIFY(model.isVideoTCValid());

        // Typed: kept whatever the next files say.
        model.setVideoStartDigits(QStringLiteral("00100000"));
        for (const char* name : {"timecode_25_start", "h264_trusted_cuts"}) {
            choose(name);
            QCOMPARE(model.videoStartDigits(), QStringLiteral("00100000"));
            QCOMPARE(model.videoStartSource(), Source::user);
        }
    }

    void aFailedOpenClearsTheSelection() {
        Scripted s;
        EditDetectorViewModel& model = *s.model;
        model.setSelectedURL(fixtureUrl("not_media"));
        model.loadVideoInfo(fixtureUrl("not_media"));
        QTRY_VERIFY_WITH_TIMEOUT(model.errorMessage().has_value(), 10000);
        // The file that could not be opened must not stay chosen, or a scan could be started on
        // it.
        QVERIFY(!model.selectedURL());
        // What a probe of a file no longer chosen reads changes nothing.
        model.setSelectedURL(fixtureUrl("h264_trusted_cuts"));
        // Probes a different file from the one selected. Its failure must neither clear the
        // selection nor set a message.
        model.loadVideoInfo(fixtureUrl("missing"));
        // Clears the message of the first part, so that one found after the wait can only come
        // from the late probe.
        model.setErrorMessage(std::nullopt);
        QTest::qWait(300);
        QVERIFY(model.selectedURL());
        QVERIFY(!model.errorMessage());
    }

    void theDisplayLineTellsWhatHappened() {
        Scripted s;
        EditDetectorViewModel& model = *s.model;
        model.setSelectedURL(QUrl::fromLocalFile(QStringLiteral("reel1.mp4")));
        QCOMPARE(model.statusText(), QString());
        const auto scan = [&](std::vector<EditMarker> markers, const char* warning = nullptr) {
            // Taken before startScan, so the number of scans so far is the index of the one about
            // to be added.
            const std::size_t index = s.service->scans().size();
            model.startScan();
            QCOMPARE(model.statusText(), QStringLiteral("scanning\u2026"));
            QCOMPARE(s.service->scans().size(), index + 1);
            if (warning != nullptr) {
                // The warning has to be sent before succeed ends the scan.
                s.service->scans()[index]->warn(warning);
            }
            s.service->scans()[index]->succeed(std::move(markers));
            QTRY_VERIFY(!model.isProcessing());
        };
        scan({markerAt(48), markerAt(120)});
        QCOMPARE(model.statusText(), QStringLiteral("2 cuts"));
        scan({markerAt(48)});
        QCOMPARE(model.statusText(), QStringLiteral("1 cut"));
        scan({});
        QCOMPARE(model.statusText(), QStringLiteral("no cuts found"));

        const char* damaged = "The file \"reel1.mp4\" is damaged: 4 % of its frames could not be "
                              "read; cuts there may be missing.";
        scan({markerAt(48), markerAt(120)}, damaged);
        QCOMPARE(model.statusText(),
                 QStringLiteral("2 cuts \u00b7 damaged file: some cuts may be missing"));
        // The full sentence stays available in scanWarnings, while the status line shows a shorter
        // form of it.
        QCOMPARE(model.scanWarnings(), std::vector<std::string>{damaged});

        // Filled in by hand, as only the wording is tested and no file is written. One marker
        // written and one left out also check the singular, and the note on the damaged file must
        // outlast the save.
        tallvex::midi::MarkerFile saved;
        saved.markersWritten = 1;
        saved.markersBeforeSessionStart = 1;
        model.noteMarkerFileSaved(QStringLiteral("reel1_Markers.mid"), saved);
        QCOMPARE(model.statusText(),
                 QStringLiteral("1 marker saved to reel1_Markers.mid, 1 before Session Start left "
                                "out \u00b7 damaged file: some cuts may be missing"));
        model.cancelScan();
        model.setSelectedURL(QUrl::fromLocalFile(QStringLiteral("reel2.mp4")));
        QCOMPARE(model.statusText(), QString());
    }

    // The first two rows have rates that no timecode counts in, so their markers are moved to
    // another rate and the status line says so. The empty status of the last row also switches on
    // the byte comparison at the end of the test.
    void markersOfOtherRatesLandAtTheCutsTimes_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("status");
        QTest::newRow("15 fps, counted in 23.976")
            << "h264_15"
            << "15 fps, not a timecode rate: markers in 23.976 fps";
        QTest::newRow("120 fps, counted in 60")
            << "h264_120"
            << "120 fps, not a timecode rate: markers in 60 fps";
        QTest::newRow("25 fps, as ever") << "h264_trusted_cuts"
                                         << "";
    }

    void markersOfOtherRatesLandAtTheCutsTimes() {
        QFETCH(QString, fixture);
        QFETCH(QString, status);
        const auto& info = tallvex::test::fixture(fixture.toStdString());
        EditDetectorViewModel model;
        QSignalSpy probed(&model, &EditDetectorViewModel::detectedIsDropFrameChanged);
        model.setSelectedURL(fixtureUrl(info.name.c_str()));
        model.loadVideoInfo(*model.selectedURL());
        QTRY_COMPARE_WITH_TIMEOUT(probed.count(), 1, 10000);
        QCOMPARE(model.statusText(), status);
        // The probe changes the rate and with it the validation. Export refuses an invalid
        // timecode, so both fields must be valid before going on.
        QTRY_VERIFY(model.isSessionTCValid() && model.isVideoTCValid());
        model.startScan();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isProcessing(), 20000);
        const std::vector<std::int64_t> cuts = tallvex::test::timelineCutFrames(info);
        // The markers keep the frame numbers of the file itself; the move to another rate happens
        // only in the export.
        QCOMPARE(framesOf(model.markers()), cuts);

        const std::vector<std::uint8_t> file = model.exportMIDIData();
        const std::vector<std::int64_t> ticks = markerTicks(file);
        // One more than the cuts because VIDEO START comes first, so cut i is found at ticks[i +
        // 1].
        QCOMPARE(ticks.size(), cuts.size() + 1);
        const double fps = framesPerSecond(info.frameRate);
        // Works out the rate in the same steps as the export, snapping first and then taking the
        // rate code, to know how long one exported frame is.
        const float exportRate = tallvex::timecode::snapFrameRate(static_cast<float>(fps));
        const double ticksPerExportFrame =
            19200.0 / tallvex::midi::exportFramesPerSecond(
                          tallvex::midi::exportRateCode(exportRate, std::nullopt, std::nullopt));
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            // Each marker on the export frame nearest the cut's own time after VIDEO START.
            const double cutTicks = static_cast<double>(cuts[i]) / fps * 19200.0;
            QVERIFY2(
                std::abs(static_cast<double>(ticks[i + 1] - ticks[0]) - cutTicks) <=
                    ticksPerExportFrame / 2 + 1,
                qPrintable(QStringLiteral("cut %1 at tick %2").arg(cuts[i]).arg(ticks[i + 1])));
        }
        if (status.isEmpty()) {
            // At a timecode rate the file is what it always was: the frames as they are.
            const auto deltas = tallvex::midi::markerFrameDeltas(cuts);
            QCOMPARE(file,
                     tallvex::midi::markerFileBytes(deltas, 11, " ", "VIDEO START", 90000, 0));
        }
    }

    void savesTheMarkersInEveryFormat() {
        const auto& info = tallvex::test::fixture("h264_trusted_cuts");
        EditDetectorViewModel model;
        QSignalSpy probed(&model, &EditDetectorViewModel::detectedIsDropFrameChanged);
        model.setSelectedURL(fixtureUrl(info.name.c_str()));
        model.loadVideoInfo(*model.selectedURL());
        QTRY_COMPARE_WITH_TIMEOUT(probed.count(), 1, 10000);
        QTRY_VERIFY(model.isSessionTCValid() && model.isVideoTCValid());
        model.startScan();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isProcessing(), 20000);
        // The fixture has 11 cuts, the number that the counts and status lines below rely on.
        QCOMPARE(model.markers().size(), info.cutFrames.size());
        model.setMarkerNameStyle(tallvex::midi::MarkerNameStyle::number);
        QTemporaryDir dir;
        // Gives an empty string for a file that cannot be opened, so a missing file fails the
        // comparison that follows.
        const auto read = [&](const QString& name) {
            QFile file(dir.filePath(name));
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        using tallvex::interchange::MarkerFormat;
        model.saveMarkers(MarkerFormat::edl, dir.filePath(QStringLiteral("a.edl")));
        QVERIFY(read(QStringLiteral("a.edl"))
                    .startsWith(QStringLiteral("TITLE: h264_trusted_cuts\nFCM: NON-DROP FRAME\n")));
        // With the number style the names count up from 1, so the last of the 11 markers is Cut
        // 11.
        QVERIFY(read(QStringLiteral("a.edl")).contains(QStringLiteral(" |M:Cut 11 |D:1\n")));
        QCOMPARE(model.statusText(), QStringLiteral("11 markers saved to a.edl"));
        model.saveMarkers(MarkerFormat::csv, dir.filePath(QStringLiteral("a.csv")));
        // Eleven markers and one line besides them, each ended by a carriage return and a line
        // feed.
        QCOMPARE(read(QStringLiteral("a.csv")).count(QStringLiteral("\r\n")), 12);

        // The sheet is made on a thread of its own; meanwhile the display line says so.
        model.saveMarkers(MarkerFormat::html, dir.filePath(QStringLiteral("a.html")));
        // Must hold as soon as saveMarkers returns. The EDL and CSV files above are read straight
        // after the call, but this one only once the flag has gone down.
        QVERIFY(model.isSavingMarkers());
        QCOMPARE(model.statusText(), QStringLiteral("making the contact sheet\u2026"));
        QTRY_VERIFY_WITH_TIMEOUT(!model.isSavingMarkers(), 20000);
        QCOMPARE(model.statusText(), QStringLiteral("11 markers saved to a.html"));
        QCOMPARE(read(QStringLiteral("a.html")).count(QStringLiteral("<section class=\"cut")), 11);

        // A folder that is not there: the error message says so, and nothing is saved.
        model.saveMarkers(MarkerFormat::html, dir.filePath(QStringLiteral("none/a.html")));
        // The flag has to go down after a failure too, or the controller would seem to be saving
        // for ever.
        QTRY_VERIFY_WITH_TIMEOUT(!model.isSavingMarkers(), 20000);
        QVERIFY(model.errorMessage());
        QVERIFY(model.errorMessage()->contains(QStringLiteral("none")));
    }

    // An empty videoStart stands for the default start, and `none` for a rate at which drop-frame
    // does not apply or a file without video to read. The rows with 50 expect the rate that the
    // test itself sets first.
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
        // Without a track to say otherwise, 29.97 is taken as drop-frame.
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
        // No fixture in the table has a rate of 50, so finding it afterwards means that the probe
        // left the rate alone.
        model.setNominalFPS(50.0f);
        model.setUserPrefersDropFrame(true); // the user's choice is left alone
        // Created after the setters above, so it counts only what the probe causes. The signal is
        // expected for the unreadable file as well, which lets all rows wait in the same way.
        QSignalSpy written(&model, &EditDetectorViewModel::detectedIsDropFrameChanged);
        // Nothing is selected here and the probe still fills the fields; its result is dropped
        // only when another file is selected.
        model.loadVideoInfo(fixtureUrl(fixture.toLatin1().constData()));
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 10000);
        QCOMPARE(model.nominalFPS(), fps);
        QCOMPARE(model.detectedIsDropFrame(), dropFrame);
        // What the file says and what the user chose are kept apart, so this stays true even in
        // the row where the file is found to be non-drop-frame.
        QCOMPARE(model.userPrefersDropFrame(), std::optional<bool>(true));
        QCOMPARE(model.videoStartDigits(),
                 videoStart.isEmpty() ? QStringLiteral("01000000") : videoStart);
        QCOMPARE(bool(model.errorMessage()), error);
        if (error) {
            QVERIFY(model.errorMessage()->contains(QStringLiteral("no such file")));
        }
    }
};

// Creates a QCoreApplication, which provides the event loop that the timers and waits need,
// without a display. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(EditDetectorViewModelTest)
#include "EditDetectorViewModelTest.moc"
