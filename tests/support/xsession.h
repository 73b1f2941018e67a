#pragma once
// The program itself on an X server of the test's own (Xvfb), with or
// without a window manager (openbox), driven by xdotool as a user would; or
// an X server for the windows a test itself opens (exportDisplay).
//
// A server of each test's own rather than xvfb-run around the suite: each
// test chooses its screen's size and whether a window manager runs, tests
// run in parallel on displays of their own, and everything else in the
// suite stays offscreen.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

class XSession {
public:
    ~XSession()
    {
        if (m_exported) {
            if (m_savedDisplay.isNull())
                qunsetenv("DISPLAY");
            else
                qputenv("DISPLAY", m_savedDisplay);
        }
        for (QProcess *p : {&program, &wm, &server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) {
                    p->kill();
                    p->waitForFinished(3000);
                }
            }
        }
    }

    // Empty when it worked, else why not.
    QString startServer(const QSize &screen, bool withWm, bool lateWm = false)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return QStringLiteral("Xvfb is not installed");
        for (const char *tool : {"xdotool", "xwininfo"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
        if ((withWm || lateWm) &&
            QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            return QStringLiteral("openbox is not installed");
        // The server picks a free display and tells its number on stdout.
        server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                            QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray number;
        QElapsedTimer t;
        t.start();
        while (!number.contains('\n') && t.elapsed() < 10000 &&
               server.state() != QProcess::NotRunning) {
            server.waitForReadyRead(200);
            number += server.readAllStandardOutput();
        }
        if (!number.contains('\n'))
            return QStringLiteral("Xvfb did not start");
        display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("XAUTHORITY"));
        if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
            return QStringLiteral("xprop is not installed");
        return withWm ? startWm() : QString();
    }

    // Programs this test process starts (the Run window's, say) open their
    // windows on this server, until the session ends.
    void exportDisplay()
    {
        if (!m_exported)
            m_savedDisplay = qgetenv("DISPLAY");
        m_exported = true;
        qputenv("DISPLAY", display.toLocal8Bit());
    }

    // Starts openbox on the server; empty when it worked, else why not.
    QString startWm()
    {
        wm.setProcessEnvironment(env);
        wm.setStandardOutputFile(QProcess::nullDevice());
        wm.setStandardErrorFile(QProcess::nullDevice());
        wm.start(QStringLiteral("openbox"), {});
        if (!wm.waitForStarted(5000))
            return QStringLiteral("openbox did not start");
        // It manages windows once it has announced itself on the root.
        QElapsedTimer t;
        t.start();
        while (!run(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QStringLiteral("window id"))) {
            if (t.elapsed() > 10000 || wm.state() == QProcess::NotRunning)
                return QStringLiteral("openbox did not take the screen");
            QTest::qWait(100);
        }
        return QString();
    }

    // Copies the program into a folder of its own, with its settings file
    // (and a launcher, when given) beside it, and starts it there.
    bool startProgram(const QString &folder, const QByteArray &settings,
                      const QStringList &arguments, const QByteArray &launcher = QByteArray())
    {
        const QString bin = qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/tarn");
        const QString copy = folder + QStringLiteral("/tarn");
        if (!QFile::copy(bin, copy) ||
            !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        if (!write(folder + QStringLiteral("/Tarn.cfg"), settings))
            return false;
        if (!launcher.isEmpty()) {
            const QString jrun = folder + QStringLiteral("/Jrun.pif");
            if (!write(jrun, launcher) ||
                !QFile::setPermissions(jrun,
                                       QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
                return false;
        }
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(folder);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(folder + QStringLiteral("/stderr.txt"));
        programFolder = folder;
        program.start(copy, arguments);
        return program.waitForStarted(5000);
    }

    // What became of the program, for a test's failure message: running or
    // its exit, and the end of what it wrote to its error output.
    QString programReport()
    {
        QString state = program.state() == QProcess::NotRunning
                            ? QStringLiteral("the program ended (%1, code %2)")
                                  .arg(program.exitStatus() == QProcess::CrashExit
                                           ? QStringLiteral("crashed")
                                           : QStringLiteral("exited"))
                                  .arg(program.exitCode())
                            : QStringLiteral("the program is running");
        QFile f(programFolder + QStringLiteral("/stderr.txt"));
        if (f.open(QIODevice::ReadOnly))
            state += QStringLiteral("; its error output ends: ") +
                     QString::fromLocal8Bit(f.readAll().right(1500));
        return state;
    }
    QString programFolder;

    // Runs a tool on this server and returns what it printed.
    QString run(const QString &tool, const QStringList &arguments)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(tool, arguments);
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    QString xdotool(const QStringList &arguments)
    {
        return run(QStringLiteral("xdotool"), arguments);
    }

    // The first visible window of that exact name, waited for; empty when none.
    QString window(const QString &name, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        do {
            const QString id = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^%1$").arg(name)})
                                   .section(u'\n', 0, 0);
            if (!id.isEmpty())
                return id;
            // A program that has ended shows nothing more.
            if (!programFolder.isEmpty() && program.state() == QProcess::NotRunning)
                break;
            QTest::qWait(100);
        } while (t.elapsed() < timeoutMs);
        return QString();
    }

    // The window's inner rectangle on the screen. (xdotool's own geometry
    // counts a window manager's frame twice.)
    QRect inner(const QString &id)
    {
        QRect r;
        for (const QString &l :
             run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).split(u'\n')) {
            const QString key = l.section(u':', 0, 0).trimmed();
            const int v = l.section(u':', 1).trimmed().toInt();
            if (key == QLatin1String("Absolute upper-left X"))
                r.moveLeft(v);
            else if (key == QLatin1String("Absolute upper-left Y"))
                r.moveTop(v);
            else if (key == QLatin1String("Width"))
                r.setWidth(v);
            else if (key == QLatin1String("Height"))
                r.setHeight(v);
        }
        return r;
    }
    // With the window manager's frame around it.
    QRect outer(const QString &id)
    {
        const QString extents =
            run(QStringLiteral("xprop"),
                {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
        QList<int> m; // left, right, top, bottom
        if (extents.contains(u'='))
            for (const QString &n : extents.section(u'=', 1).split(u','))
                m << n.trimmed().toInt();
        while (m.size() < 4)
            m << 0;
        return inner(id).adjusted(-m[0], -m[2], m[1], m[3]);
    }

    // Keys reach the program in the order sent; where one opens or closes a
    // window, the test waits for the keyboard focus to arrive before it
    // types on (waitFocus).
    void type(const QString &text)
    {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }
    void key(const QString &key) { xdotool({QStringLiteral("key"), key}); }
    // Waits until the window id has the keyboard focus (its own window or
    // one inside it); false after the timeout.
    bool waitFocus(const QString &id, int timeoutMs = 45000)
    {
        const qulonglong want = id.toULongLong();
        int held = 0;
        QElapsedTimer t;
        t.start();
        do {
            qulonglong focus =
                xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}).toULongLong();
            // The focus may sit on a child of the top-level window.
            for (int up = 0; up < 4 && focus && focus != want; ++up) {
                const QString tree = run(
                    QStringLiteral("xwininfo"),
                    {QStringLiteral("-children"), QStringLiteral("-id"), QString::number(focus)});
                const QString parent =
                    tree.section(QStringLiteral("Parent window id: "), 1).section(u' ', 0, 0);
                focus = parent.toULongLong(nullptr, 16);
            }
            // Held for a moment: a window manager may hand the focus on
            // once more while it settles a closed dialog's owner.
            if (focus == want && ++held >= 6)
                return true;
            if (focus != want)
                held = 0;
            QTest::qWait(50);
        } while (t.elapsed() < timeoutMs);
        return false;
    }
    // Waits until the window has stopped moving (placed by the window
    // manager); its inner rectangle.
    QRect settled(const QString &id, int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        QRect last = inner(id);
        while (t.elapsed() < timeoutMs) {
            QTest::qWait(50);
            const QRect now = inner(id);
            if (now == last && now.isValid())
                return now;
            last = now;
        }
        return last;
    }

    QProcess server, wm, program;
    QString display;
    QProcessEnvironment env;

private:
    QByteArray m_savedDisplay;
    bool m_exported = false;
};
