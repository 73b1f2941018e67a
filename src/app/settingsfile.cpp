#include "settingsfile.h"

#include "errors.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

SettingsValues SettingsFile::parse(const QByteArray &bytes)
{
    QByteArray text = bytes;
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    QList<QByteArray> lines = text.split('\n');
    const auto line = [&](int i) {
        return i < lines.size() ? QString::fromLocal8Bit(lines[i]) : QString();
    };
    SettingsValues v;
    v.executablesLocation = line(0);
    v.defaultDirectory = line(1);
    v.wordWrap = line(2) == QLatin1String("1");
    return v;
}

QByteArray SettingsFile::format(const SettingsValues &values)
{
    QByteArray out;
    out += values.executablesLocation.toLocal8Bit() + "\r\n";
    out += values.defaultDirectory.toLocal8Bit() + "\r\n";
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
            throw EInOutError(ioCodeFromErrno(err));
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
    // Write a temporary file beside the old one and rename it over it, so a
    // failure never leaves a half-written settings file.
    const QByteArray bytes = format(values);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".new";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        raiseLastIoError();
    const auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.constData());
        throw EInOutError(ioCodeFromErrno(err));
    };
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0)
            fail(errno);
        done += n;
    }
    if (::fsync(fd) != 0 && errno != EINVAL)
        fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        throw EInOutError(ioCodeFromErrno(err));
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        throw EInOutError(ioCodeFromErrno(err));
    }
}
