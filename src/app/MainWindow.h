#pragma once

#include "ui/ContentView.h"

#include <QMainWindow>

#include <memory>

namespace tallvex::app {

class FrameRateMenu;
class MarkerNamesMenu;

// The application's one window: the rack, exactly 840 x 420 and not resizable, under a menu bar
// that holds only what applies (no New, Save, Import, Export, Print, font or toolbar commands):
// File with Quit, Frame Rate with the rack's rate and counting choices, Markers with the names
// of the markers, and Help with "Tallvex Help…".
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Without a rack it makes one with the default controller and dialogs.
    explicit MainWindow(std::unique_ptr<ui::ContentView> content = {}, QWidget* parent = nullptr);

    ui::ContentView& content() const { return *m_content; }
    FrameRateMenu& frameRateMenu() const { return *m_frameRate; }
    MarkerNamesMenu& markerNamesMenu() const { return *m_markerNames; }

private:
    void buildMenus();

    ui::ContentView* m_content;               // owned by the window as its central widget
    FrameRateMenu* m_frameRate = nullptr;     // owned by the window
    MarkerNamesMenu* m_markerNames = nullptr; // owned by the window
};

} // namespace tallvex::app
