#pragma once

#include <QLineEdit>
#include <QPointer>

namespace tallvex::ui {

class FocusRing;
class KeyLoopRegistry;

// A timecode field that behaves like a hardware keypad entry rather than a text box:
// - it never takes the keyboard by itself: not at launch, not by the window's Tab chain, not by
//   a stray setFocus; only a click, or Tab and Shift-Tab from the other field of the pair;
// - Tab and Shift-Tab move between the two fields of the registry and nowhere else;
// - the insertion point is invisible and stays at the end, so typing, pasting and deleting always
//   act on the last digit (a selection may still be made and copied); keys that would only move
//   it are left to the window's shortcuts;
// - while focused it shows a soft green ring with a glow outside its bounds.
class NoAutoFocusTextField : public QLineEdit {
    Q_OBJECT

public:
    // `registry` names the other field of the pair; it must outlive the field's key and mouse
    // handling (it is only asked on a Tab or a click).
    NoAutoFocusTextField(KeyLoopRegistry& registry, QWidget* parent);
    ~NoAutoFocusTextField() override;

    // Whether the field may take the keyboard other than by a click. False at creation and
    // whenever the field comes into a window; set by a click or a Tab from the other field.
    bool allowFocus() const { return m_allowFocus; }
    void setAllowFocus(bool allow) { m_allowFocus = allow; }

    bool ringVisible() const;
    double ringShadowOpacity() const;
    void hideRing();

    // No selection, insertion point at the start.
    void collapseSelectionToStart();

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void moveCaretToEnd();
    void keepCaretAtEnd();
    void noticeWindow();

    KeyLoopRegistry* m_registry;
    // Lives in the window, not in the field; deleted with the field unless the window went first.
    QPointer<FocusRing> m_ring;
    QPointer<QWidget> m_window;
    bool m_allowFocus = false;
};

} // namespace tallvex::ui
