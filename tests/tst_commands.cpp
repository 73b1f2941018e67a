// The command surface: the hover toolbar button, the binding of every toolbar
// button, menu item, function key, desktop key and control to its handler,
// the menus and the toolbar as the user sees them, the editors' popup menu,
// the direct print key, the page keys, the caret display after arrow keys and
// the Help window.
#include "errors.h"
#include "formsfixture.h"
#include "menu.h"
#include "xplorbtn.h"

#include <QApplication>
#include <QMenuBar>
#include <QStyleOptionMenuItem>
#include <QtTest>

namespace {

// A main window that notes which handler a binding reaches instead of running
// it, so that no binding's effect can hide which handler it called.
class RecordingForm : public TForm1 {
public:
    // Names of the recorded handlers in the order they were called. Tests clear the list after
    // their set-up and compare all of it after the input, so a second call or a call to another
    // handler fails just as a missing one does.
    QStringList calls;
    QList<bool> printWithoutDialog; // NoPrintDialog during each print
    // Makes ExplorerButton11Click throw after it has recorded the call, which stands for a print
    // that goes wrong.
    bool failPrint = false;

    // The text must match the handler column of bindingReachesItsHandler_data() letter for letter,
    // since the tests compare plain strings.
    void note(const char *handler) { calls << QString::fromLatin1(handler); }

    // These overrides record and return without calling the base class. They see a call only
    // because the handlers are virtual, so a new handler that is to be tested has to be virtual in
    // TForm1 and overridden here as well.
    void Quit1Click(QObject *) override { note("Quit1Click"); }
    void ExplorerButton1Click(QObject *) override { note("ExplorerButton1Click"); }
    void ExplorerButton2Click(QObject *) override { note("ExplorerButton2Click"); }
    void ExplorerButton3Click(QObject *) override { note("ExplorerButton3Click"); }
    void ExplorerButton4Click(QObject *) override { note("ExplorerButton4Click"); }
    void ExplorerButton5Click(QObject *) override { note("ExplorerButton5Click"); }
    // The one recorded handler that returns a value; it answers true although nothing has been
    // closed.
    bool ExplorerButton6Click(QObject *) override
    {
        note("ExplorerButton6Click");
        return true;
    }
    void ExplorerButton7Click(QObject *) override { note("ExplorerButton7Click"); }
    void ExplorerButton8Click(QObject *) override { note("ExplorerButton8Click"); }
    void ExplorerButton9Click(QObject *) override { note("ExplorerButton9Click"); }
    void ExplorerButton10Click(QObject *) override { note("ExplorerButton10Click"); }
    void ExplorerButton11Click(QObject *) override
    {
        // The call and the flag are both recorded before the throw, so a failing print leaves the
        // same trace as a good one and directPrintKey() can check both cases with the same lines.
        note("ExplorerButton11Click");
        printWithoutDialog << printState().NoPrintDialog;
        if (failPrint)
            throw EError(QStringLiteral("Printer not ready"));
    }
    void CopyToClip() override { note("CopyToClip"); }
    void CutToClip() override { note("CutToClip"); }
    void PasteClip() override { note("PasteClip"); }
    void UndoClip() override { note("UndoClip"); }
    void Find1Click(QObject *) override { note("Find1Click"); }
    void Replace1Click(QObject *) override { note("Replace1Click"); }
    void SelectAll1Click(QObject *) override { note("SelectAll1Click"); }
    void SpinButton1UpClick(QObject *) override { note("SpinButton1UpClick"); }
    void SpinButton1DownClick(QObject *) override { note("SpinButton1DownClick"); }
    void CheckBox1Click(QObject *) override { note("CheckBox1Click"); }
    void Button1Click(QObject *) override { note("Button1Click"); }
    void JavaShell1Click(QObject *) override { note("JavaShell1Click"); }
    void Test1Click(QObject *) override { note("Test1Click"); }
    void PreviousPage1Click(QObject *) override { note("PreviousPage1Click"); }
    void NextPage1Click(QObject *) override { note("NextPage1Click"); }
    void LineNumbers1Click(QObject *) override { note("LineNumbers1Click"); }
    void NextMark1Click(QObject *) override { note("NextMark1Click"); }
    void LiveCheck1Click(QObject *) override { note("LiveCheck1Click"); }
    void DebugActiveDoc1Click(QObject *) override { note("DebugActiveDoc1Click"); }
    void ToggleBreakpoint1Click(QObject *) override { note("ToggleBreakpoint1Click"); }
    void DebugCommand(int command) override
    {
        // The number becomes part of the recorded name: command 3 is noted as "DebugCommand3".
        // Without it the debug commands, which share this one handler, would look alike in the
        // list.
        calls << QStringLiteral("DebugCommand%1").arg(command);
    }

    // A real new document, for the tests that need an editor.
    RichEdit *newDocument()
    {
        // The qualified call goes past the override above, so the document is really made and this
        // call does not appear in calls. The editor returned may be null as far as the tests are
        // concerned; they check it before use.
        TForm1::ExplorerButton1Click(this);
        return activeEditor();
    }
};

// The windows of the start, with the recording main window in place of the
// real one.
RecordingForm *createRecordingForms(FormsFixture &fx)
{
    // The settings are written before either window is constructed, so both start from the same
    // known values.
    fx.writeDefaultSettings();
    auto *form = new RecordingForm; // becomes Form1
    Form2 = new TForm2();
    // The two windows refer to each other, so both links are set here, before a test shows the
    // main window or sends it any input.
    Form2->setMainWindow(form);
    form->setPathsWindow(Form2);
    return form;
}

// Shows the window and makes it the active one, as function keys need.
bool showActive(QWidget *w)
{
    w->show();
    // Activation has to wait until the window system has put the window on the screen. On a
    // time-out the result is false, which callers turn into a failed test with QVERIFY.
    if (!QTest::qWaitForWindowExposed(w))
        return false;
    // This sets the active window inside Qt, while activateWindow() asks the window system for it.
    // The wait that follows decides whether it worked; shortcuts reach their actions only in the
    // active window.
    QApplication::setActiveWindow(w);
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

// Delivers an enter event straight to the widget without moving the pointer. The event is handled
// before sendEvent() returns, so the caller can check the result on its next line, and it may live
// on the stack because sendEvent() does not take it over.
void sendEnter(QWidget *w)
{
    const QPointF at = w->rect().center();
    // The positions are, in order, local to the widget, in the scene and on the screen. Only the
    // last one needs mapping here.
    QEnterEvent e(at, at, w->mapToGlobal(at));
    QCoreApplication::sendEvent(w, &e);
}

// The counterpart of sendEnter(). A leave event carries no position, so a plain QEvent of that
// type is enough.
void sendLeave(QWidget *w)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

// Collects the Help windows that exist, hidden ones included, because topLevelWidgets() does not
// look at visibility. That lets a test tell a window shown again from a second one made beside it.
QList<TForm3 *> helpWindows()
{
    QList<TForm3 *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *h = qobject_cast<TForm3 *>(w))
            out << h;
    return out;
}

// A control of the main window by its name in the command table.
QObject *control(TForm1 *form, const QString &name)
{
    // These three are reached through their members; other names are looked up among the children
    // of the form at any depth, actions as well as widgets. An unknown name gives null, which the
    // caller reports with the name.
    if (name == QLatin1String("SpinButton1"))
        return form->SpinButton1;
    if (name == QLatin1String("CheckBox1"))
        return form->CheckBox1;
    if (name == QLatin1String("Button1"))
        return form->Button1;
    return form->findChild<QObject *>(name);
}

// The keys an item shows beside its caption.
QString shortcutText(const QMenu *m, const QAction *a)
{
    if (const auto *menu = qobject_cast<const Menu *>(m)) {
        QStyleOptionMenuItem option;
        // Asks the menu for the option it would draw the item from. Its text holds caption and
        // keys with a tab between them: "&New\tF1, Ctrl+N" gives "F1, Ctrl+N", and a text without
        // a tab gives an empty string.
        menu->initStyleOption(&option, a);
        const qsizetype tab = option.text.indexOf(u'\t');
        return tab < 0 ? QString() : option.text.mid(tab + 1);
    }
    // A plain QMenu is read through the action itself, which yields its first shortcut only. The
    // portable form keeps the expected strings the same on all platforms.
    return a->shortcut().toString(QKeySequence::PortableText);
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot with a partner ending in _data runs
// once per row of that table, and cleanup() runs after each of these runs. Tests of the main
// window build a FormsFixture of their own, so no window is handed from one row to the next.
class TestCommands : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void buttonStartsFlatAndDisabled();
    void buttonEnablesOnlyUnderThePointer_data();
    void buttonEnablesOnlyUnderThePointer();
    void buttonFrameOnlyWhileEnabled_data();
    void buttonFrameOnlyWhileEnabled();

    void bindingReachesItsHandler_data();
    void bindingReachesItsHandler();
    void menusAsShown_data();
    void menusAsShown();
    void toolbarAsShown_data();
    void toolbarAsShown();

    void popupMenuOnlyInEditors();
    void directPrintKey_data();
    void directPrintKey();
    void pageKeys_data();
    void pageKeys();
    void arrowKeysRefreshTheCaretDisplay_data();
    void arrowKeysRefreshTheCaretDisplay();

    void helpWindowTexts_data();
    void helpWindowTexts();
    void helpWindowShowsEveryLineWhole();
    void helpWindowIsCentredOnce();
    void helpCommandShowsTheOneWindowInFront();
};

// Menus can be open on top of one another, and activePopupWidget() names one at a time. The loop
// therefore closes and asks again until there is none.
void TestCommands::cleanup()
{
    // A menu a failed test left open must not take the next test's input.
    while (QWidget *p = QApplication::activePopupWidget())
        p->close();
}

// ---- the toolbar button ---------------------------------------------------------

void TestCommands::buttonStartsFlatAndDisabled()
{
    QWidget owner;
    // Declared after its owner, so it is destroyed first and takes itself off the owner's list of
    // children. The other way round the owner would try to delete an object on the stack.
    TExplorerButton b(&owner);
    // The size before anything sets one; buttonFrameOnlyWhileEnabled() draws the button at this
    // size too.
    QCOMPARE(b.geometry(), QRect(0, 0, 33, 33));
    QVERIFY(!b.isEnabled());
    QVERIFY(!b.Disable);
}

void TestCommands::buttonEnablesOnlyUnderThePointer_data()
{
    // With Disable set, the pointer over the button must not enable it, so the expected state
    // under the pointer is the opposite of this column.
    QTest::addColumn<bool>("disable");
    QTest::newRow("ordinary button") << false;
    QTest::newRow("Disable set") << true;
}

void TestCommands::buttonEnablesOnlyUnderThePointer()
{
    QFETCH(bool, disable);
    QWidget owner;
    owner.resize(200, 80);
    auto *b = new TExplorerButton(&owner);
    b->setGeometry(20, 20, 34, 31);
    b->Disable = disable;
    // Five clicks follow: pointer away, over, away, after the enter event, after the leave event.
    // An ordinary button should have counted 0, 1, 1, 2 and 2 by then, one with Disable set 0
    // throughout.
    int clicks = 0;
    connect(b, &QAbstractButton::clicked, b, [&] { ++clicks; });
    owner.show();
    // Moving the real pointer makes enter and leave events only for a window that is on the
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // The button covers columns 20 to 53 and rows 20 to 50 of the owner. (150, 60) is outside it
    // but still within the 200x80 window, so moving there is a leave to the owner and not out of
    // the window.
    const QPoint away(150, 60);

    // A click without the pointer over the button does nothing.
    QTest::mouseMove(&owner, away);
    QVERIFY(!b->isEnabled());
    // The click is sent to the button itself, wherever the pointer is. It is the disabled state
    // alone that keeps it from counting.
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(clicks, 0);

    // The real pointer entering and leaving.
    QTest::mouseMove(b, b->rect().center());
    QCOMPARE(b->isEnabled(), !disable);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(clicks, disable ? 0 : 1);
    QTest::mouseMove(&owner, away);
    QVERIFY(!b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(clicks, disable ? 0 : 1);

    // The bare enter and leave events, a second time round.
    sendEnter(b);
    QCOMPARE(b->isEnabled(), !disable);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(clicks, disable ? 0 : 2);
    sendLeave(b);
    QVERIFY(!b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(clicks, disable ? 0 : 2);
}

void TestCommands::buttonFrameOnlyWhileEnabled_data()
{
    // The frame is drawn at distances from the right and bottom edges, so both even and odd widths
    // are tried, and a square button as well as two that are wider than high.
    QTest::addColumn<QSize>("size");
    QTest::newRow("toolbar button 34x31") << QSize(34, 31);
    QTest::newRow("print button 35x31") << QSize(35, 31);
    QTest::newRow("as constructed 33x33") << QSize(33, 33);
}

void TestCommands::buttonFrameOnlyWhileEnabled()
{
    QFETCH(QSize, size);
    // For 34x31 the checks below come to this: face in columns 0, 1 and 33 and in row 30; the
    // white stroke in column 2, rows 1 to 28; the dark stroke in row 29, columns 2 to 31, and in
    // column 32, rows 1 to 29. Pixel (2, 0) stays glyph and (32, 0) stays face.
    const int W = size.width();
    const int H = size.height();
    // The owner is not shown in this test: grab() paints the button into a pixmap without a window
    // on the screen, and sendEnter() needs no pointer.
    QWidget owner;
    auto *b = new TExplorerButton(&owner);
    b->resize(size);
    // A solid glyph larger than the button: it shows where the frame and the
    // face-coloured edges paint over it.
    QPixmap glyph(32, 32);
    const QColor red(255, 0, 0);
    glyph.fill(red);
    b->setGlyph(glyph);

    // The colours are taken from the active group by name. The button is disabled when the flat
    // picture is made, and the disabled group may hold other colours than the ones it is expected
    // to paint with.
    const QColor face = b->palette().color(QPalette::Active, QPalette::Button);
    const QColor dark = b->palette().color(QPalette::Active, QPalette::WindowText);
    const QColor white(Qt::white);
    // If the palette gave the strokes the colour of the face, the pixel checks could not tell a
    // frame from no frame. The test fails here rather than pass without having shown anything.
    QVERIFY(dark != face && white != face);

    // Taken before the pointer enters. It serves twice, for the disabled state in the loop and as
    // the picture the button must return to at the end.
    const QImage flat = b->grab().toImage();
    sendEnter(b);
    QVERIFY(b->isEnabled());
    const QImage raised = b->grab().toImage();
    // The checks below use widget coordinates as pixel positions, which is right only while one
    // widget unit is one pixel. A scaled screen would give a larger picture and stop here.
    QCOMPARE(raised.size(), size);

    const auto at = [](const QImage &img, int x, int y) { return img.pixelColor(x, y); };
    for (const QImage *img : {&flat, &raised}) {
        // The address tells which picture is being looked at, so the loop needs no second list for
        // the state.
        const bool on = img == &raised;
        const QString state = on ? QStringLiteral("enabled") : QStringLiteral("disabled");
        // The glyph in full colour in both states.
        QCOMPARE(at(*img, W / 2, H / 2), red);
        // The left, bottom and right edges in the button face.
        for (int y = 0; y < H; ++y) {
            // The face is two columns wide on the left but one on the right, because column W-2
            // belongs to the dark stroke.
            QVERIFY2(at(*img, 0, y) == face && at(*img, 1, y) == face,
                     qPrintable(QStringLiteral("%1: left edge, row %2").arg(state).arg(y)));
            QVERIFY2(at(*img, W - 1, y) == face,
                     qPrintable(QStringLiteral("%1: right edge, row %2").arg(state).arg(y)));
        }
        for (int x = 0; x < W; ++x)
            QVERIFY2(at(*img, x, H - 1) == face,
                     qPrintable(QStringLiteral("%1: bottom edge, column %2").arg(state).arg(x)));
        // Column 2 from row 1 to H-3: white only while enabled, otherwise the
        // glyph down to where the face-coloured bottom edge begins.
        for (int y = 1; y <= H - 3; ++y)
            QVERIFY2(at(*img, 2, y) == (on          ? white
                                        : y < H - 3 ? red
                                                    : face),
                     qPrintable(QStringLiteral("%1: column 2, row %2").arg(state).arg(y)));
        // Row H-2 from column 2 to W-3, and column W-2 from row H-2 up to
        // row 1: the window text colour only while enabled, the face otherwise.
        for (int x = 2; x <= W - 3; ++x)
            QVERIFY2(at(*img, x, H - 2) == (on ? dark : face),
                     qPrintable(QStringLiteral("%1: row H-2, column %2").arg(state).arg(x)));
        // This loop also takes in the corner (W-2, H-2), which the row above left out by ending at
        // W-3. The two strokes meet there.
        for (int y = 1; y <= H - 2; ++y)
            QVERIFY2(at(*img, W - 2, y) == (on ? dark : face),
                     qPrintable(QStringLiteral("%1: column W-2, row %2").arg(state).arg(y)));
        // Each stroke stops short of its end point.
        QCOMPARE(at(*img, 2, 0), red);
        // The dark stroke up the right side ends at row 1, so row 0 of its column keeps the face
        // colour in both states.
        QCOMPARE(at(*img, W - 2, 0), face);
    }

    // Leaving takes the frame away again.
    sendLeave(b);
    // The whole picture is compared, so a single pixel left over from the frame would show.
    QCOMPARE(b->grab().toImage(), flat);
}

// ---- bindings ----------------------------------------------------------------------

void TestCommands::bindingReachesItsHandler_data()
{
    // kind: button (pointer enters, then a click), action (trigger), key (on
    // the window), editor key (with the focus in an editor), spin up / spin
    // down (a click on that half), check click, check set (by the program),
    // push (a click).
    QTest::addColumn<QString>("kind");
    // An object name, or for the two key kinds a key sequence in Qt's portable spelling. The kind
    // column decides how bindingReachesItsHandler() reads it.
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("handler");
    // Kind and object together name the row, for example "action New1", so a failure names the
    // binding that broke and the same object may appear under several kinds.
    const auto row = [](const char *kind, const char *object, const char *handler) {
        QTest::addRow("%s %s", kind, object)
            << QString::fromLatin1(kind) << QString::fromLatin1(object)
            << QString::fromLatin1(handler);
    };
    // Makes two rows, for example "key F1" and "editor key F1". The second one matters because Qt
    // offers a key to the focused widget before it looks for shortcuts, and an editor may claim it
    // for its own use.
    const auto fkey = [&row](const char *key, const char *handler) {
        row("key", key, handler);
        row("editor key", key, handler);
    };

    row("button", "ExplorerButton1", "ExplorerButton1Click");
    row("action", "New1", "ExplorerButton1Click");
    fkey("F1", "ExplorerButton1Click");
    row("button", "ExplorerButton2", "ExplorerButton2Click");
    row("action", "Open1", "ExplorerButton2Click");
    fkey("F2", "ExplorerButton2Click");
    row("button", "ExplorerButton3", "ExplorerButton3Click");
    // The number in a name does not tell which menu the item is in: SaveAs2 is in the File menu
    // and SaveAs1 in the popup menu, but Cut1 is in the Edit menu and Cut2 in the popup.
    // menusAsShown_data() has the full lists.
    row("action", "SaveAs2", "ExplorerButton3Click");
    row("action", "SaveAs1", "ExplorerButton3Click");
    fkey("F3", "ExplorerButton3Click");
    row("button", "ExplorerButton4", "ExplorerButton4Click");
    row("action", "Save2", "ExplorerButton4Click");
    row("action", "Save1", "ExplorerButton4Click");
    fkey("F4", "ExplorerButton4Click");
    row("button", "ExplorerButton5", "ExplorerButton5Click");
    row("action", "Close2", "ExplorerButton5Click");
    row("action", "Close1", "ExplorerButton5Click");
    fkey("F5", "ExplorerButton5Click");
    row("button", "ExplorerButton6", "ExplorerButton6Click");
    row("action", "CloseAll1", "ExplorerButton6Click");
    fkey("F6", "ExplorerButton6Click");
    row("button", "ExplorerButton11", "ExplorerButton11Click");
    row("action", "Print1", "ExplorerButton11Click");
    fkey("F9", "ExplorerButton11Click");
    row("action", "Quit1", "Quit1Click");
    row("action", "Undo1", "UndoClip");
    row("action", "Cut1", "CutToClip");
    row("action", "Cut2", "CutToClip");
    row("action", "Copy2", "CopyToClip");
    row("action", "Copy1", "CopyToClip");
    row("action", "Paste1", "PasteClip");
    row("action", "Paste2", "PasteClip");
    row("action", "Find1", "Find1Click");
    row("action", "Find2", "Find1Click");
    row("action", "Replace1", "Replace1Click");
    row("action", "Replace2", "Replace1Click");
    row("action", "SelectAll1", "SelectAll1Click");
    row("action", "SelectAll2", "SelectAll1Click");
    row("button", "ExplorerButton7", "ExplorerButton7Click");
    row("action", "Compile2", "ExplorerButton7Click");
    row("action", "Compile1", "ExplorerButton7Click");
    fkey("F7", "ExplorerButton7Click");
    row("button", "ExplorerButton8", "ExplorerButton8Click");
    row("action", "View2", "ExplorerButton8Click");
    row("action", "View1", "ExplorerButton8Click");
    fkey("F8", "ExplorerButton8Click");
    row("button", "ExplorerButton9", "ExplorerButton9Click");
    row("action", "Paths2", "ExplorerButton9Click");
    row("action", "Paths1", "ExplorerButton9Click");
    fkey("F10", "ExplorerButton9Click");
    // The desktop's keys beside the function keys.
    fkey("Ctrl+N", "ExplorerButton1Click");
    fkey("Ctrl+O", "ExplorerButton2Click");
    fkey("Ctrl+S", "ExplorerButton4Click");
    fkey("Ctrl+Shift+S", "ExplorerButton3Click");
    fkey("Ctrl+W", "ExplorerButton5Click");
    fkey("Ctrl+F", "Find1Click");
    fkey("Ctrl+H", "Replace1Click");
    fkey("Ctrl+P", "ExplorerButton11Click"); // with the dialog: see directPrintKey
    // The editor's cut keys are the Cut command, whose cut Undo brings back.
    fkey("Ctrl+X", "CutToClip");
    // Tried only with the focus in an editor. The Edit menu does not show this key; beside Cut it
    // shows Ctrl+X alone.
    row("editor key", "Shift+Del", "CutToClip");
    row("action", "LargerFont1", "SpinButton1UpClick");
    row("action", "SmallerFont1", "SpinButton1DownClick");
    fkey("Ctrl++", "SpinButton1UpClick");
    // On many keyboards plus is the shifted equals key, so pressing it without Shift arrives as
    // Ctrl+=. Both count as Larger Font, and the Edit menu shows both.
    fkey("Ctrl+=", "SpinButton1UpClick");
    fkey("Ctrl+Num++", "SpinButton1UpClick"); // the keypad's plus
    fkey("Ctrl+-", "SpinButton1DownClick");
    // The keypad keys carry a modifier of their own and so are separate sequences. They work but
    // are not among the keys shown in the Edit menu.
    fkey("Ctrl+Num+-", "SpinButton1DownClick");
    // Only the way to the handler is tested here; what the page keys do to the pages is the
    // business of pageKeys().
    fkey("Ctrl+PgUp", "PreviousPage1Click");
    fkey("Ctrl+PgDown", "NextPage1Click");
    fkey("Ctrl+T", "Test1Click");
    row("button", "ExplorerButton10", "ExplorerButton10Click");
    row("action", "Help2", "ExplorerButton10Click");
    row("action", "Help1", "ExplorerButton10Click");
    row("action", "JavaShell1", "JavaShell1Click");
    row("action", "JavaShell2", "JavaShell1Click");
    row("action", "Test1", "Test1Click");
    row("action", "Test2", "Test1Click");
    row("action", "LineNumbers1", "LineNumbers1Click");
    row("action", "NextMark1", "NextMark1Click");
    row("action", "LiveCheck1", "LiveCheck1Click");
    fkey("Ctrl+.", "NextMark1Click");
    row("action", "DebugActiveDoc1", "DebugActiveDoc1Click");
    row("action", "DebugActiveDoc2", "DebugActiveDoc1Click");
    fkey("Ctrl+Shift+R", "DebugActiveDoc1Click");
    row("action", "ToggleBreakpoint1", "ToggleBreakpoint1Click");
    fkey("Ctrl+B", "ToggleBreakpoint1Click");
    // The debug items and keys all end in one handler and differ only in the number they pass: 0
    // continue, 1 step over, 2 step into, 3 step out, 4 stop. Swapping F11 and F12, say, would
    // show as 2 in place of 1.
    row("action", "Continue1", "DebugCommand0");
    fkey("Ctrl+F12", "DebugCommand0");
    row("action", "StepOver1", "DebugCommand1");
    fkey("F12", "DebugCommand1");
    row("action", "StepInto1", "DebugCommand2");
    fkey("F11", "DebugCommand2");
    row("action", "StepOut1", "DebugCommand3");
    fkey("Shift+F11", "DebugCommand3");
    row("action", "StopDebug1", "DebugCommand4");
    fkey("Shift+F12", "DebugCommand4");
    row("spin up", "SpinButton1", "SpinButton1UpClick");
    row("spin down", "SpinButton1", "SpinButton1DownClick");
    row("check click", "CheckBox1", "CheckBox1Click");
    row("check set", "CheckBox1", "CheckBox1Click");
    row("push", "Button1", "Button1Click");
}

void TestCommands::bindingReachesItsHandler()
{
    QFETCH(QString, kind);
    QFETCH(QString, object);
    QFETCH(QString, handler);

    FormsFixture fx;
    RecordingForm *form = createRecordingForms(fx);
    QVERIFY(showActive(form));
    // A second visible window could take the activation away from the main window, and a key
    // pressed after that would miss it.
    QVERIFY(!Form2->isVisible());

    if (kind == QLatin1String("key") || kind == QLatin1String("editor key")) {
        QWidget *target = form;
        if (kind == QLatin1String("editor key")) {
            RichEdit *editor = form->newDocument();
            QVERIFY(editor);
            // The focus may arrive only after some events have been handled, so this waits for it.
            // A key sent too early would test the window and not the editor.
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor));
            target = editor;
        }
        // Whatever showing the window or making the document recorded is dropped here, so that the
        // list holds the effect of the key alone.
        form->calls.clear();
        // Only the first combination of a sequence is used. "Ctrl+Shift+S" becomes Key_S with the
        // Control and Shift modifiers.
        const QKeyCombination key = QKeySequence::fromString(object)[0];
        // A misspelt key in the table would otherwise be sent as no key at all, and the failure
        // would look like a broken binding.
        QVERIFY2(key.key() != Qt::Key_unknown && key.key() != 0, qPrintable(object));
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    } else {
        QObject *o = control(form, object);
        QVERIFY2(o, qPrintable(object));
        form->calls.clear();
        if (kind == QLatin1String("button")) {
            auto *b = qobject_cast<TExplorerButton *>(o);
            QVERIFY(b);
            // Not before the pointer is over it.
            QTest::mouseClick(b, Qt::LeftButton);
            // The click before this line met a disabled button. sendEnter() then enables it, so
            // the second click is the only one that may be recorded.
            QCOMPARE(form->calls, QStringList());
            sendEnter(b);
            QTest::mouseClick(b, Qt::LeftButton);
        } else if (kind == QLatin1String("action")) {
            auto *a = qobject_cast<QAction *>(o);
            QVERIFY(a);
            // A trigger on an action that has been disabled is ignored, so the row also shows that
            // the command is available with no document open.
            a->trigger();
        } else if (kind.startsWith(QLatin1String("spin"))) {
            auto *s = qobject_cast<SpinButton *>(o);
            QVERIFY(s);
            // A quarter and three quarters of the height lie in the middle of the upper and lower
            // halves: for a height of 24, rows 6 and 18.
            const int y = kind == QLatin1String("spin up") ? s->height() / 4 : s->height() * 3 / 4;
            QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(s->width() / 2, y));
        } else if (kind == QLatin1String("check click")) {
            auto *c = qobject_cast<QCheckBox *>(o);
            QVERIFY(c);
            QTest::mouseClick(c, Qt::LeftButton);
            // The box must also have changed its state, not merely have called the handler. This
            // counts on it being unchecked at the start.
            QVERIFY(c->isChecked());
        } else if (kind == QLatin1String("check set")) {
            auto *c = qobject_cast<QCheckBox *>(o);
            QVERIFY(c);
            c->setChecked(true);
            // Setting the box from code has to reach the handler too, both when it goes on and
            // when it goes off. The second entry is removed again afterwards so that the common
            // check at the end, which expects a single call, fits this kind as well.
            QCOMPARE(form->calls, QStringList{handler});
            c->setChecked(false);
            QCOMPARE(form->calls, QStringList({handler, handler}));
            form->calls.removeLast();
        } else if (kind == QLatin1String("push")) {
            auto *p = qobject_cast<QAbstractButton *>(o);
            QVERIFY(p);
            QTest::mouseClick(p, Qt::LeftButton);
        } else {
            // A misspelt kind in the table fails under its own name and not as a handler that was
            // not called.
            QFAIL(qPrintable(QStringLiteral("unknown kind ") + kind));
        }
    }
    // Calls that are still waiting in the event queue are let through first, so that a late second
    // call would be in the list when it is compared.
    QCoreApplication::processEvents();
    QCOMPARE(form->calls, QStringList{handler});
    QCOMPARE(fx.dialogs.unscripted, 0);
}

void TestCommands::menusAsShown_data()
{
    // One row per menu: its items as "name|caption|shortcut", a separator as "-".
    QTest::addColumn<QString>("menu");
    // "New1|&New|F1, Ctrl+N" is the object name, the caption with its mnemonic mark, and the keys
    // as displayed. An item without keys still has the last bar, as in "Quit1|&Quit|".
    QTest::addColumn<QStringList>("items");
    QTest::newRow("File") << "&File"
                          << QStringList{"New1|&New|F1, Ctrl+N",
                                         "Open1|&Open|F2, Ctrl+O",
                                         "SaveAs2|Save &As|F3, Ctrl+Shift+S",
                                         "Save2|&Save|F4, Ctrl+S",
                                         "Close2|&Close|F5, Ctrl+W",
                                         "CloseAll1|Close A&ll|F6",
                                         "Print1|&Print|F9, Ctrl+P",
                                         "Quit1|&Quit|"};
    QTest::newRow("Edit") << "&Edit"
                          << QStringList{"Undo1|&Undo|",
                                         "Cut1|Cu&t|Ctrl+X",
                                         "Copy2|&Copy|",
                                         "Paste1|&Paste|",
                                         "Find1|&Find|Ctrl+F",
                                         "Replace1|&Replace|Ctrl+H",
                                         "SelectAll1|Select &All|",
                                         "-",
                                         "LargerFont1|&Larger Font|Ctrl++, Ctrl+=",
                                         "SmallerFont1|&Smaller Font|Ctrl+-",
                                         "LineNumbers1|Line &Numbers|",
                                         "NextMark1|&Next Mark|Ctrl+.",
                                         "LiveCheck1|Li&ve Check|",
                                         "Complete1|&Complete|Ctrl+Space",
                                         "CompleteAfterDot1|Complete After &Dot|"};
    QTest::newRow("Tools") << "&Tools"
                           << QStringList{"Compile2|&Compile|F7",
                                          "View2|&View|F8",
                                          "Paths2|&Paths|F10",
                                          "JavaShell1|Java &Shell|Ctrl+J",
                                          "RunActive1|&Run Active Doc|Ctrl+R",
                                          "Test1|&Test|Ctrl+T",
                                          "-",
                                          "DebugActiveDoc1|&Debug Active Doc|Ctrl+Shift+R",
                                          "ToggleBreakpoint1|Toggle &Breakpoint|Ctrl+B",
                                          "Continue1|C&ontinue|Ctrl+F12",
                                          "StepOver1|Step O&ver|F12",
                                          "StepInto1|Step &Into|F11",
                                          "StepOut1|Step O&ut|Shift+F11",
                                          "StopDebug1|Stop Debu&gging|Shift+F12"};
    // Help has no key here: F1, which users may expect on it, belongs to New.
    QTest::newRow("Help") << "&Help" << QStringList{"Help2|&Help|"};
    // An empty menu name stands for the popup menu. Its captions have no mnemonics and its items
    // show no keys, though many are commands that have keys in the menu bar. Qt treats a key held
    // by two active actions as ambiguous and triggers neither, so giving the popup items shortcuts
    // of their own is not a harmless change.
    QTest::newRow("popup") << ""
                           << QStringList{"Cut2|Cut|",
                                          "Copy1|Copy|",
                                          "Paste2|Paste|",
                                          "Find2|Find|",
                                          "Replace2|Replace|",
                                          "SelectAll2|Select All|",
                                          "-",
                                          "Close1|Close|",
                                          "Save1|Save|",
                                          "SaveAs1|Save As|",
                                          "-",
                                          "Compile1|Compile|",
                                          "View1|View|",
                                          "Paths1|Paths|",
                                          "Help1|Help|",
                                          "JavaShell2|Java Shell|",
                                          "RunActive2|Run Active Doc|",
                                          "Test2|Test|",
                                          "DebugActiveDoc2|Debug Active Doc|"};
}

void TestCommands::menusAsShown()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, items);
    FormsFixture fx;
    // The real main window will do here, since the items are only read and none is triggered.
    fx.start();

    // The menu bar's menus in their order.
    QStringList titles;
    for (QAction *a : Form1->menuBar()->actions())
        titles << a->text();
    // The order is checked before a menu is picked, because the index found in titles is used on
    // the menu bar's actions below; the two lists run in step.
    QCOMPARE(titles, QStringList({"&File", "&Edit", "&Tools", "&Help"}));

    QMenu *m = Form1->PopupMenu1;
    if (!menu.isEmpty()) {
        const int i = int(titles.indexOf(menu));
        QVERIFY(i >= 0);
        m = Form1->menuBar()->actions().at(i)->menu();
        QVERIFY(m);
    }
    QStringList shown;
    for (QAction *a : m->actions())
        shown << (a->isSeparator()
                      ? QStringLiteral("-")
                      : a->objectName() + u'|' + a->text() + u'|' + shortcutText(m, a));
    // Comparing the list as a whole catches an item that is missing, added or moved, as well as a
    // changed caption or key.
    QCOMPARE(shown, items);
}

void TestCommands::toolbarAsShown_data()
{
    // In screen order, left to right.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("hint");
    // Top 2 and height 31 are common to the row; only the left edge and the width vary.
    const auto row = [](const char *name, int left, int width, const char *hint) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(left, 2, width, 31)
                            << QString::fromLatin1(hint);
    };
    row("ExplorerButton1", 6, 34, "New File  F1");
    row("ExplorerButton2", 40, 34, "Load File  F2");
    row("ExplorerButton3", 74, 34, "Save File As  F3");
    row("ExplorerButton4", 108, 34, "Save Active Doc  F4");
    // Hints are compared character by character, spaces included: this one and the next have one
    // space before the key, the Compile hint below has two.
    row("ExplorerButton5", 142, 34, "Close Active Doc F5");
    row("ExplorerButton6", 176, 34, "Close All Docs F6");
    row("ExplorerButton7", 210, 34, "Compile Active Doc  F7");
    row("ExplorerButton8", 244, 34, "AppletView Doc  F8");
    // The print button is one pixel wider than the rest. From 278 it covers columns 278 to 312,
    // and the next button starts at 312, so the two share one column. It also stands before
    // ExplorerButton9 and ExplorerButton10 in spite of its number.
    row("ExplorerButton11", 278, 35, "Print Current Doc  F9");
    row("ExplorerButton9", 312, 34, "Set Default Dir  F10");
    row("ExplorerButton10", 346, 34, "Help");
}

void TestCommands::toolbarAsShown()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, hint);
    FormsFixture fx;
    fx.start();

    auto *b = Form1->Panel1->findChild<TExplorerButton *>(name);
    QVERIFY(b);
    // findChild() searches at any depth, but the geometry is relative to the direct parent, so the
    // numbers mean a place on the toolbar only if Panel1 is that parent.
    QCOMPARE(b->parentWidget(), static_cast<QWidget *>(Form1->Panel1));
    QCOMPARE(b->geometry(), geometry);
    QCOMPARE(b->Hint(), hint);
    QVERIFY(!b->Glyph().isNull());
    // isHidden() looks at the button's own setting and does not depend on the window being on the
    // screen.
    QVERIFY(!b->isHidden());
    QVERIFY(!b->isEnabled());
    // The button is the one at its place on the toolbar.
    QCOMPARE(Form1->Panel1->childAt(geometry.center()), static_cast<QWidget *>(b));
}

// ---- popup menu, keys ----------------------------------------------------------------

void TestCommands::popupMenuOnlyInEditors()
{
    FormsFixture fx;
    RecordingForm *form = createRecordingForms(fx);
    QVERIFY(showActive(form));
    // The clicks go to the window and not to a widget. Qt then finds the widget under the point
    // itself and makes the context menu event from the right click, as it does for a real mouse; a
    // click sent straight to a widget would skip that step.
    QWindow *window = form->windowHandle();

    // The window's own surface below the toolbar, with no document open.
    QTest::mouseClick(window, Qt::RightButton, {},
                      form->Surface->mapTo(form, QPoint(form->Surface->width() / 2, 46)));
    // There is nothing to wait for when no menu should appear, so the pending events are handled
    // once to give a wrong menu its chance to open.
    QCoreApplication::processEvents();
    QVERIFY(!form->PopupMenu1->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), nullptr);

    RichEdit *editor = form->newDocument();
    QVERIFY(editor);
    const QPoint inEditor = editor->viewport()->mapTo(form, QPoint(30, 20));
    // Waits until the new editor has its place in the window. Before that the same point could
    // belong to the surface behind it.
    QTRY_COMPARE(form->childAt(inEditor), editor->viewport());
    QTest::mouseClick(window, Qt::RightButton, {}, inEditor);
    QTRY_VERIFY(form->PopupMenu1->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(form->PopupMenu1));
    // It opens where the pointer is.
    QCOMPARE(form->PopupMenu1->x(), form->mapToGlobal(inEditor).x());
    form->PopupMenu1->close();
    QTRY_VERIFY(!form->PopupMenu1->isVisible());
    // Opening and closing the menu must run no command. The document made above does not count, as
    // newDocument() goes past the recording override.
    QCOMPARE(form->calls, QStringList());
}

void TestCommands::directPrintKey_data()
{
    // The place of the focus decides which widget gets the key first. The direct print key must
    // work from all of them.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("failing");
    QTest::newRow("window") << "window" << false;
    QTest::newRow("toolbar (the focus at start)") << "toolbar" << false;
    QTest::newRow("editor") << "editor" << false;
    QTest::newRow("window, print fails") << "window" << true;
    QTest::newRow("editor, print fails") << "editor" << true;
}

void TestCommands::directPrintKey()
{
    QFETCH(QString, focus);
    QFETCH(bool, failing);
    FormsFixture fx;
    RecordingForm *form = createRecordingForms(fx);
    QVERIFY(showActive(form));
    QWidget *target = form;
    if (focus == QLatin1String("toolbar")) {
        target = form->Panel1;
    } else if (focus == QLatin1String("editor")) {
        RichEdit *editor = form->newDocument();
        QVERIFY(editor);
        target = editor;
    }
    // For the window itself the focus is left as it was; the other targets must have it before a
    // key is sent.
    if (target != form) {
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
    }
    // Set only now, after any document has been made, so that the failure concerns the print
    // alone.
    form->failPrint = failing;
    form->calls.clear();
    const QStringList once{QStringLiteral("ExplorerButton11Click")};

    const Qt::KeyboardModifiers direct = Qt::ControlModifier | Qt::ShiftModifier;
    QTest::keyClick(target, Qt::Key_P, direct);
    QCOMPARE(form->calls, once);
    // The flag was on while the handler ran. The next line expects it off again, also when the
    // handler threw; if it stayed on, a later Ctrl+P would print without asking.
    QCOMPARE(form->printWithoutDialog, QList<bool>{true});
    QCOMPARE(form->printState().NoPrintDialog, false);
    // A failing print is reported once.
    QCOMPARE(fx.dialogs.messages.size(), failing ? 1 : 0);

    // The held key repeating does not print again.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_P, direct, QStringLiteral("\x10"), true);
    // The last argument above marks the press as an auto-repeat, which keyClick() cannot do, so
    // the event is built and sent by hand.
    QApplication::sendEvent(target, &repeat);
    // The release ends the held key, so that the next press is a new one and not part of the
    // repeat.
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_P, direct, QStringLiteral("\x10"));
    QApplication::sendEvent(target, &up);
    QCOMPARE(form->calls, once);

    // The next press prints again.
    QTest::keyClick(target, Qt::Key_P, direct);
    QCOMPARE(form->calls, QStringList({once[0], once[0]}));
    QCOMPARE(form->printWithoutDialog, QList<bool>({true, true}));
    QCOMPARE(form->printState().NoPrintDialog, false);
    // One message for each failed print: two presses have printed and the repeat has added none.
    QCOMPARE(fx.dialogs.messages.size(), failing ? 2 : 0);

    // Ctrl+P is the menu's Print, with the dialog.
    QTest::keyClick(target, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(form->calls, QStringList({once[0], once[0], once[0]}));
    // The false at the end is the check that nothing of the direct prints stayed behind: the third
    // print came through the same handler but with the dialog.
    QCOMPARE(form->printWithoutDialog, QList<bool>({true, true, false}));
    QCOMPARE(fx.dialogs.messages.size(), failing ? 3 : 0);
}

void TestCommands::pageKeys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("editor") << "editor";
    QTest::newRow("toolbar") << "toolbar";
    QTest::newRow("tab bar") << "tabs";
}

// Ctrl+PgDn and Ctrl+PgUp step through the pages, round from the last to the
// first and back, and leave the focus in the page's editor.
void TestCommands::pageKeys()
{
    QFETCH(QString, focus);
    FormsFixture fx;
    fx.writeDefaultSettings();
    // The real main window is needed here, because the recording one would note the page commands
    // without changing the page.
    fx.start(true);
    QVERIFY(showActive(Form1));
    for (int i = 0; i < 3; ++i)
        Form1->newDocument();
    // New documents open as the last page and become active, so three of them leave page 2 in
    // front. The steps below start from there.
    QCOMPARE(Form1->activeIndex(), 2);
    QWidget *target = Form1->activeEditor();
    if (focus == QLatin1String("toolbar"))
        target = Form1->CheckBox1;
    else if (focus == QLatin1String("tabs"))
        target = Form1->PageControl1->tabBar();
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);

    // Starting on page 2 of 0 to 2: down goes round to 0, down to 1, up to 0, up goes round to 2,
    // up to 1. Both ways round the end are passed once.
    const QList<std::pair<Qt::Key, int>> steps{{Qt::Key_PageDown, 0},
                                               {Qt::Key_PageDown, 1},
                                               {Qt::Key_PageUp, 0},
                                               {Qt::Key_PageUp, 2},
                                               {Qt::Key_PageUp, 1}};
    for (const auto &[key, page] : steps) {
        // The key goes to whatever has the focus now. Only the first step starts from the widget
        // the row names; after it the focus must be in the editor of the new page, which the check
        // below confirms each time.
        QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier);
        QCOMPARE(Form1->activeIndex(), page);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(Form1->editorAt(page)));
    }
    // Each page's text unchanged: the key went to no editor.
    for (int i = 0; i < 3; ++i)
        QVERIFY(Form1->editorAt(i)->toPlainText().isEmpty());
    // Moving between the pages must not bring up a message.
    QCOMPARE(fx.dialogs.messages.size(), 0);
}

void TestCommands::arrowKeysRefreshTheCaretDisplay_data()
{
    // Keys are pressed in the order listed, and the text is the first panel of the status bar.
    // Lines and columns count from 1. "right, down, right" goes from 1/1 to 1/2, 2/2 and 2/3;
    // "end, left" goes behind the fourth character of "abcd", column 5, and back to 4.
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("shown");
    QTest::newRow("right from the start") << QList<int>{Qt::Key_Right} << "Line:   1   Col:   2";
    QTest::newRow("down") << QList<int>{Qt::Key_Down} << "Line:   2   Col:   1";
    QTest::newRow("right, down, right")
        << QList<int>{Qt::Key_Right, Qt::Key_Down, Qt::Key_Right} << "Line:   2   Col:   3";
    QTest::newRow("down, up") << QList<int>{Qt::Key_Down, Qt::Key_Up} << "Line:   1   Col:   1";
    QTest::newRow("left at the start") << QList<int>{Qt::Key_Left} << "Line:   1   Col:   1";
    QTest::newRow("end, left") << QList<int>{Qt::Key_End, Qt::Key_Left} << "Line:   1   Col:   4";
}

void TestCommands::arrowKeysRefreshTheCaretDisplay()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, shown);
    FormsFixture fx;
    RecordingForm *form = createRecordingForms(fx);
    QVERIFY(showActive(form));
    RichEdit *editor = form->newDocument();
    QVERIFY(editor);
    editor->setPlainText(QStringLiteral("abcd\nefgh\nijkl"));
    editor->setSelStart(0);
    // Text and caret were set from code, so the display is brought up to date by hand once. From
    // here on the arrow keys have to do it.
    form->UpdateCursorPos();
    QCOMPARE(form->StatusBar1->panelText(0), QStringLiteral("Line:   1   Col:   1"));

    for (int k : keys) {
        QTest::keyClick(editor, Qt::Key(k));
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(form->StatusBar1->panelText(0), shown);
}

// ---- the Help window -------------------------------------------------------------

void TestCommands::helpWindowTexts_data()
{
    // The text is also the row's name. It must match a label exactly, with the double space in
    // "Save active  document. F4" and the space at the end of the wordwrap line.
    QTest::addColumn<QString>("text");
    for (const char *t :
         {"Opens up a new blank file. F1", "Open an existing file. F2",
          "Save file with specified filename. F3", "Save active  document. F4",
          "Close active document. F5", "Close all open docs. F6", "Compile active document. F7",
          "Appletview active document. F8", "Print active document. F9",
          "Set path for default work directory. F10", "Show this message.",
          "Spinbutton : Increase/Decrease font size", "Wordwrap  : Toggle wordwrap on/off. ",
          "Clear Tabs :  Clears all tab positions.",
          "Tabs Bar    : Lets You specify tab positions."})
        QTest::newRow(t) << QString::fromLatin1(t);
}

void TestCommands::helpWindowTexts()
{
    QFETCH(QString, text);
    FormsFixture fx;
    fx.start();
    // HelpForm() has to be called first: Form3 is null after the start, and the loop below relies
    // on it being set.
    QCOMPARE(HelpForm()->windowTitle(), QStringLiteral("Help"));
    int found = 0;
    for (QLabel *l : Form3->findChildren<QLabel *>())
        found += l->text() == text;
    // Exactly one label, so a line that appears twice fails as well as one that is missing.
    QCOMPARE(found, 1);
}

void TestCommands::helpWindowShowsEveryLineWhole()
{
    FormsFixture fx;
    fx.start();
    for (QLabel *l : HelpForm()->findChildren<QLabel *>()) {
        const QString what = l->text().isEmpty() ? QStringLiteral("a picture") : l->text();
        // A label without text measures 0 and passes this line whatever its width, so for pictures
        // only the next check says something.
        QVERIFY2(l->width() >= l->fontMetrics().horizontalAdvance(l->text()), qPrintable(what));
        // A label's geometry is relative to its parent, so this compares like with like for labels
        // placed directly on the Help window.
        QVERIFY2(Form3->rect().contains(l->geometry()), qPrintable(what));
    }
}

void TestCommands::helpWindowIsCentredOnce()
{
    FormsFixture fx;
    fx.start();
    QVERIFY(!Form3); // made at the first Help, not before the main window shows
    Form1->ExplorerButton10Click(Form1->Help2);
    QVERIFY(Form3 && Form3->isVisible());
    // The halves are rounded down one by one, on a screen of 1024x768. A window 321 wide gives 512
    // - 160 = 352, whereas halving the difference would give 351, so the formula should not be
    // shortened.
    const QPoint centred(1024 / 2 - Form3->width() / 2, 768 / 2 - Form3->height() / 2);
    QCOMPARE(Form3->pos(), centred);
    // A different screen size later does not move it: it was placed once.
    QVERIFY(Form3->close());
    // Centring again on this smaller screen would give another place: a window 320 wide would move
    // from column 352 to 240. Staying put therefore shows that the position was not worked out a
    // second time.
    Application::setScreenSizeOverride(QSize(800, 600));
    Form1->ExplorerButton10Click(Form1->Help2);
    QVERIFY(Form3->isVisible());
    QCOMPARE(Form3->pos(), centred);
}

void TestCommands::helpCommandShowsTheOneWindowInFront()
{
    FormsFixture fx;
    fx.writeDefaultSettings();
    fx.start(true);
    QVERIFY(showActive(Form1));
    QVERIFY(helpWindows().isEmpty()); // made at the first Help

    // Every Help binding shows the one window and makes it the active one,
    // also when it is shown already but behind the main window.
    const auto pressHelp = [] {
        // The toolbar button ignores clicks until the pointer is over it, so the enter event comes
        // first.
        sendEnter(Form1->ExplorerButton10);
        QTest::mouseClick(Form1->ExplorerButton10, Qt::LeftButton);
    };
    const std::function<void()> bindings[] = {pressHelp, [] { Form1->Help2->trigger(); },
                                              [] { Form1->Help1->trigger(); }};
    for (const auto &help : bindings) {
        // Brings the main window back to the front before each binding. From the second round on
        // the Help window is already shown and has to come forward again.
        QVERIFY(showActive(Form1));
        help();
        QVERIFY(Form3->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(Form3));
        // The same single window is expected in each round, so a binding that made a new one would
        // fail here.
        QCOMPARE(helpWindows(), QList<TForm3 *>{Form3});
    }

    // The place and size the user gives it stay through closing and showing.
    const QRect placed(100, 90, 320, 430);
    // Stands for the user moving and resizing the window. The values differ from the centred
    // place, so a window that was centred again would be noticed.
    Form3->setGeometry(placed);
    QVERIFY(Form3->close());
    QVERIFY(!Form3->isVisible());
    QVERIFY(showActive(Form1));
    Form1->Help2->trigger();
    QVERIFY(Form3->isVisible());
    // geometry() leaves out the window frame, as setGeometry() does, so the two can be compared
    // directly.
    QCOMPARE(Form3->geometry(), placed);
    QCOMPARE(helpWindows(), QList<TForm3 *>{Form3});
    QCOMPARE(fx.dialogs.messages.size(), 0);
}

// Supplies main() with a QApplication, which widgets need, and runs the slots of the class. The
// moc file is included after it because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
