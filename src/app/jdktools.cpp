/*
 * Resolves a program name to an absolute path; a missing or non-executable file in the given
 * folder falls through to PATH.
 */
#include "jdktools.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString FindJdkTool(const QString &name, const QString &location)
{
    if (!location.isEmpty()) {
        const QFileInfo fi(QDir(location).filePath(name));
        if (fi.isFile() && fi.isExecutable())
            return fi.absoluteFilePath();
    }
    return QStandardPaths::findExecutable(name);
}
