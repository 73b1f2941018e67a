#pragma once
// What the benchmark programs share: the generated Java-like text, the row
// format scripts/bench collects, timing helpers, a dialog seam that answers
// every box at once, the main window set up as at a normal start, and peak
// memory of a child process.
#include "application.h"
#include "dialogs.h"
#include "forms.h"
#include "main.h"
#include "preferences.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// The text Replace looks for, what it puts there, and a text found nowhere.
inline const QString FindText = QStringLiteral("sum");
inline const QString ReplaceText = QStringLiteral("total");
inline const QString NoMatchText = QStringLiteral("nowhere_in_it");

// A Java-like class of the given number of lines ('\n' ends each). Methods
// of 13 lines, 5 of which hold FindText (38%). The line at lines / 2 is the
// widest of the file by far. With wide set, every line carries a trailing
// comment, about 60 bytes a line in all (850,000 lines make some 50 MB).
inline QString javaText(int lines, bool wide = false)
{
    QString t;
    t.reserve(qsizetype(lines) * (wide ? 62 : 30));
    int n = 0;
    const auto add = [&](const QString &line) {
        if (n >= lines)
            return;
        t += line;
        if (wide && line.size() < 58)
            t += QStringLiteral(" // ") + QString(54 - line.size(), u'-');
        t += u'\n';
        ++n;
        if (n == lines / 2) {
            t += QStringLiteral("\t// The widest line: ") + QString(400, u'w') + u'\n';
            ++n;
        }
    };
    add(QStringLiteral("package bench;"));
    add(QString());
    add(QStringLiteral("public class Big {"));
    for (int m = 0; n < lines - 1; ++m) {
        add(QStringLiteral("\t/** Method %1 adds its arguments. */").arg(m));
        add(QStringLiteral("\tpublic int method%1(int a, int b) {").arg(m));
        add(QStringLiteral("\t\tint sum = a + b;\t// line %1").arg(n + 1));
        add(QStringLiteral("\t\tif (sum > %1) {").arg(m));
        add(QStringLiteral("\t\t\tsum -= %1;").arg(m));
        add(QStringLiteral("\t\t} else {"));
        add(QStringLiteral("\t\t\ta += %1;").arg(m % 7));
        add(QStringLiteral("\t\t}"));
        add(QStringLiteral("\t\tString s = \"total \" + a;"));
        add(QStringLiteral("\t\tSystem.out.println(s + sum);"));
        add(QStringLiteral("\t\treturn sum * %1;").arg(m % 17));
        add(QStringLiteral("\t}"));
        add(QString());
    }
    t += QStringLiteral("}\n");
    return t;
}

// Writes the text as UTF-8 with LF line ends; returns the path.
inline QString writeJava(const QString &path, int lines, bool wide = false)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(javaText(lines, wide).toUtf8());
    return path;
}

inline QString sizeName(int lines)
{
    QString n = QString::number(lines);
    for (qsizetype i = n.size() - 3; i > 0; i -= 3)
        n.insert(i, u',');
    return n + QStringLiteral(" lines");
}

// One row of the table: work, size, the figure and its unit, the floor (the
// same work done by the least program that can do it, in the same unit; "-"
// when there is none) and the target ("1.3x": at most 1.3 times the floor;
// "2 ms": at most that much; "-": none). Text after a '#' in work is a note.
inline void row(const QString &work, const QString &size, double value, const QString &unit,
                double floor = -1, const QString &target = QStringLiteral("-"))
{
    const QString floorText = floor < 0 ? QStringLiteral("-") : QString::number(floor, 'f', 3);
    std::printf("BENCH\t%s\t%s\t%s\t%s\t%s\t%s\n", qPrintable(work), qPrintable(size),
                qPrintable(QString::number(value, 'f', 3)), qPrintable(unit), qPrintable(floorText),
                qPrintable(target));
    std::fflush(stdout);
}

inline double median(std::vector<double> v);

// A row measured in turns: the figure and its floor taken alternately, each
// turn giving one of each. The row shows the medians; its eighth field is the
// spread, "least-most" of the figures and of the floors ("3.1-3.6;2.9-3.0").
inline void turnsRow(const QString &work, const QString &size, const std::vector<double> &values,
                     const QString &unit, const std::vector<double> &floors,
                     const QString &target = QStringLiteral("-"))
{
    auto range = [](std::vector<double> v) {
        if (v.empty())
            return QStringLiteral("-");
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return QString::number(*lo, 'f', 3) + u'-' + QString::number(*hi, 'f', 3);
    };
    const double floor = floors.empty() ? -1 : median(floors);
    const QString floorText = floor < 0 ? QStringLiteral("-") : QString::number(floor, 'f', 3);
    std::printf("BENCH\t%s\t%s\t%s\t%s\t%s\t%s\t%s;%s\n", qPrintable(work), qPrintable(size),
                qPrintable(QString::number(median(values), 'f', 3)), qPrintable(unit),
                qPrintable(floorText), qPrintable(target), qPrintable(range(values)),
                qPrintable(range(floors)));
    std::fflush(stdout);
}

// Runs figure and floor in turns, n of each, alternating (the floor first in
// odd turns so that neither always runs on a machine the other warmed).
inline void takeTurns(int n, const std::function<double()> &figure,
                      const std::function<double()> &floor, std::vector<double> &values,
                      std::vector<double> &floors)
{
    for (int i = 0; i < n; ++i) {
        if (i % 2) {
            floors.push_back(floor());
            values.push_back(figure());
        } else {
            values.push_back(figure());
            floors.push_back(floor());
        }
    }
}

inline void note(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs f n times and gives the median in ms.
inline double medianMs(int n, const std::function<void()> &f)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        v.push_back(msSince(t));
    }
    return median(v);
}

// Counts a widget's paints and the area they covered.
class PaintCounter : public QObject {
public:
    int paints = 0;
    qint64 area = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            for (const QRect &r : static_cast<QPaintEvent *>(e)->region())
                area += qint64(r.width()) * r.height();
        }
        return false;
    }
};

// Counts the paints of any editor's view once its document holds `blocks`
// blocks: a long load paints its page while the text is still coming in, and
// only a paint of the whole text counts as the page shown. Installed on the
// application, before the editor exists.
class LoadedPaintCounter : public PaintCounter {
public:
    // The blocks of the file at path once loaded: one per line end, and one.
    static int blocksOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) + 1 : 0;
    }
    explicit LoadedPaintCounter(int blocks) : m_blocks(blocks) { qApp->installEventFilter(this); }
    ~LoadedPaintCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            const auto *edit = qobject_cast<const QPlainTextEdit *>(watched->parent());
            if (edit && edit->viewport() == watched && edit->document()->blockCount() == m_blocks)
                PaintCounter::eventFilter(watched, e);
        }
        return false;
    }

private:
    int m_blocks;
};

// Processes events until the counter has seen a paint after `before` (at
// most two seconds), then until nothing more is pending.
inline void processUntilPainted(const PaintCounter &counter, int before)
{
    QElapsedTimer guard;
    guard.start();
    do
        QApplication::processEvents();
    while (counter.paints == before && guard.elapsed() < 2000);
}

// The event loop's longest gap while it runs: a timer ticking every
// millisecond, and the longest time between two ticks (from start to the
// first tick and from the last one to stop included), in ms.
class GapMeter : public QObject {
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        tick();
        m_timer.stop();
        return m_longest;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, double(now - m_last) / 1e6);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_longest = 0;
};

// A dialog seam that answers at once: OK, No to every question, OK to the
// print dialog; it remembers the last text.
class QuietDialogs : public DialogSeam {
public:
    QuietDialogs() { Dialogs::setSeam(this); }
    ~QuietDialogs() override { Dialogs::setSeam(nullptr); }
    QString lastText;
    int shown = 0;
    MsgResult message(QWidget *, MsgKind kind, const QString &, const QString &text) override
    {
        ++shown;
        lastText = text;
        return kind == MsgKind::Confirm ? MsgResult::No : MsgResult::Ok;
    }
    bool fileDialog(QWidget *, FileDialog &) override { return false; }
    bool printDialog(QWidget *, QPrinter &) override { return true; }
};

// Turns the event loop until done() holds; false after ms milliseconds.
template <class F> bool waitFor(F done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// One "x" typed into the widget, press and release, in ms.
inline double keyPress(QWidget *w)
{
    QElapsedTimer t;
    t.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(w, &release);
    return msSince(t);
}

// The four windows as a normal start makes them, with a settings file whose
// default directory is a temporary folder; the main window shown at 800 x 600.
class Windows {
public:
    Windows()
    {
        // Backups of what the benchmarks type go to a folder of their own.
        qputenv("XDG_STATE_HOME", QFile::encodeName(stateDir.path()));
        Application::setExeDirOverride(exeDir.path());
        Preferences::setPathOverride(exeDir.filePath(QStringLiteral("preferences.ini")));
        QFile cfg(exeDir.filePath(QStringLiteral("Tarn.cfg")));
        if (cfg.open(QIODevice::WriteOnly))
            cfg.write("\r\n" + QFile::encodeName(work.path()) + "\r\n0\r\n");
        cfg.close();
        CreateForms();
        Form1->openRequest().OpenPath.clear();
        Form1->resize(800, 600);
        Form1->show();
        QApplication::processEvents();
    }
    ~Windows()
    {
        for (int i = 0; i < Form1->docCount(); ++i)
            Form1->document(i)->setModified(false);
        DestroyForms();
        Application::setExeDirOverride(QString());
        Preferences::setPathOverride(QString());
    }
    // Opens a file as a dropped one is opened; the new editor, or null.
    RichEdit *open(const QString &path)
    {
        Form1->DropFiles({path});
        return Form1->activeEditor();
    }
    QString workPath(const QString &name) const { return work.filePath(name); }

    QuietDialogs dialogs;
    QTemporaryDir stateDir;
    QTemporaryDir exeDir;
    QTemporaryDir work;
};

// A compile server of the benchmark's own: a private runtime folder (where
// the server's socket lives) for the whole program, and the launcher and
// the server's jar beside the windows' executables.
inline void privateRuntime(QTemporaryDir &run)
{
    QFile::setPermissions(run.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run.path()));
    qunsetenv("TARN_COMPILE_SERVER");
}

inline void installCompileServer(Windows &w)
{
    const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/");
    for (const char *name : {"Jrun.pif", "compileserver.jar"})
        QFile::copy(bin + QLatin1String(name), w.exeDir.filePath(QLatin1String(name)));
    QFile::setPermissions(w.exeDir.filePath(QStringLiteral("Jrun.pif")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The peak resident size of this process in MB, from VmHWM (kept per
// address space, so a child's figure starts afresh at exec).
inline double peakMB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Runs this program again with the given arguments; the child ends by
// printing "PEAK <MB>" (see peakMB). Its figure, or -1 when it failed.
inline double childPeakMB(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("PEAK "))
            return line.mid(5).toDouble();
    return -1;
}

} // namespace bench
