#pragma once

#include "core/TaskTracker.h"
#include "cuts/EditMarker.h"
#include "interchange/MarkerFormat.h"
#include "midi/ExportError.h"
#include "midi/MIDIExportService.h"
#include "midi/MarkerExport.h"
#include "midi/MarkerNames.h"
#include "probe/VideoProbe.h"
#include "scan/VideoScanService.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallvex::controller {

class QueuedCaller;

// The state behind the rack window and the commands its buttons run: the chosen video, its frame
// rate and drop-frame counting, the two start timecodes and whether they are valid, the scan's
// progress and lamps, the markers of the last scan and the error to show.
//
// It lives on the GUI thread and is only used there: every field is written there, the scans and
// the probe run on threads of their own and hand their results over by queued calls, and nothing
// here ever waits for a worker. Every assignment to a field is announced by its signal, also when
// the value does not change, as the window and the timecode validation observe assignments.
//
// A scan run is numbered by `generation`: a run is current while the number has not moved on, and
// only the current run writes fields, so a cancelled or replaced scan never changes what the
// window shows.
class EditDetectorViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QUrl> selectedURL READ selectedURL WRITE setSelectedURL NOTIFY
                   selectedURLChanged)
    Q_PROPERTY(float nominalFPS READ nominalFPS WRITE setNominalFPS NOTIFY nominalFPSChanged)
    Q_PROPERTY(std::optional<bool> detectedIsDropFrame READ detectedIsDropFrame NOTIFY
                   detectedIsDropFrameChanged)
    Q_PROPERTY(std::optional<bool> userPrefersDropFrame READ userPrefersDropFrame WRITE
                   setUserPrefersDropFrame NOTIFY userPrefersDropFrameChanged)
    Q_PROPERTY(std::vector<tallvex::cuts::EditMarker> markers READ markers NOTIFY markersChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(bool scanLEDisOn READ scanLEDisOn NOTIFY scanLEDisOnChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool isKeyframesTrusted READ isKeyframesTrusted NOTIFY isKeyframesTrustedChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY
                   errorMessageChanged)
    Q_PROPERTY(QString sessionStartDigits READ sessionStartDigits WRITE setSessionStartDigits NOTIFY
                   sessionStartDigitsChanged)
    Q_PROPERTY(QString videoStartDigits READ videoStartDigits WRITE setVideoStartDigits NOTIFY
                   videoStartDigitsChanged)
    Q_PROPERTY(bool isSessionTCValid READ isSessionTCValid NOTIFY isSessionTCValidChanged)
    Q_PROPERTY(bool isVideoTCValid READ isVideoTCValid NOTIFY isVideoTCValidChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)

public:
    using ExportError = midi::ExportError;
    using Markers = std::vector<cuts::EditMarker>;

    // The digits are debounced this long before they are validated.
    static constexpr int kDebounceMs = 150;

    // Where Video Start came from: a value the user typed stays until the user types another.
    enum class VideoStartSource { defaultValue, file, user };

    // Without a scan service the controller makes its own, and a StandardMIDIExportService
    // without a MIDI service. A given scan service must outlive the scans this controller starts.
    explicit EditDetectorViewModel(std::shared_ptr<scan::VideoScanService> scanService = {},
                                   std::shared_ptr<midi::MIDIExportService> midiService = {},
                                   QObject* parent = nullptr);
    // Asks the scans and probes still running to stop; their results are dropped. Waits only for
    // the probes, which stop at once (a scan service of its own waits for its scans when it ends).
    ~EditDetectorViewModel() override;

    EditDetectorViewModel(const EditDetectorViewModel&) = delete;
    EditDetectorViewModel& operator=(const EditDetectorViewModel&) = delete;

    std::optional<QUrl> selectedURL() const { return m_selectedURL; }
    float nominalFPS() const { return m_nominalFPS; }
    std::optional<bool> detectedIsDropFrame() const { return m_detectedIsDropFrame; }
    std::optional<bool> userPrefersDropFrame() const { return m_userPrefersDropFrame; }
    const Markers& markers() const { return m_markers; }
    bool isProcessing() const { return m_isProcessing; }
    bool scanLEDisOn() const { return m_scanLEDisOn; }
    double progress() const { return m_progress; }
    bool isKeyframesTrusted() const { return m_isKeyframesTrusted; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString sessionStartDigits() const { return m_sessionStartDigits; }
    QString videoStartDigits() const { return m_videoStartDigits; }
    bool isSessionTCValid() const { return m_isSessionTCValid; }
    bool isVideoTCValid() const { return m_isVideoTCValid; }
    // What the display line says after the file's name: the scan's count, the save, a damaged
    // file, a rate that timecode does not count in; empty when there is nothing to say.
    QString statusText() const { return m_statusText; }
    std::uint64_t generation() const { return m_generation; }
    VideoStartSource videoStartSource() const { return m_videoStartSource; }
    // What the last scan of the selected video could not read, one sentence each.
    const std::vector<std::string>& scanWarnings() const { return m_scanWarnings; }

    // What the window writes directly; no check is made here. A newly chosen video takes the
    // place of the old one entirely: a scan still running is cancelled, and the old video's
    // markers, progress and scan lamp are gone, so that no other film's cuts can be exported
    // under this one's name. Digits set here are the user's.
    void setSelectedURL(std::optional<QUrl> url);
    void setNominalFPS(float fps);
    void setUserPrefersDropFrame(std::optional<bool> preference);
    void setSessionStartDigits(const QString& digits);
    void setVideoStartDigits(const QString& digits);
    void setErrorMessage(std::optional<QString> message);

    // Reads the file's frame rate, drop-frame flag and start timecode on a thread of its own and
    // writes them here when done; returns at once. Probes are not ordered: the last to finish
    // writes last.
    void loadVideoInfo(const QUrl& url);
    // Cancels any scan, resets the scan fields and starts a scan of the selected video; without
    // one it only sets the error message.
    void startScan();
    // Moves on to a new run: the running scan (if any) is asked to stop and forgotten, its later
    // events and result change nothing; resets the scan fields. Never waits.
    void cancelScan();
    // The bytes of the marker file for the markers and the two timecodes. Throws ExportError
    // (noMarkers first, then invalidTimecode) or the writer's Error.
    std::vector<std::uint8_t> exportMIDIData() const;
    // exportMIDIData with what the file holds: how many markers, how many were left out before
    // Session Start.
    midi::MarkerFile exportMarkerFile() const;
    // The display line tells that the marker file was saved under `fileName`.
    void noteMarkerFileSaved(const QString& fileName, const midi::MarkerFile& file);

    // What each cut's marker is called in the files written; blank unless the user chooses.
    midi::MarkerNameStyle markerNameStyle() const { return m_markerNameStyle; }
    void setMarkerNameStyle(midi::MarkerNameStyle style) { m_markerNameStyle = style; }
    // What an export of the markers with the two timecodes takes.
    midi::MarkerExportRequest markerExportRequest() const;
    // Writes the markers as `format` to `path` (replacing a file there as a whole), then the
    // display line tells of the save, or the error message of its failure. The contact sheet
    // decodes frames of the video, so it is made on a thread of its own, while isSavingMarkers
    // holds and the display line says so; another save meanwhile does nothing.
    void saveMarkers(interchange::MarkerFormat format, const QString& path);
    bool isSavingMarkers() const { return m_isSavingMarkers; }

    // The drop-frame counting in effect at `rate`: the user's choice, else the file's flag, else
    // drop-frame, at 29.97 and 59.94 only.
    bool effectiveDropFrame(float rate) const;

signals:
    void selectedURLChanged(std::optional<QUrl> selectedURL);
    void nominalFPSChanged(float nominalFPS);
    void detectedIsDropFrameChanged(std::optional<bool> detectedIsDropFrame);
    void userPrefersDropFrameChanged(std::optional<bool> userPrefersDropFrame);
    void markersChanged();
    void isProcessingChanged(bool isProcessing);
    void scanLEDisOnChanged(bool scanLEDisOn);
    void progressChanged(double progress);
    void isKeyframesTrustedChanged(bool isKeyframesTrusted);
    void errorMessageChanged(std::optional<QString> errorMessage);
    void sessionStartDigitsChanged(QString sessionStartDigits);
    void videoStartDigitsChanged(QString videoStartDigits);
    void isSessionTCValidChanged(bool isSessionTCValid);
    void isVideoTCValidChanged(bool isVideoTCValid);
    void statusTextChanged(QString statusText);

private:
    // One of the two timecode fields on its way to validation.
    struct TimecodeCheck {
        const QString* digits = nullptr;                       // the field it validates
        void (EditDetectorViewModel::*assign)(bool) = nullptr; // where the result goes
        QTimer debounce;
        std::optional<QString> lastDigits; // the last value passed on after the debounce
    };
    struct EventsConsumer;

    void setDetectedIsDropFrame(std::optional<bool> flag);
    void setMarkers(Markers markers);
    void setIsProcessing(bool value);
    void setScanLEDisOn(bool value);
    void setProgress(double value);
    void setIsKeyframesTrusted(bool value);
    void setIsSessionTCValid(bool valid);
    void setIsVideoTCValid(bool valid);

    bool validates(const QString& digits, float rate) const;
    void installCheck(TimecodeCheck& check, const QString* digits,
                      void (EditDetectorViewModel::*assign)(bool));
    void debounced(TimecodeCheck& check);
    void revalidate(TimecodeCheck& check);
    void revalidateBoth();

    void runBody(const QUrl& url, std::uint64_t run);
    void drainEvents(const std::shared_ptr<EventsConsumer>& consumer);
    void endConsumer(const std::shared_ptr<EventsConsumer>& consumer);
    void cancelConsumer();
    void landOutcome(std::uint64_t run);
    bool isCurrent(std::uint64_t run) const { return m_generation == run; }
    void applyProbe(const QUrl& url, const probe::VideoProbeResult& result);
    void applyVideoStart(const QString& digits, VideoStartSource source);
    void updateStatus();
    QString rateStatus() const;

    // Observable fields.
    std::optional<QUrl> m_selectedURL;
    float m_nominalFPS = 29.97f;
    std::optional<bool> m_detectedIsDropFrame;
    std::optional<bool> m_userPrefersDropFrame;
    Markers m_markers;
    bool m_isProcessing = false;
    bool m_scanLEDisOn = false;
    double m_progress = 0.0;
    bool m_isKeyframesTrusted = false;
    std::optional<QString> m_errorMessage;
    QString m_sessionStartDigits = QStringLiteral("00000000");
    QString m_videoStartDigits = QStringLiteral("01000000");
    bool m_isSessionTCValid = false;
    bool m_isVideoTCValid = false;

    // The validation of the two fields.
    TimecodeCheck m_sessionCheck;
    TimecodeCheck m_videoCheck;

    // Services and the current run.
    std::shared_ptr<scan::VideoScanService> m_scanService;
    std::shared_ptr<midi::MIDIExportService> m_midiService;
    std::shared_ptr<scan::VideoScanService::ScanTask> m_scanTask;
    std::shared_ptr<EventsConsumer> m_eventsTask;
    std::uint64_t m_generation = 0;
    std::optional<QUrl> m_runURL; // the video the current run scans
    std::shared_ptr<scan::ScanWarnings> m_runWarnings;
    // The markers of the last scan that ended with its markers, and the video they belong to.
    Markers m_lastFoundMarkers;
    std::optional<QUrl> m_lastFoundURL;

    // What the selected video is known to be, and what the display line says of it.
    VideoStartSource m_videoStartSource = VideoStartSource::defaultValue;
    std::optional<double> m_videoFramesPerSecond;  // the file's own rate
    std::optional<double> m_markerFramesPerSecond; // the rate its markers are numbered at
    std::vector<std::string> m_scanWarnings;
    QString m_runStatus;  // "scanning…", "12 cuts", "no cuts found"
    QString m_saveStatus; // "12 markers saved to reel1_Markers.mid"
    midi::MarkerNameStyle m_markerNameStyle = midi::MarkerNameStyle::blank;
    bool m_isSavingMarkers = false;
    QString m_statusText;

    std::unique_ptr<QueuedCaller> m_caller; // hands worker results to this object's thread
    TaskTracker m_probes; // probes and contact sheets; last: waited for before anything goes
};

} // namespace tallvex::controller
