// Start-up of the real program on an X server: to the main window shown with
// no file, and with a file named on the command line until the page is
// editable, beside a bare Qt window and a bare QPlainTextEdit loading the same
// file. A program counts as shown when its window is mapped (the X server's
// own notice where Xlib was there to build with, else polled with xdotool,
// whose every call is a process of its own competing with the one measured),
// and as ready when it has gone idle after that: its CPU time stops growing.
// Without an X server or xdotool it says so and measures nothing.
#include "benchutil.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

#ifdef TARN_BENCH_XLIB
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

extern char **environ;

using namespace bench;

namespace {

// Starts of each program per figure: an empty window starts in a few tens of
// milliseconds, where the machine's noise is large, so it takes more of them.
constexpr int RunsEmpty = 11;
constexpr int RunsWithFile = 5;

// CPU time of a process in clock ticks.
long cpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    std::getline(in, s);
    const size_t close = s.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(s.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

#ifdef TARN_BENCH_XLIB
// Hears from the X server of every top-level window mapped (the benchmark
// runs without a window manager, so top-level windows are the root's
// children) and tells whether one belongs to a process.
class MapWatch {
public:
    MapWatch() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
    }
    ~MapWatch()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    MapWatch(const MapWatch &) = delete;
    MapWatch &operator=(const MapWatch &) = delete;

    bool ok() const { return m_display != nullptr; }
    // Drops what was heard so far: a run starts with nothing mapped.
    void forget() { XSync(m_display, True); }
    // Waits up to ms for a window of pid to be mapped.
    bool waitForMap(pid_t pid, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            while (XPending(m_display)) {
                XEvent e;
                XNextEvent(m_display, &e);
                if (e.type == MapNotify && pidOf(e.xmap.window) == long(pid))
                    return true;
            }
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&p, 1, 5);
        }
        return false;
    }

private:
    long pidOf(Window w)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(m_display, w, m_pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32 && count == 1)
            pid = long(*reinterpret_cast<unsigned long *>(data));
        if (data)
            XFree(data);
        return pid;
    }

    Display *m_display;
    Atom m_pidAtom = None;
};
#endif

bool windowMapped(pid_t pid)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(pid)});
    p.waitForFinished(2000);
    return p.exitCode() == 0 && !p.readAllStandardOutput().trimmed().isEmpty();
}

struct StartFigures {
    double shown = -1;
    double ready = -1;
};

// Starts the program, waits until its window is mapped and then until it
// has been idle for 100 ms; kills it.
StartFigures startOnce(const QString &program, const QStringList &args)
{
    std::vector<std::string> argStore{program.toStdString()};
    for (const QString &a : args)
        argStore.push_back(a.toStdString());
    std::vector<char *> argv;
    for (std::string &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    StartFigures f;
#ifdef TARN_BENCH_XLIB
    MapWatch watch;
    if (watch.ok())
        watch.forget();
#endif
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argStore[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return f;
#ifdef TARN_BENCH_XLIB
    if (watch.ok())
        watch.waitForMap(pid, 20000);
    else
#endif
        while (t.elapsed() < 20000 && !windowMapped(pid))
            QThread::usleep(500);
    f.shown = msSince(t);
    long last = cpuTicks(pid);
    double lastChange = msSince(t);
    while (t.elapsed() < 30000) {
        QThread::usleep(5000);
        const long now = cpuTicks(pid);
        if (now != last) {
            last = now;
            lastChange = msSince(t);
        } else if (msSince(t) - lastChange >= 100) {
            break;
        }
    }
    f.ready = qMax(f.shown, lastChange);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return f;
}

// Starts ours and its floor in turn, runs times each, so that the machine's
// drift (other work on it, its caches) falls on both alike. Each pair of
// starts is a turn (the floor first in odd turns); the figures of every turn.
struct Turns {
    std::vector<double> shown[2], ready[2]; // [0] ours, [1] the floor
};

Turns startTurns(const QString &ours, const QStringList &oursArgs, const QString &floor,
                 const QStringList &floorArgs, int runs)
{
    Turns t;
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            const int which = i % 2 ? 1 - k : k;
            const StartFigures f =
                which == 0 ? startOnce(ours, oursArgs) : startOnce(floor, floorArgs);
            t.shown[which].push_back(f.shown);
            t.ready[which].push_back(f.ready);
        }
    }
    return t;
}

// The floors, run as children of this program.
int bareWindow()
{
    QWidget w;
    w.setWindowTitle(QStringLiteral("bare"));
    w.resize(800, 600);
    w.show();
    return QApplication::exec();
}

int bareEditor(const QString &path)
{
    QPlainTextEdit e;
    e.setWindowTitle(QStringLiteral("bare"));
    e.resize(800, 600);
    e.setLineWrapMode(QPlainTextEdit::NoWrap);
    e.show();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        e.setPlainText(QString::fromUtf8(f.readAll()));
    return QApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.value(1) == QLatin1String("--bare-window"))
        return bareWindow();
    if (args.value(1) == QLatin1String("--bare-editor"))
        return bareEditor(args.value(2));

    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        note(QStringLiteral("start-up: skipped, no X server (run under Xvfb to measure it)"));
        return 0;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        note(QStringLiteral("start-up: skipped, xdotool is not installed"));
        return 0;
    }
    // The program from the build, copied into a folder of its own with a
    // settings file, so that it starts as after its first run.
    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/tarn");
    if (!QFileInfo::exists(built)) {
        note(QStringLiteral("start-up: skipped, %1 is not built").arg(built));
        return 0;
    }
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("tarn"));
    QFile::copy(built, program);
    QFile::setPermissions(program, QFile::permissions(built));
    {
        QFile cfg(dir.filePath(QStringLiteral("Tarn.cfg")));
        cfg.open(QIODevice::WriteOnly);
        cfg.write("\r\n" + QFile::encodeName(dir.path()) + "\r\n0\r\n");
    }
    const QString self = QCoreApplication::applicationFilePath();

    const Turns empty =
        startTurns(program, {}, self, {QStringLiteral("--bare-window")}, RunsEmpty);
    turnsRow(QStringLiteral("start, no file, to the window shown"), QStringLiteral("-"),
             empty.shown[0], QStringLiteral("ms"), empty.shown[1], QStringLiteral("1.5x"));
    for (int lines : {10000, 100000}) {
        const QString path =
            writeJava(dir.filePath(QStringLiteral("Big%1.java").arg(lines)), lines);
        const Turns file = startTurns(program, {path}, self,
                                      {QStringLiteral("--bare-editor"), path}, RunsWithFile);
        turnsRow(QStringLiteral("start with a file to an editable page"), sizeName(lines),
                 file.ready[0], QStringLiteral("ms"), file.ready[1], QStringLiteral("1.0x"));
    }
    return 0;
}
