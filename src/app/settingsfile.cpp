#include "settingsfile.h"

#include "errors.h"
#include "filenames.h"
#include "safewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SettingsValues SettingsFile::parse(const QByteArray &bytes)
{
    QByteArray text = bytes;
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    QList<QByteArray> lines = text.split('\n');
    const auto line = [&](int i) { return i < lines.size() ? lines[i] : QByteArray(""); };
    SettingsValues v;
    v.executablesBytes = line(0);
    v.directoryBytes = line(1);
    v.executablesLocation = QString::fromLocal8Bit(v.executablesBytes);
    v.defaultDirectory = QString::fromLocal8Bit(v.directoryBytes);
    v.wordWrap = line(2) == "1";
    return v;
}

QByteArray SettingsFile::format(const SettingsValues &values)
{
    const auto bytes = [](const QByteArray &raw, const QString &text) {
        return raw.isNull() ? text.toLocal8Bit() : raw;
    };
    QByteArray out;
    out += bytes(values.executablesBytes, values.executablesLocation) + "\r\n";
    out += bytes(values.directoryBytes, values.defaultDirectory) + "\r\n";
    out += QByteArray(values.wordWrap ? "1" : "0") + "\r\n";
    return out;
}

namespace {

// What a file system object that is not a regular file is, for a message.
QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("something else");
}

// The reason an errno gives, in the input/output error texts.
QString reason(int err)
{
    return EInOutError::fromErrno(err).message();
}

struct Fd {
    int fd;
    ~Fd() { ::close(fd); }
};

} // namespace

QString SettingsFile::contentProblem(const QByteArray &bytes, bool complete)
{
    qsizetype start = 0;
    for (int line = 1; line <= 3 && start <= bytes.size(); ++line) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const QByteArrayView text = QByteArrayView(bytes).sliced(start, end - start);
        if (text.contains('\0'))
            return QStringLiteral("it holds binary data (a zero byte in line %1)").arg(line);
        if (end == bytes.size() && !complete)
            return QStringLiteral("its line %1 goes on beyond the first %2 KiB")
                .arg(line)
                .arg(ReadLimit / 1024);
        if (end == bytes.size())
            break;
        start =
            end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
    }
    return QString();
}

SettingsReading SettingsFile::readAtStart(const QString &path)
{
    SettingsReading r;
    const auto unusable = [&](const QString &what) {
        r.state = SettingsReading::Unusable;
        r.problem =
            QStringLiteral("The settings file %1 %2; Tarn starts with the default settings.")
                .arg(path, what);
        return r;
    };
    // Without O_NONBLOCK, opening a named pipe would wait for a writer, and
    // start-up with it; the open changes nothing in the file.
    const QByteArray name = FileNameBytes(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return r; // no file: the Paths dialog asks
        return unusable(QStringLiteral("cannot be read (%1)").arg(reason(errno)));
    }
    const Fd guard{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return unusable(QStringLiteral("cannot be read (%1)").arg(reason(errno)));
    if (!S_ISREG(st.st_mode))
        return unusable(QStringLiteral("is %1, not a file").arg(kindOf(st.st_mode)));
    // One byte beyond the limit tells whether there is more.
    QByteArray bytes(ReadLimit + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unusable(QStringLiteral("cannot be read (%1)").arg(reason(errno)));
        if (n == 0)
            break;
        got += n;
    }
    const bool complete = got <= ReadLimit;
    bytes.truncate(qMin(got, ReadLimit));
    const QString problem = contentProblem(bytes, complete);
    if (!problem.isEmpty())
        return unusable(QStringLiteral("holds no settings: ") + problem);
    r.state = SettingsReading::Read;
    r.values = parse(bytes);
    return r;
}

SettingsValues SettingsFile::read(const QString &path)
{
    const SettingsReading r = readAtStart(path);
    if (r.state == SettingsReading::Missing)
        throw EInOutError(2);
    if (r.state == SettingsReading::Unusable)
        throw EError(r.problem);
    return r.values;
}

void SettingsFile::write(const QString &path, const SettingsValues &values)
{
    // A named pipe, a device or a folder is no settings file to replace
    // (and a symbolic link to /dev/null must not make root replace that).
    struct stat st;
    if (::stat(FileNameBytes(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        throw EInOutError(
            5, QStringLiteral("The settings cannot be saved to %1: it is %2, not a file.")
                   .arg(path, kindOf(st.st_mode)));
    if (const int err = ReplaceFileContents(path, format(values), S_IRUSR | S_IWUSR)) {
        const EInOutError e = EInOutError::fromErrno(err);
        throw EInOutError(
            e.code(),
            QStringLiteral("The settings cannot be saved to %1 (%2).").arg(path, e.message()));
    }
}

QByteArray SettingsFile::lineBytes(const QString &text, const QString &readText,
                                   const QByteArray &readBytes)
{
    if (!readBytes.isNull() && text == readText)
        return readBytes;
    return text.toLocal8Bit();
}

bool SettingsFile::folderWritable(const QString &dir)
{
    const QByteArray name = FileNameBytes(dir);
    return ::access(name.constData(), W_OK | X_OK) == 0;
}

QString SettingsFile::userFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    if (!base.endsWith(u'/'))
        base += u'/';
    return base + QStringLiteral("tarn/");
}

bool SettingsFile::installedCopy(const QString &exeDir)
{
    // The launcher lives beside the program in a build or portable folder,
    // and in ../lib/tarn/ once installed.
    return !QFileInfo::exists(exeDir + QStringLiteral("Jrun.pif")) &&
           QFileInfo::exists(exeDir + QStringLiteral("../lib/tarn/Jrun.pif"));
}

QString SettingsFile::location(const QString &exeDir,
                               const std::function<bool(const QString &)> &writable)
{
    const QString beside = exeDir + QLatin1String(FileName);
    if (QFileInfo::exists(beside))
        return beside;
    // An installed copy's folder (/usr/bin, say) is every user's, and root can
    // write it: a file made there would become everyone's settings, which no
    // one else could save. Its users keep their own unless one is put there.
    if (!installedCopy(exeDir) && writable(exeDir))
        return beside;
    return userFolder() + QLatin1String(FileName);
}

void SettingsFile::makeFolderFor(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir())
        return;
    // Parents first. New folders are the user's alone (0700), as is usual
    // for a configuration folder.
    const QStringList parts = folder.split(u'/', Qt::SkipEmptyParts);
    QString sofar;
    for (const QString &part : parts) {
        sofar += u'/' + part;
        const QByteArray name = FileNameBytes(sofar);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
            const EInOutError e = EInOutError::fromErrno(errno);
            throw EInOutError(
                e.code(),
                QStringLiteral("The settings cannot be saved: the folder %1 cannot be made (%2).")
                    .arg(sofar, e.message()));
        }
    }
}
