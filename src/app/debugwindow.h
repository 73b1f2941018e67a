#pragma once
// The Debug window: runs a class under the debugger (debugengine.jar, the
// JDK's debug interface) and shows where it stands: the call stack, the
// variables of a frame (objects, arrays and collections opened on demand),
// the program's output with an input line, and the buttons to go on, step and
// stop. It stands beside the main window, whose editors show the line the
// program is at and hold the breakpoints. The engine speaks the framed
// protocol of docs/protocol.md through ShellEngine.
#include "runrules.h"
#include "shell.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class RichEdit;

class DebugWindow : public QWidget {
    Q_OBJECT
public:
    enum Command { Continue, StepOver, StepInto, StepOut, Stop };

    explicit DebugWindow(QWidget *owner);
    ~DebugWindow() override;

    // Starts the class as View would run it, under the debugger, with the
    // breakpoints of every open document. A program still being debugged is
    // stopped first.
    void debug(const QString &java, const ClassLaunch &launch);
    void command(Command c);
    // Ends the program and the engine (the window closing, Tarn quitting).
    void endSession();

    bool isDebugging() const { return m_debugging; } // started and not yet ended
    bool isStopped() const { return m_stopped; }     // standing at a line
    // Where the frame shown stands: its file (empty without a source) and line from 1.
    QString shownFile() const { return m_shownFile; }
    int shownLine() const { return m_shownLine; }
    int shownFrame() const { return m_frame; }
    qint64 programId() const { return m_pid; }
    qint64 engineId() const;
    QString statusText() const;
    QString outputText() const;

    // The source path the debugger names a file by: its package's folders
    // and its file name ("com/acme/Main.java"); `text` is its beginning.
    static QString sourcePathOf(const QString &file, const QString &text);
    // The source path of an open document.
    static QString sourcePathOf(RichEdit *editor, const QString &file);
    // Places the window beside the main window so that it covers none of it;
    // where the screen has no room beside it, the main window gives up some
    // of its width.
    void placeBeside(QWidget *main);

    // A breakpoint set or cleared in an editor: reaches a program being debugged at once.
    void breakpointToggled(RichEdit *editor, const QString &file, int line, bool on);
    // Asks for the children of a variable (what expanding it does).
    void expand(QTreeWidgetItem *item);
    // Asks for toString() of the object of a variable.
    void showToString(QTreeWidgetItem *item);
    // Shows frame i of the stack: its line and its variables.
    void selectFrame(int i);

    QToolButton *ContinueButton, *StepOverButton, *StepIntoButton, *StepOutButton, *StopButton;
    QToolButton *ToStringButton;
    QListWidget *StackList;
    QTreeWidget *Variables;
    QPlainTextEdit *Output;
    QLineEdit *Input;
    QLabel *StatusLabel;

signals:
    // The program stands at a line: the line is shown, the variables listed.
    void stopped();
    // Variables arrived: a frame's, an object's children, a toString().
    void variablesShown();
    // The program has ended and its end is shown.
    void ended();
    void outputShown();

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The main window this window belongs to (its owner).
    class TForm1 *mainWindow() const;
    struct Frame {
        QString className, method, source, file;
        int line = 0;
    };
    bool ensureEngine(const QString &java);
    void startProgram();
    void onAnswer(const QJsonObject &a);
    void onStopped(const QJsonObject &a);
    void onExited(const QJsonObject &a);
    void onBreakpointMoved(const QJsonObject &a);
    void engineEnded(const QString &how);
    void fillVariables(QTreeWidgetItem *parent, const QJsonArray &variables);
    void showSource(const QString &file, int line);
    void clearExecutionMark();
    void setRunning();
    void setStatus(const QString &text, bool problem = false);
    void appendOutput(const QString &text, int tone);
    void updateButtons();
    QString fileFor(const QString &sourcePath) const;
    QJsonArray openBreakpoints() const;

    ShellEngine m_engine;
    QString m_engineJava;
    ClassLaunch m_launch;
    QString m_java;
    bool m_launchDue = false; // waits for the program before it to end
    bool m_debugging = false;
    bool m_stopped = false;
    bool m_stopAsked = false;
    bool m_problem = false; // the engine reported a problem with the program
    qint64 m_pid = 0;
    QList<Frame> m_frames;
    int m_frame = 0;
    QString m_shownFile;
    int m_shownLine = 0;
    QPointer<RichEdit> m_marked; // the editor showing the execution line
    QHash<qint64, QTreeWidgetItem *> m_pendingChildren;
    QHash<qint64, QTreeWidgetItem *> m_pendingStrings;
    qint64 m_frameRequest = 0;
    bool m_placed = false;
};
