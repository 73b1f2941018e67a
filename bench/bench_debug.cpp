// Figures for the debugger: a step answered (the new line marked in the
// editor, the variables of a frame with 20 locals shown) from Step Over to
// the window's notice; and the start of a class under the debugger to its
// first breakpoint beside a View of the same class to its first output line,
// taking turns. The engine is warm for the start figure (it stays between
// programs, as in use); its cold start is a row of its own.
//
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "../tests/support/scripteddialogs.h"
#include "benchutil.h"
#include "debugwindow.h"
#include "runwindow.h"

#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>

using namespace bench;

namespace {

constexpr int StartRuns = 7;
constexpr int Steps = 40;

// The program: its first statement prints, so that View's first line and
// the debugger's first breakpoint (on that statement) stand for the same
// point; then a loop in a frame of 20 locals to step through.
const char *const Program =
    "public class Twenty {\n"                                               // 1
    "    public static void main(String[] args) {\n"                        // 2
    "        System.out.println(\"start\");\n"                              // 3
    "        int a0 = 0, a1 = 1, a2 = 2, a3 = 3, a4 = 4, a5 = 5, a6 = 6;\n" // 4
    "        long b0 = 0, b1 = 1, b2 = 2, b3 = 3, b4 = 4, b5 = 5;\n"        // 5
    "        String s0 = \"x\", s1 = \"y\", s2 = \"z\";\n"                  // 6
    "        int[] arr = {1, 2, 3};\n"                                      // 7
    "        StringBuilder sb = new StringBuilder();\n"                     // 8
    "        for (int i = 0; i < 1000; i++) {\n"                            // 9
    "            a0 += i;\n"                                                // 10
    "            b0 += a0;\n"                                               // 11
    "        }\n"                                                           // 12
    "        System.out.println(a0 + b0 + s0 + arr.length + sb);\n"         // 13
    "    }\n"                                                               // 14
    "}\n";

double viewToFirstLine(ScriptedDialogs &dialogs, const QString &classFile)
{
    const auto before = Form1->findChildren<RunWindow *>();
    dialogs.chooseFile(classFile);
    QElapsedTimer t;
    t.start();
    Form1->ExplorerButton8Click(nullptr);
    RunWindow *w = nullptr;
    for (RunWindow *c : Form1->findChildren<RunWindow *>())
        if (!before.contains(c))
            w = c;
    if (!w)
        return -1;
    const bool ok = waitFor([&] { return w->outputText().contains(QLatin1String("start\n")); });
    const double ms = msSince(t);
    waitFor([&] { return !w->isRunning(); });
    w->close();
    return ok ? ms : -1;
}

// Debug Active Doc to the first stop; then the program is stopped.
double debugToFirstStop()
{
    DebugWindow *dw = Form1->ownWindows().DebugWindow1;
    QElapsedTimer t;
    t.start();
    Form1->DebugActiveDoc1Click(nullptr);
    dw = Form1->ownWindows().DebugWindow1;
    if (!dw)
        return -1;
    const bool ok = waitFor([&] { return dw->isStopped(); });
    const double ms = msSince(t);
    bool ended = false;
    const auto c = QObject::connect(dw, &DebugWindow::ended, [&] { ended = true; });
    dw->command(DebugWindow::Stop);
    waitFor([&] { return ended; });
    QObject::disconnect(c);
    return ok ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString javac = QStandardPaths::findExecutable(QStringLiteral("javac"));
    const QString engine =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/debugengine.jar");
    if (javac.isEmpty() || !QFileInfo::exists(engine)) {
        note(QStringLiteral("debug: needs javac and debugengine.jar (a build with a JDK)"));
        return 0;
    }
    QTemporaryDir exeDir, work;
    const QString dir = work.path();
    {
        QFile src(dir + QStringLiteral("/Twenty.java"));
        src.open(QIODevice::WriteOnly);
        src.write(Program);
    }
    if (QProcess::execute(javac, {QStringLiteral("-g"), dir + QStringLiteral("/Twenty.java")}) !=
        0) {
        note(QStringLiteral("debug: javac failed"));
        return 0;
    }
    {
        QFile cfg(exeDir.filePath(QStringLiteral("Tarn.cfg")));
        cfg.open(QIODevice::WriteOnly);
        cfg.write("\r\n" + QFile::encodeName(dir) + "\r\n0\r\n");
    }
    QFile::copy(engine, exeDir.filePath(QStringLiteral("debugengine.jar")));
    Application::setExeDirOverride(exeDir.path());
    Preferences::setPathOverride(exeDir.filePath(QStringLiteral("preferences.ini")));
    ScriptedDialogs dialogs;
    CreateForms();
    Form1->openRequest().OpenPath.clear();
    Application::guarded([] { Form1->FormShow(); });
    Form1->show();
    Form1->DropFiles({dir + QStringLiteral("/Twenty.java")});
    RichEdit *e = Form1->activeEditor();
    e->setBreakpoint(2, true); // line 3

    // The engine's own start, then warm runs taking turns with View.
    const double cold = debugToFirstStop();
    viewToFirstLine(dialogs, dir + QStringLiteral("/Twenty.class"));
    std::vector<double> ours, views;
    for (int i = 0; i < StartRuns; ++i) {
        views.push_back(viewToFirstLine(dialogs, dir + QStringLiteral("/Twenty.class")));
        ours.push_back(debugToFirstStop());
    }
    if (cold < 0 || std::find(ours.begin(), ours.end(), -1.0) != ours.end() ||
        std::find(views.begin(), views.end(), -1.0) != views.end()) {
        note(QStringLiteral("debug: a run did not reach its first stop or line"));
        return 0;
    }
    row(QStringLiteral("debug: start to first breakpoint, engine cold"), QStringLiteral("-"), cold,
        QStringLiteral("ms"), median(views), QStringLiteral("-"));
    row(QStringLiteral("debug: start to first breakpoint (View to first line)"),
        QStringLiteral("-"), median(ours), QStringLiteral("ms"), median(views),
        QStringLiteral("1.5x"));

    // Steps in the loop: each from Step Over to the new line marked and the
    // 20 locals listed.
    e->setBreakpoint(2, false);
    e->setBreakpoint(9, true); // line 10, in the loop
    Form1->DebugActiveDoc1Click(nullptr);
    DebugWindow *dw = Form1->ownWindows().DebugWindow1;
    if (!waitFor([&] { return dw->isStopped(); })) {
        note(QStringLiteral("debug: no stop in the loop"));
        return 0;
    }
    e->setBreakpoint(9, false);
    std::vector<double> steps;
    int locals = 0;
    for (int i = 0; i < Steps; ++i) {
        bool stopped = false;
        const auto c = QObject::connect(dw, &DebugWindow::stopped, [&] { stopped = true; });
        QElapsedTimer t;
        t.start();
        dw->command(DebugWindow::StepOver);
        const bool ok = waitFor([&] { return stopped; });
        QObject::disconnect(c);
        if (!ok)
            break;
        QApplication::processEvents(); // the repaint of the marked line
        steps.push_back(msSince(t));
        locals = dw->Variables->topLevelItemCount();
    }
    if (steps.size() < size_t(Steps)) {
        note(QStringLiteral("debug: a step did not come back"));
        return 0;
    }
    row(QStringLiteral("debug: step answered, line marked and variables shown"),
        QStringLiteral("%1 locals").arg(locals), median(steps), QStringLiteral("ms"), -1,
        QStringLiteral("50 ms"));
    dw->command(DebugWindow::Stop);
    DestroyForms();
    return 0;
}
