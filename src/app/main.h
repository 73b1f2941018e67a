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
//   main_tests.cpp    running the JUnit tests of the active document
#include "commandstate.h"
#include "dialogs.h"
#include "document.h"
#include "errlog.h"
#include "pagecontrol.h"
#include "richedit.h"
#include "spinbutton.h"
#include "statusbar.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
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

// The name Save As proposes for a document never saved: the name of the first
// public top-level class (or interface, enum, record) of the text with
// ".java", or empty when there is none or its name is no Java identifier.
QString ProposedJavaFileName(const QString &text);

// What View's dialog proposes for the active document: for a ".java" file
// its folder under the class filter (1), with its class selected when it has
// been compiled; for a ".html" file the page itself under filter 2. An empty
// folder: nothing to propose.
struct ViewProposal {
    QString folder;
    QString fileName;
    int filterIndex = 0;
};
ViewProposal ProposeView(const QString &documentPath);

// What View starts for the file chosen: a class (by its name), a page for
// the applet viewer (any file that is not a class or a page without
// applets), or a page for the web browser.
enum class ViewKind { Class, AppletPage, BrowserPage };
struct ViewTarget {
    ViewKind kind;
    QString folder; // the file's folder, where the program runs
    QString name;   // the class name, or the page's file name
};
ViewTarget ViewTargetFor(const QString &path);

// Whether the class file beside a source (same name, ".class") is there and
// not older than the source.
bool ClassIsCurrent(const QString &sourcePath);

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
    QAction *LargerFont1, *SmallerFont1; // "&Larger Font" Ctrl++, "&Smaller Font" Ctrl+-
    // Window keys without a menu item: Ctrl+PgUp and Ctrl+PgDn.
    QAction *PreviousPage1, *NextPage1;
    QAction *Compile2, *View2, *Paths2, *Help2;
    QAction *JavaShell1;           // "Java &Shell" Ctrl+J in the Tools menu
    QAction *LineNumbers1;         // "Line &Numbers" in the Edit menu, checkable
    QAction *NextMark1;            // "&Next Mark" Ctrl+. in the Edit menu
    QAction *LiveCheck1 = nullptr; // "Li&ve Check" in the Edit menu, checkable
    QAction *Complete1;            // "&Complete" in the Edit menu, Ctrl+Space
    QAction *CompleteAfterDot1;    // "Complete After &Dot", checkable
    // The debugger's items in the Tools menu.
    QAction *DebugActiveDoc1, *ToggleBreakpoint1, *Continue1, *StepOver1, *StepInto1, *StepOut1,
        *StopDebug1;
    QAction *RunActive1; // "&Run Active Doc" Ctrl+R in the Tools menu
    QAction *Test1;      // "&Test" Ctrl+T in the Tools menu
    // popup items
    QAction *Cut2, *Copy1, *Paste2, *Find2, *Replace2, *SelectAll2, *Close1, *Save1, *SaveAs1,
        *Compile1, *View1, *Paths1, *Help1;
    QAction *JavaShell2;      // "Java Shell"
    QAction *DebugActiveDoc2; // "Debug Active Doc"
    QAction *RunActive2;      // "Run Active Doc"
    QAction *Test2;           // "Test"

    // ---- documents, by page index ----
    static constexpr int MaxDocs = DocumentSet::Max;
    const DocumentSet &documents() const { return m_docs; }
    // The Paths dialog (made beside the window at start-up) and the Error
    // Log (made the first time it is needed).
    void setPathsWindow(class TForm2 *paths) { m_paths = paths; }
    class TForm2 *pathsWindow() const { return m_paths; }
    class TForm4 *errorLog() const;
    // The folder the Paths dialog names for the JDK's programs; may be empty.
    QString executablesLocation() const;
    int docCount() const { return m_docs.count(); }
    Document *document(int i) const { return m_docs.at(i); } // nullptr if none
    Document *activeDocument() const;                        // nullptr with no active page
    TabSheet *sheetAt(int i) const;
    RichEdit *editorAt(int i) const;
    bool isModified(int i) const; // has changes not saved

    // ---- shared state ----

    // ---- the state of the find, print and cut commands, each in a class of
    // its own (read by their handlers and by tests) ----
    FindState &findState() { return m_find; }
    const FindState &findState() const { return m_find; }
    PrintState &printState() { return m_print; }
    CutUndo &cutUndo() { return m_cut; }
    const CutUndo &cutUndo() const { return m_cut; }
    OpenRequest &openRequest() { return m_open; }
    BrowseState &browseState() { return m_browse; }
    const BrowseState &browseState() const { return m_browse; }
    DisplayState &displayState() { return m_display; }
    const DisplayState &displayState() const { return m_display; }
    OwnWindows &ownWindows() { return m_windows; }
    // The x of the ruler's origin on the surface: RulerLeft, moved right by
    // the active editor's margin so that a stop lines up with the text.
    int rulerOrigin() const;
    RulerState &rulerState() { return m_ruler; }
    const RulerState &rulerState() const { return m_ruler; }

    void FindDialog1Find(QObject *sender);
    void ReplaceDialog1Find(QObject *sender);
    void ReplaceDialog1Replace(QObject *sender);

    // ---- printing ----
    // The listing's label of line i (from 0): three digits with leading
    // zeros up to 999, the plain number from 1000 on.
    static QString ListingLabel(int line);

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

    // ---- commands, by what they do ----
    void newDocument();
    void openDocument();
    void closeActiveDocument();
    bool closeAllDocuments(); // false when a Cancel or a failed save stopped it
    void viewFile();          // runs a class or shows a page chosen in the Open dialog
    void showPaths();
    void showHelp();
    void showJavaShell();
    // The page after (forward) or before the active one becomes active, past
    // the last the first and before the first the last, with the focus in its
    // editor.
    void showNeighbourPage(bool forward);
    void quit();
    void printActiveDocument();
    void showFindDialog();
    void showReplaceDialog();
    void selectAllText();
    void enlargeFont();
    void reduceFont();
    void applyWordWrap(); // the word-wrap box's state to every document
    void toggleLineNumbers();
    void clearTabs();
    void toggleBreakpoint();
    void debugActiveDocument();
    void testActiveDocument();

    // ---- the handlers the toolbar, menus and keys reach; each forwards to
    // the command above that does the work ----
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
    // line's first `length` characters (-1: the whole line) are selected and
    // scrolled to the top, clear of the window cover when one is given, and
    // the editor gets the focus. A line beyond the end selects nothing and
    // shows the end. False when the file cannot be opened or has no such
    // line. For windows that point into the sources: the Error Log, the
    // tests window, the debugger.
    bool showLine(const QString &path, int line, int length = -1, QWidget *cover = nullptr);
    // Save and Save As of the active document. Both return false when the
    // user cancelled (the file dialog, or a question answered No), so that
    // whatever asked for the save (a close, the shutdown, a compile) stops.
    // A document that has never had a name is saved through Save As; with
    // nameRequired, also when it has no changes.
    bool saveActiveDocument(bool nameRequired = false);
    bool saveActiveDocumentAs();
    // A page for a text kept elsewhere (a backup): named after path, or a
    // new document when path is empty; the text as given, modified. A page
    // of that file already open and unmodified takes the text. Null when
    // no page can have it (ten documents, or that page has changes).
    RichEdit *restoreDocument(const QString &path, TextContent content);
    // The backups of unsaved text and the watch on the documents' files.
    class Backups *backups() const { return m_backups; }
    class DiskWatch *diskWatch() const { return m_diskWatch; }
    // The slot of an open document, other than except, whose file is path; -1 if none.
    int openDocumentOf(const QString &path, int except) const;
    bool isUntitled(int i) const; // made by New and never saved under a name

    // ---- Java tools ----
    virtual void ExplorerButton7Click(QObject *sender); // Compile
    virtual void ExplorerButton8Click(QObject *sender); // View
    // What a compile of the active document came to.
    struct CompileOutcome {
        bool ran = false;      // the launcher ran (nothing cancelled or failed to start)
        bool logShown = false; // the compiler had messages, shown in the Error Log
        int errors = 0;
        int warnings = 0;
    };
    // Saves the active document (Save As for a new one) and compiles it,
    // showing the messages in the Error Log and the outcome in the status bar.
    CompileOutcome compileActiveDocument();
    // Saves the active document (Save As for a new one) and compiles it
    // when its class is missing or older than the source; ran without
    // errors when the class is current.
    CompileOutcome compileActiveDocumentIfNeeded();
    // Saves the active document if needed, compiles it when its class is
    // missing or older than the source, and runs the class, or shows the
    // page, in the Run window. Nothing runs after a compile with errors.
    void runActiveDocument();
    // Scrolls the editor, or else moves cover, so that the editor's
    // selected line is not hidden under the window cover.
    void keepLineClearOf(RichEdit *editor, QWidget *cover);
    // Moves cover off the editor's first marked line when it hides it.
    void keepFirstMarkClearOf(RichEdit *editor, QWidget *cover);
    // Moves cover below the line (global coordinates), or above it where
    // the screen has no room below.
    static void moveOffLine(QWidget *cover, const QRect &line);
    // Reads the compiler's log into the Error Log; true when it had messages.
    bool ReadLog(CompileCounts *counts = nullptr, const QString &source = QString());
    // Marks the compiler's messages in the editors of the open documents
    // they name. The compiled document's marks are always replaced (none
    // left after a clean compile); another's only when the log speaks of it.
    void markCompileMessages(const QList<CompileMessage> &messages, const QString &compiledPath);
    // The caret to the active editor's next mark, its message in the status bar.
    virtual void NextMark1Click(QObject *sender);
    // The live check on or off, kept in the preferences.
    virtual void LiveCheck1Click(QObject *sender);
    // The Live Check item says so when the active document is too long to
    // be checked.
    void updateLiveCheckItem();
    class LiveCheck *liveCheck() const { return m_liveCheck; }
    // Completion at the caret, and its opening after a typed "." on or off.
    virtual void Complete1Click(QObject *sender);
    virtual void CompleteAfterDot1Click(QObject *sender);
    class Completion *completion() const { return m_completion; }
    int GetFileSize(const QString &name);
    // Starts what View chose: the class in the Run window, the page in the
    // applet viewer or the web browser.
    void RunFile(const ViewTarget &target);

    // ---- other commands ----
    virtual void ExplorerButton9Click(QObject *sender);  // Paths
    virtual void ExplorerButton10Click(QObject *sender); // Help
    virtual void ExplorerButton11Click(QObject *sender); // Print
    // Shows the Java shell, made on first use and kept for the run.
    virtual void JavaShell1Click(QObject *sender);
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
    // Saves and compiles the active document as F7 does and, when that
    // compiled, runs its tests (or those of its source root) in the Tests
    // window, made on first use and kept for the run.
    virtual void Test1Click(QObject *sender);
    virtual void CopyToClip();
    virtual void CutToClip();
    virtual void PasteClip();
    virtual void UndoClip();
    virtual void Find1Click(QObject *sender);
    virtual void Replace1Click(QObject *sender);
    virtual void SelectAll1Click(QObject *sender);
    virtual void SpinButton1UpClick(QObject *sender);
    virtual void SpinButton1DownClick(QObject *sender);
    // Ctrl+PgUp and Ctrl+PgDn: the page before and after the active one.
    virtual void PreviousPage1Click(QObject *sender);
    virtual void NextPage1Click(QObject *sender);
    virtual void CheckBox1Click(QObject *sender);
    virtual void Button1Click(QObject *sender); // Clear Tabs

    // Command handlers are virtual so that a test can see which handler a
    // toolbar button, menu item or key reaches.

    // ---- keys, mouse, ruler ----
    void FormKeyDown(QObject *sender, int &key, Qt::KeyboardModifiers shift);
    void FormPaint(QPainter &painter);
    void FormMouseDown(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                       int y);
    void FormMouseMove(QObject *sender, Qt::KeyboardModifiers shift, int x, int y);
    void FormMouseUp(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                     int y);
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
    // False when the file changed on disk and the user would not overwrite it.
    bool saveDocument(int i, const QString &path);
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
    DocumentSet m_docs;
    class TForm2 *m_paths = nullptr;
    FindState m_find;
    PrintState m_print;
    CutUndo m_cut;
    OpenRequest m_open;
    BrowseState m_browse;
    DisplayState m_display;
    OwnWindows m_windows;
    RulerState m_ruler;
    class Backups *m_backups = nullptr;
    class DiskWatch *m_diskWatch = nullptr;
    bool m_shown = false;
    bool m_compiling = false;
    class LiveCheck *m_liveCheck = nullptr;
    bool m_liveCheckItemSaysTooLong = false;
    class Completion *m_completion = nullptr;
    void buildCompletionItems(QMenu *edit);
    mutable int m_lineNumbers[2] = {-1, -1}; // Java, other: -1 until read
    bool m_keyAutoRepeat = false;
};

extern TForm1 *Form1;
