#include "ui/NoAutoFocusTextField.h"

#include "HiddenCaretStyle.h"
#include "ui/FocusRing.h"
#include "ui/KeyLoopRegistry.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>

namespace tallvex::ui {

namespace {

// Keys that change the text; they act at the end of the label whatever is selected.
bool editsText(const QKeyEvent& event) {
    static constexpr QKeySequence::StandardKey kEdits[] = {
        QKeySequence::Paste,
        QKeySequence::Cut,
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfLine,
        QKeySequence::DeleteCompleteLine,
    };
    for (QKeySequence::StandardKey key : kEdits) {
        if (event.matches(key)) {
            return true;
        }
    }
    if (event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete) {
        return true;
    }
    const QString text = event.text();
    return !text.isEmpty() && text.front().isPrint();
}

// Keys that only move the insertion point. It stays at the end of the label whatever they do,
// so they are not worth taking from the window: Ctrl+E, the end of the line on X11, is also
// the window's Export MIDI.
bool onlyMovesCaret(const QKeyEvent& event) {
    static constexpr QKeySequence::StandardKey kMoves[] = {
        QKeySequence::MoveToNextChar,        QKeySequence::MoveToPreviousChar,
        QKeySequence::MoveToNextWord,        QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToNextLine,        QKeySequence::MoveToPreviousLine,
        QKeySequence::MoveToNextPage,        QKeySequence::MoveToPreviousPage,
        QKeySequence::MoveToStartOfLine,     QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToStartOfBlock,    QKeySequence::MoveToEndOfBlock,
        QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
    };
    for (QKeySequence::StandardKey key : kMoves) {
        if (event.matches(key)) {
            return true;
        }
    }
    return false;
}

// A menu entry worded and labelled like QLineEdit's own.
QString menuText(const char* text, QKeySequence::StandardKey key) {
    return QCoreApplication::translate("QLineEdit", text) + QLatin1Char('\t') +
           QKeySequence(key).toString(QKeySequence::NativeText);
}

// Focus that leaves for another window or a menu and will come back: the field stays the one
// being edited, as it does when its window merely goes to the background.
bool isPassing(Qt::FocusReason reason) {
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

} // namespace

NoAutoFocusTextField::NoAutoFocusTextField(KeyLoopRegistry& registry, QWidget* parent)
    : QLineEdit(parent), m_registry(&registry) {
    // Click focus keeps the field out of the window's Tab chain and out of the initial focus
    // the window hands to the first widget that takes Tab focus.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);

    auto* style = new field::HiddenCaretStyle();
    style->setParent(this);
    setStyle(style);

    m_ring = new FocusRing(this);
    m_window = window();

    connect(this, &QLineEdit::cursorPositionChanged, this, &NoAutoFocusTextField::keepCaretAtEnd);
    connect(this, &QLineEdit::selectionChanged, this, &NoAutoFocusTextField::keepCaretAtEnd);
}

NoAutoFocusTextField::~NoAutoFocusTextField() {
    // The ring is the window's child; without this it would outlive the field there.
    delete m_ring.data();
}

bool NoAutoFocusTextField::ringVisible() const {
    return m_ring && m_ring->ringVisible();
}

double NoAutoFocusTextField::ringShadowOpacity() const {
    return m_ring ? m_ring->shadowOpacity() : 0.0;
}

void NoAutoFocusTextField::hideRing() {
    if (m_ring) {
        m_ring->setRingVisible(false);
    }
}

void NoAutoFocusTextField::collapseSelectionToStart() {
    setCursorPosition(0);
}

bool NoAutoFocusTextField::event(QEvent* event) {
    // A move into another window is seen when the field is next shown there (an ancestor's new
    // parent is not told to its children) or when the field itself is reparented.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        noticeWindow();
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Typing, deleting, selecting and copying stay the field's; the window's shortcuts win
        // over the rest.
        const bool handled = QLineEdit::event(event);
        if (onlyMovesCaret(*static_cast<QKeyEvent*>(event))) {
            event->ignore();
        }
        return handled;
    }
    return QLineEdit::event(event);
}

void NoAutoFocusTextField::noticeWindow() {
    if (window() != m_window) {
        m_window = window();
        m_allowFocus = false;
    }
}

bool NoAutoFocusTextField::focusNextPrevChild(bool next) {
    NoAutoFocusTextField* other = m_registry->otherField(this);
    // Without a visible partner the field keeps the keyboard: Tab never leaves the pair.
    if (other == nullptr || !other->isVisible() || !other->isEnabled()) {
        return true;
    }
    other->setAllowFocus(true);
    moveCaretToEnd();
    hideRing();
    other->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void NoAutoFocusTextField::focusInEvent(QFocusEvent* event) {
    if (!m_allowFocus) {
        if (event->reason() != Qt::MouseFocusReason) {
            // Refused: setFocus cannot be vetoed beforehand, so the keyboard is handed back at
            // once, before the field has shown anything.
            clearFocus();
            return;
        }
        m_allowFocus = true;
    }
    QLineEdit::focusInEvent(event);
    if (!isPassing(event->reason())) {
        // Also undoes the select-all QLineEdit makes when tabbed into.
        moveCaretToEnd();
    }
    if (m_ring) {
        m_ring->setRingVisible(true);
    }
}

void NoAutoFocusTextField::focusOutEvent(QFocusEvent* event) {
    if (isPassing(event->reason())) {
        QLineEdit::focusOutEvent(event);
        return;
    }
    collapseSelectionToStart();
    QLineEdit::focusOutEvent(event);
    hideRing();
}

void NoAutoFocusTextField::mousePressEvent(QMouseEvent* event) {
    if (NoAutoFocusTextField* other = m_registry->otherField(this)) {
        other->hideRing();
        other->collapseSelectionToStart();
    }
    m_allowFocus = true;
    QLineEdit::mousePressEvent(event);
}

void NoAutoFocusTextField::keyPressEvent(QKeyEvent* event) {
    if (editsText(*event)) {
        moveCaretToEnd();
    }
    QLineEdit::keyPressEvent(event);
}

void NoAutoFocusTextField::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty()) {
        moveCaretToEnd();
    }
    QLineEdit::inputMethodEvent(event);
}

void NoAutoFocusTextField::contextMenuEvent(QContextMenuEvent* event) {
    // Copy out, paste in at the end, select: QLineEdit's own menu would paste over a selection
    // in the middle of the label and offer undo and cut of text the formatter has rewritten.
    QMenu menu(this);
    QAction* copyAction =
        menu.addAction(menuText("&Copy", QKeySequence::Copy), this, &QLineEdit::copy);
    copyAction->setEnabled(hasSelectedText() && echoMode() == Normal);
    QAction* pasteAction = menu.addAction(menuText("&Paste", QKeySequence::Paste), this, [this] {
        moveCaretToEnd();
        paste();
    });
    pasteAction->setEnabled(!isReadOnly() && !QGuiApplication::clipboard()->text().isEmpty());
    menu.addSeparator();
    QAction* selectAllAction = menu.addAction(menuText("Select All", QKeySequence::SelectAll), this,
                                              &QLineEdit::selectAll);
    selectAllAction->setEnabled(!text().isEmpty());
    menu.exec(event->globalPos());
}

void NoAutoFocusTextField::moveCaretToEnd() {
    // Also drops any selection.
    setCursorPosition(static_cast<int>(text().size()));
}

// While the field is being edited the insertion point only leaves the end to make a selection;
// a click or an arrow key that would move it elsewhere puts it back.
void NoAutoFocusTextField::keepCaretAtEnd() {
    if (hasFocus() && !hasSelectedText() && cursorPosition() != text().size()) {
        moveCaretToEnd();
    }
}

} // namespace tallvex::ui
