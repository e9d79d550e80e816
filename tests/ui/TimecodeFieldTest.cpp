/*
 * Drives two linked timecode entry fields through real Qt events and checks the text, colour,
 * focus, ring, pixels and signals that result. Table-driven tests pair a data slot that fills rows
 * with a slot that fetches one row per run, and a small fixture supplies a new window with both
 * fields and a competing button. Tests that need the keyboard follow a fixed order: set the
 * inputs, show and activate the window, click the field, wait for focus, then send keys. Values
 * reach a field through setInputs and leave it through the digitsEdited signal, so spies on that
 * signal tell user edits from program updates.
 */
#include "ui/FocusRing.h"
#include "ui/KeyLoopRegistry.h"
#include "ui/NoAutoFocusTextField.h"
#include "ui/RackColors.h"
#include "ui/RackFieldView.h"
#include "ui/RackLayout.h"
#include "ui/TimecodeFormatter.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QStyleHints>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

using namespace tallvex::ui;

namespace {

// Frame numbers run from 0 to 24 at this rate, so a label ending in 24 can be valid and one ending
// in 25 cannot. Several rows below sit on that boundary.
constexpr float kFps = 25.0f;

// A rack-sized window with both fields and a button that would gladly take the keyboard. The
// registry dies before the window's children, as it does in a window that holds it as a member.
struct Rack {
    // The order of these members matters. They are destroyed in reverse, so the registry goes
    // first and the window, with the children it owns, last; the initialisers below also need both
    // to exist already.
    QWidget window;
    KeyLoopRegistry registry;
    // The window is the parent and owner of the button and both views, so these plain pointers are
    // never deleted here.
    QPushButton* button = new QPushButton(QStringLiteral("Other"), &window);
    RackFieldView* session =
        new RackFieldView(rack::field(TimecodeFieldID::sessionStart), registry, &window);
    RackFieldView* video =
        new RackFieldView(rack::field(TimecodeFieldID::videoStart), registry, &window);

    Rack() {
        window.resize(rack::kSize.toSize());
        button->move(10, 380);
        session->setInputs(QStringLiteral("00000000"), false, kFps, true);
        video->setInputs(QStringLiteral("01000000"), false, kFps, true);
    }
};

// Returns false on a timeout instead of failing by itself, so callers wrap it in QVERIFY. Both
// waits are needed because a window may be visible before the platform makes it active, and
// hasFocus() stays false for widgets of an inactive window.
bool showActive(QWidget& window) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return false;
    }
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Packs key clicks into a list that a table row can hold, to be replayed in order once a field
// exists. Each click is a press followed by a release.
QTestEventList keys(std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> presses) {
    QTestEventList events;
    for (const auto& [key, modifiers] : presses) {
        events.addKeyClick(key, modifiers);
    }
    return events;
}

QTestEventList typed(const QString& text) {
    QTestEventList events;
    events.addKeyClicks(text);
    return events;
}

// Reads the palette's text role, not rendered pixels, so it works before the window is shown.
QColor textColour(const RackFieldView& view) {
    return view.textField()->palette().color(QPalette::Text);
}

// The most green-over-red of the pixels in the small square around `centre`.
int greenness(const QImage& image, QPoint centre) {
    // The lowest difference two 0-255 channels can give, so the first pixel read replaces or
    // equals it. Black and grey score 0, while a pixel with green 60 and red 10 scores 50. Taking
    // the best of nine pixels tolerates a ring edge that lands one pixel off.
    int best = -255;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            const QColor pixel = image.pixelColor(centre + QPoint(dx, dy));
            best = std::max(best, pixel.green() - pixel.red());
        }
    }
    return best;
}

} // namespace

class TimecodeFieldTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests. A slot ending in _data is not a test of its own: it
    // runs before its namesake, which is then called once per row.
    void conversions();
    void editing_data();
    void editing();
    void inputs_data();
    void inputs();
    void colour_data();
    void colour();
    void keysLeftToTheWindow_data();
    void keysLeftToTheWindow();
    void aScreenReadersEditReachesTheController();
    void noFieldTakesFocusByItself();
    void enteringAnotherWindowForbidsFocusAgain();
    void clickMovesTheRing();
    void tabLoopsBetweenTheFields();
    void ringIsDrawnAroundTheFocusedField();
    void caretIsNeverDrawn();
    void placement_data();
    void placement();
};

void TimecodeFieldTest::conversions() {
    // A value is shown from its first eight digits; an edit keeps its last eight.
    QCOMPARE(stringForObjectValue(QStringLiteral("1:2"), false), QStringLiteral("00:00:00:12"));
    // Nine digits lose the last one here, giving 12345678, whereas the edit conversion below drops
    // the first and gives 23456789. The flag turns the separator before the frames into a
    // semicolon.
    QCOMPARE(stringForObjectValue(QStringLiteral("123456789"), true),
             QStringLiteral("12:34:56;78"));
    // A number is not read as digits: 42 shows as zero, just like an empty variant, and not as
    // 00:00:00;42.
    QCOMPARE(stringForObjectValue(QVariant(42), true), QStringLiteral("00:00:00;00"));
    QCOMPARE(stringForObjectValue(QVariant(), false), QStringLiteral("00:00:00:00"));
    QCOMPARE(editingStringForPartial(QStringLiteral("123456789"), false),
             QStringLiteral("23:45:67:89"));
    QCOMPARE(editingStringForPartial(QStringLiteral("--"), true), QStringLiteral("00:00:00;00"));
    QCOMPARE(objectValueForString(QStringLiteral("01:00:00;00")), QStringLiteral("01000000"));
    // Going back to digits only strips the punctuation. It does not pad, so the result can be
    // shorter than eight characters.
    QCOMPARE(objectValueForString(QStringLiteral("1:2")), QStringLiteral("12"));

    // The validator rewrites its arguments in place. The nine digits 000000059 are cut to
    // 00000059, and the caret moves from 3 to 11, the length of the label. Frame 59 is accepted
    // although the rate is 25, because range decides the colour and not whether text may be
    // entered.
    TimecodeFormatter formatter(true, kFps);
    QString text = QStringLiteral("00:00:00;059");
    int pos = 3;
    QCOMPARE(formatter.validate(text, pos), QValidator::Acceptable);
    QCOMPARE(text, QStringLiteral("00:00:00;59"));
    QCOMPARE(pos, 11);
}

void TimecodeFieldTest::editing_data() {
    QTest::addColumn<QString>("digits");
    QTest::addColumn<bool>("dropFrame");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QTestEventList>("events");
    QTest::addColumn<QString>("label");
    // The digits last reported to the controller; empty when nothing was.
    QTest::addColumn<QString>("reported");

    // Eight zeros stand for an empty entry, so a row expecting this value expects a report, unlike
    // a row whose last column is an empty string.
    const QString zero = QStringLiteral("00000000");
    const auto backspace = std::pair{Qt::Key_Backspace, Qt::KeyboardModifiers()};
    const auto selectAll = std::pair{Qt::Key_A, Qt::KeyboardModifiers(Qt::ControlModifier)};
    const auto pasteKey = std::pair{Qt::Key_V, Qt::KeyboardModifiers(Qt::ControlModifier)};
    const auto home = std::pair{Qt::Key_Home, Qt::KeyboardModifiers()};
    const auto digit = [](Qt::Key key) { return std::pair{key, Qt::KeyboardModifiers()}; };

    QTest::newRow("5") << zero << false << QString() << typed("5") << "00:00:00:05"
                       << "00000005";
    QTest::newRow("5 9, kept though frames 59 is no timecode at 25")
        << zero << false << QString() << typed("59") << "00:00:00:59"
        << "00000059";
    QTest::newRow("5 9 backspace")
        << zero << false << QString() << keys({digit(Qt::Key_5), digit(Qt::Key_9), backspace})
        << "00:00:00:05"
        << "00000005";
    // Digits enter from the right, as on a keypad: 01000000 followed by 2 makes nine digits, and
    // the last eight are 10000002.
    QTest::newRow("2 into 01000000")
        << QStringLiteral("01000000") << false << QString() << typed("2") << "10:00:00:02"
        << "10000002";
    QTest::newRow("drop-frame") << QStringLiteral("01000000") << true << QString() << typed("1")
                                << "10:00:00;01"
                                << "10000001";
    // The third backspace arrives when the digits are already all zero, and the label must stay
    // complete instead of shrinking.
    QTest::newRow("backspace down to no digits")
        << QStringLiteral("00000012") << false << QString()
        << keys({backspace, backspace, backspace}) << "00:00:00:00" << zero;
    QTest::newRow("non-digits vanish") << QStringLiteral("00000005") << false << QString()
                                       << typed("a- :;") << "00:00:00:05" << QString();
    // The clipboard's digits run together as 123456789012 once letters, colons and the plus sign
    // are dropped, and the last eight of those are kept.
    QTest::newRow("paste keeps the last eight digits")
        << zero << false << QStringLiteral("tc 12:34:56:78 + 9012") << keys({pasteKey})
        << "56:78:90:12"
        << "56789012";
    QTest::newRow("paste without digits")
        << QStringLiteral("00000005") << false << QStringLiteral("none") << keys({pasteKey})
        << "00:00:00:05" << QString();
    // A plain line edit would replace the selected text and leave just the 3. Here the selection
    // is ignored and 12 becomes 123; the two rows after this hold backspace and paste to the same
    // rule.
    QTest::newRow("typing over a selection acts at the end")
        << QStringLiteral("00000012") << false << QString() << keys({selectAll, digit(Qt::Key_3)})
        << "00:00:01:23"
        << "00000123";
    QTest::newRow("backspace over a selection acts at the end")
        << QStringLiteral("00000123") << false << QString() << keys({selectAll, backspace})
        << "00:00:00:12"
        << "00000012";
    QTest::newRow("paste over a selection acts at the end")
        << QStringLiteral("00000012") << false << QStringLiteral("34")
        << keys({selectAll, pasteKey}) << "00:00:12:34"
        << "00001234";
    // If Home did move the caret, the 3 would land in front as 300000012, the cut to eight digits
    // would drop it again, and the key press would be lost.
    QTest::newRow("Home does not move the insertion point")
        << QStringLiteral("00000012") << false << QString() << keys({home, digit(Qt::Key_3)})
        << "00:00:01:23"
        << "00000123";
}

void TimecodeFieldTest::editing() {
    QFETCH(QString, digits);
    QFETCH(bool, dropFrame);
    QFETCH(QString, clipboard);
    QFETCH(QTestEventList, events);
    QFETCH(QString, label);
    QFETCH(QString, reported);

    Rack rack;
    // Replaces the digits given by the fixture's constructor. It comes before the spy is made, so
    // the spy records just what the replayed events cause.
    rack.session->setInputs(digits, dropFrame, kFps, true);
    QVERIFY(showActive(rack.window));
    NoAutoFocusTextField* field = rack.session->textField();
    // A real click is used because the field refuses setFocus() until the user has clicked it.
    QTest::mouseClick(field, Qt::LeftButton);
    QTRY_VERIFY(field->hasFocus());
    QGuiApplication::clipboard()->setText(clipboard);
    QSignalSpy edits(rack.session, &RackFieldView::digitsEdited);

    events.simulate(field);

    QCOMPARE(field->text(), label);
    // The caret must end up after the last character whatever was typed, since the next digit is
    // appended there.
    QCOMPARE(field->cursorPosition(), field->text().size());
    if (reported.isEmpty()) {
        QVERIFY(edits.isEmpty());
    } else {
        QVERIFY(!edits.isEmpty());
        // Only the final report is compared. A row such as 5, 9, backspace may send several on the
        // way, and their number is not checked.
        QCOMPARE(edits.last().at(0).toString(), reported);
    }
}

void TimecodeFieldTest::inputs_data() {
    QTest::addColumn<QString>("digits");
    QTest::addColumn<bool>("dropFrame");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("label");

    QTest::newRow("short digits are padded")
        << QStringLiteral("1:2") << false << false << QStringLiteral("00:00:00:12");
    // setInputs cuts from the front like an edit does, so this differs from stringForObjectValue,
    // which would show 12:34:56:78 for the same digits.
    QTest::newRow("long digits keep the last eight")
        << QStringLiteral("123456789") << false << false << QStringLiteral("23:45:67:89");
    QTest::newRow("drop-frame") << QStringLiteral("01000000") << true << false
                                << QStringLiteral("01:00:00;00");
    QTest::newRow("while being edited")
        << QStringLiteral("10000002") << true << true << QStringLiteral("10:00:00;02");
}

void TimecodeFieldTest::inputs() {
    QFETCH(QString, digits);
    QFETCH(bool, dropFrame);
    QFETCH(bool, focused);
    QFETCH(QString, label);

    Rack rack;
    QVERIFY(showActive(rack.window));
    NoAutoFocusTextField* field = rack.video->textField();
    if (focused) {
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_VERIFY(field->hasFocus());
    }
    // Values set by the program must not come back as edits, otherwise a controller that answers
    // an edit with setInputs would hear its own answer.
    QSignalSpy edits(rack.video, &RackFieldView::digitsEdited);

    rack.video->setInputs(digits, dropFrame, kFps, true);

    QCOMPARE(field->text(), label);
    QVERIFY(edits.isEmpty());
    if (focused) {
        QCOMPARE(field->cursorPosition(), label.size());
        // The formatter now counts the new way too.
        QTest::keyClick(field, Qt::Key_3);
        // Index 8 is the separator before the frames, following the eight characters of hours,
        // minutes and seconds. Typing a digit makes the formatter rebuild the label, which shows
        // whether it took over the new counting mode or only the text was changed.
        QCOMPARE(field->text().at(8), dropFrame ? QLatin1Char(';') : QLatin1Char(':'));
    }
}

void TimecodeFieldTest::colour_data() {
    QTest::addColumn<QString>("digits");
    QTest::addColumn<bool>("dropFrame");
    QTest::addColumn<float>("fps");
    QTest::addColumn<bool>("isValid");
    QTest::addColumn<QString>("typing");
    QTest::addColumn<bool>("greenAfterTyping");
    // What a screen reader is told while the label is red.
    QTest::addColumn<QString>("whyRed");

    const QString at25 = QStringLiteral("Not a valid timecode at 25 fps");
    QTest::newRow("controller finds it valid")
        << QStringLiteral("01000000") << false << kFps << true << QString() << true << at25;
    // The digits are a valid time at 25 fps, yet the label must be red: the verdict passed to
    // setInputs counts, not a check made by the field.
    QTest::newRow("controller finds it invalid")
        << QStringLiteral("01000000") << false << kFps << false << QString() << false << at25;
    // 2 followed by 5 gives frame 25, one past the last frame of a second; the next row types 4
    // and gets frame 24, the last one allowed.
    QTest::newRow("typed frames beyond the rate") << QStringLiteral("00000002") << false << kFps
                                                  << true << QStringLiteral("5") << false << at25;
    QTest::newRow("typed back within the rate") << QStringLiteral("00000002") << false << kFps
                                                << false << QStringLiteral("4") << true << at25;
    // 00000100 with two zeros appended becomes 00010000, shown as 00:01:00;00. Drop-frame counting
    // skips frames 00 and 01 at the start of each minute except every tenth, so this label does
    // not exist.
    QTest::newRow("typed a label that drop-frame skips")
        << QStringLiteral("00000100") << true << 29.97f << true << QStringLiteral("00") << false
        << QStringLiteral("Not a valid drop-frame timecode at 29.97 fps");
    // 02400000 with a zero appended becomes 24000000, while the last label of a day at 25 fps is
    // 23:59:59:24.
    QTest::newRow("typed a label past the day") << QStringLiteral("02400000") << false << kFps
                                                << true << QStringLiteral("0") << false << at25;
}

void TimecodeFieldTest::colour() {
    QFETCH(QString, digits);
    QFETCH(bool, dropFrame);
    QFETCH(float, fps);
    QFETCH(bool, isValid);
    QFETCH(QString, typing);
    QFETCH(bool, greenAfterTyping);
    QFETCH(QString, whyRed);

    const QColor green = RackColors::green(0.7f);
    const QColor red = RackColors::red(0.7f);
    Rack rack;
    // Asks for the description anew on each call, so every check sees the current text. It is
    // expected to be empty whenever the label is green.
    const auto description = [&rack] {
        return QAccessible::queryAccessibleInterface(rack.session->textField())
            ->text(QAccessible::Description);
    };
    rack.session->setInputs(digits, dropFrame, fps, isValid);
    QCOMPARE(textColour(*rack.session), isValid ? green : red);
    QCOMPARE(description(), isValid ? QString() : whyRed);
    QVERIFY(showActive(rack.window));
    NoAutoFocusTextField* field = rack.session->textField();
    QTest::mouseClick(field, Qt::LeftButton);
    QTRY_VERIFY(field->hasFocus());

    QTest::keyClicks(field, typing);
    // No setInputs call has followed the typing yet, so the colour seen here comes from the
    // field's own check of the new digits.
    QCOMPARE(textColour(*rack.session), greenAfterTyping ? green : red);
    QCOMPARE(description(), greenAfterTyping ? QString() : whyRed);

    // The controller's verdict, arriving later, is what the field finally shows, and the text
    // stays as typed.
    const QString label = field->text();
    // The verdict sent is the opposite of what the field shows now, so a field that kept to its
    // own check would hold the old colour and fail. The digits are those already displayed, which
    // is why the text must not change.
    rack.session->setInputs(objectValueForString(label), dropFrame, fps, !greenAfterTyping);
    QCOMPARE(textColour(*rack.session), greenAfterTyping ? red : green);
    QCOMPARE(description(), greenAfterTyping ? whyRed : QString());
    QCOMPARE(field->text(), label);
}

void TimecodeFieldTest::keysLeftToTheWindow_data() {
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<bool>("window");
    QTest::addColumn<QString>("label");

    // Keys that would only move the insertion point go to a window shortcut on the same key (as
    // Ctrl+E, the end of the line on X11, goes to Export MIDI); the field keeps the others.
    QTest::newRow("end of line") << QKeySequence(Qt::Key_End) << true << "00:00:00:12";
    QTest::newRow("start of line") << QKeySequence(Qt::Key_Home) << true << "00:00:00:12";
    QTest::newRow("next word") << QKeySequence(Qt::CTRL | Qt::Key_Right) << true << "00:00:00:12";
    // Keys the field keeps must both act on 00000012 and leave the shortcut silent: 7 gives 127,
    // backspace gives 1, and pasting 34 gives 1234.
    QTest::newRow("digit") << QKeySequence(Qt::Key_7) << false << "00:00:01:27";
    QTest::newRow("backspace") << QKeySequence(Qt::Key_Backspace) << false << "00:00:00:01";
    QTest::newRow("paste") << QKeySequence(QKeySequence::Paste) << false << "00:00:12:34";
    QTest::newRow("select all") << QKeySequence(QKeySequence::SelectAll) << false << "00:00:00:12";
    QTest::newRow("select left") << QKeySequence(Qt::SHIFT | Qt::Key_Left) << false
                                 << "00:00:00:12";
}

void TimecodeFieldTest::keysLeftToTheWindow() {
    QFETCH(QKeySequence, key);
    QFETCH(bool, window);
    QFETCH(QString, label);

    Rack rack;
    rack.session->setInputs(QStringLiteral("00000012"), false, kFps, true);
    // Qt offers a key to the focused widget before it matches shortcuts, and the widget can claim
    // it. The shortcut belongs to the window, so it fires only for keys the field leaves
    // unclaimed.
    QShortcut shortcut(key, &rack.window);
    QSignalSpy activated(&shortcut, &QShortcut::activated);
    QVERIFY(showActive(rack.window));
    NoAutoFocusTextField* field = rack.session->textField();
    QTest::mouseClick(field, Qt::LeftButton);
    QTRY_VERIFY(field->hasFocus());
    QGuiApplication::clipboard()->setText(QStringLiteral("34"));

    // A standard sequence such as Paste resolves to the platform's own binding, so the key to
    // press is taken from the sequence and not spelled out.
    const QKeyCombination combination = key[0];
    QTest::keyClick(field, combination.key(), combination.keyboardModifiers());

    QCOMPARE(activated.size(), window ? 1 : 0);
    QCOMPARE(field->text(), label);
    QVERIFY(field->hasFocus());
}

void TimecodeFieldTest::aScreenReadersEditReachesTheController() {
    Rack rack;
    QSignalSpy edits(rack.video, &RackFieldView::digitsEdited);
    // The lookup yields null when the accessible interface offers no text editing, hence the check
    // before it is used.
    auto* text =
        QAccessible::queryAccessibleInterface(rack.video->textField())->editableTextInterface();
    QVERIFY(text != nullptr);

    // Replaced through the editable text a screen reader or a braille display offers.
    text->replaceText(0, 11, QStringLiteral("00:00:00:99"));

    QCOMPARE(rack.video->textField()->text(), QStringLiteral("00:00:00:99"));
    // The replacement must count as one edit and not as a removal followed by an insertion. The
    // window is never shown here, so the report cannot depend on focus. Frame 99 is beyond the
    // rate, which turns the label red.
    QCOMPARE(edits.size(), 1);
    QCOMPARE(edits.front().at(0).toString(), QStringLiteral("00000099"));
    QCOMPARE(textColour(*rack.video), RackColors::red(0.7f));
}

void TimecodeFieldTest::noFieldTakesFocusByItself() {
    Rack rack;
    QVERIFY(showActive(rack.window));
    // Focus settles after activation, so this polls. The button has to hold it first, or the Tab
    // presses below would start from nowhere.
    QTRY_COMPARE(QApplication::focusWidget(), rack.button);

    // The window's Tab chain passes the fields by: the button is its only stop.
    for (int tab = 0; tab < 3; ++tab) {
        // Three presses are enough to visit the button and both fields if the fields were stops,
        // so staying put each time shows that they are not.
        QTest::keyClick(rack.button, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), rack.button);
    }

    // Nor when the program asks for it before the user ever clicked.
    rack.session->textField()->setFocus();
    // The session field was asked with the default reason and this one with a Tab reason, so the
    // refusal does not depend on how focus is requested.
    rack.video->textField()->setFocus(Qt::TabFocusReason);

    for (RackFieldView* view : {rack.session, rack.video}) {
        QVERIFY(!view->textField()->hasFocus());
        QVERIFY(!view->textField()->allowFocus());
        QVERIFY(!view->textField()->ringVisible());
        QCOMPARE(view->textField()->ringShadowOpacity(), 0.0);
    }
}

void TimecodeFieldTest::enteringAnotherWindowForbidsFocusAgain() {
    // The rack built on its own and then put into a main window, as the application does.
    QWidget mainWindow;
    mainWindow.resize(rack::kSize.toSize());
    // Declared after mainWindow so that it is destroyed first. Its window becomes a child of
    // mainWindow but lives on the stack, and a parent destroyed earlier would try to delete it.
    Rack rack;
    QVERIFY(showActive(rack.window));
    NoAutoFocusTextField* field = rack.session->textField();
    QTest::mouseClick(field, Qt::LeftButton);
    QTRY_VERIFY(field->hasFocus());
    QVERIFY(field->allowFocus());

    rack.window.setParent(&mainWindow);
    // Changing a widget's parent hides it, so it must be shown again explicitly.
    rack.window.show();
    QVERIFY(showActive(mainWindow));

    // The permission earned by the earlier click is withdrawn by the move to a new window, and a
    // fresh click below is needed to earn it back.
    QVERIFY(!field->allowFocus());
    field->setFocus();
    QVERIFY(!field->hasFocus());
    // Both rings moved on to the new window and show there.
    QCOMPARE(mainWindow.findChildren<FocusRing*>(Qt::FindDirectChildrenOnly).size(), 2);
    QTest::mouseClick(field, Qt::LeftButton);
    QTRY_VERIFY(field->hasFocus());
    QVERIFY(field->ringVisible());
    // There is one ring for each field, but only the focused field's ring may be visible.
    const QList<FocusRing*> rings = mainWindow.findChildren<FocusRing*>();
    QCOMPARE(std::count_if(rings.begin(), rings.end(),
                           [](FocusRing* ring) { return ring->isVisible(); }),
             1);
}

void TimecodeFieldTest::clickMovesTheRing() {
    Rack rack;
    QVERIFY(showActive(rack.window));
    NoAutoFocusTextField* session = rack.session->textField();
    NoAutoFocusTextField* video = rack.video->textField();

    QTest::mouseClick(session, Qt::LeftButton);
    QTRY_VERIFY(session->hasFocus());
    QVERIFY(session->ringVisible());
    QCOMPARE(session->ringShadowOpacity(), FocusRing::kGlowOpacity);
    // Selects the text so that the checks below can prove that losing focus clears a selection,
    // not merely that there was none.
    QTest::keyClick(session, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(session->hasSelectedText());

    QTest::mouseClick(video, Qt::LeftButton);
    QTRY_VERIFY(video->hasFocus());
    QVERIFY(video->ringVisible());
    QCOMPARE(video->ringShadowOpacity(), FocusRing::kGlowOpacity);
    // A field that loses focus returns to rest: ring hidden, glow at zero, nothing selected, caret
    // at the start.
    QVERIFY(!session->ringVisible());
    QCOMPARE(session->ringShadowOpacity(), 0.0);
    QVERIFY(!session->hasSelectedText());
    QCOMPARE(session->cursorPosition(), 0);
}

void TimecodeFieldTest::tabLoopsBetweenTheFields() {
    Rack rack;
    QVERIFY(showActive(rack.window));
    NoAutoFocusTextField* session = rack.session->textField();
    NoAutoFocusTextField* video = rack.video->textField();
    QTest::mouseClick(session, Qt::LeftButton);
    QTRY_VERIFY(session->hasFocus());

    // With two fields, forward and backward both lead to the other one, so the direction shows
    // only in the key sent. Shift+Tab reaches a widget as Backtab with Shift held. The sender of
    // each step is the field that is not its target, and the steps must run in order because each
    // starts where the last one ended.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        NoAutoFocusTextField* to;
    } steps[] = {
        {Qt::Key_Tab, Qt::NoModifier, video},
        {Qt::Key_Tab, Qt::NoModifier, session},
        {Qt::Key_Backtab, Qt::ShiftModifier, video},
        {Qt::Key_Backtab, Qt::ShiftModifier, session},
    };
    for (const auto& step : steps) {
        NoAutoFocusTextField* from = step.to == video ? session : video;
        QTest::keyClick(from, step.key, step.modifiers);
        QTRY_COMPARE(QApplication::focusWidget(), step.to);
        QVERIFY(step.to->ringVisible());
        QVERIFY(!from->ringVisible());
        QCOMPARE(from->cursorPosition(), 0);
        // QLineEdit selects all when tabbed into; a keypad field keeps its caret at the end.
        QVERIFY(!step.to->hasSelectedText());
        QCOMPARE(step.to->cursorPosition(), step.to->text().size());
    }

    // With its partner gone, Tab keeps the field rather than leaving for the button.
    QPointer<RackFieldView> videoView = rack.video;
    // Deletion happens only when the event loop runs. The wait below spins it, and the guarded
    // pointer turns null once the view is gone.
    videoView->deleteLater();
    QTRY_VERIFY(videoView.isNull());
    QTest::keyClick(session, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), session);
    // The registry must have forgotten the deleted field, since a stale entry would send Tab to a
    // dangling pointer.
    QVERIFY(rack.registry.otherField(session) == nullptr);
}

void TimecodeFieldTest::ringIsDrawnAroundTheFocusedField() {
    Rack rack;
    // A black background scores exactly 0 for green over red, so green found after the click has
    // to come from the ring.
    rack.window.setAutoFillBackground(true);
    QPalette black = rack.window.palette();
    black.setColor(QPalette::Window, Qt::black);
    rack.window.setPalette(black);
    QVERIFY(showActive(rack.window));
    NoAutoFocusTextField* field = rack.session->textField();
    // The ring lies outside the field, so the sample points need the field's rectangle in window
    // coordinates.
    const QRect bounds(field->mapTo(&rack.window, QPoint(0, 0)), field->size());
    // On the ring's left side and on its top, outside the field.
    const QPoint left(bounds.left() - static_cast<int>(FocusRing::kRingOutset),
                      bounds.center().y());
    const QPoint top(bounds.center().x(),
                     bounds.top() - static_cast<int>(FocusRing::kRingOutset / 2));

    const QImage before = rack.window.grab().toImage();
    QTest::mouseClick(field, Qt::LeftButton);
    QTRY_VERIFY(field->ringVisible());
    const QImage after = rack.window.grab().toImage();

    for (const QPoint& point : {left, top}) {
        QVERIFY2(greenness(before, point) <= 0, qPrintable(QStringLiteral("before")));
        // A margin of 20 keeps faint colour noise from passing as a ring, and the message prints
        // the measured value on failure.
        QVERIFY2(greenness(after, point) >= 20,
                 qPrintable(QString::number(greenness(after, point))));
    }
}

void TimecodeFieldTest::caretIsNeverDrawn() {
    // With blinking off QLineEdit draws its caret all the time, so a focused grab shows it.
    QStyleHints* hints = QGuiApplication::styleHints();
    // The flash time is shared by the whole application, so it is saved here and restored by the
    // guard even when a check returns early; otherwise later tests would run without blinking.
    const int flashTime = hints->cursorFlashTime();
    hints->setCursorFlashTime(0);
    const auto restore = qScopeGuard([&] { hints->setCursorFlashTime(flashTime); });

    Rack rack;
    QVERIFY(showActive(rack.window));
    NoAutoFocusTextField* field = rack.session->textField();
    const QImage unfocused = field->grab().toImage();

    // Clicks 4 pixels from the left edge, where a plain line edit would put the caret at the
    // front. The field must still place it at the end.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(4, field->height() / 2));
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(field->cursorPosition(), field->text().size());
    // Compares whole images, so one stray pixel of caret or a shifted label fails the test.
    QCOMPARE(field->grab().toImage(), unfocused);

    // Nor does the label shift when the field lets go and its caret returns to the start.
    QTest::mouseClick(rack.video->textField(), Qt::LeftButton);
    QTRY_VERIFY(!field->hasFocus());
    QCOMPARE(field->cursorPosition(), 0);
    QCOMPARE(field->grab().toImage(), unfocused);
}

void TimecodeFieldTest::placement_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QRect>("geometry");

    const RackFieldSpec& session = rack::field(TimecodeFieldID::sessionStart);
    QTest::newRow("session start")
        << session.x << session.y << session.width << session.height << QRect(543, 155, 172, 34);
    // A plate 41 by 21 centred here spans 79.75 to 120.75 across and 40 to 61 down. The expected
    // rectangle spans 76 to 124 and 37 to 64, which is the plate with 3 added on each side and
    // then rounded outwards to whole pixels.
    QTest::newRow("fractional centre") << 100.25 << 50.5 << 41.0 << 21.0 << QRect(76, 37, 48, 27);
}

void TimecodeFieldTest::placement() {
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QRect, geometry);

    const RackFieldSpec spec{TimecodeFieldID::sessionStart, x, y, width, height, QString()};
    QCOMPARE(RackFieldView::geometryFor(spec), geometry);

    // The view is a stack object with the window as parent, so it is declared last to be destroyed
    // before the window and the registry.
    QWidget window;
    KeyLoopRegistry registry;
    RackFieldView view(spec, registry, &window);
    QCOMPARE(view.geometry(), geometry);
    // The field fills the plate's height, 8 points in from its sides (to the nearest pixel).
    const QRectF plate = spec.rect().translated(-QPointF(geometry.topLeft()));
    // In the fractional row the plate starts at 3.75 within the view, so the field belongs at
    // 11.75 and may sit on the nearest whole pixel, a quarter away.
    const QRect field = view.textField()->geometry();
    QVERIFY(std::abs(field.left() - (plate.left() + 8)) <= 0.5);
    // Uses left plus width because QRect::right() is one less than the true edge, which would
    // break the half-pixel tolerance.
    QVERIFY(std::abs(field.left() + field.width() - (plate.right() - 8)) <= 0.5);
    QCOMPARE(field.top(), static_cast<int>(plate.top()));
    QCOMPARE(field.height(), static_cast<int>(plate.height()));
    QVERIFY(view.textField()->placeholderText().isEmpty());
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included
// afterwards because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TimecodeFieldTest)
#include "TimecodeFieldTest.moc"
