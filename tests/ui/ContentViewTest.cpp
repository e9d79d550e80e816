/*
 * Drives the complete rack window through ContentView, with a scripted scan service and scripted
 * file dialogs in place of the real ones, and checks buttons, lamps, the display line, saved
 * files, focus and accessibility. Button presses, keys and drops go in through the view; its view
 * model starts scans on the service, and the test then feeds those scans progress, markers or
 * errors. The test shares ownership of the service and the dialog script, so it can steer both and
 * read back what they were asked. A file must be chosen and probed before Start Scan is enabled,
 * and a scan must deliver markers before Export is. Results that arrive through the event loop are
 * awaited with the QTRY macros, while direct effects of a press are compared at once.
 */
#include "ui/ContentView.h"
#include "controller/EditDetectorViewModel.h"
#include "controller/ScriptedScanService.h"
#include "fixtures/Fixtures.h"
#include "scan/ScanMode.h"
#include "ui/FileRackDialogs.h"
#include "ui/IndicatorLightView.h"
#include "ui/NoAutoFocusTextField.h"
#include "ui/ProgressLEDBar.h"
#include "ui/RackButtonView.h"
#include "ui/RackDialogs.h"
#include "ui/RackFieldView.h"
#include "ui/RackLayout.h"
#include "ui/RackVideoLabelView.h"

#include <QAccessible>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <utility>

using tallvex::controller::EditDetectorViewModel;
using tallvex::controller::test::ScriptedScanService;
using namespace tallvex::ui;

// Stands outside the namespaces with the full type name, because the macro specialises a Qt
// template at global scope.
Q_DECLARE_METATYPE(tallvex::ui::RackButtonID)

namespace {

// Goes from the fixture's name to its file entry and then to a full path, so tests leave out the
// extension.
QString fixtureFile(const char* name) {
    return QString::fromStdString(
        tallvex::test::fixturePath(tallvex::test::fixture(name).file).string());
}

// The time is built from the same frame number with 25 beside it, to suit the 25 fps fixture:
// frame 25 is one second in.
tallvex::cuts::EditMarker markerAt(std::int64_t frame) {
    tallvex::cuts::EditMarker marker;
    marker.frameIndex = frame;
    marker.time = tallvex::media::MediaTime::make(frame, 25);
    return marker;
}

// Answers the rack's dialogs as the test says, and remembers what they were shown.
class ScriptedDialogs : public RackDialogs {
public:
    // Held by shared pointer from both sides: the view owns the dialogs object, so a test could
    // not reach answers stored inside it. Changes made between two presses apply to the next
    // dialog.
    struct Script {
        // Left empty, the dialog returns no choice, as if it had been cancelled. The same goes for
        // markerFile.
        std::optional<QString> video;
        std::optional<QString> markerFile;
        tallvex::interchange::MarkerFormat markerFormat = tallvex::interchange::MarkerFormat::mid;
        // Counts each opening, including those that return no file.
        int videoDialogs = 0;
        QString videoFolder;
        // One entry for each opening of the save dialog, in order, so an empty list shows that it
        // did not open.
        QStringList proposedMarkerFiles;
    };

    explicit ScriptedDialogs(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    std::optional<QString> chooseVideo(QWidget*, const QString& folder) override {
        ++m_script->videoDialogs;
        m_script->videoFolder = folder;
        return m_script->video;
    }
    std::optional<MarkerFileChoice> chooseMarkerFile(QWidget*,
                                                     const QString& proposedPath) override {
        // Recorded before the early return, so a test can check the proposal without having a file
        // written.
        m_script->proposedMarkerFiles << proposedPath;
        if (!m_script->markerFile) {
            return std::nullopt;
        }
        return MarkerFileChoice{*m_script->markerFile, m_script->markerFormat};
    }

private:
    std::shared_ptr<Script> m_script;
};

// A rack on a scripted scan service, with scripted dialogs, shown in its own window.
struct Rack {
    // The service and the script are declared ahead of the view because members are built in order
    // of declaration and the view's initialiser uses both.
    std::shared_ptr<ScriptedScanService> service = std::make_shared<ScriptedScanService>();
    std::shared_ptr<ScriptedDialogs::Script> dialogs = std::make_shared<ScriptedDialogs::Script>();
    ContentView view{std::make_unique<EditDetectorViewModel>(service),
                     std::make_unique<ScriptedDialogs>(dialogs)};

    EditDetectorViewModel& vm() { return view.viewModel(); }

    struct State {
        bool enabled;
        bool lit;
    };
    State state(RackButtonID id) const {
        const auto* b = view.button(id);
        return {b->isActionEnabled(), b->isLit()};
    }
    // The buttons that are enabled and those that are lit, by their image stems.
    QStringList enabled() const {
        return names([](const RackButtonView* b) { return b->isActionEnabled(); });
    }
    QStringList lit() const {
        return names([](const RackButtonView* b) { return b->isLit(); });
    }

    // Tests that send keys or check focus need this first, since a widget gets keyboard focus in
    // an active window. A failed QVERIFY in here returns from this helper but not from the test
    // that called it.
    void show() {
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
    }

    // Chooses the file through Select Video and waits for its probe.
    void choose(const QString& file) {
        // The answer must be in place before the press, which opens the dialog. It stays there for
        // later presses too. A caller that depends on the probe's result waits for Start Scan to
        // be enabled or for a rate to light.
        dialogs->video = file;
        view.press(RackButtonID::selectVideo);
    }

    // Chooses a 25 fps fixture and runs a scan of it that ends with one marker.
    void scanToOneMarker() {
        choose(fixtureFile("h264_trusted_cuts"));
        // Pressing a disabled button does nothing, so the scan could not start before this holds.
        QTRY_VERIFY(state(RackButtonID::startScan).enabled);
        view.press(RackButtonID::startScan);
        // Expects exactly one scan, so this helper suits a rack that has not scanned yet. It also
        // makes sure front() has something to return.
        QTRY_COMPARE(service->scans().size(), std::size_t{1});
        // The markers reach the view model later, so callers still wait for Export to be enabled.
        service->scans().front()->succeed({markerAt(25)});
    }

private:
    // Walks the button table, so the names come out in table order whatever order the buttons
    // changed in. Expected lists must be written in that order.
    template <typename Pred>
    QStringList names(Pred pred) const {
        QStringList out;
        for (const auto& spec : rack::buttonTable()) {
            if (pred(view.button(spec.id))) {
                out << spec.nameBase;
            }
        }
        return out;
    }
};

// The controls under `node` in the order a screen reader walks them, each as
// "role|name|value|state"; the containers between them are passed through.
QStringList controls(QAccessibleInterface* node) {
    // A role that is not listed here counts as a container: the element itself is left out and its
    // children are read in its place. A new kind of control needs an entry to show up.
    static const QMap<QAccessible::Role, QString> kRoles{
        {QAccessible::StaticText, "label"}, {QAccessible::EditableText, "text"},
        {QAccessible::StatusBar, "status"}, {QAccessible::ProgressBar, "progress"},
        {QAccessible::Button, "button"},    {QAccessible::RadioButton, "radio"},
    };
    QStringList out;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        // Skips the whole subtree, so nothing inside a hidden container is listed.
        if (child->state().invisible) {
            continue;
        }
        if (!kRoles.contains(child->role())) {
            out << controls(child);
            continue;
        }
        QString value = child->text(QAccessible::Value);
        // A numeric value takes precedence over the text value, so the LED bar reads as a number.
        if (child->valueInterface() != nullptr) {
            value = child->valueInterface()->currentValue().toString();
        } else if (child->role() != QAccessible::EditableText) {
            value.clear(); // a button's value only repeats its enabled state
        }
        // Both words can appear, disabled first. The selected 29.97 button comes out as
        // "radio|29.97||checked", with an empty value between the bars.
        QStringList state;
        if (child->state().disabled) {
            state << QStringLiteral("disabled");
        }
        if (child->state().checked) {
            state << QStringLiteral("checked");
        }
        out << QStringList{kRoles.value(child->role()), child->text(QAccessible::Name), value,
                           state.join(QLatin1Char(' '))}
                   .join(QLatin1Char('|'));
    }
    return out;
}

// The rate buttons in table order, ready to be joined with other names in an expected list.
const QStringList kRates{"fps23976", "fps24", "fps25",   "fps2997",
                         "fps30",    "fps50", "fps5994", "fps60"};

} // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data supplies the
// rows for its namesake. Each test builds its own Rack, so buttons, scans and dialog answers do
// not carry over.
class ContentViewTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests and points Qt's standard locations at test folders, away from the
    // user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // With no file the rack starts at 29.97 drop frame, and all rates can be chosen. Select Video
    // is lit because it is the next thing to do; Start Scan and Export stay dark.
    void startUp() {
        Rack rack;
        QCOMPARE(rack.enabled(),
                 (QStringList{"SelectVideo"} + kRates + QStringList{"fpsDF", "fpsNDF"}));
        QCOMPARE(rack.lit(), (QStringList{"SelectVideo", "fps2997", "fpsDF"}));
        QCOMPARE(rack.view.videoLabel()->text(), QStringLiteral("No video loaded"));
        QVERIFY(!rack.view.scanLamp()->isOn());
        QVERIFY(!rack.view.keyframeLamp()->isOn());
        QCOMPARE(rack.view.ledBar()->litCount(), 0);
        // Start Scan without a file does nothing, and says nothing, while it is disabled.
        rack.view.press(RackButtonID::startScan);
        QVERIFY(rack.service->scans().empty());
        QVERIFY(!rack.vm().errorMessage());
    }

    void noFieldHasTheFocusAtLaunch() {
        Rack rack;
        // The window has to be active, otherwise no widget would hold the focus and the check
        // would prove nothing. The cast also gives null when some other widget has it, which is
        // allowed.
        rack.show();
        QVERIFY(qobject_cast<NoAutoFocusTextField*>(QApplication::focusWidget()) == nullptr);
    }

    void aScanFromChoiceToExport() {
        Rack rack;
        QTemporaryDir folder;
        // The extra dot checks that the stem loses just the last suffix: the export is proposed as
        // clip.final_Markers.mid, not clip_Markers.mid.
        const QString movie = folder.filePath(QStringLiteral("clip.final.mov"));
        QVERIFY(QFile::copy(fixtureFile("h264_trusted_cuts"), movie));

        // Chosen: the 25 fps file lights its rate and leaves DF and NDF dark and disabled.
        rack.choose(movie);
        // The rate comes from probing the file, which finishes some time after the press.
        QTRY_VERIFY(rack.state(RackButtonID::fps25).lit);
        QCOMPARE(rack.dialogs->videoDialogs, 1);
        QCOMPARE(rack.view.videoLabel()->text(), QStringLiteral("clip.final.mov"));
        QTRY_COMPARE(rack.lit(), (QStringList{"SelectVideo", "StartScan", "fps25"}));
        QCOMPARE(rack.enabled(), (QStringList{"SelectVideo", "StartScan"} + kRates));

        // Scanning: only Cancel.
        rack.view.press(RackButtonID::startScan);
        // Compared without waiting: the buttons must switch within the press itself, so that a
        // second action cannot slip in.
        QCOMPARE(rack.enabled(), QStringList{"Cancel"});
        QCOMPARE(rack.lit(), (QStringList{"Cancel", "fps25"}));
        QVERIFY(rack.view.scanLamp()->isOn());
        QTRY_COMPARE(rack.service->scans().size(), std::size_t{1});
        auto scan = rack.service->scans().front();
        // The chosen mode is what lights the keyframe lamp; progress drives the LED bar. The full
        // bar has 32 lights, so 0.5 lights 16.
        scan->send(
            tallvex::scan::ProgressEvent::modeChosen(tallvex::scan::ScanMode::trustedKeyframes));
        scan->send(tallvex::scan::ProgressEvent::progress(0.5));
        QTRY_COMPARE(rack.view.ledBar()->litCount(), 16);
        QTRY_VERIFY(rack.view.keyframeLamp()->isOn());
        // A movie dropped while it scans is refused.
        QVERIFY(!rack.view.selectVideoFile(fixtureFile("h264_flash")));

        scan->succeed({markerAt(25)});
        QTRY_VERIFY(!rack.vm().isProcessing());
        QCOMPARE(rack.enabled(), (QStringList{"SelectVideo", "StartScan", "ExportMIDI"} + kRates));
        QVERIFY(rack.view.scanLamp()->isOn()); // stays lit after the scan

        // Export: the proposed name is the video's stem, in the video's folder at first.
        const QString target = folder.filePath(QStringLiteral("out.mid"));
        rack.dialogs->markerFile = target;
        rack.view.press(RackButtonID::exportMIDI);
        QCOMPARE(rack.dialogs->proposedMarkerFiles,
                 QStringList{folder.filePath(QStringLiteral("clip.final_Markers.mid"))});
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // "MThd" is the header that opens a Standard MIDI File. The file is read straight after
        // the press, so this kind of save must be finished when press returns.
        QVERIFY(written.readAll().startsWith("MThd"));
        QVERIFY(!rack.vm().errorMessage());
        QVERIFY(!rack.view.isExporting());
    }

    // The choice between DF and NDF survives rates where it has no meaning. NDF is picked at
    // 29.97, both buttons go dark and disabled at 30, and back at 29.97, and then at 59.94, NDF is
    // lit again.
    void dropFrameButtonsThroughRateChanges() {
        Rack rack;
        QVERIFY(rack.state(RackButtonID::DF).lit);
        rack.view.press(RackButtonID::NDF);
        QVERIFY(rack.state(RackButtonID::NDF).lit);
        QVERIFY(!rack.state(RackButtonID::DF).lit);
        rack.view.press(RackButtonID::fps30);
        QVERIFY(rack.state(RackButtonID::fps30).lit);
        QVERIFY(!rack.state(RackButtonID::fps2997).lit);
        for (auto id : {RackButtonID::DF, RackButtonID::NDF}) {
            QVERIFY(!rack.state(id).lit);
            QVERIFY(!rack.state(id).enabled);
        }
        rack.view.press(RackButtonID::DF); // disabled: the choice stays
        rack.view.press(RackButtonID::fps2997);
        QVERIFY(rack.state(RackButtonID::NDF).lit);
        QVERIFY(!rack.state(RackButtonID::DF).lit);
        rack.view.press(RackButtonID::fps5994);
        QVERIFY(rack.state(RackButtonID::NDF).lit);
        QVERIFY(rack.state(RackButtonID::DF).enabled);
    }

    void typingReachesTheController() {
        Rack rack;
        // 25 fps has no drop frame, so the field shows a colon before the frames.
        rack.view.press(RackButtonID::fps25);
        rack.show();
        auto* field = rack.view.fieldView(TimecodeFieldID::videoStart)->textField();
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_VERIFY(field->hasFocus());
        // The digit goes in on the right and the last eight are kept: 01000000 followed by 2
        // becomes 10000002, shown as 10:00:00:02.
        QTest::keyClick(field, Qt::Key_2);
        QCOMPARE(field->text(), QStringLiteral("10:00:00:02"));
        QCOMPARE(rack.vm().videoStartDigits(), QStringLiteral("10000002"));
        QTRY_VERIFY(rack.vm().isVideoTCValid());
    }

    void markersNeverOutliveTheirVideo() {
        Rack rack;
        const auto exportLit = [&] { return rack.state(RackButtonID::exportMIDI).lit; };
        // The service keeps its scans in order of starting, so index is the number of scans begun
        // before this one. Should the wait run out, the press does nothing and at() throws for the
        // missing scan, which is why probed needs no check.
        const auto scanWith = [&](std::size_t index) {
            // Once the chosen file's probe has come through.
            [[maybe_unused]] const bool probed =
                QTest::qWaitFor([&] { return rack.state(RackButtonID::startScan).enabled; });
            rack.view.press(RackButtonID::startScan);
            return rack.service->scans().at(index);
        };
        // Scanned, then another video chosen: nothing to export until that one is scanned.
        rack.scanToOneMarker();
        QTRY_VERIFY(exportLit());
        QTRY_COMPARE(rack.view.ledBar()->litCount(), 32);
        // Choosing a file drops the old markers at once, so Export is dark before the new probe is
        // done. The LED bar may take a moment to fall from 32 to 0.
        rack.choose(fixtureFile("h264_flash"));
        QVERIFY(!exportLit());
        QTRY_COMPARE(rack.view.ledBar()->litCount(), 0);
        rack.view.press(RackButtonID::exportMIDI);
        QVERIFY(rack.dialogs->proposedMarkerFiles.isEmpty());

        // Scanned; another scanned and cancelled; a third whose scan fails: Export stays dark.
        scanWith(1)->succeed({markerAt(25)});
        QTRY_VERIFY(exportLit());
        rack.choose(fixtureFile("h264_trusted_cuts"));
        // The returned scan is not needed, because this one is ended by Cancel.
        scanWith(2);
        rack.view.press(RackButtonID::acancel);
        QVERIFY(!exportLit());
        rack.choose(fixtureFile("h264_still"));
        // A failed scan must leave the marker list empty too, not just the button dark.
        scanWith(3)->fail("The file \"h264_still.mp4\" could not be read.");
        QTRY_VERIFY(!rack.vm().isProcessing());
        QVERIFY(!exportLit());
        QVERIFY(rack.vm().markers().empty());
    }

    void theSaveNeverReplacesTheVideo() {
        Rack rack;
        QTemporaryDir folder;
        const QString movie = folder.filePath(QStringLiteral("victim.mkv"));
        QVERIFY(QFile::copy(fixtureFile("h264_matroska"), movie));
        const QString link = folder.filePath(QStringLiteral("link.mid"));
        // A symbolic link with a .mid name looks like a harmless target, but writing through it
        // would hit the movie.
        QVERIFY(QFile::link(movie, link));
        const QString hardLink = folder.filePath(QStringLiteral("another name.mkv"));
        // A hard link is a second name for the same data, so neither comparing names nor resolving
        // links reveals it; the file's identity has to be compared. QFile::link makes symbolic
        // links, hence the standard library here.
        std::filesystem::create_hard_link(movie.toStdString(), hardLink.toStdString());
        const qint64 size = QFileInfo(movie).size();
        rack.choose(movie);
        QTRY_VERIFY(rack.state(RackButtonID::startScan).enabled);
        rack.view.press(RackButtonID::startScan);
        rack.service->scans().at(0)->succeed({markerAt(25)});
        QTRY_VERIFY(rack.state(RackButtonID::exportMIDI).enabled);

        // Four ways to name the same movie: its own path, the symbolic link, a path with "./" in
        // it, and the hard link. Each must be refused with a message that names the video.
        for (const QString& target :
             {movie, link, folder.filePath(QStringLiteral("./victim.mkv")), hardLink}) {
            rack.dialogs->markerFile = target;
            rack.view.press(RackButtonID::exportMIDI);
            QVERIFY2(rack.vm().errorMessage(), qPrintable(target));
            QVERIFY2(rack.vm().errorMessage()->contains(QStringLiteral("\u201cvictim.mkv\u201d")),
                     qPrintable(*rack.vm().errorMessage()));
            // Cleared so that the next target has to raise a message of its own.
            rack.vm().setErrorMessage(std::nullopt);
            // An unchanged size shows the movie was not truncated, and the link must still be a
            // link rather than a new file in its place.
            QCOMPARE(QFileInfo(movie).size(), size);
            QVERIFY(QFileInfo(link).isSymLink());
        }
        // Beside it, the file is written and the display line says so.
        rack.dialogs->markerFile = folder.filePath(QStringLiteral("victim_Markers.mid"));
        rack.view.press(RackButtonID::exportMIDI);
        QVERIFY(!rack.vm().errorMessage());
        QCOMPARE(rack.view.videoLabel()->text(),
                 QStringLiteral("victim.mkv \u2014 1 marker saved to victim_Markers.mid"));
    }

    void theSaveDialogOffersEveryTypeMidiFirst() {
        QTemporaryDir folder;
        // The real dialogs class, not the scripted one, since the file dialog itself is under
        // test.
        FileRackDialogs dialogs;
        QStringList filters;
        QString firstFilter;
        QString nameAfterChange;
        // Queued before the dialog opens. chooseMarkerFile blocks in the dialog's own event loop,
        // and that loop runs this function while the dialog is the active modal widget. Called
        // directly, it would find no dialog.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            filters = dialog->nameFilters();
            firstFilter = dialog->selectedNameFilter();
            // The second type, as a person picks it from the list.
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (types != nullptr && name != nullptr) {
                QTest::keyClick(types, Qt::Key_Down);
                // Read before accepting, to show that changing the type already rewrites the
                // suffix in the name box, from .mid to .edl.
                nameAfterChange = name->text();
            }
            // accept is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept(); // as the Save button does
        });
        const auto choice =
            dialogs.chooseMarkerFile(nullptr, folder.filePath(QStringLiteral("reel_Markers.mid")));
        QCOMPARE(filters, (QStringList{"MIDI markers (*.mid)", "EDL of timeline markers (*.edl)",
                                       "Marker list (*.txt)", "Cut list (CSV) (*.csv)",
                                       "Contact sheet (HTML) (*.html)"}));
        QCOMPARE(firstFilter, filters.front());
        QCOMPARE(nameAfterChange, QStringLiteral("reel_Markers.edl"));
        QVERIFY(choice);
        QCOMPARE(choice->path, folder.filePath(QStringLiteral("reel_Markers.edl")));
        QVERIFY(choice->format == tallvex::interchange::MarkerFormat::edl);
    }

    void theSaveWritesTheChosenType() {
        Rack rack;
        rack.scanToOneMarker(); // h264_trusted_cuts, a marker on frame 25
        QTRY_VERIFY(rack.state(RackButtonID::exportMIDI).enabled);
        QTRY_VERIFY(rack.state(RackButtonID::fps25).lit); // the file's rate, once probed
        QTemporaryDir folder;
        // Gives an empty string when the file cannot be opened, so a missing file fails the
        // comparison that follows.
        const auto read = [&](const QString& name) {
            QFile file(folder.filePath(name));
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        using tallvex::interchange::MarkerFormat;
        rack.dialogs->markerFile = folder.filePath(QStringLiteral("cuts.edl"));
        rack.dialogs->markerFormat = MarkerFormat::edl;
        rack.view.press(RackButtonID::exportMIDI);
        QCOMPARE(rack.dialogs->proposedMarkerFiles.size(), 1);
        // The proposal ends in .mid even though the script then answers with an EDL; the type
        // comes back with the choice.
        QVERIFY(rack.dialogs->proposedMarkerFiles.front().endsWith(
            QStringLiteral("h264_trusted_cuts_Markers.mid")));
        // The title is the video's stem, and a 25 fps file is marked as non-drop frame.
        QVERIFY(read(QStringLiteral("cuts.edl"))
                    .startsWith(QStringLiteral("TITLE: h264_trusted_cuts\nFCM: NON-DROP FRAME\n")));

        rack.dialogs->markerFile = folder.filePath(QStringLiteral("sheet.html"));
        rack.dialogs->markerFormat = MarkerFormat::html;
        rack.view.press(RackButtonID::exportMIDI);
        // The contact sheet is still being made when the press returns, unlike the EDL above, so
        // the file may be read only after saving has ended. The longer timeout leaves room for
        // making its pictures.
        QTRY_VERIFY_WITH_TIMEOUT(!rack.vm().isSavingMarkers(), 20000);
        QVERIFY(!rack.vm().errorMessage());
        const QString sheet = read(QStringLiteral("sheet.html"));
        QCOMPARE(sheet.count(QStringLiteral("<section class=\"cut")), 1);
        // The single cut brings two pictures, embedded in the page as data so that the sheet is
        // one file.
        QCOMPARE(sheet.count(QStringLiteral("src=\"data:image/jpeg;base64,")), 2);
        QTRY_COMPARE(rack.view.videoLabel()->text(),
                     QStringLiteral("h264_trusted_cuts.mp4 \u2014 1 marker saved to sheet.html"));
    }

    void theDisplayLineSaysWhatHappened() {
        Rack rack;
        rack.show();
        rack.choose(fixtureFile("h264_trusted_cuts"));
        QTRY_VERIFY(rack.state(RackButtonID::startScan).enabled);
        rack.view.press(RackButtonID::startScan);
        QCOMPARE(rack.view.videoLabel()->text(),
                 QStringLiteral("h264_trusted_cuts.mp4 \u2014 scanning\u2026"));
        auto scan = rack.service->scans().at(0);
        // The warning is sent while the scan is still open and must survive its success: the final
        // line joins the number of cuts with a short form of the damage notice.
        scan->warn("The file \"h264_trusted_cuts.mp4\" is damaged: 4 % of its frames could not "
                   "be read; cuts there may be missing.");
        scan->succeed({markerAt(25), markerAt(50)});
        QTRY_COMPARE(rack.view.videoLabel()->text(),
                     QStringLiteral("h264_trusted_cuts.mp4 \u2014 2 cuts \u00b7 damaged file: "
                                    "some cuts may be missing"));
        // What fits on the plate keeps the news and shortens the name.
        QVERIFY(rack.view.videoLabel()->shownText().endsWith(
            QStringLiteral("damaged file: some cuts may be missing")));

        // A file that cannot be opened: the alert, and no selection left to scan.
        rack.choose(fixtureFile("not_media"));
        QTRY_VERIFY(rack.vm().errorMessage());
        QTRY_COMPARE(rack.view.videoLabel()->text(), QStringLiteral("No video loaded"));
        QVERIFY(!rack.state(RackButtonID::startScan).enabled);
    }

    void aFailedSaveShowsItsReason() {
        Rack rack;
        rack.show();
        rack.scanToOneMarker();
        QTRY_VERIFY(rack.state(RackButtonID::exportMIDI).enabled);

        QTemporaryDir folder;
        // The parent folder does not exist, so the file cannot be created and the save has to
        // fail.
        rack.dialogs->markerFile = folder.filePath(QStringLiteral("no such folder/out.mid"));
        rack.view.press(RackButtonID::exportMIDI);
        QVERIFY(rack.vm().errorMessage().has_value());
        QVERIFY(!rack.vm().errorMessage()->isEmpty());

        auto* alert = rack.view.errorAlert();
        QTRY_VERIFY(alert->isVisible());
        QCOMPARE(alert->windowTitle(), QStringLiteral("Error"));
        QCOMPARE(alert->text(), *rack.vm().errorMessage());
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().front()->text(), QStringLiteral("OK"));
        // The alert mirrors the view model's message. OK clears the message, and the alert goes
        // away with it; hiding the box alone would leave the error set.
        QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
        QTRY_VERIFY(!rack.vm().errorMessage().has_value());
        QVERIFY(!alert->isVisible());
    }

    void theAlertFollowsTheMessage() {
        Rack rack;
        rack.show();
        // Set directly on the view model, with no failed action behind it, to show that the
        // message alone brings up the alert.
        rack.vm().setErrorMessage(QStringLiteral("No video selected."));
        QTRY_VERIFY(rack.view.errorAlert()->isVisible());
        QCOMPARE(rack.view.errorAlert()->text(), QStringLiteral("No video selected."));
        // Escape closes it as OK does.
        QTest::keyClick(rack.view.errorAlert(), Qt::Key_Escape);
        QTRY_VERIFY(!rack.vm().errorMessage().has_value());
        QVERIFY(!rack.view.errorAlert()->isVisible());
    }

    void dropping_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("taken");
        QTest::newRow("movie") << fixtureFile("h264_flash") << true;
        // An existing file that is not a video, so it is refused for its type and not because it
        // is missing.
        QTest::newRow("text file") << QFINDTESTDATA("CMakeLists.txt") << false;
    }

    void dropping() {
        QFETCH(QString, file);
        QFETCH(bool, taken);
        Rack rack;
        rack.show();
        QMimeData data;
        // The events keep a pointer to this object, so it has to live until both have been
        // delivered.
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(400, 200), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        // sendEvent delivers before it returns, so the event can be asked right away whether it
        // was accepted.
        QCoreApplication::sendEvent(&rack.view, &enter);
        QCOMPARE(enter.isAccepted(), taken);
        // Sent even when the drag was refused, so the drop has to turn the file down by itself.
        QDropEvent drop(QPointF(400, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&rack.view, &drop);
        QCOMPARE(rack.vm().selectedURL().has_value(), taken);
        if (taken) {
            QCOMPARE(rack.vm().selectedURL()->toLocalFile(), file);
        }
    }

    // Ctrl+O, Ctrl+R, Ctrl+E and Escape stand for Select Video, Start Scan, Export and Cancel.
    // They obey the same enabled state as the buttons: Ctrl+O opens the dialog when idle and does
    // nothing during a scan.
    void shortcutsPressTheirButtons() {
        Rack rack;
        rack.show();
        // Disabled buttons: nothing happens.
        QTest::keyClick(&rack.view, Qt::Key_R, Qt::ControlModifier);
        QTest::keyClick(&rack.view, Qt::Key_E, Qt::ControlModifier);
        QTest::keyClick(&rack.view, Qt::Key_Escape);
        QVERIFY(rack.service->scans().empty());
        QVERIFY(rack.dialogs->proposedMarkerFiles.isEmpty());

        rack.dialogs->video = fixtureFile("h264_trusted_cuts");
        QTest::keyClick(&rack.view, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(rack.dialogs->videoDialogs, 1);
        QTRY_VERIFY(rack.state(RackButtonID::startScan).enabled);
        QTest::keyClick(&rack.view, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(rack.vm().isProcessing());
        QTest::keyClick(&rack.view, Qt::Key_O, Qt::ControlModifier); // disabled while scanning
        QCOMPARE(rack.dialogs->videoDialogs, 1);
        QTest::keyClick(&rack.view, Qt::Key_Escape);
        QVERIFY(!rack.vm().isProcessing());
    }

    // A text field would normally get these keys first, so each shortcut is sent to the focused
    // field and must still reach its button.
    void shortcutsWorkWhileAFieldHasTheFocus() {
        Rack rack;
        rack.show();
        rack.scanToOneMarker();
        QTRY_VERIFY(rack.state(RackButtonID::exportMIDI).enabled);
        auto* field = rack.view.fieldView(TimecodeFieldID::sessionStart)->textField();
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_VERIFY(field->hasFocus());

        QTest::keyClick(field, Qt::Key_E, Qt::ControlModifier);
        // No marker file is scripted, so the export stops after the proposal and writes nothing.
        QCOMPARE(rack.dialogs->proposedMarkerFiles.size(), 1);
        QTest::keyClick(field, Qt::Key_O, Qt::ControlModifier);
        // Two, because scanToOneMarker already opened the dialog once.
        QCOMPARE(rack.dialogs->videoDialogs, 2);
        QTest::keyClick(field, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(rack.vm().isProcessing());
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!rack.vm().isProcessing());

        // The field still types.
        QVERIFY(field->hasFocus());
        // The shortcuts must not have typed anything: the field still holds zeros, so 4 gives
        // 00000004.
        QTest::keyClick(field, Qt::Key_4);
        QCOMPARE(rack.vm().sessionStartDigits(), QStringLiteral("00000004"));
    }

    void aClickOnTheRackTakesTheFocusFromTheField_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("keepsIt");
        QTest::newRow("the faceplate") << "faceplate" << false;
        QTest::newRow("a rate button") << "25" << false;
        QTest::newRow("a disabled button") << "Export MIDI" << false;
        QTest::newRow("the LED bar") << "LED bar" << false;
        QTest::newRow("the field's plate beside its text") << "plate" << true;
    }

    // Presses on the faceplate, on buttons, enabled or not, and on the LED bar must end editing
    // and hide the focus ring. The plate around the text belongs to the field, so a click there
    // keeps both.
    void aClickOnTheRackTakesTheFocusFromTheField() {
        QFETCH(QString, where);
        QFETCH(bool, keepsIt);
        Rack rack;
        rack.show();
        RackFieldView* plate = rack.view.fieldView(TimecodeFieldID::videoStart);
        NoAutoFocusTextField* field = plate->textField();
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(field->ringVisible());

        // Where the click lands: a widget, and a point in it.
        const auto [target, point] = [&]() -> std::pair<QWidget*, QPoint> {
            if (where == QStringLiteral("25")) {
                return {rack.view.button(RackButtonID::fps25), {}};
            }
            if (where == QStringLiteral("Export MIDI")) {
                return {rack.view.button(RackButtonID::exportMIDI), {}};
            }
            if (where == QStringLiteral("LED bar")) { // lets clicks through to the rack
                return {&rack.view, rack::kLedBarCentre.toPoint()};
            }
            if (where == QStringLiteral("plate")) {
                // Three pixels left of the text box and level with its middle, so the click hits
                // the plate and not the text field.
                return {plate, {field->geometry().left() - 3, field->geometry().center().y()}};
            }
            return {&rack.view, {250, 390}};
        }();
        QTest::mouseClick(target, Qt::LeftButton, {}, point);

        QCOMPARE(field->hasFocus(), keepsIt);
        QCOMPARE(field->ringVisible(), keepsIt);
        // Clicked back into, it takes the keyboard again.
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(field->ringVisible());
    }

    // With the focus on the rack itself, Tab enters at Session Start and Shift-Tab at Video Start,
    // the two ends of the loop.
    void tabOnTheRackEntersTheFields() {
        Rack rack;
        rack.show();
        NoAutoFocusTextField* session =
            rack.view.fieldView(TimecodeFieldID::sessionStart)->textField();
        NoAutoFocusTextField* video = rack.view.fieldView(TimecodeFieldID::videoStart)->textField();
        rack.view.setFocus();
        QTRY_VERIFY(rack.view.hasFocus());
        QTest::keyClick(&rack.view, Qt::Key_Tab);
        QTRY_VERIFY(session->hasFocus());
        QVERIFY(session->ringVisible());
        QTest::keyClick(session, Qt::Key_Tab); // and the loop goes on as ever
        QTRY_VERIFY(video->hasFocus());

        // Back on the rack, Shift-Tab enters at Video Start.
        QTest::mouseClick(&rack.view, Qt::LeftButton, {}, QPoint(250, 390));
        QTRY_VERIFY(rack.view.hasFocus());
        QTest::keyClick(&rack.view, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(video->hasFocus());
        // A stray setFocus is still refused.
        QTest::mouseClick(&rack.view, Qt::LeftButton, {}, QPoint(250, 390));
        // The field takes focus when it has been allowed to. With that permission withdrawn, a
        // plain setFocus must have no effect.
        session->setAllowFocus(false);
        session->setFocus();
        QVERIFY(!session->hasFocus());
    }

    void whatAScreenReaderReads() {
        Rack rack;
        rack.show();
        // The validity check reports a little after the window opens, so the rack is read once it
        // has settled.
        QTRY_VERIFY(rack.vm().isVideoTCValid());
        // Every control as a screen reader finds it on the rack: role, name, value, and whether it
        // is disabled or checked.
        const QStringList expected{
            "label|No video loaded||",
            "text|Session Start|00:00:00;00|",
            "text|Video Start|01:00:00;00|",
            "status|Scan off||",
            "progress|0 percent|0|",
            "button|Select Video||",
            "button|Start Scan||disabled",
            "button|Cancel||disabled",
            "button|Export MIDI||disabled",
            "radio|23.976||",
            "radio|24||",
            "radio|25||",
            "radio|29.97||checked",
            "radio|30||",
            "radio|50||",
            "radio|59.94||",
            "radio|60||",
            "radio|Drop frame||checked",
            "radio|Non-drop frame||",
            "status|Keyframe trust off||",
        };
        // Compares the reading order as well as the contents, so moving a control in the widget
        // order shows up here.
        QCOMPARE(controls(QAccessible::queryAccessibleInterface(&rack.view)), expected);

        // A disabled button offers nothing to press, and pressing it anyway does nothing.
        auto* exportMIDI =
            QAccessible::queryAccessibleInterface(rack.view.button(RackButtonID::exportMIDI));
        // A screen reader offers whatever actions are listed, so a disabled button has to list
        // none.
        QVERIFY(exportMIDI->actionInterface()->actionNames().isEmpty());
        exportMIDI->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(rack.dialogs->proposedMarkerFiles.isEmpty());

        // The same button once there are markers.
        rack.scanToOneMarker();
        QTRY_VERIFY(rack.state(RackButtonID::exportMIDI).enabled);
        QCOMPARE(exportMIDI->actionInterface()->actionNames(),
                 QStringList{QAccessibleActionInterface::pressAction()});
        exportMIDI->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(rack.dialogs->proposedMarkerFiles.size(), 1);
    }

    // The first rack is destroyed before the second is built, so the folder must be kept somewhere
    // that outlives a rack.
    void dialogsStartWhereTheyWereLastUsed() {
        QTemporaryDir folder;
        const QString movie = folder.filePath(QStringLiteral("a.mp4"));
        QVERIFY(QFile::copy(fixtureFile("h264_trusted_cuts"), movie));
        {
            Rack rack;
            rack.choose(movie);
        }
        Rack again;
        // No video is scripted here; opening the dialog is enough to record the folder it was
        // given.
        again.view.press(RackButtonID::selectVideo);
        // Compared as QDir so that two spellings of one folder count as equal.
        QCOMPARE(QDir(again.dialogs->videoFolder), QDir(folder.path()));
    }

    // Qt draws siblings in the order of their parent's child list, later ones on top, so the lamp
    // must come after each button. If the lamp were missing, its index would be -1 and the
    // comparison would fail.
    void theKeyframeLampIsOnTop() {
        Rack rack;
        const auto children = rack.view.children();
        const auto lamp = children.indexOf(rack.view.keyframeLamp());
        for (const auto& spec : rack::buttonTable()) {
            QVERIFY(children.indexOf(rack.view.button(spec.id)) < lamp);
        }
    }
};

// Creates the application object and runs the slots. The include below brings in the meta-object
// code, which is needed because the class with Q_OBJECT is declared in a source file rather than a
// header.
QTEST_MAIN(ContentViewTest)
#include "ContentViewTest.moc"
