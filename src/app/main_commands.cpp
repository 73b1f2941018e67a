// The command surface: toolbar buttons, the main menu with its function keys,
// the editors' popup menu and the key-down handler.
#include "main.h"

#include "application.h"
#include "errlog.h"
#include "forms.h"
#include "help.h"
#include "livecheck.h"
#include "menu.h"
#include "path.h"
#include "shell.h"
#include "xplorbtn.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTimer>

namespace {
// Wraps a handler so that an error it raises is shown, never thrown further.
template <typename F> auto guard(F f)
{
    return [f]() { Application::guarded(f); };
}
} // namespace

void TForm1::buildMenus()
{
    // An item's keys: its function key first (the one the menu shows first),
    // then the desktop's usual key for the same command.
    const auto item = [this](QMenu *menu, const char *name, const char *caption, int fkey,
                             std::function<void()> handler, QKeySequence desktopKey = {}) {
        auto *a = new QAction(QString::fromLatin1(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        QList<QKeySequence> keys;
        if (fkey)
            keys << QKeySequence(Qt::Key_F1 + fkey - 1);
        if (!desktopKey.isEmpty())
            keys << desktopKey;
        a->setShortcuts(keys);
        connect(a, &QAction::triggered, this, guard(std::move(handler)));
        menu->addAction(a);
        return a;
    };
    const auto addMenu = [this](const char *title) {
        auto *m = new Menu(QString::fromLatin1(title), this);
        menuBar()->addMenu(m);
        return m;
    };

    QMenu *file = addMenu("&File");
    file->setObjectName(QStringLiteral("Main"));
    New1 = item(
        file, "New1", "&New", 1, [this] { ExplorerButton1Click(New1); },
        QKeySequence(Qt::CTRL | Qt::Key_N));
    Open1 = item(
        file, "Open1", "&Open", 2, [this] { ExplorerButton2Click(Open1); },
        QKeySequence(Qt::CTRL | Qt::Key_O));
    SaveAs2 = item(
        file, "SaveAs2", "Save &As", 3, [this] { ExplorerButton3Click(SaveAs2); },
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    Save2 = item(
        file, "Save2", "&Save", 4, [this] { ExplorerButton4Click(Save2); },
        QKeySequence(Qt::CTRL | Qt::Key_S));
    Close2 = item(
        file, "Close2", "&Close", 5, [this] { ExplorerButton5Click(Close2); },
        QKeySequence(Qt::CTRL | Qt::Key_W));
    // The menu's Close All does what the toolbar's Close All does.
    CloseAll1 =
        item(file, "CloseAll1", "Close A&ll", 6, [this] { ExplorerButton6Click(CloseAll1); });
    Print1 = item(
        file, "Print1", "&Print", 9, [this] { ExplorerButton11Click(Print1); },
        QKeySequence(Qt::CTRL | Qt::Key_P));
    // A held key opens one print dialog, not one per repeat.
    Print1->setAutoRepeat(false);
    Quit1 = item(file, "Quit1", "&Quit", 0, [this] { Quit1Click(Quit1); });

    QMenu *edit = addMenu("&Edit");
    edit->setObjectName(QStringLiteral("Edit1"));
    Undo1 = item(edit, "Undo1", "&Undo", 0, [this] { UndoClip(); });
    // In an editor the editor takes Ctrl+X first; FormKeyDown makes that the
    // Cut command too. Windows that take the main window's keys (the Error
    // Log) do not cut from a document behind them.
    Cut1 = item(
        edit, "Cut1", "Cu&t", 0,
        [this] {
            const QWidget *active = QApplication::activeWindow();
            if (!active || active == this)
                CutToClip();
        },
        QKeySequence(Qt::CTRL | Qt::Key_X));
    Copy2 = item(edit, "Copy2", "&Copy", 0, [this] { CopyToClip(); });
    Paste1 = item(edit, "Paste1", "&Paste", 0, [this] { PasteClip(); });
    Find1 = item(
        edit, "Find1", "&Find", 0, [this] { Find1Click(Find1); },
        QKeySequence(Qt::CTRL | Qt::Key_F));
    Replace1 = item(
        edit, "Replace1", "&Replace", 0, [this] { Replace1Click(Replace1); },
        QKeySequence(Qt::CTRL | Qt::Key_H));
    SelectAll1 =
        item(edit, "SelectAll1", "Select &All", 0, [this] { SelectAll1Click(SelectAll1); });
    edit->addSeparator()->setObjectName(QStringLiteral("N3"));
    // The font size arrows of the toolbar, as keys: Ctrl+= is Ctrl++ without
    // the Shift that "+" needs on most keyboards.
    LargerFont1 =
        item(edit, "LargerFont1", "&Larger Font", 0, [this] { SpinButton1UpClick(LargerFont1); });
    LargerFont1->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    SmallerFont1 = item(
        edit, "SmallerFont1", "&Smaller Font", 0, [this] { SpinButton1DownClick(SmallerFont1); },
        QKeySequence(Qt::CTRL | Qt::Key_Minus));
    LineNumbers1 =
        item(edit, "LineNumbers1", "Line &Numbers", 0, [this] { LineNumbers1Click(LineNumbers1); });
    LineNumbers1->setCheckable(true);
    LineNumbers1->setChecked(true);
    NextMark1 = item(
        edit, "NextMark1", "&Next Mark", 0, [this] { NextMark1Click(NextMark1); },
        QKeySequence(Qt::CTRL | Qt::Key_Period));
    if (!m_liveCheck)
        m_liveCheck = new LiveCheck(this);
    LiveCheck1 =
        item(edit, "LiveCheck1", "Li&ve Check", 0, [this] { LiveCheck1Click(LiveCheck1); });
    LiveCheck1->setCheckable(true);
    LiveCheck1->setChecked(m_liveCheck->enabled());
    buildCompletionItems(edit);

    QMenu *tools = addMenu("&Tools");
    tools->setObjectName(QStringLiteral("Tools1"));
    Compile2 = item(tools, "Compile2", "&Compile", 7, [this] { ExplorerButton7Click(Compile2); });
    View2 = item(tools, "View2", "&View", 8, [this] { ExplorerButton8Click(View2); });
    Paths2 = item(tools, "Paths2", "&Paths", 10, [this] { ExplorerButton9Click(Paths2); });
    JavaShell1 =
        item(tools, "JavaShell1", "Java &Shell", 0, [this] { JavaShell1Click(JavaShell1); });
    JavaShell1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    RunActive1 = item(
        tools, "RunActive1", "&Run Active Doc", 0, [this] { runActiveDocument(); },
        QKeySequence(Qt::CTRL | Qt::Key_R));
    Test1 = item(
        tools, "Test1", "&Test", 0, [this] { Test1Click(Test1); },
        QKeySequence(Qt::CTRL | Qt::Key_T));
    tools->addSeparator()->setObjectName(QStringLiteral("N4"));
    DebugActiveDoc1 = item(
        tools, "DebugActiveDoc1", "&Debug Active Doc", 0,
        [this] { DebugActiveDoc1Click(DebugActiveDoc1); },
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    ToggleBreakpoint1 = item(
        tools, "ToggleBreakpoint1", "Toggle &Breakpoint", 0,
        [this] { ToggleBreakpoint1Click(ToggleBreakpoint1); }, QKeySequence(Qt::CTRL | Qt::Key_B));
    Continue1 = item(
        tools, "Continue1", "C&ontinue", 0, [this] { DebugCommand(0); },
        QKeySequence(Qt::CTRL | Qt::Key_F12));
    StepOver1 = item(tools, "StepOver1", "Step O&ver", 12, [this] { DebugCommand(1); });
    StepInto1 = item(tools, "StepInto1", "Step &Into", 11, [this] { DebugCommand(2); });
    StepOut1 = item(
        tools, "StepOut1", "Step O&ut", 0, [this] { DebugCommand(3); },
        QKeySequence(Qt::SHIFT | Qt::Key_F11));
    StopDebug1 = item(
        tools, "StopDebug1", "Stop Debu&gging", 0, [this] { DebugCommand(4); },
        QKeySequence(Qt::SHIFT | Qt::Key_F12));

    QMenu *help = addMenu("&Help");
    help->setObjectName(QStringLiteral("Help3"));
    Help2 = item(help, "Help2", "&Help", 0, [this] { ExplorerButton10Click(Help2); });

    QMenu *pm = PopupMenu1;
    pm->setObjectName(QStringLiteral("PopupMenu1"));
    Cut2 = item(pm, "Cut2", "Cut", 0, [this] { CutToClip(); });
    Copy1 = item(pm, "Copy1", "Copy", 0, [this] { CopyToClip(); });
    Paste2 = item(pm, "Paste2", "Paste", 0, [this] { PasteClip(); });
    Find2 = item(pm, "Find2", "Find", 0, [this] { Find1Click(Find2); });
    Replace2 = item(pm, "Replace2", "Replace", 0, [this] { Replace1Click(Replace2); });
    SelectAll2 = item(pm, "SelectAll2", "Select All", 0, [this] { SelectAll1Click(SelectAll2); });
    pm->addSeparator()->setObjectName(QStringLiteral("N1"));
    Close1 = item(pm, "Close1", "Close", 0, [this] { ExplorerButton5Click(Close1); });
    Save1 = item(pm, "Save1", "Save", 0, [this] { ExplorerButton4Click(Save1); });
    SaveAs1 = item(pm, "SaveAs1", "Save As", 0, [this] { ExplorerButton3Click(SaveAs1); });
    pm->addSeparator()->setObjectName(QStringLiteral("N2"));
    Compile1 = item(pm, "Compile1", "Compile", 0, [this] { ExplorerButton7Click(Compile1); });
    View1 = item(pm, "View1", "View", 0, [this] { ExplorerButton8Click(View1); });
    Paths1 = item(pm, "Paths1", "Paths", 0, [this] { ExplorerButton9Click(Paths1); });
    Help1 = item(pm, "Help1", "Help", 0, [this] { ExplorerButton10Click(Help1); });
    JavaShell2 = item(pm, "JavaShell2", "Java Shell", 0, [this] { JavaShell1Click(JavaShell2); });
    RunActive2 = item(pm, "RunActive2", "Run Active Doc", 0, [this] { runActiveDocument(); });
    Test2 = item(pm, "Test2", "Test", 0, [this] { Test1Click(Test2); });
    DebugActiveDoc2 = item(pm, "DebugActiveDoc2", "Debug Active Doc", 0,
                           [this] { DebugActiveDoc1Click(DebugActiveDoc2); });
    // Actions in the popup menu only: their shortcuts (none) must not be window-wide.

    // Keys without a menu item: the page before and after the active one.
    const auto key = [this](const char *name, QKeySequence sequence,
                            std::function<void()> handler) {
        auto *a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(sequence);
        connect(a, &QAction::triggered, this, guard(std::move(handler)));
        addAction(a);
        return a;
    };
    PreviousPage1 = key("PreviousPage1", QKeySequence(Qt::CTRL | Qt::Key_PageUp),
                        [this] { PreviousPage1Click(PreviousPage1); });
    NextPage1 = key("NextPage1", QKeySequence(Qt::CTRL | Qt::Key_PageDown),
                    [this] { NextPage1Click(NextPage1); });
}

void TForm1::bindCommands()
{
    const auto bind = [this](TExplorerButton *b, void (TForm1::*handler)(QObject *)) {
        connect(b, &QAbstractButton::clicked, this,
                guard([this, b, handler] { (this->*handler)(b); }));
    };
    bind(ExplorerButton1, &TForm1::ExplorerButton1Click);
    bind(ExplorerButton2, &TForm1::ExplorerButton2Click);
    bind(ExplorerButton3, &TForm1::ExplorerButton3Click);
    bind(ExplorerButton4, &TForm1::ExplorerButton4Click);
    bind(ExplorerButton5, &TForm1::ExplorerButton5Click);
    connect(ExplorerButton6, &QAbstractButton::clicked, this,
            guard([this] { ExplorerButton6Click(ExplorerButton6); }));
    bind(ExplorerButton7, &TForm1::ExplorerButton7Click);
    bind(ExplorerButton8, &TForm1::ExplorerButton8Click);
    bind(ExplorerButton9, &TForm1::ExplorerButton9Click);
    bind(ExplorerButton10, &TForm1::ExplorerButton10Click);
    bind(ExplorerButton11, &TForm1::ExplorerButton11Click);

    SpinButton1->OnUpClick = guard([this] { SpinButton1UpClick(SpinButton1); });
    SpinButton1->OnDownClick = guard([this] { SpinButton1DownClick(SpinButton1); });
    // Every change of the box's state, by a click or by the program.
    connect(CheckBox1, &QCheckBox::toggled, this, guard([this] { CheckBox1Click(CheckBox1); }));
    connect(Button1, &QPushButton::clicked, this, guard([this] { Button1Click(Button1); }));
}

void TForm1::ExplorerButton9Click(QObject *)
{
    showPaths();
}
void TForm1::ExplorerButton10Click(QObject *)
{
    showHelp();
}
void TForm1::JavaShell1Click(QObject *)
{
    showJavaShell();
}

void TForm1::showPaths()
{
    if (m_paths) {
        m_paths->show();
        m_paths->raise();
        m_paths->activateWindow();
    }
}

void TForm1::showHelp()
{
    HelpForm()->showHelp();
}

void TForm1::showJavaShell()
{
    if (!m_windows.ShellWindow1)
        m_windows.ShellWindow1 = new ShellWindow(this);
    m_windows.ShellWindow1->showShell();
}

void TForm1::PreviousPage1Click(QObject *)
{
    showNeighbourPage(false);
}
void TForm1::NextPage1Click(QObject *)
{
    showNeighbourPage(true);
}

void TForm1::showNeighbourPage(bool forward)
{
    if (PageControl1->PageCount() < 2)
        return;
    PageControl1->SelectNextPage(forward);
    if (RichEdit *e = activeEditor())
        e->setFocus(Qt::OtherFocusReason);
}

// ---- keys ------------------------------------------------------------------------

namespace {
bool isArrowKey(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
}
constexpr Qt::KeyboardModifiers AllModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;
bool isDirectPrintKey(int key, Qt::KeyboardModifiers shift)
{
    return key == Qt::Key_P && (shift & AllModifiers) == (Qt::ControlModifier | Qt::ShiftModifier);
}
// The editor's own cut keys (Ctrl+X, and Shift+Del on this desktop).
bool isCutKey(int key, Qt::KeyboardModifiers shift)
{
    const QKeySequence pressed(QKeyCombination(shift & AllModifiers, Qt::Key(key)));
    for (const QKeySequence &cut : QKeySequence::keyBindings(QKeySequence::Cut))
        if (cut == pressed)
            return true;
    return false;
}
} // namespace

void TForm1::FormKeyDown(QObject *sender, int &key, Qt::KeyboardModifiers shift)
{
    // The caret display follows the caret once the key has moved it.
    if (isArrowKey(key) || qobject_cast<RichEdit *>(sender))
        QTimer::singleShot(0, this,
                           [this] { Application::guarded([this] { UpdateCursorPos(); }); });

    // Esc closes the Error Log from here as well: after a jump the focus is
    // in the document, and the Error Log still stands in front of it.
    TForm4 *log = ExistingErrLog();
    if (sender == this && key == Qt::Key_Escape && log && log->isVisible()) {
        int esc = 27;
        log->FormKeyPress(log, esc);
        key = 0;
        return;
    }

    // An editor's cut key is the Cut command, so that Undo (of the last cut)
    // brings the text back, as after the menu's Cut.
    if (qobject_cast<RichEdit *>(sender) && isCutKey(key, shift)) {
        key = 0;
        CutToClip();
        return;
    }

    // Ctrl+Shift+P prints the active document at once, without the print
    // dialog. Only the window's own look at the key acts, so one press
    // prints once.
    // The key is used up before printing: a print that fails must not leave
    // it to travel on to the window and print a second time.
    if (sender == this && isDirectPrintKey(key, shift) && !m_keyAutoRepeat) {
        key = 0;
        m_print.NoPrintDialog = true;
        try {
            ExplorerButton11Click(this);
        } catch (...) {
            m_print.NoPrintDialog = false;
            throw;
        }
        m_print.NoPrintDialog = false;
    }
}

void TForm1::keyPressEvent(QKeyEvent *e)
{
    int key = e->key();
    m_keyAutoRepeat = e->isAutoRepeat();
    Application::guarded([&] { FormKeyDown(this, key, e->modifiers()); });
    m_keyAutoRepeat = false;
    if (key == 0) {
        e->accept();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // An editor's key reaches FormKeyDown through the editor; note here, before
    // that, whether it is a repeat of a held key.
    if (event->type() == QEvent::KeyPress && qobject_cast<RichEdit *>(watched))
        m_keyAutoRepeat = static_cast<QKeyEvent *>(event)->isAutoRepeat();
    return QMainWindow::eventFilter(watched, event);
}
