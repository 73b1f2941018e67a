#pragma once
// The main window: document pages, the command surface, the file commands,
// the editing tools, the ruler and the Java tools. Its methods are spread over
// several source files by concern:
//   main.cpp          start-up, layout and shutdown
//   main_docs.cpp     document pages, status display, file commands, drops
//   main_commands.cpp toolbar, menus, popup menu and keys
//   main_edit.cpp     clipboard, view commands, the tab ruler
//   main_find.cpp     find and replace
//   main_print.cpp    printing
//   main_java.cpp     compile, error log reading, running classes and pages
//   main_debug.cpp    breakpoints and the debugger's commands
#include "dialogs.h"
#include "pagecontrol.h"
#include "richedit.h"
#include "spinbutton.h"
#include "statusbar.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <array>

class TExplorerButton;
class TForm1;

// The window's own surface below the menu: it paints the tab ruler and takes
// the mouse for it.
class MainSurface : public QWidget {
    Q_OBJECT
public:
    explicit MainSurface(TForm1 *form);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    TForm1 *m_form;
};

// The text after the program on the command line, by the rule that a command
// line of 5 characters or fewer, or one without an argument, has none.
QString CommandLineArgument(const QString &program, const QStringList &arguments);

// A command-line path as the user meant it: a relative one is taken from the
// directory the program was started in. Call it before anything changes the
// current directory.
QString CommandLinePath(const QString &argument, const QString &startDir);
// The documents the command line opens, in order, as full paths. When the
// argument (the arguments joined with blanks) names one existing file, that
// file alone, so that an unquoted path with blanks works; otherwise each
// argument is a document of its own (an empty one names nothing).
QStringList CommandLineDocuments(const QString &argument, const QStringList &arguments,
                                 const QString &startDir);

// Save As's completion of the extension for the filter the user left selected:
// with filter 1 (Java) or 2 (Html) a name without an extension, or with a
// beginning of the filter's (".", ".j", ".jav"; ".h", ".htm"), gets the whole
// ".java" or ".html"; any other name, and every name under filter 3, stays.
QString CompleteSaveName(const QString &name, int filterIndex);

// What two paths are compared by to tell whether they name one file: the
// real path, symbolic links and "a/../a" resolved.
QString SameFileKey(const QString &path);


class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // ---- outer geometry (frame included) ----
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void setLeft(int v);
    void setTop(int v);
    void setWidth(int v);
    void setHeight(int v);

    // ---- controls ----
    MainSurface *Surface;
    QLabel *Label1, *Label2, *Label3;
    QFrame *Panel1;
    TExplorerButton *ExplorerButton1, *ExplorerButton2, *ExplorerButton3, *ExplorerButton4,
        *ExplorerButton5, *ExplorerButton6, *ExplorerButton7, *ExplorerButton8, *ExplorerButton9,
        *ExplorerButton10, *ExplorerButton11;
    SpinButton *SpinButton1;
    QLabel *Label4, *Label5, *Label6;
    QCheckBox *CheckBox1;
    QPushButton *Button1;
    PageControl *PageControl1;
    StatusBar *StatusBar1;
    FileDialog OpenDialog1{FileDialog::Open};
    FileDialog SaveDialog1{FileDialog::Save};
    QMenu *PopupMenu1;

    // main menu items, by name
    QAction *New1, *Open1, *SaveAs2, *Save2, *Close2, *CloseAll1, *Print1, *Quit1;
    QAction *Undo1, *Cut1, *Copy2, *Paste1, *Find1, *Replace1, *SelectAll1;
    QAction *Compile2, *View2, *Paths2, *Help2;
    QAction *JavaShell1; // "Java &Shell" Ctrl+J in the Tools menu
    QAction *LineNumbers1; // "Line &Numbers" in the Edit menu, checkable
    // The debugger's items in the Tools menu.
    QAction *DebugActiveDoc1, *ToggleBreakpoint1, *Continue1, *StepOver1, *StepInto1, *StepOut1,
        *StopDebug1;
    // popup items
    QAction *Cut2, *Copy1, *Paste2, *Find2, *Replace2, *SelectAll2, *Close1, *Save1, *SaveAs1,
        *Compile1, *View1, *Paths1, *Help1;
    QAction *JavaShell2; // "Java Shell"
    QAction *DebugActiveDoc2; // "Debug Active Doc"

    // ---- documents ----
    static constexpr int MaxDocs = 10;
    int DocCount = 0;
    std::array<TabSheet *, 13> Sheets{};
    std::array<RichEdit *, 13> Editors{};
    std::array<unsigned char, 13> DocModified{};
    QString PendingName;
    QString OpenPath;
    QStringList OpenArguments; // the command line's words after the program
    QString StartDir;          // the current directory when the program started
    bool OpenFromPath = false;
    int CaretLine = 0;
    int CaretCol = 0;

    // ---- shared state ----
    QString ExeDir;
    QString WorkDir;
    QString SourceBrowseName;
    QString ClassBrowseName;
    QString CommandText;
    QString ParamText;
    bool ErrLogShown = false;
    bool NoPrintDialog = false;
    bool AllSelected = false;

    // ---- the undo of the last cut ----
    QString CutBuffer; // the saved text, a copy of its own
    QString CutText;
    int CutLength = 0;
    int CutSaved = 0;

    // ---- find and replace ----
    int LineCounter = 0;   // the next line a Find Next examines; shared by both dialogs
    int ReplaceLen = 0;    // length of the find text at the pending match
    int ReplacePos = 0;    // 1-based position of the pending match in its line; 0: none
    int ReplacePage = 0;   // the slot the Replace dialog last searched
    int ReplacedCount = 0; // lines rewritten since the Replace dialog was opened
    QString ReplaceLine;   // the line last read by a replace scan or rewrite
    bool ReplaceFound = false; // a match awaits Replace
    // Made on the first Find or Replace command, owned by the window.
    class TFindDialog *FindDialog1 = nullptr;
    class TReplaceDialog *ReplaceDialog1 = nullptr;
    void FindDialog1Find(QObject *sender);
    void ReplaceDialog1Find(QObject *sender);
    void ReplaceDialog1Replace(QObject *sender);

    // ---- printing ----
    QString PrintLabel;
    // The text channel bound to the printer; open only while a listing is
    // being printed. Made by the first Print, freed with the window.
    class PrinterTextFile *PrintFile = nullptr;
    // The listing's label of line i (from 0): three digits with leading
    // zeros up to 999, the plain number from 1000 on.
    static QString ListingLabel(int line);

    // ---- ruler ----
    int RulerLeft = 8;
    int RulerStep = 48;
    std::array<int, 24> TabStops{};
    int TabCount = 0;
    int IndentMark = 0;
    int LastDownX = 0;
    int LastDownY = 0;
    // The x of the ruler's origin on the surface: RulerLeft, moved right by
    // the active editor's margin so that a stop lines up with the text.
    int rulerOrigin() const;
    bool DraggingTab = false;
    int DragIndex = 0;

    // ---- start-up, layout, shutdown ----
    void FormCreate();
    void FormShow();
    void FormResize();
    // Returns false when the shutdown was stopped (a Cancel or a failed save).
    bool FormClose();
    virtual void Quit1Click(QObject *sender);

    // ---- documents ----
    void CreatePage();
    // The change handler of every editor; without a sender, the active one.
    void MyOnChange(RichEdit *sender = nullptr);
    void UpdateCursorPos();
    // Both status panels for the active document: the caret's place and
    // "Modified" exactly while it has unsaved changes; empty with no page.
    void ShowDocumentState();
    RichEdit *activeEditor() const; // nullptr with no active document
    int activeIndex() const;        // -1 with no active page

    // ---- file commands ----
    virtual void ExplorerButton1Click(QObject *sender); // New
    virtual void ExplorerButton2Click(QObject *sender); // Open
    virtual void ExplorerButton3Click(QObject *sender); // Save As
    virtual void ExplorerButton4Click(QObject *sender); // Save
    virtual void ExplorerButton5Click(QObject *sender); // Close
    // Close All; false when a Cancel or a failed save stopped it.
    virtual bool ExplorerButton6Click(QObject *sender);
    // The first local file of a drop.
    void DropFiles(const QStringList &paths);
    // Shows line `line` (from 1) of the file `path`: its page becomes the
    // active one (the file is opened as Open would when no page has it), the
    // line is selected and scrolled into view, and the editor gets the focus.
    // False when the file cannot be opened or has no such line. For windows
    // that point into the sources: the Error Log, tests, the debugger.
    bool showLine(const QString &path, int line);
    // Save and Save As of the active document. Both return false when the
    // user cancelled (the file dialog, or a question answered No), so that
    // whatever asked for the save (a close, the shutdown, a compile) stops.
    // A document that has never had a name is saved through Save As; with
    // nameRequired, also when it has no changes.
    bool SaveActive(bool nameRequired = false);
    bool SaveActiveAs();
    // The slot of an open document, other than except, whose file is path; -1 if none.
    int openDocumentOf(const QString &path, int except) const;
    bool isUntitled(int i) const; // made by New and never saved under a name

    // ---- Java tools ----
    virtual void ExplorerButton7Click(QObject *sender); // Compile
    virtual void ExplorerButton8Click(QObject *sender); // View
    void ReadLog();
    int GetFileSize(const QString &name);
    void RunFile(QObject *sender, int show);

    // ---- other commands ----
    virtual void ExplorerButton9Click(QObject *sender);  // Paths
    virtual void ExplorerButton10Click(QObject *sender); // Help
    virtual void ExplorerButton11Click(QObject *sender); // Print
    // Shows the Java shell, made on first use and kept for the run.
    virtual void JavaShell1Click(QObject *sender);
    class ShellWindow *ShellWindow1 = nullptr;
    // Line numbers on or off for documents of the active one's kind (Java
    // sources or others), kept in the preferences.
    virtual void LineNumbers1Click(QObject *sender);
    // Whether documents named like this one show line numbers.
    bool lineNumbersFor(const QString &documentName) const;
    // Gives an editor the margin its document's kind has.
    void applyMargin(RichEdit *editor);
    // ---- the debugger ----
    virtual void DebugActiveDoc1Click(QObject *sender);
    virtual void ToggleBreakpoint1Click(QObject *sender);
    // Continue, Step Over, Step Into, Step Out, Stop: to the debug window.
    virtual void DebugCommand(int command);
    class DebugWindow *DebugWindow1 = nullptr;
    virtual void CopyToClip();
    virtual void CutToClip();
    virtual void PasteClip();
    virtual void UndoClip();
    virtual void Find1Click(QObject *sender);
    virtual void Replace1Click(QObject *sender);
    virtual void SelectAll1Click(QObject *sender);
    virtual void SpinButton1UpClick(QObject *sender);
    virtual void SpinButton1DownClick(QObject *sender);
    virtual void CheckBox1Click(QObject *sender);
    virtual void Button1Click(QObject *sender); // Clear Tabs

    // Command handlers are virtual so that a test can see which handler a
    // toolbar button, menu item or key reaches.

    // ---- keys, mouse, ruler ----
    void FormKeyDown(QObject *sender, int &key, Qt::KeyboardModifiers shift);
    void FormPaint(QPainter &painter);
    void FormMouseDown(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                       int x, int y);
    void FormMouseMove(QObject *sender, Qt::KeyboardModifiers shift, int x, int y);
    void FormMouseUp(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                     int x, int y);
    void FormDblClick(QObject *sender);
    void UpdateTabs();

signals:
    void windowClosed();

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    void buildControls();
    void buildMenus();
    void bindCommands();
    void saveDocument(int i, const QString &path);
    // True when document i's text fits its encoding, or the user agreed to
    // save it as UTF-8 from now on; false when the user said No.
    bool textFits(int i, const QString &name);
    // Frees page i without a question and moves later documents down a slot.
    void closePage(int i);
    MsgResult askToSave(int i); // "Save <caption>": Yes, No or Cancel
    // Keeps the status panels following the editor's caret and modified state.
    void watchEditor(RichEdit *editor);
    // After start-up: the window active, the focus in the active document.
    void focusAfterStart();
    // Opens the documents the command line names, in order.
    void openCommandLineDocuments(const QStringList &paths);
    // Enables the Line Numbers item and shows its state for the active document.
    void updateLineNumbersItem();
    bool m_shown = false;
    bool m_compiling = false;
    mutable int m_lineNumbers[2] = {-1, -1}; // Java, other: -1 until read
    bool m_keyAutoRepeat = false;
};

extern TForm1 *Form1;
