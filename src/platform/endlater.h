#pragma once
// Ends processes without staying for them, for a program that quits: each
// gets SIGTERM now, and a small watcher process of its own, which outlives
// the caller, gives them graceMs to end and then SIGKILLs those still
// running. The watcher holds none of the caller's files (its display
// connection, the pipes of whoever reads its output), only a pidfd of each
// process, so it can never signal another process that got the same number.
#include <QList>

void TerminateThenKillLater(const QList<qint64> &pids, int graceMs);
