#pragma once
// The Run window: runs one program the user started (a class, an applet
// page) and shows what it prints, standard error in a second colour, with an
// input line for its standard input, Stop, Run Again and its exit status.
// Each window belongs to the main window; closing it ends its program, and
// the main window ends every program still running when it closes. The
// program runs in a process group of its own (see ProgramProcess), so what
// it starts ends with it.
#include "outputview.h"
#include "pathlinks.h"
#include "programprocess.h"

#include <QStringDecoder>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

class RunWindow : public QWidget {
    Q_OBJECT
public:
    // This many of the last lines stay in the window (and the exit line).
    static constexpr int KeptLines = 100000;
    // Time a program gets to end after SIGTERM before SIGKILL follows.
    static constexpr int StopGraceMs = ProgramProcess::GraceMs;

    // A window for `program` with `arguments`, run in `folder`. Nothing is
    // started until start().
    RunWindow(QWidget *owner, const QString &program, const QStringList &arguments,
              const QString &folder);
    // A window that only reports why nothing could be started.
    static RunWindow *report(QWidget *owner, const QString &title, const QString &problem);
    ~RunWindow() override;
    // The title: the command as the user would type it, and the folder.
    void setCommandTitle(const QString &command, const QString &folder);
    // Arguments that are passed but left out of the command line the window
    // starts with (options the user did not give, such as the encodings).
    void hideArguments(const QStringList &arguments);
    // The program reaches its files through these links (java cannot open a
    // path that is not UTF-8): the command line shows the real paths, with
    // stand-ins, and the links are there while the program runs, removed
    // when it ends and when the window goes.
    void reachThrough(std::unique_ptr<javasource::PathLinks> links);
    // Places the window beside its owner, clear of the owner's rows down to
    // `keep` (its toolbar), at its designed size or smaller to fit the screen.
    void placeBesideOwner(const QWidget *keep);

    void start();
    // SIGTERM to the program and all it started, then SIGKILL once
    // StopGraceMs have passed.
    void stop();
    // Sends a line and its line end to the program's standard input.
    void sendLine(const QString &line);
    // Closes the program's standard input (end of file for the program).
    void closeInput();
    bool isRunning() const;
    qint64 processId() const;

    // Ends the programs of every Run window of `owner`, which is closing for
    // good, with all they started: SIGTERM to all now; what is still running
    // after StopGraceMs gets SIGKILL from Tarn's watcher (see ProgramProcess),
    // also after Tarn has ended. Returns at once.
    static void endAll(QWidget *owner);

    // The window's output as plain text, and how many lines were dropped.
    QString outputText() const;
    qint64 droppedLines() const;

    OutputView *output() const { return m_output; }
    QLineEdit *input() const { return m_input; }
    QPushButton *stopButton() const { return m_stop; }
    QPushButton *againButton() const { return m_again; }
    QPushButton *closeInputButton() const { return m_eof; }

signals:
    // After the exit line is shown.
    void finished();
    // After all of the output is in the window, together with finished().
    void outputComplete();
    // After new output has been put into the window.
    void outputShown();

protected:
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The styles of the output view.
    enum Kind { Out, Err, Note, Echo };
    void readChannel(QProcess::ProcessChannel channel);
    // Shows the end of the program: the exit line under its output, at once.
    void showEnd(const QString &line);
    void processFinished(int code, QProcess::ExitStatus status);
    void processError(QProcess::ProcessError error);
    void updateButtons();
    void updateDropNote();

    QString m_program;
    QStringList m_arguments;
    QStringList m_hidden; // passed, but not shown in the command line
    std::unique_ptr<javasource::PathLinks> m_links;
    QString m_folder;
    ProgramProcess *m_process = nullptr;
    QStringDecoder m_outDecoder;
    QStringDecoder m_errDecoder;

    OutputView *m_output;
    QLabel *m_dropNote;
    QLineEdit *m_input;
    QPushButton *m_eof;
    QPushButton *m_stop;
    QPushButton *m_again;
};
