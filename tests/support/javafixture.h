#pragma once
// Helpers for tests that run the real JDK: compiling sources into a folder,
// and an X server of the test's own for programs that open windows.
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

// An Xvfb of the test's own on a display it chose; DISPLAY names it while the
// object lives.
class Xvfb {
public:
    Xvfb()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return;
        m_saved = qgetenv("DISPLAY");
        m_server.setProgram(program);
        // -displayfd writes the display number it took to the given descriptor.
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                               QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start();
        if (!m_server.waitForStarted(5000))
            return;
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(10000))
            number += m_server.readAllStandardOutput();
        number = number.trimmed();
        if (number.isEmpty())
            return;
        qputenv("DISPLAY", ':' + number);
        m_ok = true;
    }
    ~Xvfb()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(3000))
                m_server.kill();
            m_server.waitForFinished(1000);
        }
        if (m_ok) {
            if (m_saved.isNull())
                qunsetenv("DISPLAY");
            else
                qputenv("DISPLAY", m_saved);
        }
    }
    bool ok() const { return m_ok; }

private:
    QProcess m_server;
    QByteArray m_saved;
    bool m_ok = false;
};

} // namespace javafixture
