#include "settingsfile.h"

#include "errors.h"
#include "safewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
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

SettingsValues SettingsFile::read(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY);
    if (fd < 0)
        raiseLastIoError();
    QByteArray bytes;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw EInOutError::fromErrno(err);
        }
        if (n == 0)
            break;
        bytes.append(buf, n);
    }
    ::close(fd);
    return parse(bytes);
}

void SettingsFile::write(const QString &path, const SettingsValues &values)
{
    if (const int err = ReplaceFileContents(path, format(values), S_IRUSR | S_IWUSR))
        throw EInOutError::fromErrno(err);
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
    const QByteArray name = QFile::encodeName(dir);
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
        const QByteArray name = QFile::encodeName(sofar);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            raiseLastIoError();
    }
}
