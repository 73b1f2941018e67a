#pragma once
// The state the main window keeps between one command and the next, each
// kind in a class of its own. The window owns one of each.
#include <QString>
#include <QStringList>

#include <array>

class TFindDialog;
class TReplaceDialog;
class PrinterTextFile;
class ShellWindow;
class TestsWindow;
class DebugWindow;

// Find and Replace: where the next Find Next goes on, and the match that
// awaits Replace.
struct FindState {
    // Shared by both dialogs: first in line LineCounter - 1 from character
    // ColumnCounter (the end of the last match there), then from line
    // LineCounter on. ColumnCounter is -1 when that line is done with.
    int LineCounter = 0;
    int ColumnCounter = -1;
    int ReplaceLen = 0;        // length of the find text at the pending match
    int ReplacePos = 0;        // 1-based position of the pending match in its line; 0: none
    int ReplacePage = 0;       // the page the Replace dialog last searched
    int ReplacedCount = 0;     // occurrences replaced since the Replace dialog was opened
    QString ReplaceLine;       // the line last read by a replace scan or rewrite
    bool ReplaceFound = false; // a match awaits Replace
    // Made on the first Find or Replace command, owned by the window.
    TFindDialog *FindDialog1 = nullptr;
    TReplaceDialog *ReplaceDialog1 = nullptr;
};

// Printing: the listing's label, the text channel bound to the printer
// (open only while a listing is being printed; made by the first Print,
// freed with the window), and whether this print skips the print dialog.
struct PrintState {
    QString PrintLabel;
    PrinterTextFile *PrintFile = nullptr;
    bool NoPrintDialog = false;
};

// The undo of the last cut: the text the cut took, kept beside the
// clipboard's copy of it.
struct CutUndo {
    QString CutBuffer; // the saved text, a copy of its own
    QString CutText;
    int CutLength = 0;
    int CutSaved = 0;
};

// A document asked to open: by New or Open (PendingName, the dialog's file)
// or by a path (the command line, a drop, a jump).
struct OpenRequest {
    QString PendingName;
    QString OpenPath;
    QStringList OpenArguments; // the command line's words after the program
    QString StartDir;          // the current directory when the program started
    bool OpenFromPath = false;
};

// Where the file dialogs were last: the working directory, and the names
// Open and View each proposed last (they share one dialog).
struct BrowseState {
    QString WorkDir;
    QString SourceBrowseName;
    QString ClassBrowseName;
};

// What the window shows of its state: the caret's place as displayed (from
// 1), whether the Error Log is shown, whether Select All selected the text.
struct DisplayState {
    int CaretLine = 0;
    int CaretCol = 0;
    bool ErrLogShown = false;
    bool AllSelected = false;
};

// Windows of ours made on first use and kept for the run.
struct OwnWindows {
    ShellWindow *ShellWindow1 = nullptr;
    TestsWindow *TestsWindow1 = nullptr;
    DebugWindow *DebugWindow1 = nullptr;
};

// The tab ruler above the pages: its origin and step, the stops and the
// indent mark set on it (in ruler pixels), and a drag in progress.
struct RulerState {
    int RulerLeft = 8;
    int RulerStep = 48;
    std::array<int, 24> TabStops{};
    int TabCount = 0;
    int IndentMark = 0;
    int LastDownX = 0;
    int LastDownY = 0;
    bool DraggingTab = false;
    int DragIndex = 0;
};
