// Saves killed at random moments: a child replaces a 1 MB file in a loop and
// is killed with SIGKILL after a random delay, many times over. Prints how
// many kills found the file holding neither whole content, how many left a
// name beside it until the next save, what was left after that save, and the
// time of one save beside a plain write, fsync and rename.
//
// Usage: bench_savekills [kills]   (3000 unless told)
#include "safewrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void row(const char *work, const char *size, double value, const char *unit, const QString &floor)
{
    std::printf("BENCH\t%s\t%s\t%.3f\t%s\t%s\t-\n", work, size, value, unit, qPrintable(floor));
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int othersIn(const QString &dir)
{
    return int(QDir(dir)
                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                   .size()) -
           1;
}

// The least a save can do: temporary file, write, fsync, rename.
void plainSave(const QByteArray &target, const QByteArray &bytes)
{
    const QByteArray temp = target + ".tmp";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        std::fprintf(stderr, "short write\n");
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.constData(), target.constData());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int kills = argc > 1 ? QByteArray(argv[1]).toInt() : 3000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kill.java"));
    const QByteArray first(1 << 20, 'a');
    const QByteArray second((1 << 20) - 4093, 'b');
    ReplaceFileContents(path, first);

    constexpr int Runs = 20;
    QElapsedTimer t;
    t.start();
    for (int k = 0; k < Runs; ++k)
        ReplaceFileContents(path, k % 2 ? first : second);
    const double perSave = double(t.nsecsElapsed()) / Runs / 1e6;
    const QByteArray plainTarget = QFile::encodeName(dir.filePath(QStringLiteral("Plain.java")));
    t.restart();
    for (int k = 0; k < Runs; ++k)
        plainSave(plainTarget, k % 2 ? first : second);
    const double perPlain = double(t.nsecsElapsed()) / Runs / 1e6;
    QFile::remove(QString::fromLocal8Bit(plainTarget));
    row("save", "1 MB", perSave, "ms", QString::number(perPlain, 'f', 3));

    const auto child = [&](int saves) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int n = 0; n != saves; ++n)
                ReplaceFileContents(path, n % 2 ? first : second);
            ::_exit(0);
        }
        return pid;
    };
    const int maxDelay = qMax(100, int(3 * perSave * 1000)); // microseconds
    int wrong = 0;
    int namesLeft = 0;
    int mostLeft = 0;
    for (int k = 0; k < kills; ++k) {
        const pid_t pid = child(-1);
        if (pid < 0)
            return 1;
        ::usleep(useconds_t(QRandomGenerator::global()->bounded(maxDelay)));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const QByteArray now = contents(path);
        if (now != first && now != second)
            ++wrong;
        const int others = othersIn(dir.path());
        namesLeft += others > 0;
        mostLeft = qMax(mostLeft, others);
    }
    const pid_t last = child(1);
    ::waitpid(last, nullptr, 0);
    const QByteArray size = QByteArray::number(kills) + " kills";
    row("kills: file neither old nor new", size.constData(), wrong, "kills", QStringLiteral("-"));
    row("kills: a name left until the next save", size.constData(), namesLeft, "kills",
        QStringLiteral("-"));
    row("most names beside the file at once", size.constData(), mostLeft, "files",
        QStringLiteral("-"));
    row("files left after the next save", size.constData(), othersIn(dir.path()), "files",
        QStringLiteral("-"));
    return 0;
}
