#include "jdktools.h"

#include "path.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString FindJdkTool(const QString &name)
{
    if (Form2 && Form2->Edit1) {
        const QString location = Form2->Edit1->text();
        if (!location.isEmpty()) {
            const QFileInfo fi(QDir(location).filePath(name));
            if (fi.isFile() && fi.isExecutable())
                return fi.absoluteFilePath();
        }
    }
    return QStandardPaths::findExecutable(name);
}
