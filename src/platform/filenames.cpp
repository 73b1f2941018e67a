#include "filenames.h"

#include "pathlinks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr char16_t EscapeBase = 0xDC00; // + the byte, for bytes 0x80..0xFF

bool isValidUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const int len = int(javasource::utf8SequenceLength(p + i, size_t(n - i)));
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

// Whether the unit at i is an escaped byte: a low surrogate of the escape
// range that is not the second half of a pair.
bool isEscape(const QString &s, qsizetype i)
{
    const char16_t u = s[i].unicode();
    if (u < EscapeBase + 0x80 || u > EscapeBase + 0xFF)
        return false;
    return i == 0 || !s[i - 1].isHighSurrogate();
}

bool pathExists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

} // namespace

QString FileNameFromBytes(const QByteArray &bytes)
{
    if (isValidUtf8(bytes))
        return QFile::decodeName(bytes);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        const int len = int(javasource::utf8SequenceLength(p + i, size_t(n - i)));
        if (len == 0) {
            out += QChar(char16_t(EscapeBase + p[i]));
            ++i;
        } else {
            out += QString::fromUtf8(reinterpret_cast<const char *>(p + i), len);
            i += len;
        }
    }
    return out;
}

bool HasForeignBytes(const QString &name)
{
    for (qsizetype i = 0; i < name.size(); ++i)
        if (isEscape(name, i))
            return true;
    return false;
}

QByteArray FileNameBytes(const QString &name)
{
    if (!HasForeignBytes(name))
        return QFile::encodeName(name);
    QByteArray out;
    out.reserve(name.size() * 3);
    qsizetype run = 0; // start of the text not yet encoded
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isEscape(name, i))
            continue;
        out += QStringView(name).sliced(run, i - run).toUtf8();
        out += char(name[i].unicode() - EscapeBase);
        run = i + 1;
    }
    out += QStringView(name).sliced(run).toUtf8();
    return out;
}

QString DisplayFileName(const QString &name)
{
    if (!HasForeignBytes(name))
        return name;
    QString out = name;
    for (qsizetype i = 0; i < out.size(); ++i)
        if (isEscape(name, i))
            out[i] = QChar::ReplacementCharacter;
    return out;
}

QString ResolveShownPath(const QString &path)
{
    if (!path.startsWith(u'/') || !path.contains(QChar::ReplacementCharacter) ||
        pathExists(FileNameBytes(path)))
        return path;
    // Component by component: a part that names nothing as it stands is
    // looked for among its folder's entries, by the two ways a name that is
    // not UTF-8 can have come to read so (Qt's reading, and ours as shown).
    QString resolved;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        const QString next = resolved + u'/' + part;
        if (!part.contains(QChar::ReplacementCharacter) || pathExists(FileNameBytes(next))) {
            resolved = next;
            continue;
        }
        const QByteArray folder = resolved.isEmpty() ? QByteArray("/") : FileNameBytes(resolved);
        DIR *dir = ::opendir(folder.constData());
        if (!dir)
            return path;
        QString match;
        int matches = 0;
        while (const dirent *e = ::readdir(dir)) {
            const QByteArray bytes(e->d_name);
            if (isValidUtf8(bytes))
                continue;
            const QString text = FileNameFromBytes(bytes);
            if (QString::fromUtf8(bytes) == part || DisplayFileName(text) == part) {
                match = text;
                ++matches;
            }
        }
        ::closedir(dir);
        if (matches != 1)
            return path; // nothing, or no telling which
        resolved += u'/' + match;
    }
    return resolved.isEmpty() ? path : resolved;
}

QString LocalFileOfUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return QString();
    const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
    const QString path = FileNameFromBytes(QByteArray::fromPercentEncoding(encoded));
    return path.isEmpty() ? url.toLocalFile() : ResolveShownPath(path);
}

void PassArgumentsAsBytes(QProcess &process)
{
    bool foreign =
        HasForeignBytes(process.program()) || HasForeignBytes(process.workingDirectory());
    for (const QString &a : process.arguments())
        foreign = foreign || HasForeignBytes(a);
    if (!foreign)
        return; // Qt passes every UTF-8 text exactly

    // Everything the child needs is made here: after the fork only the
    // system's own calls are made.
    struct Start {
        std::vector<QByteArray> storage;
        std::vector<char *> argv;
        std::vector<char *> envp;
        QByteArray folder;
        std::function<void()> before;
    };
    auto start = std::make_shared<Start>();
    QString program = process.program();
    if (!program.contains(u'/')) {
        const QString found = QStandardPaths::findExecutable(program);
        if (!found.isEmpty())
            program = found;
    }
    start->storage.push_back(FileNameBytes(program));
    for (const QString &a : process.arguments())
        start->storage.push_back(FileNameBytes(a));
    const qsizetype argCount = qsizetype(start->storage.size());
    const QStringList environment = process.processEnvironment().toStringList();
    for (const QString &v : environment)
        start->storage.push_back(QFile::encodeName(v));
    for (qsizetype i = 0; i < argCount; ++i)
        start->argv.push_back(start->storage[size_t(i)].data());
    start->argv.push_back(nullptr);
    for (size_t i = size_t(argCount); i < start->storage.size(); ++i)
        start->envp.push_back(start->storage[i].data());
    start->envp.push_back(nullptr);
    if (HasForeignBytes(process.workingDirectory())) {
        // QProcess would change to the folder's U+FFFD form, which is another.
        start->folder = FileNameBytes(process.workingDirectory());
        process.setWorkingDirectory(QString());
    }
    start->before = process.childProcessModifier();
    const bool ownEnvironment = !environment.isEmpty();
    process.setChildProcessModifier([start, ownEnvironment] {
        if (start->before)
            start->before();
        if (!start->folder.isEmpty() && ::chdir(start->folder.constData()) != 0)
            ::_exit(127);
        ::execve(start->argv[0], start->argv.data(), ownEnvironment ? start->envp.data() : environ);
        // Should it fail, QProcess's own start of the program fails alike and
        // reports why.
    });
}

namespace {
qsizetype lastDelimiter(const QString &path)
{
    // On this system '/' is the only separator: a colon or a backslash is an
    // ordinary character of a file name.
    return path.lastIndexOf(u'/');
}
} // namespace

QString ExtractFileName(const QString &path)
{
    return path.mid(lastDelimiter(path) + 1);
}

QString ExtractFilePath(const QString &path)
{
    return path.left(lastDelimiter(path) + 1);
}

QString ExtractFileExt(const QString &path)
{
    const QString name = ExtractFileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

QString ExpandFileName(const QString &path)
{
    if (path.isEmpty())
        return GetCurrentDir();
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    return QDir::cleanPath(GetCurrentDir() + u'/' + path);
}

QString GetCurrentDir()
{
    // The folder's own bytes: QDir::currentPath would read a name that is
    // not UTF-8 as another.
    std::vector<char> buf(4096);
    for (;;) {
        if (::getcwd(buf.data(), buf.size()))
            return FileNameFromBytes(QByteArray(buf.data()));
        if (errno != ERANGE || buf.size() > (1u << 20))
            return QDir::currentPath();
        buf.resize(buf.size() * 2);
    }
}

bool SetCurrentDir(const QString &dir)
{
    const QByteArray name = FileNameBytes(dir);
    return !name.isEmpty() && ::chdir(name.constData()) == 0;
}

bool FileExists(const QString &path)
{
    const QByteArray name = FileNameBytes(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    const bool file = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return file;
}

bool IsRegularFile(const QString &path)
{
    struct stat st;
    return ::stat(FileNameBytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

qint64 FileSizeOf(const QString &path)
{
    struct stat st;
    if (::stat(FileNameBytes(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_size);
}

bool DeleteFile(const QString &path)
{
    return ::unlink(FileNameBytes(path).constData()) == 0;
}
