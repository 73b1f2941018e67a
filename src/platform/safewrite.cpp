#include "safewrite.h"

#include "filenames.h"

#include <QFile>
#include <QRandomGenerator>

#include <QSet>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace {

// Per thread: a failure a test injects into its own save never reaches a
// save made meanwhile on another thread (the backups' writer).
thread_local int injectedTempError = 0;
thread_local int injectedReserveError = 0;

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};

int writeAll(int fd, const QList<QByteArray> &pieces)
{
    // Many pieces at a time, each call as far as it gets.
    std::vector<iovec> parts;
    parts.reserve(size_t(pieces.size()));
    for (const QByteArray &bytes : pieces)
        if (!bytes.isEmpty())
            parts.push_back({const_cast<char *>(bytes.constData()), size_t(bytes.size())});
    off_t at = 0;
    size_t next = 0;
    while (next < parts.size()) {
        const int count = int(qMin<size_t>(parts.size() - next, IOV_MAX));
        const ssize_t n = ::pwritev(fd, parts.data() + next, count, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        at += n;
        // Past the parts written whole; the rest of a part cut short stays.
        for (size_t left = size_t(n); left > 0;) {
            iovec &v = parts[next];
            const size_t step = qMin(left, v.iov_len);
            v.iov_base = static_cast<char *>(v.iov_base) + step;
            v.iov_len -= step;
            left -= step;
            if (v.iov_len == 0)
                ++next;
        }
    }
    return 0;
}

off_t sizeOf(const QList<QByteArray> &pieces)
{
    off_t size = 0;
    for (const QByteArray &bytes : pieces)
        size += off_t(bytes.size());
    return size;
}

int syncFd(int fd)
{
    // A file system that cannot flush (some special ones) has nothing to lose.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    return 0;
}

int syncFolder(const QByteArray &folder)
{
    Fd dir{::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0)
        return errno;
    return syncFd(dir.fd);
}

// A short name of fixed length in the folder, whatever the target's length:
// ".tarn-" and six random letters.
QByteArray shortName(const QByteArray &folder)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = folder + "/.tarn-";
    for (int k = 0; k < 6; ++k)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name;
}

// Whether a folder entry has the form of shortName's names.
bool isShortName(const char *name)
{
    if (std::strncmp(name, ".tarn-", 6) != 0 || std::strlen(name) != 12)
        return false;
    for (int k = 6; k < 12; ++k)
        if (!std::isalnum(static_cast<unsigned char>(name[k])))
            return false;
    return true;
}

// Removes what a save cut short by a crash left in the folder: a temporary
// file that has a short name but that no save holds any longer. A save holds
// its temporary file locked from before it has a name until it is renamed,
// so a file of a save still running is never taken. Once per folder in each
// process: debris comes only from a process that has ended.
void removeDebris(const QByteArray &folder)
{
    // Saves run on more than one thread (documents, their backups).
    static std::mutex guard;
    static pid_t sweeper = 0;
    static QSet<QByteArray> swept;
    {
        const std::lock_guard<std::mutex> lock(guard);
        if (sweeper != ::getpid()) {
            sweeper = ::getpid();
            swept.clear();
        }
        if (swept.contains(folder))
            return;
        swept.insert(folder);
    }
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const int dfd = ::dirfd(dir);
    while (const dirent *e = ::readdir(dir)) {
        struct stat first {};
        if (!isShortName(e->d_name) ||
            ::fstatat(dfd, e->d_name, &first, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(first.st_mode))
            continue;
        Fd f{::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
        struct stat st {};
        if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
            continue;
        if (::flock(f.fd, LOCK_EX | LOCK_NB) != 0)
            continue; // a save in progress
        struct stat now {};
        if (::fstatat(dfd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino &&
            now.st_dev == st.st_dev)
            ::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(dir);
}

bool cannotMakeFileHere(int err)
{
    return err == EACCES || err == EPERM || err == EROFS;
}

// Writes the target in place: reserve, write, cut, flush.
int writeInPlace(const QByteArray &target, const QList<QByteArray> &pieces)
{
    Fd fd{::open(target.constData(), O_WRONLY | O_CLOEXEC)};
    if (fd.fd < 0)
        return errno;
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0)
        return errno;
    const off_t newSize = sizeOf(pieces);
    if (newSize > st.st_size) {
        // Only the part beyond the old end: nothing of the old content is touched.
        int err = injectedReserveError;
        injectedReserveError = 0;
        if (!err)
            err = ::posix_fallocate(fd.fd, st.st_size, newSize - st.st_size);
        if (err) {
            // Best effort: a failed trim leaves blocks reserved past the old end.
            [[maybe_unused]] const int trimmed = ::ftruncate(fd.fd, st.st_size);
            return err;
        }
    }
    if (const int err = writeAll(fd.fd, pieces))
        return err;
    if (::ftruncate(fd.fd, newSize) != 0)
        return errno;
    if (const int err = syncFd(fd.fd))
        return err;
    if (::close(fd.release()) != 0)
        return errno;
    return 0;
}

} // namespace

void SafeWriteTesting::failTemporaryFile(int err)
{
    injectedTempError = err;
}

void SafeWriteTesting::failReserve(int err)
{
    injectedReserveError = err;
}

int ReplaceFileContents(const QString &path, const QByteArray &bytes, unsigned ownerAccess)
{
    return ReplaceFileContents(path, QList<QByteArray>{bytes}, ownerAccess);
}

int ReplaceFileContents(const QString &path, const QList<QByteArray> &pieces, unsigned ownerAccess)
{
    // The name's own bytes (see FileNameBytes); a symbolic link is followed
    // to the file it names, which is the one replaced.
    QByteArray target = FileNameBytes(path);
    struct stat link {};
    if (::lstat(target.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char *real = ::realpath(target.constData(), nullptr)) {
            target = QByteArray(real);
            ::free(real);
        }
    }
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder =
        slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : target.left(slash));

    struct stat old {};
    const bool existed = ::stat(target.constData(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode))
        return EISDIR;
    mode_t mode;
    if (existed) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    mode |= mode_t(ownerAccess);
    const auto inPlace = [&]() {
        if ((old.st_mode & 07777) != mode && ::chmod(target.constData(), mode) != 0)
            return errno;
        return writeInPlace(target, pieces);
    };
    if (existed && old.st_nlink > 1)
        return inPlace(); // keeps every name of the file

    // The temporary file: unnamed where the file system has them.
    removeDebris(folder);
    bool named = false;
    QByteArray temp;
    Fd fd;
    if (injectedTempError) {
        errno = injectedTempError;
        injectedTempError = 0;
    } else {
        fd.fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    }
    if (fd.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        named = true;
        for (int tries = 0; tries < 100 && fd.fd < 0; ++tries) {
            temp = shortName(folder);
            fd.fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd.fd < 0 && errno != EEXIST)
                break;
        }
    }
    // Held until the rename: the file is this save's, no debris.
    if (fd.fd >= 0)
        (void)::flock(fd.fd, LOCK_EX);
    if (fd.fd < 0) {
        const int err = errno;
        if (existed && cannotMakeFileHere(err))
            return inPlace();
        return err;
    }

    const auto fail = [&](int err) {
        if (named)
            ::unlink(temp.constData());
        return err;
    };
    if (const int err = writeAll(fd.fd, pieces))
        return fail(err);
    if (::fchmod(fd.fd, mode) != 0)
        return fail(errno);
    if (existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Best effort, as another user's editor would.
        [[maybe_unused]] const int owned = ::fchown(fd.fd, old.st_uid, old.st_gid);
    }
    if (const int err = syncFd(fd.fd))
        return fail(err);

    // The old file stays open over the rename, so that freeing its blocks
    // happens when it is closed after the rename, not inside it: the moment
    // in which the new file has a second name stays as short as it can be.
    Fd oldFile;
    if (existed)
        oldFile.fd = ::open(target.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);

    if (!named) {
        // Give the unnamed file its short name at the last moment: a crash
        // before this leaves nothing behind.
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd.fd);
        for (int tries = 0;; ++tries) {
            temp = shortName(folder);
            if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, temp.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                break;
            if (errno != EEXIST || tries >= 100)
                return errno;
        }
        named = true;
    }
    if (::rename(temp.constData(), target.constData()) != 0)
        return fail(errno);
    named = false;
    if (::close(fd.release()) != 0)
        return errno;
    return syncFolder(folder);
}
