#pragma once
// The Java shell: a window where the user types Java snippets and sees what
// they give, beside the editor. The snippets run in our engine program
// (shellengine.jar, a JShell of the JDK), which the window starts on first use
// and talks to over the engine's standard input and output, one JSON object a
// line each way.
#include "programprocess.h"
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

// The engine process and its line protocol (docs/protocol.md), shared by the
// shell's and the debugger's engines. Every request gets an id; every
// answer the engine gives is handed on as answer(), whatever its kind. An
// answer line begins with a token this run gave the engine; any other line
// (something a snippet wrote straight to the engine's output) is no answer.
class ShellEngine : public QObject {
    Q_OBJECT
public:
    explicit ShellEngine(QObject *parent = nullptr);
    ~ShellEngine() override;

    // Starts `java -jar jar` in the given folder; false with the reason when
    // it cannot start.
    bool start(const QString &java, const QString &jar, const QString &folder, QString *error);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Sends a request {"id":N,"op":op,...fields}; returns N.
    qint64 request(const QString &op, QJsonObject fields = {});
    // Closes the engine's input, which ends it; kills it when it does not end soon.
    void shutdown();
    // Ends it at once.
    void kill();
    qint64 processId() const { return m_process.processId(); }

signals:
    void answer(const QJsonObject &a);
    // A line of the engine's output that is no answer: written there by a
    // snippet, shown as its output.
    void stray(const QString &text);
    // The process ended; the text says how (with what it wrote to its error stream).
    void ended(const QString &how);

private:
    void readAnswers();
    // The engine runs in a process group of its own, with what snippets start.
    ProgramProcess m_process;
    QByteArray m_token;     // begins every answer line
    QByteArray m_pending;   // a line not yet ended
    QByteArray m_errorTail; // the end of what the engine wrote to its error stream
    qint64 m_nextId = 1;
    bool m_shuttingDown = false;
};

class ShellWindow;

// The input box: Enter, Ctrl+Enter, Up, Down, Tab and Ctrl+C go to the window.
class ShellInput : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ShellInput(ShellWindow *window);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool focusNextPrevChild(bool) override { return false; } // Tab completes

private:
    ShellWindow *m_window;
};

class ShellWindow : public QWidget {
    Q_OBJECT
public:
    explicit ShellWindow(QWidget *owner);
    ~ShellWindow() override;

    // Shows the window and, on first use, starts the engine in the background.
    void showShell();

    QPlainTextEdit *Transcript;
    ShellInput *Input;
    QPushButton *StopButton;
    QPushButton *ReloadButton;
    QLabel *StatusLabel;

    // ---- what the keys and buttons do ----
    // Enter (force false) evaluates the input when it is complete and else
    // starts a new line; Ctrl+Enter (force true) always evaluates.
    void submit(bool force);
    void historyUp();
    void historyDown();
    void completeInput();
    void stopSnippet();
    // A fresh evaluation state with the class path of the active document.
    void reloadClasses();
    // Shows the Reload button when class files of the class path changed
    // since the evaluation state began.
    void checkClasses();

    bool isBusy() const { return m_evalId != 0; }
    bool isReady() const { return m_ready; }
    QString classPath() const { return m_classPath; }
    ShellEngine *engine() { return &m_engine; }
    // Milliseconds from the engine's start to its first evaluation state.
    qint64 startMs() const { return m_startMs; }

    // The class path for a source file: its source root (the folder above
    // its package's folders) or else its folder, with the root's libraries.
    static QString classPathFor(const QString &sourcePath, const QString &source);
    // The sources in the root folder that declare no package and were
    // compiled there, as [{"name":"A.java","code":"..."}].
    static QJsonArray unnamedPackageSources(const QString &root);

signals:
    // An evaluation, a completion or a reset finished (for tests and benchmarks).
    void answered();

protected:
    void changeEvent(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    // The main window this window belongs to (its owner).
    class TForm1 *mainWindow() const;
    enum class Tone { Input, Value, Info, Output, Error, Note };
    bool ensureEngine();
    void onAnswer(const QJsonObject &a);
    void onEnded(const QString &how);
    void showResults(const QJsonArray &results);
    void showCompileError(const QJsonObject &item);
    void echoInput();
    void append(const QString &text, Tone tone);
    void appendOutput(const QString &text, Tone tone);
    void setBusy(qint64 id);
    void setStatus(const QString &text);
    QString activeClassPath() const;
    void resetEngine();

    ShellEngine m_engine;
    bool m_started = false; // the engine was started (and may have ended since)
    bool m_ready = false;   // its evaluation state exists
    QString m_classPath;
    QString m_java;         // the java the engine was started with
    QString m_unfitJava;    // a java without what the engine needs
    QString m_unfitReason;  // what it said then
    QDateTime m_stateSince; // when the evaluation state began
    QElapsedTimer m_startClock;
    qint64 m_startMs = -1;
    qint64 m_resetId = 0;
    qint64 m_evalId = 0;
    qint64 m_completeId = 0;
    QString m_evalCode;
    bool m_evalForced = false;
    int m_evalCursor = 0; // where the cursor was at the Enter
    bool m_echoed = false;
    bool m_outputOpen = false; // the transcript's last line is unfinished output
    QStringList m_history;
    int m_historyPos = 0;
    QString m_draft; // the input being written while walking the history
    QTimer m_stopTimer;
};
