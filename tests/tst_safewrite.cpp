// Replacing a file's content: a crash at any moment leaves the old content or
// the new one and no other file; where no temporary file can be made, or the
// file has several names, it is written in place; a full disk changes nothing.
#include "safewrite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

QStringList entries(const QString &dir)
{
    QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Runs fn in a child process as another user than root, when the test runs
// as root (root may write any folder); returns fn's result.
int asOrdinaryUser(uid_t uid, gid_t gid, const std::function<int()> &fn)
{
    if (::geteuid() != 0)
        return fn();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(250);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 251;
}
} // namespace

class TestSafeWrite : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void killedWhileSaving();
    void debrisIsRemovedButNotASaveInProgress();
    void writesInPlaceWhereNoTemporaryFileCanBeMade_data();
    void writesInPlaceWhereNoTemporaryFileCanBeMade();
    void folderTheUserMayNotWrite();
    void hardLinkedFileKeepsEveryName();
    void fullDiskChangesNothing_data();
    void fullDiskChangesNothing();
    void keepsModeAndSymbolicLink();
    void writesManyPiecesInOrder_data();
    void writesManyPiecesInOrder();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void TestSafeWrite::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestSafeWrite::cleanup()
{
    SafeWriteTesting::failTemporaryFile(0);
    SafeWriteTesting::failReserve(0);
    dir.reset();
}

void TestSafeWrite::killedWhileSaving()
{
    // A child saves two contents in turn, as fast as it can, and is killed at
    // a random moment. Each time the file holds one whole content. A kill in
    // the moment between naming the new file and renaming it leaves that name,
    // which the first save of the next process removes: debris never
    // accumulates, and after the next save nothing else is in the folder.
    const QString path = dir->filePath(QStringLiteral("Kill.java"));
    const QByteArray first(1 << 20, 'a');
    const QByteArray second((1 << 20) - 4093, 'b');
    write(path, first);

    QElapsedTimer t;
    t.start();
    for (int k = 0; k < 4; ++k)
        QCOMPARE(ReplaceFileContents(path, k % 2 ? first : second), 0);
    const qint64 perSave = qMax<qint64>(t.nsecsElapsed() / 4 / 1000, 50); // microseconds

    const auto child = [&](int saves) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int n = 0; n != saves; ++n)
                ReplaceFileContents(path, n % 2 ? first : second);
            ::_exit(0);
        }
        return pid;
    };
    int namesLeft = 0;
    for (int k = 0; k < 300; ++k) {
        const pid_t pid = child(-1);
        QVERIFY(pid > 0);
        ::usleep(useconds_t(QRandomGenerator::global()->bounded(3 * perSave)));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const QByteArray now = contents(path);
        QVERIFY2(now == first || now == second,
                 qPrintable(QStringLiteral("kill %1: %2 bytes").arg(k).arg(now.size())));
        QStringList others = entries(dir->path());
        others.removeOne(QStringLiteral("Kill.java"));
        QVERIFY2(others.size() <= 1 &&
                     (others.isEmpty() || others[0].startsWith(QLatin1String(".tarn-"))),
                 qPrintable(others.join(u' ')));
        namesLeft += int(others.size());
    }
    qInfo("%d of 300 kills left a name until the next save", namesLeft);
    const pid_t last = child(1);
    ::waitpid(last, nullptr, 0);
    QCOMPARE(entries(dir->path()), QStringList{"Kill.java"});
    QCOMPARE(contents(path), second);
}

void TestSafeWrite::debrisIsRemovedButNotASaveInProgress()
{
    // A named temporary file, as a folder without unnamed files gets it.
    SafeWriteTesting::failTemporaryFile(EOPNOTSUPP);
    const QString path = dir->filePath(QStringLiteral("T.java"));
    QCOMPARE(ReplaceFileContents(path, "named"), 0);
    QCOMPARE(contents(path), QByteArray("named"));
    QCOMPARE(entries(dir->path()), QStringList{"T.java"});

    write(dir->filePath(QStringLiteral(".tarn-Ab3dE9")), "debris of a crash");
    write(dir->filePath(QStringLiteral(".tarn-busy01")), "a save in progress");
    write(dir->filePath(QStringLiteral(".tarn-notes.txt")), "the user's");
    write(dir->filePath(QStringLiteral(".tarn-Lnk123")), "linked elsewhere");
    QVERIFY(::link(QFile::encodeName(dir->filePath(QStringLiteral(".tarn-Lnk123"))).constData(),
                   QFile::encodeName(dir->filePath(QStringLiteral("Kept.java"))).constData()) == 0);
    const int busy = ::open(
        QFile::encodeName(dir->filePath(QStringLiteral(".tarn-busy01"))).constData(), O_RDONLY);
    QVERIFY(busy >= 0);
    QVERIFY(::flock(busy, LOCK_EX) == 0);
    // The next process's first save in the folder.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(ReplaceFileContents(path, "next"));
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(busy);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(entries(dir->path()), (QStringList{".tarn-Lnk123", ".tarn-busy01", ".tarn-notes.txt",
                                                "Kept.java", "T.java"}));
}

void TestSafeWrite::writesInPlaceWhereNoTemporaryFileCanBeMade_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("EACCES, longer") << EACCES << QByteArray("the new, longer content");
    QTest::newRow("EPERM, shorter") << EPERM << QByteArray("new");
    QTest::newRow("EROFS, empty") << EROFS << QByteArray();
}

void TestSafeWrite::writesInPlaceWhereNoTemporaryFileCanBeMade()
{
    QFETCH(int, err);
    QFETCH(QByteArray, bytes);
    const QString path = dir->filePath(QStringLiteral("Place.java"));
    write(path, "the old content");
    const ino_t before = inodeOf(path);
    SafeWriteTesting::failTemporaryFile(err);
    QCOMPARE(ReplaceFileContents(path, bytes), 0);
    QCOMPARE(contents(path), bytes);
    QCOMPARE(inodeOf(path), before); // the same file, not a replacement
    QCOMPARE(entries(dir->path()), QStringList{"Place.java"});
    // A file that does not exist yet cannot be written in place.
    SafeWriteTesting::failTemporaryFile(err);
    QCOMPARE(ReplaceFileContents(dir->filePath(QStringLiteral("New.java")), bytes), err);
    QCOMPARE(entries(dir->path()), QStringList{"Place.java"});
}

void TestSafeWrite::writesManyPiecesInOrder_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("through a temporary file") << false;
    QTest::newRow("in place") << true;
}

void TestSafeWrite::writesManyPiecesInOrder()
{
    // More pieces than one system call takes, empty ones among them.
    QFETCH(bool, inPlace);
    const QString path = dir->filePath(QStringLiteral("Pieces.java"));
    write(path, "old");
    QList<QByteArray> pieces;
    QByteArray whole;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray piece = i % 5 == 4 ? QByteArray() : QByteArray::number(i) + ',';
        pieces.append(piece);
        whole += piece;
    }
    if (inPlace)
        SafeWriteTesting::failTemporaryFile(EACCES);
    QCOMPARE(ReplaceFileContents(path, pieces), 0);
    QCOMPARE(contents(path), whole);
}

void TestSafeWrite::folderTheUserMayNotWrite()
{
    // The real case: an ordinary user's own file in a folder of someone else's.
    const passwd *nobody = ::getpwnam("nobody");
    if (::geteuid() == 0 && !nobody)
        QSKIP("no user to run as");
    const uid_t uid = nobody ? nobody->pw_uid : ::geteuid();
    const gid_t gid = nobody ? nobody->pw_gid : ::getegid();
    QTemporaryDir outer(QStringLiteral("/tmp/tst_safewrite-XXXXXX"));
    QVERIFY(::chmod(QFile::encodeName(outer.path()).constData(), 0755) == 0);
    const QString folder = outer.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/Mine.java");
    write(path, "old old old");
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(::chown(name.constData(), uid, gid) == 0);
    QVERIFY(::chmod(name.constData(), 0644) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    const int rc = asOrdinaryUser(uid, gid, [&] { return ReplaceFileContents(path, "new"); });
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QCOMPARE(rc, 0);
    QCOMPARE(contents(path), QByteArray("new"));
    QCOMPARE(entries(folder), QStringList{"Mine.java"});
}

void TestSafeWrite::hardLinkedFileKeepsEveryName()
{
    const QString a = dir->filePath(QStringLiteral("A.java"));
    const QString b = dir->filePath(QStringLiteral("B.java"));
    write(a, "shared");
    QVERIFY(::link(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()) == 0);
    QCOMPARE(ReplaceFileContents(a, "the new text, longer than the old"), 0);
    QCOMPARE(contents(b), QByteArray("the new text, longer than the old"));
    QCOMPARE(inodeOf(a), inodeOf(b));
    QCOMPARE(entries(dir->path()), (QStringList{"A.java", "B.java"}));
}

void TestSafeWrite::fullDiskChangesNothing_data()
{
    QTest::addColumn<bool>("realDisk"); // a small file system of its own
    QTest::addColumn<bool>("linked");   // written in place
    QTest::newRow("injected, in place") << false << true;
    QTest::newRow("small file system, replaced") << true << false;
    QTest::newRow("small file system, in place") << true << true;
}

void TestSafeWrite::fullDiskChangesNothing()
{
    QFETCH(bool, realDisk);
    QFETCH(bool, linked);
    QString folder = dir->path();
    const QByteArray mountPoint = QFile::encodeName(dir->filePath(QStringLiteral("small")));
    if (realDisk) {
        QVERIFY(QDir().mkdir(QString::fromLocal8Bit(mountPoint)));
        if (::mount("tarn-test", mountPoint.constData(), "tmpfs", 0, "size=256k") != 0)
            QSKIP("no small file system can be mounted here");
        folder = QString::fromLocal8Bit(mountPoint);
    }
    const auto unmount = qScopeGuard([&] {
        if (realDisk)
            ::umount(mountPoint.constData());
    });
    const QString path = folder + QStringLiteral("/Full.java");
    const QByteArray old(100 * 1024, 'o');
    write(path, old);
    if (linked)
        QVERIFY(::link(QFile::encodeName(path).constData(),
                       QFile::encodeName(folder + QStringLiteral("/Other.java")).constData()) == 0);
    if (!realDisk)
        SafeWriteTesting::failReserve(ENOSPC);
    // Bigger than what is left, and (for the replace) than the old file.
    const QByteArray bigger(realDisk ? 300 * 1024 : 101 * 1024, 'n');
    QCOMPARE(ReplaceFileContents(path, bigger), ENOSPC);
    QCOMPARE(contents(path), old);
    QCOMPARE(entries(folder).size(), linked ? 2 : 1);
}

void TestSafeWrite::keepsModeAndSymbolicLink()
{
    const QString real = dir->filePath(QStringLiteral("Real.java"));
    const QString link = dir->filePath(QStringLiteral("Link.java"));
    write(real, "old");
    QVERIFY(::chmod(QFile::encodeName(real).constData(), 0640) == 0);
    QVERIFY(QFile::link(real, link));
    QCOMPARE(ReplaceFileContents(link, "new"), 0);
    QCOMPARE(QFileInfo(link).symLinkTarget(), real);
    QCOMPARE(contents(real), QByteArray("new"));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(real).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    // Owner access asked for is added to the mode.
    QVERIFY(::chmod(QFile::encodeName(real).constData(), 0) == 0);
    QCOMPARE(ReplaceFileContents(real, "newer", S_IRUSR | S_IWUSR), 0);
    QVERIFY(::stat(QFile::encodeName(real).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
}

QTEST_GUILESS_MAIN(TestSafeWrite)
#include "tst_safewrite.moc"
