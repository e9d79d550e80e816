/*
 * Builds the rack window and ties its widgets to the view model. Most state changes in the view
 * model lead to refresh, which copies its whole state into the widgets; edits, buttons, shortcuts
 * and drops go the other way, as calls on the view model. A file chosen in the dialog or dropped
 * passes through selectVideoFile, and the resulting change signal starts the probe of its rate and
 * start. Errors met here are put into the view model's error message, which one reused alert
 * shows.
 */
#include "ui/ContentView.h"

#include "controller/EditDetectorViewModel.h"
#include "ui/FileRackDialogs.h"
#include "ui/IndicatorLightView.h"
#include "ui/KeyLoopRegistry.h"
#include "ui/MovieFiles.h"
#include "ui/NoAutoFocusTextField.h"
#include "ui/ProgressLEDBar.h"
#include "ui/RackAccessible.h"
#include "ui/RackButtonRules.h"
#include "ui/RackButtonView.h"
#include "ui/RackFieldView.h"
#include "ui/RackImages.h"
#include "ui/RackLayout.h"
#include "ui/RackVideoLabelView.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>

#include <span>

namespace tallvex::ui {

namespace {

using controller::EditDetectorViewModel;

// The folders the two dialogs last used, kept between runs.
const QString kOpenFolderKey = QStringLiteral("dialogs/openFolder");
const QString kSaveFolderKey = QStringLiteral("dialogs/saveFolder");

// Tries the remembered folder, then `fallback`, then the movies folder, then home. Each of the
// first three must still exist as a folder, since it may have been removed or unmounted since the
// last run.
QString rememberedFolder(const QString& key, const QString& fallback) {
    const QString folder = QSettings().value(key).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        return folder;
    }
    if (!fallback.isEmpty() && QFileInfo(fallback).isDir()) {
        return fallback;
    }
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    return QFileInfo(movies).isDir() ? movies : QDir::homePath();
}

void rememberFolder(const QString& key, const QString& file) {
    QSettings().setValue(key, QFileInfo(file).absolutePath());
}

// The id's numeric value is its slot in m_buttons, so a new id needs a slot of its own there.
std::size_t indexOf(RackButtonID id) {
    return static_cast<std::size_t>(id);
}

} // namespace

// A null view model or null dialogs are replaced by the standard ones, so a caller may pass in its
// own or leave them out.
ContentView::ContentView(std::unique_ptr<EditDetectorViewModel> vm,
                         std::unique_ptr<RackDialogs> dialogs, QWidget* parent)
    : QWidget(parent), m_vm(vm ? std::move(vm) : std::make_unique<EditDetectorViewModel>()),
      m_dialogs(dialogs ? std::move(dialogs) : std::make_unique<FileRackDialogs>()),
      m_keyLoop(std::make_unique<KeyLoopRegistry>()) {
    RackAccessible::install();
    setFixedSize(rack::kSize.toSize());
    // A click anywhere on the rack but a field takes the keyboard (and the ring) from the field
    // being edited; the rack itself takes no keys but its shortcuts.
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(true);
    // Qt no longer clears the background before painting, so paintEvent must cover every pixel;
    // its black fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The order matters: bindController connects the field views that buildRack makes, and refresh
    // writes to all the widgets. The last call shows the starting state, for which no change
    // signal would come.
    buildRack();
    bindController();
    addShortcuts();
    refresh();
}

ContentView::~ContentView() = default;

RackButtonView* ContentView::button(RackButtonID id) const {
    return m_buttons[indexOf(id)];
}

// Session start has slot 0 and video start slot 1; buildRack fills m_fields by the same rule, so
// both must change together.
RackFieldView* ContentView::fieldView(TimecodeFieldID id) const {
    return m_fields[id == TimecodeFieldID::sessionStart ? 0 : 1];
}

// The widgets are children of this one, so Qt deletes them and the members are plain pointers. The
// pieces in m_art are not widgets; paintEvent draws them beneath the children.
void ContentView::buildRack() {
    for (const auto& spec : rack::artTable()) {
        m_art.emplace_back(spec);
    }
    // Children are created back to front, so each is drawn over the ones before it.
    m_videoLabel = new RackVideoLabelView(rack::kVideoLabelCentre, this);
    for (const auto& spec : rack::fieldTable()) {
        auto* field = new RackFieldView(spec, *m_keyLoop, this);
        m_fields[spec.id == TimecodeFieldID::sessionStart ? 0 : 1] = field;
    }
    m_scanLamp = new IndicatorLightView(rack::centredRect(rack::kScanLampCentre, rack::kLedSize),
                                        QStringLiteral("led_on"), QStringLiteral("led_off"),
                                        QStringLiteral("Scan "), this);
    m_ledBar = new ProgressLEDBar(rack::kLedCount, rack::kLedSize.width(), rack::kLedSize.height(),
                                  rack::kLedGap, rack::kLedBarCentre, this);
    m_keyframeLamp =
        new IndicatorLightView(rack::keyframeLamp(), QStringLiteral("Keyframe trust "), this);
    for (const auto& spec : rack::buttonTable()) {
        auto* view = new RackButtonView(spec, this);
        // The id is copied into the action, which then does not depend on the loop's `spec`.
        view->setAction([this, id = spec.id] { perform(id); });
        m_buttons[indexOf(spec.id)] = view;
    }
    // The keyframe lamp stands above everything, also where a button's picture reaches it.
    m_keyframeLamp->raise();

    m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Error"), QString(),
                              QMessageBox::NoButton, this);
    m_alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    m_alert->setWindowModality(Qt::WindowModal);
    // However the alert goes away, the message it showed is done with.
    connect(m_alert, &QMessageBox::finished, this, [this] {
        // showError also closes the alert after the message has been cleared. The test keeps that
        // case from setting an empty message a second time.
        if (m_vm->errorMessage()) {
            m_vm->setErrorMessage(std::nullopt);
        }
    });
}

void ContentView::bindController() {
    auto* vm = m_vm.get();
    // The signals carry different arguments. refresh takes none and reads the view model afresh,
    // so one generic lambda connects them all.
    const auto refreshOn = [this, vm](auto signal) {
        connect(vm, signal, this, &ContentView::refresh);
    };
    refreshOn(&EditDetectorViewModel::selectedURLChanged);
    refreshOn(&EditDetectorViewModel::nominalFPSChanged);
    refreshOn(&EditDetectorViewModel::detectedIsDropFrameChanged);
    refreshOn(&EditDetectorViewModel::userPrefersDropFrameChanged);
    refreshOn(&EditDetectorViewModel::markersChanged);
    refreshOn(&EditDetectorViewModel::isProcessingChanged);
    refreshOn(&EditDetectorViewModel::scanLEDisOnChanged);
    refreshOn(&EditDetectorViewModel::progressChanged);
    refreshOn(&EditDetectorViewModel::isKeyframesTrustedChanged);
    refreshOn(&EditDetectorViewModel::sessionStartDigitsChanged);
    refreshOn(&EditDetectorViewModel::videoStartDigitsChanged);
    refreshOn(&EditDetectorViewModel::isSessionTCValidChanged);
    refreshOn(&EditDetectorViewModel::isVideoTCValidChanged);
    refreshOn(&EditDetectorViewModel::statusTextChanged);
    connect(vm, &EditDetectorViewModel::errorMessageChanged, this, &ContentView::showError);

    // A newly chosen file is probed for its rate, counting and start.
    connect(vm, &EditDetectorViewModel::selectedURLChanged, this,
            [vm](const std::optional<QUrl>& url) {
                if (url) {
                    vm->loadVideoInfo(*url);
                }
            });

    // An edit goes to the view model first; the change signal then brings the digits and their
    // validity back to the field through refresh.
    connect(fieldView(TimecodeFieldID::sessionStart), &RackFieldView::digitsEdited, vm,
            &EditDetectorViewModel::setSessionStartDigits);
    connect(fieldView(TimecodeFieldID::videoStart), &RackFieldView::digitsEdited, vm,
            &EditDetectorViewModel::setVideoStartDigits);
}

void ContentView::addShortcuts() {
    const std::pair<QKeySequence, RackButtonID> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), RackButtonID::selectVideo},
        {QKeySequence(Qt::CTRL | Qt::Key_R), RackButtonID::startScan},
        {QKeySequence(Qt::Key_Escape), RackButtonID::acancel},
        {QKeySequence(Qt::CTRL | Qt::Key_E), RackButtonID::exportMIDI},
    };
    for (const auto& [sequence, id] : keys) {
        auto* shortcut = new QShortcut(sequence, this);
        // The id is copied because `keys` is gone by the time a shortcut fires. Going through
        // press gives a key the same path as its button.
        connect(shortcut, &QShortcut::activated, this, [this, id = id] { press(id); });
    }
}

// Rewrites every widget whatever changed. Both fields get the same rate and the same effective
// counting, so their timecodes are shown alike.
void ContentView::refresh() {
    const auto& vm = *m_vm;
    m_videoLabel->setUrl(vm.selectedURL());
    m_videoLabel->setStatus(vm.statusText());
    const float fps = vm.nominalFPS();
    const bool dropFrame = vm.effectiveDropFrame(fps);
    fieldView(TimecodeFieldID::sessionStart)
        ->setInputs(vm.sessionStartDigits(), dropFrame, fps, vm.isSessionTCValid());
    fieldView(TimecodeFieldID::videoStart)
        ->setInputs(vm.videoStartDigits(), dropFrame, fps, vm.isVideoTCValid());
    m_scanLamp->setOn(vm.scanLEDisOn());
    m_ledBar->setProgress(vm.progress());
    m_keyframeLamp->setOn(vm.isKeyframesTrusted());
    for (auto* view : m_buttons) {
        const auto state = RackButtonRules::stateOf(view->spec().id, vm);
        view->setActionEnabled(state.enabled);
        view->setLit(state.lit);
    }
}

void ContentView::press(RackButtonID id) {
    button(id)->activate();
}

// The cases test the view model themselves instead of relying on the enabled state that refresh
// last gave the button. A scan, for example, needs a file, no scan under way and both timecodes
// valid.
void ContentView::perform(RackButtonID id) {
    auto& vm = *m_vm;
    switch (id) {
    case RackButtonID::selectVideo:
        chooseVideo();
        return;
    case RackButtonID::startScan:
        if (vm.selectedURL() && !vm.isProcessing() && vm.isSessionTCValid() &&
            vm.isVideoTCValid()) {
            vm.startScan();
        }
        return;
    case RackButtonID::acancel:
        if (vm.isProcessing()) {
            vm.cancelScan();
        }
        return;
    case RackButtonID::exportMIDI:
        exportMarkers();
        return;
    case RackButtonID::DF:
    case RackButtonID::NDF:
        if (RackButtonRules::stateOf(id, vm).enabled) {
            vm.setUserPrefersDropFrame(id == RackButtonID::DF);
        }
        return;
    default:
        // The ids left over are looked up as rate buttons; one without a rate does nothing.
        if (const auto rate = rack::buttonRate(id)) {
            vm.setNominalFPS(*rate);
        }
        return;
    }
}

// The current file's folder serves only as the fallback, used when no remembered folder exists. A
// cancelled dialog leaves the selection as it was.
void ContentView::chooseVideo() {
    const auto current = m_vm->selectedURL();
    const QString near = current && current->isLocalFile()
                             ? QFileInfo(current->toLocalFile()).absolutePath()
                             : QString();
    const auto chosen = m_dialogs->chooseVideo(this, rememberedFolder(kOpenFolderKey, near));
    if (chosen) {
        selectVideoFile(*chosen);
    }
}

// Refuses a new file while a scan runs and returns false. The test sits here so that it covers
// both the dialog and a drop. The path is made absolute before it is stored, so it no longer
// depends on the working directory.
bool ContentView::selectVideoFile(const QString& path) {
    if (m_vm->isProcessing()) {
        return false;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    rememberFolder(kOpenFolderKey, absolute);
    m_vm->setSelectedURL(QUrl::fromLocalFile(absolute));
    return true;
}

// Builds the marker file, asks where to put it, refuses the video's own path and then saves.
// Without markers, with an invalid timecode or during another save it does nothing.
void ContentView::exportMarkers() {
    auto& vm = *m_vm;
    if (vm.markers().empty() || !vm.isSessionTCValid() || !vm.isVideoTCValid() ||
        vm.isSavingMarkers()) {
        return;
    }
    midi::MarkerFile file;
    // Built before the dialog opens, so a failure is told before the user has picked a name.
    try {
        file = vm.exportMarkerFile();
    } catch (const std::exception& error) {
        vm.setErrorMessage(QString::fromStdString(error.what()));
        return;
    }
    m_midiDoc.emplace(file.bytes);

    std::optional<std::filesystem::path> video;
    QString videoFolder;
    // A URL that is not a local file leaves `video` empty: the proposed name is then made without
    // it and the check against overwriting the video does not apply.
    if (const auto url = vm.selectedURL(); url && url->isLocalFile()) {
        video = std::filesystem::path(QFile::encodeName(url->toLocalFile()).toStdString());
        videoFolder = QFileInfo(url->toLocalFile()).absolutePath();
    }
    const QString name = QString::fromStdString(midi::proposedMarkerFileName(video)) +
                         QStringLiteral(".") +
                         QString::fromLatin1(midi::MIDIFileDocument::kFileExtension.data(),
                                             midi::MIDIFileDocument::kFileExtension.size());
    const QString proposed = QDir(rememberedFolder(kSaveFolderKey, videoFolder)).filePath(name);

    // The flag is set just while the dialog is up, and is cleared before the answer is looked at,
    // so cancelling clears it too.
    m_isExporting = true;
    const auto choice = m_dialogs->chooseMarkerFile(this, proposed);
    m_isExporting = false;
    if (!choice) {
        return;
    }
    const QString& target = choice->path;
    const std::filesystem::path path(QFile::encodeName(target).toStdString());
    // The dialog's "Replace" must never destroy the picture itself.
    if (video) {
        // Tested before the formats part ways, so no format can be written over the video.
        if (const auto replaced = midi::videoReplacedBy(path, std::span(&*video, 1))) {
            vm.setErrorMessage(QStringLiteral("The marker file cannot be saved as \u201c%1\u201d: "
                                              "that is the video \u201c%2\u201d itself. "
                                              "Choose another name.")
                                   .arg(target, QFile::decodeName(replaced->filename().c_str())));
            return;
        }
    }
    if (choice->format != interchange::MarkerFormat::mid) {
        // The folder is remembered here before the outcome is known; for a MIDI file below, that
        // happens only once the write has succeeded.
        rememberFolder(kSaveFolderKey, target);
        vm.saveMarkers(choice->format, target); // tells of the save or its failure itself
        return;
    }
    try {
        // If writing throws, the two lines after it are skipped: the folder is not remembered and
        // no save is noted.
        m_midiDoc->writeTo(path);
        rememberFolder(kSaveFolderKey, target);
        vm.noteMarkerFileSaved(QFileInfo(target).fileName(), file);
    } catch (const std::exception& error) {
        vm.setErrorMessage(QString::fromStdString(error.what()));
    }
}

// Follows the view model's message. When it is cleared, an open alert is closed; when a new one
// comes while the alert is up, its text is replaced in place, so alerts never pile up.
void ContentView::showError() {
    const auto message = m_vm->errorMessage();
    if (!message) {
        if (m_alert->isVisible()) {
            m_alert->done(0);
        }
        return;
    }
    m_alert->setText(*message);
    if (!m_alert->isVisible()) {
        // open returns at once, unlike exec, so the caller that set the message carries on while
        // the alert is showing.
        m_alert->open();
    }
}

// Qt calls this for Tab and Shift+Tab. Forwards goes to the session start field, backwards to the
// video start field, and returning true ends Qt's own search for a next widget. Permission to take
// focus is given before the focus is requested; keep that order.
bool ContentView::focusNextPrevChild(bool next) {
    NoAutoFocusTextField* field =
        fieldView(next ? TimecodeFieldID::sessionStart : TimecodeFieldID::videoStart)->textField();
    field->setAllowFocus(true);
    field->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Paints from back to front: black, the backplate, then the art in table order. Qt draws the child
// widgets afterwards, on top. The pixel ratio is passed along so that the backplate suits
// high-density screens.
void ContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawPixmap(QPointF(0, 0),
                       RackImages::pixmap(QStringLiteral("backplate14"), rack::kSize.toSize(),
                                          devicePixelRatioF()));
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& art : m_art) {
        art.paint(painter);
    }
}

// Returns the first local movie among the dragged URLs and ignores the others, so dropping several
// files selects one.
std::optional<QString> ContentView::movieIn(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return std::nullopt;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && MovieFiles::isMovie(url.toLocalFile())) {
            return url.toLocalFile();
        }
    }
    return std::nullopt;
}

// Uses the movie that dragEnterEvent found but asks about a running scan each time, so a scan that
// starts or ends in mid-drag changes the answer.
bool ContentView::acceptsDrag(QDropEvent* event) const {
    const bool accepted = m_draggedMovie && !m_vm->isProcessing();
    if (accepted) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
    return accepted;
}

void ContentView::dragEnterEvent(QDragEnterEvent* event) {
    // Looked at once per drag: telling a movie by its content reads the file.
    m_draggedMovie = movieIn(event->mimeData());
    acceptsDrag(event);
}

void ContentView::dragMoveEvent(QDragMoveEvent* event) {
    acceptsDrag(event);
}

void ContentView::dragLeaveEvent(QDragLeaveEvent*) {
    m_draggedMovie.reset();
}

void ContentView::dropEvent(QDropEvent* event) {
    if (acceptsDrag(event)) {
        // Passed straight from the stored path, which is therefore cleared only after the call. It
        // is cleared for a refused drop too, so no path is left for the next drag.
        selectVideoFile(*m_draggedMovie);
    }
    m_draggedMovie.reset();
}

} // namespace tallvex::ui
