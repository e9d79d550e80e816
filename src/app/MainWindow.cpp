#include "MainWindow.h"

#include "FrameRateMenu.h"
#include "HelpPage.h"
#include "MarkerNamesMenu.h"
#include "ui/ContentView.h"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMenuBar>

namespace tallvex::app {

MainWindow::MainWindow(std::unique_ptr<ui::ContentView> content, QWidget* parent)
    : QMainWindow(parent),
      m_content(content ? content.release() : new ui::ContentView()) { // parented just below
    setCentralWidget(m_content);
    // The window follows its content's fixed size, so it cannot be resized away from it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Untitled, the window shows the application's name; screen readers are told it too.
    setAccessibleName(QApplication::applicationDisplayName());
    // The rack holds the keyboard at first, so that Tab can enter the timecode fields; no field
    // takes it by itself.
    m_content->setFocus();
    buildMenus();
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* quit = file->addAction(QStringLiteral("&Quit"), qApp, &QApplication::closeAllWindows);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole); // where the platform keeps it (the app menu on macOS)

    m_frameRate = new FrameRateMenu(*m_content, this);
    menuBar()->addMenu(m_frameRate);
    m_markerNames = new MarkerNamesMenu(m_content->viewModel(), this);
    menuBar()->addMenu(m_markerNames);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("Tallvex Help\u2026"), this,
                    [] { HelpPage::open(HelpPage::address()); });
}

} // namespace tallvex::app
