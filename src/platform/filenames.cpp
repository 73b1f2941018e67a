#include "filenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

QString GetCurrentDir()
{
    return QDir::currentPath();
}

bool FileExists(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    f.close();
    return true;
}
