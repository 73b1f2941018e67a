#include "programprocess.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// ---- whether a group still has live members ------------------------------------
// Only calls that are safe in a forked child of a process with threads: the
// watcher uses this too.

// The number at the start of text, or -1.
long long leadingNumber(const char *&text, const char *end)
{
    if (text >= end || *text < '0' || *text > '9')
        return -1;
    long long n = 0;
    while (text < end && *text >= '0' && *text <= '9')
        n = n * 10 + (*text++ - '0');
    return n;
}

// Whether /proc/<name>/stat (relative to the open /proc) is a live process of the group.
bool statInGroup(int proc, const char *name, long long group)
{
    char path[64];
    size_t len = 0;
    for (; name[len] && len < 40; ++len)
        path[len] = name[len];
    std::memcpy(path + len, "/stat", 6);
    const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[512];
    ssize_t n;
    do
        n = ::read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return false;
    // "pid (comm) state ppid pgrp ...": comm may hold anything, so the
    // fields are read after its last ')'.
    const char *end = buf + n;
    const char *p = end;
    while (p > buf && p[-1] != ')')
        --p;
    if (p == buf || end - p < 4)
        return false;
    ++p; // the blank
    const char state = *p++;
    if (state == 'Z' || state == 'X')
        return false;
    ++p;
    if (leadingNumber(p, end) < 0) // ppid
        return false;
    ++p;
    return leadingNumber(p, end) == group;
}

bool liveMembers(long long group)
{
    if (group <= 0)
        return false;
    if (::kill(pid_t(-group), 0) != 0 && errno == ESRCH)
        return false; // not even a zombie
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return true; // cannot tell: take it as alive
    alignas(8) char buf[4096];
    bool found = false;
    for (;;) {
        const ssize_t n = ::getdents64(proc, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n && !found;) {
            const auto *d = reinterpret_cast<const dirent64 *>(buf + at);
            at += d->d_reclen;
            if (d->d_name[0] >= '1' && d->d_name[0] <= '9')
                found = statInGroup(proc, d->d_name, group);
        }
        if (found)
            break;
    }
    ::close(proc);
    return found;
}

// ---- the watcher -------------------------------------------------------------------
// A child of Tarn made by fork() alone, without a program of its own: it holds
// one end of a socket pair and reads which groups Tarn started and which are
// gone. When the socket reports its end, Tarn has ended, whatever the way:
// then every group it still knows of gets SIGTERM, and SIGKILL after the
// grace time. Between fork and exit it uses only calls that are safe there.

struct Record {
    int32_t op; // '+' a group started, '-' a group is gone
    int32_t group;
};

constexpr int MaxGroups = 1024;
int watcherSocket = -1;
bool watcherTried = false;

long long monotonicMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

[[noreturn]] void watch(int fd)
{
    // A session of its own: the terminal's Ctrl+C and a signal to Tarn's
    // process group do not reach it, and it ignores the usual ending signals;
    // it ends when Tarn does, once its work is done.
    ::setsid();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int s :
         {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2})
        ::sigaction(s, &ignore, nullptr);
    ::prctl(PR_SET_NAME, "tarn-watcher", 0, 0, 0);
    // Nothing of Tarn's stays open here: not its X connection, not the pipes
    // of its programs, not the output of whoever waits for Tarn's.
    if (fd != 0 && ::dup2(fd, 0) == 0)
        fd = 0;
    if (::syscall(SYS_close_range, 1U, ~0U, 0U) != 0)
        for (int i = 1; i < 65536; ++i)
            ::close(i);

    static long long groups[MaxGroups];
    int count = 0;
    char buf[sizeof(Record) * 64];
    size_t have = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf + have, sizeof buf - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += size_t(n);
        size_t at = 0;
        for (; have - at >= sizeof(Record); at += sizeof(Record)) {
            Record r;
            std::memcpy(&r, buf + at, sizeof r);
            if (r.op == '+' && count < MaxGroups) {
                groups[count++] = r.group;
            } else if (r.op == '-') {
                for (int i = 0; i < count; ++i)
                    if (groups[i] == r.group) {
                        groups[i] = groups[--count];
                        break;
                    }
            }
        }
        std::memmove(buf, buf + at, have - at);
        have -= at;
    }

    // Tarn is gone.
    for (int i = 0; i < count; ++i)
        ::kill(pid_t(-groups[i]), SIGTERM);
    const long long deadline = monotonicMs() + ProgramProcess::GraceMs;
    for (;;) {
        bool any = false;
        for (int i = 0; i < count && !any; ++i)
            any = liveMembers(groups[i]);
        if (!any || monotonicMs() >= deadline)
            break;
        const timespec pause{0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    for (int i = 0; i < count; ++i)
        if (liveMembers(groups[i]))
            ::kill(pid_t(-groups[i]), SIGKILL);
    ::_exit(0);
}

void tellWatcher(char op, qint64 group)
{
    if (!watcherTried) {
        watcherTried = true;
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            const pid_t pid = ::fork();
            if (pid == 0)
                watch(fds[1]);
            ::close(fds[1]);
            if (pid > 0)
                watcherSocket = fds[0];
            else
                ::close(fds[0]);
        }
    }
    if (watcherSocket < 0)
        return;
    const Record r{op, int32_t(group)};
    // A watcher that is gone makes this fail (EPIPE), without a signal.
    while (::send(watcherSocket, &r, sizeof r, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

} // namespace

ProgramProcess::ProgramProcess(QObject *parent) : QProcess(parent)
{
    const pid_t tarn = ::getpid();
    setChildProcessModifier([tarn] {
        // In the child, before the program takes its place: a session and
        // process group of its own, whose number is the program's; SIGTERM
        // when Tarn dies; and should Tarn already have died, no start at all.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != tarn)
            ::_exit(127);
    });
    m_killTimer.setSingleShot(true);
    connect(&m_killTimer, &QTimer::timeout, this, [this] {
        if (groupAlive())
            signalGroup(SIGKILL);
        if (state() == NotRunning)
            forget();
    });
    m_leftoverTimer.setInterval(1000);
    connect(&m_leftoverTimer, &QTimer::timeout, this, [this] {
        if (!liveMembers(m_group))
            forget();
    });
    connect(this, &QProcess::stateChanged, this, &ProgramProcess::onStateChanged);
    connect(this, &QProcess::finished, this, &ProgramProcess::onFinished);
}

ProgramProcess::~ProgramProcess()
{
    // Nothing may hear of the end from an object going away.
    disconnect(this, nullptr, nullptr, nullptr);
    if (groupAlive())
        endAndWait();
    forget();
}

void ProgramProcess::onStateChanged(QProcess::ProcessState s)
{
    if (s == Starting) {
        // A new run. What an earlier one left running should have been
        // ended before (endAndWait); whatever still is goes now.
        if (liveMembers(m_group))
            ::kill(pid_t(-m_group), SIGKILL);
        forget();
        m_signalSent = 0;
    } else if (s == Running) {
        m_group = processId();
        tellWatcher('+', m_group);
    }
}

void ProgramProcess::onFinished()
{
    // A stop's SIGKILL may still be due for what the program started; else
    // anything it left running is looked at now and then, until it ends.
    if (m_killTimer.isActive())
        return;
    if (liveMembers(m_group))
        m_leftoverTimer.start();
    else
        forget();
}

void ProgramProcess::forget()
{
    m_killTimer.stop();
    m_leftoverTimer.stop();
    if (m_group > 0)
        tellWatcher('-', m_group);
    m_group = 0;
}

bool ProgramProcess::groupAlive() const
{
    return state() != NotRunning || liveMembers(m_group);
}

void ProgramProcess::signalGroup(int signal)
{
    m_signalSent = signal;
    const qint64 leader = processId();
    const qint64 group = m_group > 0 ? m_group : leader;
    if (group <= 0)
        return;
    // Right after the start the child may not yet lead its group.
    if (::kill(pid_t(-group), signal) != 0 && errno == ESRCH && leader > 0)
        ::kill(pid_t(leader), signal);
}

void ProgramProcess::stop()
{
    if (!groupAlive())
        return;
    signalGroup(SIGTERM);
    m_leftoverTimer.stop();
    m_killTimer.start(GraceMs);
}

void ProgramProcess::killGroup()
{
    if (groupAlive())
        signalGroup(SIGKILL);
}

void ProgramProcess::endAndWait()
{
    endAllAndWait({this});
}

void ProgramProcess::endAllAndWait(const QList<ProgramProcess *> &processes)
{
    QList<ProgramProcess *> ending;
    for (ProgramProcess *p : processes) {
        if (p && p->groupAlive()) {
            p->signalGroup(SIGTERM);
            ending << p;
        }
    }
    const QDeadlineTimer deadline(GraceMs);
    for (ProgramProcess *p : ending)
        if (p->state() != NotRunning)
            p->waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())));
    // What the programs started may take a moment longer.
    const auto anyLeft = [&] {
        for (ProgramProcess *p : ending)
            if (p->groupAlive())
                return true;
        return false;
    };
    while (anyLeft() && !deadline.hasExpired())
        QThread::msleep(10);
    for (ProgramProcess *p : ending)
        if (p->groupAlive())
            p->signalGroup(SIGKILL);
    for (ProgramProcess *p : ending) {
        if (p->state() != NotRunning)
            p->waitForFinished(1000);
        p->forget();
    }
}

void ProgramProcess::endAllLater(const QList<ProgramProcess *> &processes)
{
    if (watcherSocket < 0) {
        endAllAndWait(processes);
        return;
    }
    // A stop each: SIGTERM now, SIGKILL from the process's own timer should
    // Tarn still run after the grace time; once Tarn has ended, from the
    // watcher, which knows every group that still runs (each was told it at
    // its start, and is told of its end should it come before Tarn's).
    for (ProgramProcess *p : processes)
        if (p)
            p->stop();
}

bool ProgramProcess::groupHasLiveMembers(qint64 group)
{
    return liveMembers(group);
}

QString ProgramProcess::signalName(int signal)
{
    if (const char *abbrev = ::sigabbrev_np(signal))
        return QStringLiteral("SIG") + QString::fromLatin1(abbrev);
    return QString::number(signal);
}
