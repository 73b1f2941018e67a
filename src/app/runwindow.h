#pragma once
// The Run window: runs one program the user started (a class, an applet
// page) and shows what it prints, standard error in a second colour, with an
// input line for its standard input, Stop, Run Again and its exit status.
// Each window belongs to the main window; closing it ends its program, and
// the main window ends every program still running when it closes.
#include <QElapsedTimer>
#include <QProcess>
#include <QStringDecoder>
#include <QTextCharFormat>
#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class RunWindow : public QWidget {
    Q_OBJECT
public:
    // At least this many of the last lines stay in the window.
    static constexpr int KeptLines = 100000;
    // Time a program gets to end after SIGTERM before SIGKILL follows.
    static constexpr int StopGraceMs = 2000;

    // A window for `program` with `arguments`, run in `folder`. Nothing is
    // started until start().
    RunWindow(QWidget *owner, const QString &program, const QStringList &arguments,
              const QString &folder);
    // A window that only reports why nothing could be started.
    static RunWindow *report(QWidget *owner, const QString &title, const QString &problem);
    ~RunWindow() override;
    // The title: the command as the user would type it, and the folder.
    void setCommandTitle(const QString &command, const QString &folder);

    void start();
    // SIGTERM, then SIGKILL once StopGraceMs have passed.
    void stop();
    // Sends a line and its line end to the program's standard input.
    void sendLine(const QString &line);
    // Closes the program's standard input (end of file for the program).
    void closeInput();
    bool isRunning() const;
    qint64 processId() const;

    // Ends the programs of every Run window of `owner`, which is closing for
    // good: SIGTERM to all, then SIGKILL to those still running after
    // StopGraceMs. Returns at once: the grace time is kept by a watcher of
    // its own, also after this program has ended.
    static void endAll(QWidget *owner);

    // The window's output as plain text, and how many lines were dropped.
    QString outputText() const;
    qint64 droppedLines() const;

    QPlainTextEdit *output() const { return m_output; }
    QLineEdit *input() const { return m_input; }
    QPushButton *stopButton() const { return m_stop; }
    QPushButton *againButton() const { return m_again; }
    QPushButton *closeInputButton() const { return m_eof; }

signals:
    // After the exit line is shown.
    void finished();
    // After new output has been put into the window.
    void outputShown();

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum Kind { Out, Err, Note, Echo };
    struct Piece {
        Kind kind;
        QString text;
    };
    void readChannel(QProcess::ProcessChannel channel);
    void queue(Kind kind, const QString &text);
    void flush();
    void processFinished(int code, QProcess::ExitStatus status);
    void processError(QProcess::ProcessError error);
    void showStopped();
    void updateButtons();
    void updateDropNote();

    QString m_program;
    QStringList m_arguments;
    QString m_folder;
    QProcess *m_process = nullptr;
    QStringDecoder m_outDecoder;
    QStringDecoder m_errDecoder;
    QList<Piece> m_pending;
    qint64 m_pendingLines = 0;
    qint64 m_shownLines = 0; // line ends put into the view since the last clear
    qint64 m_dropped = 0; // lines that never reached the view
    bool m_atLineStart = true;
    bool m_ending = false; // the program ended; its exit line is queued
    QTimer m_flushTimer;
    QElapsedTimer m_lastFlush;
    QTimer m_killTimer;
    QTextCharFormat m_formats[4];

    QPlainTextEdit *m_output;
    QLabel *m_dropNote;
    QLineEdit *m_input;
    QPushButton *m_eof;
    QPushButton *m_stop;
    QPushButton *m_again;
};
