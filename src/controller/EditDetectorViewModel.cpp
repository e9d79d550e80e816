#include "controller/EditDetectorViewModel.h"

#include "QueuedCaller.h"

#include "core/AtomicFile.h"
#include "core/CancellationError.h"
#include "core/Error.h"
#include "core/Log.h"
#include "interchange/MarkerFiles.h"
#include "midi/MarkerExport.h"
#include "midi/StandardMIDIExportService.h"
#include "scan/ProgressEvent.h"
#include "timecode/TimecodeModel.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <exception>
#include <filesystem>
#include <string>
#include <utility>

namespace tallvex::controller {

namespace {

std::filesystem::path localPath(const QUrl& url) {
    return std::filesystem::path(QFile::encodeName(url.toLocalFile()).toStdString());
}

std::string text(const QString& value) {
    return value.toStdString();
}

const char* boolText(bool value) {
    return value ? "true" : "false";
}

constexpr const char* kDefaultVideoStartDigits = "01000000";

QString countText(std::size_t count, const char* one, const char* many) {
    return QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(count == 1 ? one : many);
}

QString cutCountText(std::size_t count) {
    return count == 0 ? QStringLiteral("no cuts found") : countText(count, "cut", "cuts");
}

std::optional<double> markerSeconds(const cuts::EditMarker& marker) {
    if (!marker.time.isNumeric()) {
        return std::nullopt;
    }
    return marker.time.seconds();
}

} // namespace

// The reader of one run's event stream. It lives on the GUI thread; the stream's ready callback
// only posts a drain of it.
struct EditDetectorViewModel::EventsConsumer {
    std::uint64_t run = 0;
    std::shared_ptr<scan::ProgressEventStream> stream;
    bool ended = false;
};

EditDetectorViewModel::EditDetectorViewModel(std::shared_ptr<scan::VideoScanService> scanService,
                                             std::shared_ptr<midi::MIDIExportService> midiService,
                                             QObject* parent)
    : QObject(parent), m_scanService(std::move(scanService)), m_midiService(std::move(midiService)),
      m_caller(std::make_unique<QueuedCaller>()) {
    if (!m_scanService) {
        m_scanService = std::make_shared<scan::VideoScanService>();
    }
    if (!m_midiService) {
        m_midiService = std::make_shared<midi::StandardMIDIExportService>(
            midi::StandardMIDIExportService::kDefaultPpq,
            midi::StandardMIDIExportService::kDefaultTempoUSPerQuarter);
    }
    // The rate and the two flags are passed on as they are now; the digits 150 ms from now.
    installCheck(m_sessionCheck, &m_sessionStartDigits,
                 &EditDetectorViewModel::setIsSessionTCValid);
    installCheck(m_videoCheck, &m_videoStartDigits, &EditDetectorViewModel::setIsVideoTCValid);
    setIsSessionTCValid(validates(m_sessionStartDigits, m_nominalFPS));
    setIsVideoTCValid(validates(m_videoStartDigits, m_nominalFPS));
}

EditDetectorViewModel::~EditDetectorViewModel() {
    m_caller->close(); // nothing a worker finishes from now on reaches this object
    if (m_scanTask) {
        m_scanTask->cancel();
    }
    m_probes.stopAll();
}

// ---- Fields ------------------------------------------------------------------------------------

void EditDetectorViewModel::setSelectedURL(std::optional<QUrl> url) {
    // Nothing of the video chosen before may stay: its scan, its markers, what the display line
    // says of it, and what its probe read.
    if (m_isProcessing) {
        cancelScan();
    }
    setMarkers({});
    setProgress(0.0);
    setScanLEDisOn(false);
    m_videoFramesPerSecond.reset();
    m_markerFramesPerSecond.reset();
    m_scanWarnings.clear();
    m_runStatus.clear();
    m_saveStatus.clear();
    m_selectedURL = std::move(url);
    emit selectedURLChanged(m_selectedURL);
    updateStatus();
}

void EditDetectorViewModel::setNominalFPS(float fps) {
    // A repeated value is not passed on to the validation.
    const bool changed = m_nominalFPS != fps;
    m_nominalFPS = fps;
    emit nominalFPSChanged(m_nominalFPS);
    if (changed) {
        revalidateBoth();
        updateStatus(); // the markers may now count in another rate than the video's
    }
}

void EditDetectorViewModel::setDetectedIsDropFrame(std::optional<bool> flag) {
    // A repeated value is not passed on to the validation.
    const bool changed = m_detectedIsDropFrame != flag;
    m_detectedIsDropFrame = flag;
    emit detectedIsDropFrameChanged(m_detectedIsDropFrame);
    if (changed) {
        revalidateBoth();
    }
}

void EditDetectorViewModel::setUserPrefersDropFrame(std::optional<bool> preference) {
    // A repeated value is not passed on to the validation.
    const bool changed = m_userPrefersDropFrame != preference;
    m_userPrefersDropFrame = preference;
    emit userPrefersDropFrameChanged(m_userPrefersDropFrame);
    if (changed) {
        revalidateBoth();
    }
}

void EditDetectorViewModel::setSessionStartDigits(const QString& digits) {
    m_sessionStartDigits = digits;
    emit sessionStartDigitsChanged(m_sessionStartDigits);
    m_sessionCheck.debounce.start();
}

void EditDetectorViewModel::setVideoStartDigits(const QString& digits) {
    applyVideoStart(digits, VideoStartSource::user);
}

void EditDetectorViewModel::applyVideoStart(const QString& digits, VideoStartSource source) {
    m_videoStartSource = source;
    m_videoStartDigits = digits;
    emit videoStartDigitsChanged(m_videoStartDigits);
    m_videoCheck.debounce.start();
}

void EditDetectorViewModel::setErrorMessage(std::optional<QString> message) {
    m_errorMessage = std::move(message);
    emit errorMessageChanged(m_errorMessage);
}

void EditDetectorViewModel::setMarkers(Markers markers) {
    m_markers = std::move(markers);
    emit markersChanged();
}

void EditDetectorViewModel::setIsProcessing(bool value) {
    m_isProcessing = value;
    emit isProcessingChanged(value);
}

void EditDetectorViewModel::setScanLEDisOn(bool value) {
    m_scanLEDisOn = value;
    emit scanLEDisOnChanged(value);
}

void EditDetectorViewModel::setProgress(double value) {
    m_progress = value;
    emit progressChanged(value);
}

void EditDetectorViewModel::setIsKeyframesTrusted(bool value) {
    m_isKeyframesTrusted = value;
    emit isKeyframesTrustedChanged(value);
}

void EditDetectorViewModel::setIsSessionTCValid(bool valid) {
    m_isSessionTCValid = valid;
    logLine(LogTopic::controller, std::string("🔵 isSessionTCValid changed → ") + boolText(valid));
    emit isSessionTCValidChanged(valid);
}

void EditDetectorViewModel::setIsVideoTCValid(bool valid) {
    m_isVideoTCValid = valid;
    logLine(LogTopic::controller,
            std::string("🟢 isVideoTCValid changed → ") + boolText(valid));
    emit isVideoTCValidChanged(valid);
}

bool EditDetectorViewModel::effectiveDropFrame(float rate) const {
    return timecode::effectiveDropFrame(rate, m_userPrefersDropFrame, m_detectedIsDropFrame);
}

// ---- Timecode validation -----------------------------------------------------------------------
//
// Each field's digits wait 150 ms without a further change before they are passed on, and a value
// equal to the last one passed on is dropped; the rate and the two drop-frame flags are passed on
// when they change. Once a field's digits have been passed on, every change of any of these
// validates it again, and the result is assigned from the event loop.

bool EditDetectorViewModel::validates(const QString& digits, float rate) const {
    return timecode::isValidTimecode(timecode::digitsOnly(text(digits)), effectiveDropFrame(rate),
                                     rate);
}

void EditDetectorViewModel::installCheck(TimecodeCheck& check, const QString* digits,
                                         void (EditDetectorViewModel::*assign)(bool)) {
    check.digits = digits;
    check.assign = assign;
    check.debounce.setSingleShot(true);
    check.debounce.setInterval(kDebounceMs);
    connect(&check.debounce, &QTimer::timeout, this, [this, &check] { debounced(check); });
    check.debounce.start(); // the digits as they are at construction
}

void EditDetectorViewModel::debounced(TimecodeCheck& check) {
    if (check.lastDigits == *check.digits) {
        return;
    }
    check.lastDigits = *check.digits;
    revalidate(check);
}

void EditDetectorViewModel::revalidate(TimecodeCheck& check) {
    if (!check.lastDigits) {
        return; // its digits have not been passed on yet
    }
    const bool valid = validates(*check.lastDigits, m_nominalFPS);
    QMetaObject::invokeMethod(
        this, [this, assign = check.assign, valid] { (this->*assign)(valid); },
        Qt::QueuedConnection);
}

void EditDetectorViewModel::revalidateBoth() {
    revalidate(m_sessionCheck);
    revalidate(m_videoCheck);
}

// ---- Probing -----------------------------------------------------------------------------------

void EditDetectorViewModel::loadVideoInfo(const QUrl& url) {
    std::stop_source stop;
    m_probes.start(stop, [post = m_caller->poster(), url, path = localPath(url), stop, this] {
        probe::VideoProbeResult result = probe::probeVideo(path, stop.get_token());
        post([this, url, result = std::move(result)] { applyProbe(url, result); });
    });
}

void EditDetectorViewModel::applyProbe(const QUrl& url, const probe::VideoProbeResult& result) {
    // What was read of a video chosen before this one says nothing about this one.
    if (m_selectedURL && *m_selectedURL != url) {
        return;
    }
    if (result.errorMessage) {
        setErrorMessage(QString::fromStdString(*result.errorMessage));
        // A file that cannot be opened is no choice: Start Scan goes dark instead of repeating
        // the error.
        if (m_selectedURL) {
            setSelectedURL(std::nullopt);
        }
    }
    if (result.nominalFPS) {
        setNominalFPS(*result.nominalFPS);
    }
    setDetectedIsDropFrame(result.detectedIsDropFrame);
    if (result.errorMessage) {
        return;
    }
    m_videoFramesPerSecond = result.videoFramesPerSecond;
    m_markerFramesPerSecond = result.markerFramesPerSecond;
    // The picture's own start timecode, so that its markers land on the right frames untyped;
    // without one the default start, as the command line uses. A start the user typed stays.
    if (m_videoStartSource != VideoStartSource::user) {
        if (result.startTimecodeDigits) {
            applyVideoStart(QString::fromStdString(*result.startTimecodeDigits),
                            VideoStartSource::file);
        } else {
            applyVideoStart(QString::fromLatin1(kDefaultVideoStartDigits),
                            VideoStartSource::defaultValue);
        }
    }
    updateStatus();
}

// ---- Scans -------------------------------------------------------------------------------------

void EditDetectorViewModel::startScan() {
    if (!m_selectedURL) {
        setErrorMessage(QStringLiteral("No video selected."));
        return;
    }
    cancelScan();
    setProgress(0.0);
    setMarkers({});
    setErrorMessage(std::nullopt);
    setIsProcessing(true);
    setScanLEDisOn(true);
    m_runURL = m_selectedURL;
    m_scanWarnings.clear();
    m_runStatus = QStringLiteral("scanning\u2026");
    m_saveStatus.clear();
    updateStatus();
    runBody(*m_selectedURL, m_generation);
}

void EditDetectorViewModel::cancelScan() {
    ++m_generation; // wraps at 2^64
    cancelConsumer();
    if (m_scanTask) {
        m_scanTask->cancel(); // it stops on its own thread; its outcome is dropped
        m_scanTask.reset();
    }
    setIsProcessing(false);
    setScanLEDisOn(false);
    setIsKeyframesTrusted(false);
    setProgress(0.0);
    m_runWarnings.reset();
    if (!m_runStatus.isEmpty()) {
        m_runStatus.clear();
        updateStatus();
    }
}

void EditDetectorViewModel::runBody(const QUrl& url, std::uint64_t run) {
    // The scan returns at once; its end comes back as a queued call, also for a run that is stale
    // by then, which only writes the log line.
    QueuedCaller::Poster post = m_caller->poster();
    scan::ScanObservers observers;
    observers.done = [post, run, this] { post([this, run] { landOutcome(run); }); };
    scan::VideoScanService::Scan scan = m_scanService->scan(localPath(url), std::move(observers));
    m_scanTask = scan.task;
    m_runWarnings = scan.warnings;
    cancelConsumer();
    auto consumer = std::make_shared<EventsConsumer>();
    consumer->run = run;
    consumer->stream = scan.events;
    m_eventsTask = consumer;
    // Set after the consumer exists; events already waiting are announced at once.
    std::weak_ptr<EventsConsumer> weak = consumer;
    scan.events->setReadyCallback([post, weak, this] {
        post([this, weak] {
            if (auto consumer = weak.lock()) {
                drainEvents(consumer);
            }
        });
    });
}

void EditDetectorViewModel::drainEvents(const std::shared_ptr<EventsConsumer>& consumer) {
    scan::ProgressEvent event = scan::ProgressEvent::progress(0.0);
    while (!consumer->ended) {
        const auto poll = consumer->stream->tryNext(event);
        if (poll == scan::ProgressEventStream::Poll::empty) {
            return; // until the stream announces more
        }
        if (poll == scan::ProgressEventStream::Poll::ended || !isCurrent(consumer->run)) {
            endConsumer(consumer);
            return;
        }
        if (event.kind() == scan::ProgressEvent::Kind::progress) {
            setProgress(event.fraction());
        } else {
            setIsKeyframesTrusted(event.mode() == scan::ScanMode::trustedKeyframes);
        }
    }
}

void EditDetectorViewModel::endConsumer(const std::shared_ptr<EventsConsumer>& consumer) {
    if (consumer->ended) {
        return;
    }
    consumer->ended = true;
    consumer->stream->setReadyCallback({});
    if (isCurrent(consumer->run)) {
        setIsKeyframesTrusted(false);
    }
}

void EditDetectorViewModel::cancelConsumer() {
    if (!m_eventsTask) {
        return;
    }
    // A cancelled consumer ends as at the end of its stream, after what runs now.
    std::shared_ptr<EventsConsumer> consumer = std::move(m_eventsTask);
    m_eventsTask.reset();
    QMetaObject::invokeMethod(
        this, [this, consumer] { endConsumer(consumer); }, Qt::QueuedConnection);
}

void EditDetectorViewModel::landOutcome(std::uint64_t run) {
    if (isCurrent(run) && m_scanTask) {
        std::shared_ptr<scan::VideoScanService::ScanTask> task = std::move(m_scanTask);
        m_scanTask.reset();
        if (m_runWarnings) {
            m_scanWarnings = m_runWarnings->list();
            m_runWarnings.reset();
        }
        try {
            Markers markers = task->get(); // done: this does not wait
            m_lastFoundMarkers = markers;
            m_lastFoundURL = m_runURL;
            m_runStatus = cutCountText(markers.size());
            setMarkers(std::move(markers));
            setProgress(1.0);
            setIsProcessing(false);
        } catch (const CancellationError&) {
            m_runStatus.clear();
            setIsProcessing(false);
        } catch (const std::exception& error) {
            const auto* own = dynamic_cast<const Error*>(&error);
            m_runStatus = QStringLiteral("scan failed");
            setErrorMessage(QString::fromStdString(own ? own->description() : error.what()));
            // A failed scan takes nothing away: the markers of the last scan of this same video
            // that found them come back, as they were before this run cleared the field. Those
            // of another video never do.
            if (m_lastFoundURL && m_lastFoundURL == m_runURL) {
                setMarkers(m_lastFoundMarkers);
            }
            setIsProcessing(false);
        }
        cancelConsumer();
        updateStatus();
    }
    logLine(LogTopic::controller,
            std::string("marker array is empty?: ") + boolText(m_markers.empty()));
}

// ---- Export ------------------------------------------------------------------------------------

std::vector<std::uint8_t> EditDetectorViewModel::exportMIDIData() const {
    return exportMarkerFile().bytes;
}

midi::MarkerFile EditDetectorViewModel::exportMarkerFile() const {
    return midi::exportMarkerFile(markerExportRequest());
}

midi::MarkerExportRequest EditDetectorViewModel::markerExportRequest() const {
    midi::MarkerExportRequest request;
    for (const cuts::EditMarker& marker : m_markers) {
        request.markers.push_back({marker.frameIndex, markerSeconds(marker), marker.confidence});
    }
    request.markerFramesPerSecond = m_markerFramesPerSecond;
    request.nominalFPS = m_nominalFPS;
    request.userPrefersDropFrame = m_userPrefersDropFrame;
    request.detectedIsDropFrame = m_detectedIsDropFrame;
    request.sessionStartDigits = text(m_sessionStartDigits);
    request.videoStartDigits = text(m_videoStartDigits);
    request.markerNames = m_markerNameStyle;
    return request;
}

void EditDetectorViewModel::saveMarkers(interchange::MarkerFormat format, const QString& path) {
    if (m_isSavingMarkers) {
        return;
    }
    std::optional<interchange::MarkerVideo> video;
    if (m_selectedURL && m_selectedURL->isLocalFile()) {
        video.emplace(interchange::MarkerVideo{localPath(*m_selectedURL), {}});
        for (const cuts::EditMarker& marker : m_markers) {
            video->markerTimes.push_back(marker.time);
        }
    }
    const std::filesystem::path target(QFile::encodeName(path).toStdString());
    const QString fileName = QFileInfo(path).fileName();
    const midi::MarkerExportRequest request = markerExportRequest();
    if (format != interchange::MarkerFormat::html) {
        try {
            const midi::MarkerFile file = interchange::exportMarkers(format, request, video);
            writeFileAtomically(target, file.bytes);
            noteMarkerFileSaved(fileName, file);
        } catch (const std::exception& error) {
            setErrorMessage(QString::fromStdString(error.what()));
        }
        return;
    }
    m_isSavingMarkers = true;
    m_saveStatus = QStringLiteral("making the contact sheet\u2026");
    updateStatus();
    std::stop_source stop;
    m_probes.start(stop, [post = m_caller->poster(), request, video, target, fileName, stop,
                          url = m_selectedURL, this] {
        std::optional<midi::MarkerFile> file;
        std::optional<std::string> failure;
        try {
            file = interchange::exportMarkers(interchange::MarkerFormat::html, request, video,
                                              stop.get_token());
            writeFileAtomically(target, file->bytes);
        } catch (const CancellationError&) {
            return; // the controller is going
        } catch (const std::exception& error) {
            failure = error.what();
        }
        post([this, file = std::move(file), failure = std::move(failure), fileName, url] {
            m_isSavingMarkers = false;
            if (failure) {
                m_saveStatus.clear();
                updateStatus();
                setErrorMessage(QString::fromStdString(*failure));
            } else if (m_selectedURL == url) {
                noteMarkerFileSaved(fileName, *file);
            }
        });
    });
}

void EditDetectorViewModel::noteMarkerFileSaved(const QString& fileName,
                                                const midi::MarkerFile& file) {
    m_saveStatus = countText(file.markersWritten, "marker", "markers") +
                   QStringLiteral(" saved to ") + fileName;
    if (file.markersBeforeSessionStart != 0) {
        m_saveStatus += QStringLiteral(", ") + QString::number(file.markersBeforeSessionStart) +
                        QStringLiteral(" before Session Start left out");
    }
    updateStatus();
}

// ---- The display line --------------------------------------------------------------------------

QString EditDetectorViewModel::rateStatus() const {
    if (!m_markerFramesPerSecond || !m_videoFramesPerSecond) {
        return {};
    }
    const float exportRate = timecode::snapFrameRate(m_nominalFPS);
    if (!midi::rateNote(*m_videoFramesPerSecond, *m_markerFramesPerSecond, exportRate)) {
        return {};
    }
    const QString counted = QStringLiteral("markers in ") +
                            QString::fromStdString(midi::rateText(exportRate)) +
                            QStringLiteral(" fps");
    if (midi::needsRetiming(*m_videoFramesPerSecond, *m_markerFramesPerSecond)) {
        return QStringLiteral("varying rate: ") + counted;
    }
    const QString own = QString::fromStdString(midi::rateText(*m_videoFramesPerSecond));
    if (!midi::isTimecodeRate(*m_videoFramesPerSecond)) {
        return own + QStringLiteral(" fps, not a timecode rate: ") + counted;
    }
    return own + QStringLiteral(" fps video: ") + counted;
}

void EditDetectorViewModel::updateStatus() {
    QStringList parts;
    if (!m_saveStatus.isEmpty()) {
        parts << m_saveStatus;
    } else if (!m_runStatus.isEmpty()) {
        parts << m_runStatus;
    }
    if (!m_scanWarnings.empty()) {
        parts << QStringLiteral("damaged file: some cuts may be missing");
    }
    if (const QString rate = rateStatus(); !rate.isEmpty()) {
        parts << rate;
    }
    const QString status = parts.join(QStringLiteral(" \u00b7 "));
    if (status != m_statusText) {
        m_statusText = status;
        emit statusTextChanged(m_statusText);
    }
}

} // namespace tallvex::controller
