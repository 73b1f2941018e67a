// Figures for View on a class: from the confirmed dialog to the first line
// of a Hello class in the Run window, beside a bare java started directly
// and read until its first line, each run alternating with the other. Then
// a program that prints a million lines: from its end to the exit line in
// the window, and to all of the kept output in it.
//
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "../tests/support/scripteddialogs.h"
#include "application.h"
#include "forms.h"
#include "main.h"
#include "programprocess.h"
#include "runwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Runs = 9;
const QString Greeting = QStringLiteral("Hello, world");

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Waits until done() holds, running the event loop; false after 30 s.
template <class F> bool waitFor(F done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 30000)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

double bareJava(const QString &java, const QString &dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    QByteArray out;
    QElapsedTimer t;
    t.start();
    p.start(java, {QStringLiteral("-cp"), dir, QStringLiteral("Hello")});
    const bool ok = waitFor([&] {
        out += p.readAllStandardOutput();
        return out.contains('\n');
    });
    const double ms = t.nsecsElapsed() / 1e6;
    p.waitForFinished();
    return ok ? ms : -1;
}

double viewCommand(ScriptedDialogs &dialogs, const QString &classFile)
{
    const auto before = Form1->findChildren<RunWindow *>();
    dialogs.chooseFile(classFile);
    QElapsedTimer t;
    t.start();
    Form1->viewFile();
    RunWindow *w = nullptr;
    for (RunWindow *c : Form1->findChildren<RunWindow *>())
        if (!before.contains(c))
            w = c;
    if (!w)
        return -1;
    const bool ok = waitFor([&] { return w->outputText().contains(Greeting); });
    const double ms = t.nsecsElapsed() / 1e6;
    waitFor([&] { return !w->isRunning(); });
    w->close();
    return ok ? ms : -1;
}

// A million lines in a Run window: milliseconds from the program's end to
// the exit line shown, and to all of the output in the window.
bool flood(const QString &java, const QString &dir, double *toExit, double *toAll)
{
    auto *w =
        new RunWindow(Form1, java, {QStringLiteral("-cp"), dir, QStringLiteral("Flood")}, dir);
    w->show();
    QElapsedTimer clock;
    bool ended = false, exitShown = false, complete = false;
    QObject::connect(w, &RunWindow::finished, [&] {
        *toExit = clock.nsecsElapsed() / 1e6;
        exitShown = true;
    });
    QObject::connect(w, &RunWindow::outputComplete, [&] {
        *toAll = clock.nsecsElapsed() / 1e6;
        complete = true;
    });
    w->start();
    ProgramProcess *p = w->findChild<ProgramProcess *>();
    if (!p)
        return false;
    QObject::connect(p, &QProcess::finished, [&] {
        clock.start();
        ended = true;
    });
    const bool ok =
        waitFor([&] { return ended && exitShown && complete; }) &&
        w->outputText().endsWith(QStringLiteral("line 999999\nProcess finished with exit code 0"));
    w->close();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString java = QStandardPaths::findExecutable(QStringLiteral("java"));
    const QString javac = QStandardPaths::findExecutable(QStringLiteral("javac"));
    if (java.isEmpty() || javac.isEmpty()) {
        std::printf("needs javac and java on PATH\n");
        return 1;
    }
    QTemporaryDir exeDir, work;
    const QString dir = work.path();
    {
        QFile src(dir + QStringLiteral("/Hello.java"));
        src.open(QIODevice::WriteOnly);
        src.write("public class Hello { public static void main(String[] a) { "
                  "System.out.println(\"Hello, world\"); } }\n");
        QFile flood(dir + QStringLiteral("/Flood.java"));
        flood.open(QIODevice::WriteOnly);
        flood.write(
            "import java.io.*;\npublic class Flood { public static void main(String[] a) {\n"
            "  PrintWriter out = new PrintWriter(new BufferedWriter(new "
            "OutputStreamWriter(System.out), 1 << 16));\n"
            "  for (int i = 0; i < 1000000; i++) out.println(\"line \" + i);\n"
            "  out.flush(); } }\n");
    }
    if (QProcess::execute(javac, {dir + QStringLiteral("/Hello.java"),
                                  dir + QStringLiteral("/Flood.java")}) != 0) {
        std::printf("javac failed\n");
        return 1;
    }
    {
        QFile cfg(exeDir.filePath(QStringLiteral("Tarn.cfg")));
        cfg.open(QIODevice::WriteOnly);
        cfg.write("\r\n" + QFile::encodeName(dir) + "\r\n0\r\n");
    }
    Application::setExeDirOverride(exeDir.path());
    ScriptedDialogs dialogs;
    CreateForms();
    Form1->openRequest().OpenPath.clear();
    Application::guarded([] { Form1->FormShow(); });

    // One run of each first, so that the file cache and the JDK's class data
    // are warm for both.
    bareJava(java, dir);
    viewCommand(dialogs, dir + QStringLiteral("/Hello.class"));
    std::vector<double> bare, ours;
    for (int i = 0; i < Runs; ++i) {
        bare.push_back(bareJava(java, dir));
        ours.push_back(viewCommand(dialogs, dir + QStringLiteral("/Hello.class")));
    }
    if (std::find(ours.begin(), ours.end(), -1.0) != ours.end() ||
        std::find(bare.begin(), bare.end(), -1.0) != bare.end()) {
        std::printf("a run did not show its first line\n");
        return 1;
    }
    const double b = median(bare), o = median(ours);
    std::printf("first line of Hello, median of %d runs:\n", Runs);
    std::printf("  bare java Hello          %8.1f ms\n", b);
    std::printf("  View in the Run window   %8.1f ms\n", o);
    std::printf("  ratio                    %8.2fx\n", o / b);

    constexpr int FloodRuns = 3;
    std::vector<double> toExit, toAll;
    for (int i = 0; i < FloodRuns; ++i) {
        double e = -1, a = -1;
        if (!flood(java, dir, &e, &a)) {
            std::printf("the flood did not end with its last line and the exit line\n");
            return 1;
        }
        toExit.push_back(e);
        toAll.push_back(a);
    }
    std::printf("a program that prints 1,000,000 lines, median of %d runs, from its end:\n",
                FloodRuns);
    std::printf("  to the exit line shown   %8.1f ms\n", median(toExit));
    std::printf("  to all the kept output   %8.1f ms\n", median(toAll));
    DestroyForms();
    return 0;
}
