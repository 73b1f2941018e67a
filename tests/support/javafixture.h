#pragma once
// Helpers for tests that run the real JDK: compiling sources into a folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>
#include <map>

namespace javafixture {

inline bool haveJdk()
{
    return !QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a JDK program in `dir`; its merged output, or the failure to start.
inline QString runTool(const QString &dir, const QString &tool, const QStringList &args,
                       int *exitCode = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, args);
    if (!p.waitForFinished(120000))
        return QStringLiteral("%1 did not finish: %2").arg(tool, p.errorString());
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// Writes the sources (paths relative to dir) and compiles them with javac and
// the given options; fails the test when javac does.
inline void compile(const QString &dir, const std::map<QString, QByteArray> &sources,
                    const QStringList &options = {})
{
    QStringList args = options;
    args << QStringLiteral("-encoding") << QStringLiteral("UTF-8") << QStringLiteral("-nowarn");
    for (const auto &[name, text] : sources) {
        writeFile(QDir(dir).filePath(name), text);
        args << name;
    }
    int rc = -1;
    const QString out = runTool(dir, QStringLiteral("javac"), args, &rc);
    QVERIFY2(rc == 0, qPrintable(out));
}

} // namespace javafixture
