#pragma once
// A program the user runs, started as the leader of a process group (and
// session) of its own, so that it and everything it starts end together.
// Stop, closing its window and quitting send SIGTERM to the whole group and
// SIGKILL to whatever is left of it after the grace time. Should Tarn itself
// die (a crash, SIGKILL), the kernel sends the program SIGTERM, and a small
// watcher process that Tarn keeps ends the rest of every group it was told of
// in the same way, SIGKILL included.
//
// Set the program, arguments and channels as for any QProcess, then start()
// it; the group is known from the start on. The run window, the shell's
// engine and anything else that runs a user's code start it through here.
#include <QList>
#include <QProcess>
#include <QTimer>

class ProgramProcess : public QProcess {
    Q_OBJECT
public:
    // Time a group gets to end after SIGTERM before SIGKILL follows.
    static constexpr int GraceMs = 2000;

    explicit ProgramProcess(QObject *parent = nullptr);
    // Ends what is left of the group, waiting for it (see endAndWait).
    ~ProgramProcess() override;

    // SIGTERM to the group now, SIGKILL to what is left of it once GraceMs
    // have passed (also of what the program started, should the program
    // itself have ended by then). Returns at once.
    void stop();
    // SIGKILL to the group now.
    void killGroup();
    // SIGTERM to the group, then waits until it is gone; SIGKILL to what is
    // left after GraceMs. Events are not processed meanwhile.
    void endAndWait();
    // The same for several groups at once, all given the same grace time.
    static void endAllAndWait(const QList<ProgramProcess *> &processes);
    // For Tarn quitting: stop() for each, and once Tarn has ended, the
    // watcher keeps the grace time (SIGTERM, SIGKILL to what is left after
    // GraceMs). Returns at once. The processes are Tarn's to its end and must
    // not be destroyed (that would wait for them); without a watcher, this
    // is endAllAndWait.
    static void endAllLater(const QList<ProgramProcess *> &processes);

    // The program runs, or something it started still does.
    bool groupAlive() const;
    // The signal that stop(), killGroup() or the ends sent last since the
    // start; 0 when none was sent.
    int signalSent() const { return m_signalSent; }

    // Whether a process of the given group is alive (zombies do not count).
    static bool groupHasLiveMembers(qint64 group);
    // "SIGTERM" for SIGTERM, and so on; the number for an unknown signal.
    static QString signalName(int signal);

private:
    void onStateChanged(QProcess::ProcessState state);
    void onFinished();
    void signalGroup(int signal);
    // The group is gone: no signal goes to its number again, as the number
    // may come to name another group.
    void forget();

    qint64 m_group = 0;
    int m_signalSent = 0;
    QTimer m_killTimer;     // SIGKILL after the grace time of a stop()
    QTimer m_leftoverTimer; // looks now and then whether what the program left has ended
};
