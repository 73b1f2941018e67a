/*
 * Sends SIGTERM to a list of processes and, once a grace period is over, SIGKILL to those still
 * running. Each process is held by a pidfd where one can be opened, else by its bare number. A
 * watcher forked twice inherits both lists, waits until none is left or the deadline passes, kills
 * the rest and exits, so the caller need not sit through the grace.
 */
#include "endlater.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSignal(int fd, int sig)
{
    return int(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

long long nowMs()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // 5 s and 250000000 ns give 5250. The monotonic clock keeps the deadline steady when the
    // system time is set.
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// The watcher's work; only calls that are safe after a fork.
[[noreturn]] void watch(std::vector<pollfd> &fds, std::vector<pid_t> &plain, int graceMs)
{
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    // Every other file closed but the pidfds (sorted by number).
    unsigned from = 3;
    for (const pollfd &p : fds) {
        // With pidfds 5 and 9 this closes 3 to 4, then 6 to 8; the call after the loop closes 10
        // and up.
        if (unsigned(p.fd) > from)
            ::close_range(from, unsigned(p.fd) - 1, 0);
        from = unsigned(p.fd) + 1;
    }
    ::close_range(from, ~0u, 0);

    const long long deadline = nowMs() + graceMs;
    for (;;) {
        bool running = false;
        for (pollfd &p : fds)
            running = running || p.fd >= 0;
        for (pid_t &pid : plain) {
            // Only ESRCH means the process is gone; a failure such as EPERM still leaves it
            // counted as running.
            if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
                pid = 0;
            running = running || pid > 0;
        }
        const long long left = deadline - nowMs();
        if (!running || left <= 0)
            break;
        // A pidfd is readable once its process has ended; numbers without
        // one are looked at every 20 ms.
        const int n = ::poll(fds.data(), nfds_t(fds.size()), int(plain.empty() ? left : std::min(left, 20LL)));
        if (n > 0)
            for (pollfd &p : fds)
                if (p.fd >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
                    ::close(p.fd);
                    // poll skips negative descriptors, so the entry can stay in place.
                    p.fd = -1;
                }
    }
    for (const pollfd &p : fds)
        if (p.fd >= 0)
            pidfdSignal(p.fd, SIGKILL);
    for (pid_t pid : plain)
        if (pid > 0)
            ::kill(pid, SIGKILL);
    ::_exit(0);
}

} // namespace

void TerminateThenKillLater(const QList<qint64> &pids, int graceMs)
{
    std::vector<pollfd> fds;
    std::vector<pid_t> plain;
    for (const qint64 pid : pids) {
        // To kill, 0 and negative numbers mean process groups, not one process.
        if (pid <= 0)
            continue;
        // Opened before SIGTERM, so that the later SIGKILL cannot reach another process that was
        // given the same number.
        const int fd = pidfdOpen(pid_t(pid));
        if (fd >= 0) {
            if (pidfdSignal(fd, SIGTERM) == 0)
                fds.push_back({fd, POLLIN, 0});
            else
                ::close(fd);
        } else if (::kill(pid_t(pid), SIGTERM) == 0) {
            plain.push_back(pid_t(pid));
        }
    }
    // watch closes the gaps between neighbouring descriptors and relies on this order.
    std::sort(fds.begin(), fds.end(), [](const pollfd &a, const pollfd &b) { return a.fd < b.fd; });
    if (!fds.empty() || !plain.empty()) {
        const pid_t child = ::fork();
        if (child == 0) {
            // A grandchild does the watching, so that no one has to wait for it.
            if (::fork() != 0)
                ::_exit(0);
            watch(fds, plain, graceMs);
        }
        // The child exits right after its own fork, so this wait is short; it is repeated when a
        // signal interrupts it.
        if (child > 0)
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        if (child < 0) {
            // No watcher: the grace is waited for here.
            for (const pollfd &p : fds) {
                pollfd one = p;
                if (::poll(&one, 1, graceMs) == 0)
                    pidfdSignal(p.fd, SIGKILL);
            }
            for (pid_t pid : plain)
                ::kill(pid, SIGKILL);
        }
    }
    // The watcher holds its own copies since the fork.
    for (const pollfd &p : fds)
        ::close(p.fd);
}
