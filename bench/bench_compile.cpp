// What one compile key press costs: the launcher's round trip (start, compile,
// log written) on a small and on a 500-line source, with a cold javac and with
// the warm compile server; the compile alone in a warm JVM; the launcher's own
// part against a server that answers at once; the server's start and resident
// size. Prints figures; run from the build folder: bench/bench_compile
#include "application.h"
#include "benchutil.h"
#include "errlog.h"
#include "forms.h"
#include "main.h"
#include "scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// The pauses between the first F7 of a cold start and the next: a student
// reading the first compile's outcome, quickly or less so.
constexpr int SecondCompileAfterMillis[] = {2000, 4000};

// Turns of F7 warm beside the compile alone in a warm JVM, and of each cold
// start beside F7 warm (a cold start takes seconds: three are enough).
constexpr int WarmTurns = 3;
constexpr int ColdTurns = 3;
// F7 presses in a turn of F7 warm, their median the turn's figure.
constexpr int WarmPresses = 20;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// One launcher run, as the program makes it: in the source's folder, with the
// path as its words. Returns the milliseconds until it ended.
double runLauncher(const std::string &launcher, const QString &source)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(source).path());
    std::vector<std::string> words{launcher};
    for (const QString &w : source.split(u' '))
        words.push_back(QFile::encodeName(w).toStdString());
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    if (chdir(dir.constData()) != 0)
        return -1;
    const auto t = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, launcher.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status;
    waitpid(pid, &status, 0);
    const double ms = msSince(t);
    unlink("Tarn.log");
    return ms;
}

double medianRuns(const std::string &launcher, const QString &source, int n)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(runLauncher(launcher, source));
    return median(v);
}

QByteArray smallSource()
{
    return "class Small {\n  int twice(int x) { return 2 * x; }\n}\n";
}

// About 500 lines of ordinary student code: fields, loops, strings, generics.
QByteArray largeSource()
{
    QByteArray s = "import java.util.*;\n\npublic class Large {\n"
                   "  private final List<String> names = new ArrayList<>();\n"
                   "  private final Map<String, Integer> counts = new HashMap<>();\n\n";
    for (int i = 0; i < 40; ++i) {
        const QByteArray n = QByteArray::number(i);
        s += "  /** Method " + n +
             ". */\n"
             "  public int method" +
             n +
             "(int limit) {\n"
             "    int sum = 0;\n"
             "    for (int i = 0; i < limit; i++) {\n"
             "      if (i % 3 == 0) sum += i; else sum -= 1;\n"
             "    }\n"
             "    String key = \"m" +
             n +
             "\" + sum;\n"
             "    names.add(key);\n"
             "    counts.merge(key, 1, Integer::sum);\n"
             "    return sum + key.length();\n"
             "  }\n\n";
    }
    s += "  public static void main(String[] args) {\n    Large l = new Large();\n";
    while (s.count('\n') < 495)
        s += "    System.out.println(l.method1(10) + l.method2(20));\n";
    s += "  }\n}\n";
    return s;
}

long rssKb(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

pid_t serverPid(const QString &dir)
{
    QFile f(dir + QStringLiteral("/server.pid"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

// The JVM options a running process was started with: its arguments up to
// the class path.
QStringList jvmOptions(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> args = f.readAll().split('\0');
    for (qsizetype i = 1; i < args.size() && args[i] != "-cp"; ++i)
        out << QString::fromLocal8Bit(args[i]);
    return out;
}

// The compile alone, in a JVM that has compiled it many times before (the
// median of the last half of 200 compiles), with the given JVM options: the
// server's own, or none (the JVM as it comes, a floor the suite does not
// choose). The options the launcher gives javac for such a source (-g, the
// encoding), and the messages to a writer, as the server has it.
double warmJvmCompile(const QString &dir, const QString &source, const QStringList &options)
{
    writeFile(dir + QStringLiteral("/Warm.java"),
              "public class Warm { public static void main(String[] a) {\n"
              "  java.io.PrintWriter w = new java.io.PrintWriter(new java.io.StringWriter());\n"
              "  long[] t = new long[200];\n"
              "  for (int i = 0; i < t.length; i++) { long s = System.nanoTime();\n"
              "    com.sun.tools.javac.Main.compile(new String[] {\"-g\", \"-encoding\", "
              "\"UTF-8\", a[0]}, w);\n"
              "    t[i] = System.nanoTime() - s; }\n"
              "  t = java.util.Arrays.copyOfRange(t, t.length / 2, t.length);\n"
              "  java.util.Arrays.sort(t); System.out.println(t[t.length / 2] / 1e6); } }\n");
    const QString javac = QStandardPaths::findExecutable(QStringLiteral("javac"));
    QProcess::execute(javac, {QStringLiteral("-d"), dir, dir + QStringLiteral("/Warm.java")});
    QProcess p;
    p.start(QFileInfo(QFileInfo(javac).canonicalFilePath()).dir().filePath(QStringLiteral("java")),
            options + QStringList{QStringLiteral("-cp"), dir, QStringLiteral("Warm"), source});
    p.waitForFinished(300000);
    return p.readAllStandardOutput().trimmed().toDouble();
}

// Ends the server of the folder and waits until its socket is gone.
void stopServer(const QString &dir)
{
    if (const pid_t pid = serverPid(dir); pid > 0) {
        kill(pid, SIGTERM);
        for (int i = 0; i < 400 && kill(pid, 0) == 0; ++i)
            QThread::msleep(5);
    }
    QFile::remove(dir + QStringLiteral("/compile.sock"));
}

// A server that answers every request at once with an empty, successful
// compile: what is left of the round trip is the launcher's own part.
struct InstantServer {
    int fd = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit InstantServer(const QString &path)
    {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        memcpy(a.sun_path, p.constData(), p.size() + 1);
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            chmod(p.constData(), 0600) != 0 || listen(fd, 8) != 0)
            std::perror("bind");
        thread = std::thread([this] {
            while (!stop) {
                const int c = accept(fd, nullptr, nullptr);
                if (c < 0)
                    continue;
                char buf[65536];
                recv(c, buf, sizeof buf, 0);
                const char reply[] = {'A', 'R', 0, 0, 0, 0, 0, 0, 0, 0};
                send(c, reply, sizeof reply, MSG_NOSIGNAL);
                close(c);
            }
        });
    }
    ~InstantServer()
    {
        stop = true;
        shutdown(fd, SHUT_RDWR);
        close(fd);
        thread.join();
    }
};

// F7 in the program itself, from the command to the Error Log shown (or to
// nothing to show): the compile of the active document, median of n.
struct ProgramF7 {
    QTemporaryDir exeDir;
    QTemporaryDir stateDir; // backups of unsaved text: none of the user's
    ScriptedDialogs dialogs;
    ProgramF7(const QString &bin, const QString &work)
    {
        qputenv("XDG_STATE_HOME", QFile::encodeName(stateDir.path()));
        // The program's folder holds links to the launcher and its jar, and
        // settings whose default directory is the work folder.
        for (const char *f : {"Jrun.pif", "compileserver.jar"})
            QFile::link(bin + u'/' + QLatin1String(f), exeDir.filePath(QLatin1String(f)));
        writeFile(exeDir.filePath(QStringLiteral("Tarn.cfg")),
                  "\r\n" + QFile::encodeName(work) + "\r\n0\r\n");
        Application::setExeDirOverride(exeDir.path());
        CreateForms();
        Form1->openRequest().OpenPath.clear();
        Form1->show();
        QCoreApplication::processEvents();
    }
    ~ProgramF7() { DestroyForms(); }
    // One F7 of the active document: milliseconds to the Error Log or nothing.
    static double once(const QString &path)
    {
        QDir::setCurrent(QFileInfo(path).path());
        const auto t = Clock::now();
        Application::guarded([] { Form1->compileActiveDocument(); });
        QCoreApplication::processEvents();
        return msSince(t);
    }
    // n F7 presses of the active document; their median.
    static double medianOnce(const QString &path, int n)
    {
        std::vector<double> v;
        for (int i = 0; i < n; ++i)
            v.push_back(once(path));
        return median(v);
    }
    double press(const QString &path, int n, bool &shown)
    {
        Form1->DropFiles({path});
        QCoreApplication::processEvents();
        std::vector<double> v;
        for (int i = 0; i < n; ++i) {
            QDir::setCurrent(QFileInfo(path).path());
            const auto t = Clock::now();
            Application::guarded([] { Form1->compileActiveDocument(); });
            QCoreApplication::processEvents();
            v.push_back(msSince(t));
            shown = Form1->displayState().ErrLogShown;
        }
        Application::guarded([] { Form1->closeActiveDocument(); });
        return median(v);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notices would drown the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QApplication app(argc, argv);
    const QString bin =
        QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).canonicalPath();
    const std::string launcher = QFile::encodeName(bin + QStringLiteral("/Jrun.pif")).toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty() ||
        !QFile::exists(bin + QStringLiteral("/compileserver.jar"))) {
        std::printf("needs javac on PATH and %s/compileserver.jar\n", qPrintable(bin));
        return 1;
    }
    QTemporaryDir tmp;
    const QString run = tmp.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(tmp.filePath(QStringLiteral("Tarn.cfg")), "\r\n\r\n0\r\n");
    setenv("XDG_RUNTIME_DIR", QFile::encodeName(run).constData(), 1);
    setenv("HOME", QFile::encodeName(tmp.path()).constData(), 1);
    setenv("TARN_CFG", QFile::encodeName(tmp.filePath(QStringLiteral("Tarn.cfg"))).constData(), 1);
    unsetenv("CLASSPATH");

    const QString small = tmp.filePath(QStringLiteral("src/Small.java"));
    const QString large = tmp.filePath(QStringLiteral("src/Large.java"));
    writeFile(small, smallSource());
    writeFile(large, largeSource());
    const QString serverDir = run + QStringLiteral("/tarn");

    // The launcher's own part: process start, reading the source, connecting,
    // writing the log; and a bare process start for comparison.
    QDir().mkpath(serverDir);
    QFile::setPermissions(serverDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    double own, bare;
    {
        InstantServer instant(serverDir + QStringLiteral("/compile.sock"));
        own = medianRuns(launcher, small, 200);
        std::vector<double> v;
        for (int i = 0; i < 200; ++i) {
            const auto t = Clock::now();
            pid_t pid;
            char *args[] = {const_cast<char *>("/bin/true"), nullptr};
            posix_spawn(&pid, "/bin/true", nullptr, nullptr, args, environ);
            waitpid(pid, nullptr, 0);
            v.push_back(msSince(t));
        }
        bare = median(v);
    }
    QFile::remove(serverDir + QStringLiteral("/compile.sock"));

    setenv("TARN_COMPILE_SERVER", "off", 1);
    const double coldSmall = medianRuns(launcher, small, 7);
    const double coldLarge = medianRuns(launcher, large, 7);
    unsetenv("TARN_COMPILE_SERVER");

    // The first run starts the server; time until it serves compiles.
    const auto started = Clock::now();
    runLauncher(launcher, small);
    while (serverPid(serverDir) == 0 && msSince(started) < 20000)
        QThread::msleep(5);
    const double bound = msSince(started);
    const pid_t pid = serverPid(serverDir);
    double ready = 0;
    for (;;) {
        if (runLauncher(launcher, small) < 100 || msSince(started) > 20000) {
            ready = msSince(started);
            break;
        }
    }
    const long rssReady = rssKb(pid);
    const double warmSmall = medianRuns(launcher, small, 30);
    const double warmLarge = medianRuns(launcher, large, 30);
    const long rssBusy = rssKb(pid);

    const QString broken = tmp.filePath(QStringLiteral("src/Broken.java"));
    writeFile(broken, "class Broken {\n  int x = \"s\";\n}\n");
    double f7[2][3];
    bool logShown[2][3];
    // F7 warm of the small and the 500-line file in turns with the compile
    // alone in a warm JVM without options: the figures of every turn.
    std::vector<double> warmF7[2], plainJvm[2];
    {
        ProgramF7 program(bin, tmp.filePath(QStringLiteral("src")));
        for (int cold = 0; cold < 2; ++cold) {
            if (cold)
                setenv("TARN_COMPILE_SERVER", "off", 1);
            const QString files[] = {small, large, broken};
            for (int f = 0; f < 3; ++f) {
                if (!cold && f < 2)
                    bench::takeTurns(
                        WarmTurns,
                        [&] { return program.press(files[f], WarmPresses, logShown[0][f]); },
                        [&] {
                            return warmJvmCompile(tmp.filePath(QStringLiteral("w")), files[f], {});
                        },
                        warmF7[f], plainJvm[f]);
                else
                    f7[cold][f] = program.press(files[f], cold ? 5 : WarmPresses, logShown[cold][f]);
            }
            unsetenv("TARN_COMPILE_SERVER");
        }
        for (int f = 0; f < 2; ++f)
            f7[0][f] = median(warmF7[f]);
    }
    QThread::msleep(6000);
    const long rssIdle = rssKb(pid);
    const double jvmSmall =
        warmJvmCompile(tmp.filePath(QStringLiteral("w")), small, jvmOptions(pid));
    const double jvmLarge =
        warmJvmCompile(tmp.filePath(QStringLiteral("w")), large, jvmOptions(pid));
    const double plainSmall = median(plainJvm[0]);
    const double plainLarge = median(plainJvm[1]);

    // From a cold start: no server runs; F7 starts one (and has javac
    // compile meanwhile), and the user presses F7 again a little later. Each
    // cold start is a turn beside F7 warm, taken with the server that start
    // made, once it compiles warm again (not counted: the launcher until a
    // compile is quick, then 30 more, as for the warm rows above).
    std::vector<double> seconds[2], secondFloors[2], firsts;
    {
        ProgramF7 program(bin, tmp.filePath(QStringLiteral("src")));
        Form1->DropFiles({small});
        QCoreApplication::processEvents();
        const auto warmF7Now = [&] {
            const auto t = Clock::now();
            while (runLauncher(launcher, small) >= 100 && msSince(t) < 20000) {
            }
            medianRuns(launcher, small, 30);
            return ProgramF7::medianOnce(small, WarmPresses);
        };
        for (int turn = 0; turn < 2 * ColdTurns; ++turn) {
            const int p = turn % 2;
            // The floor first in every other turn of each row.
            const bool floorFirst = (turn / 2) % 2;
            if (floorFirst)
                secondFloors[p].push_back(warmF7Now());
            stopServer(serverDir);
            firsts.push_back(ProgramF7::once(small));
            const auto pause = Clock::now();
            while (msSince(pause) < SecondCompileAfterMillis[p]) {
                QCoreApplication::processEvents();
                QThread::msleep(5);
            }
            seconds[p].push_back(ProgramF7::once(small));
            if (!floorFirst)
                secondFloors[p].push_back(warmF7Now());
        }
        Application::guarded([] { Form1->closeActiveDocument(); });
    }

    std::printf("compile round trip through the launcher (median, ms)\n");
    std::printf("  %-28s %10s %10s %14s %8s\n", "", "cold javac", "server", "warm JVM alone",
                "speed-up");
    std::printf("  %-28s %10.1f %10.1f %14.1f %7.1fx\n", "small file", coldSmall, warmSmall,
                jvmSmall, coldSmall / warmSmall);
    std::printf("  %-28s %10.1f %10.1f %14.1f %7.1fx\n", "500-line file", coldLarge, warmLarge,
                jvmLarge, coldLarge / warmLarge);
    std::printf("F7 in the program, to the Error Log shown or nothing to show (median, ms)\n");
    const char *names[] = {"small file", "500-line file", "small file with an error"};
    for (int f = 0; f < 3; ++f)
        std::printf("  %-28s %10.1f %10.1f %14s %7.1fx%s\n", names[f], f7[1][f], f7[0][f], "",
                    f7[1][f] / f7[0][f], logShown[0][f] ? "  (log shown)" : "");
    std::printf("launcher's own part (instant server): %.2f ms; a bare process start: %.2f ms\n",
                own, bare);
    std::printf("server: socket bound after %.0f ms, compiling warm after %.0f ms\n", bound, ready);
    std::printf("server resident size: %ld kB warmed up, %ld kB after 60 compiles, %ld kB idle\n",
                rssReady, rssBusy, rssIdle);

    std::printf("compile alone in a warm JVM without options: %.1f ms small, %.1f ms 500 lines\n",
                plainSmall, plainLarge);
    std::fflush(stdout);
    bench::turnsRow(QStringLiteral("F7 warm, to the Error Log or nothing to show"),
                    QStringLiteral("small file"), warmF7[0], QStringLiteral("ms"), plainJvm[0],
                    QStringLiteral("2x"));
    bench::turnsRow(QStringLiteral("F7 warm, to the Error Log or nothing to show"),
                    QStringLiteral("500 lines"), warmF7[1], QStringLiteral("ms"), plainJvm[1],
                    QStringLiteral("2x"));
    for (int p = 0; p < 2; ++p)
        bench::turnsRow(
            QStringLiteral("F7 again %1 s after the first F7 of a cold start # floor: F7 warm")
                .arg(SecondCompileAfterMillis[p] / 1000),
            QStringLiteral("small file"), seconds[p], QStringLiteral("ms"), secondFloors[p],
            QStringLiteral("2x"));
    bench::row(QStringLiteral("the first F7 of a cold start (javac, the server starting)"),
               QStringLiteral("small file"), median(firsts), QStringLiteral("ms"));

    stopServer(serverDir);
    return 0;
}
