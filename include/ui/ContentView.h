#pragma once

#include "controller/EditDetectorViewModel.h"
#include "midi/MIDIFileDocument.h"
#include "ui/RackArtView.h"
#include "ui/RackButtonID.h"
#include "ui/RackDialogs.h"
#include "ui/TimecodeFieldID.h"

#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QMessageBox;
class QMimeData;

namespace tallvex::ui {

class IndicatorLightView;
class KeyLoopRegistry;
class ProgressLEDBar;
class RackButtonView;
class RackFieldView;
class RackVideoLabelView;

// The rack: the window's only content, a fixed 840 x 420 faceplate with every control at its
// place. It owns the controller, shows its fields, enables and lights the buttons by the rules,
// runs what a button does, and presents the open and save dialogs and the error alert.
//
// Beyond the buttons: a movie dropped on the rack is selected as Select Video selects it, and
// Ctrl+O, Ctrl+R, Escape and Ctrl+E press Select Video, Start Scan, Cancel and Export MIDI.
class ContentView : public QWidget {
    Q_OBJECT

public:
    // Without a controller it makes one with the default services; without dialogs it uses the
    // platform's file dialogs.
    explicit ContentView(std::unique_ptr<controller::EditDetectorViewModel> vm = {},
                         std::unique_ptr<RackDialogs> dialogs = {}, QWidget* parent = nullptr);
    ~ContentView() override;

    controller::EditDetectorViewModel& viewModel() { return *m_vm; }

    // What a click on the button does: nothing while it is disabled.
    void press(RackButtonID id);
    // Selects the file as the open dialog's OK does; refused (false) while a scan runs.
    bool selectVideoFile(const QString& path);

    bool isExporting() const { return m_isExporting; }

    // The parts, for tests and for the window's own wiring.
    RackButtonView* button(RackButtonID id) const;
    RackFieldView* fieldView(TimecodeFieldID id) const;
    ProgressLEDBar* ledBar() const { return m_ledBar; }
    IndicatorLightView* scanLamp() const { return m_scanLamp; }
    IndicatorLightView* keyframeLamp() const { return m_keyframeLamp; }
    RackVideoLabelView* videoLabel() const { return m_videoLabel; }
    QMessageBox* errorAlert() const { return m_alert; }

protected:
    // Tab and Shift-Tab on the rack itself enter the timecode fields' loop, at Session Start or at
    // Video Start: the fields take the keyboard only when the user asks, but the user need not
    // ask with the mouse.
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildRack();
    void bindController();
    void addShortcuts();
    void refresh();
    void perform(RackButtonID id);
    void chooseVideo();
    void exportMarkers();
    void showError();
    // The first local movie file among the dragged data's URLs.
    static std::optional<QString> movieIn(const QMimeData* data);
    // Accepts the drag event (and answers true) while a movie is dragged and no scan runs.
    bool acceptsDrag(QDropEvent* event) const;

    std::unique_ptr<controller::EditDetectorViewModel> m_vm;
    std::unique_ptr<RackDialogs> m_dialogs;
    std::unique_ptr<KeyLoopRegistry> m_keyLoop;
    bool m_isExporting = false;
    std::optional<midi::MIDIFileDocument> m_midiDoc;
    std::optional<QString> m_draggedMovie; // of the drag now over the rack

    std::vector<RackArtView> m_art;
    RackVideoLabelView* m_videoLabel = nullptr;
    std::array<RackFieldView*, 2> m_fields{};
    IndicatorLightView* m_scanLamp = nullptr;
    ProgressLEDBar* m_ledBar = nullptr;
    IndicatorLightView* m_keyframeLamp = nullptr;
    std::array<RackButtonView*, 14> m_buttons{};
    QMessageBox* m_alert = nullptr;
};

} // namespace tallvex::ui
