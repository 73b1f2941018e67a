// The speed of Tools > Test: Ctrl+T to the green bar for a class of 20
// passing tests that is compiled already, the first time (the test engine
// starts) and warm (the engine kept, the classes loaded afresh), and Run
// Again without the compile; beside the floor, JUnit's own console launcher
// (junit-platform-console-standalone) run for the same class as a process.
// Run from the build folder: bench/bench_tests
#include "benchutil.h"
#include "javasource.h"
#include "testswindow.h"

#include <QEventLoop>
#include <QLabel>
#include <QStandardPaths>
#include <QTimer>

namespace {

const char *const Standalone = "/usr/share/java/junit-platform-console-standalone.jar";

QByteArray twentyTests()
{
    QByteArray text = "import org.junit.jupiter.api.Test;\n"
                      "import static org.junit.jupiter.api.Assertions.*;\n\n"
                      "class TwentyTest {\n";
    for (int i = 0; i < 20; ++i)
        text += "    @Test void sum" + QByteArray::number(i) + "() { assertEquals(" +
                QByteArray::number(2 * i) + ", " + QByteArray::number(i) + " + " +
                QByteArray::number(i) + "); }\n";
    return text + "}\n";
}

// Waits for the window's run to end; false after a minute.
bool waitForRun(TestsWindow *w, const std::function<void()> &start)
{
    QEventLoop loop;
    bool done = false;
    QObject::connect(w, &TestsWindow::runFinished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    start();
    if (!done)
        loop.exec();
    return done && w->Bar->property("green").toBool() && w->testCount() == 20;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/");
    const QString java = QStandardPaths::findExecutable(QStringLiteral("java"));
    const QString javac = QStandardPaths::findExecutable(QStringLiteral("javac"));
    if (java.isEmpty() || javac.isEmpty() ||
        !QFileInfo::exists(bin + QStringLiteral("testengine.jar")) ||
        !QFileInfo::exists(QString::fromLatin1(Standalone))) {
        bench::note(QStringLiteral(
            "bench_tests: skipped, it needs a JDK, Debian's junit5 and testengine.jar"));
        return 0;
    }
    bench::Windows windows;
    for (const char *name : {"Jrun.pif", "testengine.jar", "compileserver.jar"})
        QFile::copy(bin + QLatin1String(name), windows.exeDir.filePath(QLatin1String(name)));
    QFile::setPermissions(windows.exeDir.filePath(QStringLiteral("Jrun.pif")),
                          QFile::permissions(bin + QStringLiteral("Jrun.pif")));

    const QString dir = windows.workPath(QStringLiteral("twenty"));
    QDir().mkpath(dir);
    const QString source = dir + QStringLiteral("/TwentyTest.java");
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(twentyTests());
    }
    QStringList junit;
    for (const std::string &jar : javasource::junitJars(dir.toStdString()))
        junit << QString::fromStdString(jar);
    {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start(javac, {QStringLiteral("-cp"), QStringLiteral(".:") + junit.join(u':'),
                        QStringLiteral("TwentyTest.java")});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            bench::note(QStringLiteral("bench_tests: the test class did not compile"));
            return 1;
        }
    }
    windows.open(source);
    Form1->ownWindows().TestsWindow1 = new TestsWindow(Form1);
    TestsWindow *w = Form1->ownWindows().TestsWindow1;

    // The floor: JUnit's console launcher for the same class, start to end.
    const auto console = [&] {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start(java,
                {QStringLiteral("-jar"), QString::fromLatin1(Standalone), QStringLiteral("-cp"),
                 dir, QStringLiteral("--select-class"), QStringLiteral("TwentyTest"),
                 QStringLiteral("--disable-banner"), QStringLiteral("--details=none")});
        p.waitForFinished(120000);
    };
    console(); // the disk cache warm for both
    const double floor = bench::medianMs(5, console);

    const auto ctrlT = [&] { Form1->Test1Click(nullptr); };
    QElapsedTimer t;
    t.start();
    if (!waitForRun(w, ctrlT)) {
        bench::note(QStringLiteral("bench_tests: the first run was not green: ") + w->Bar->text());
        return 1;
    }
    const double first = bench::msSince(t);
    std::vector<double> warm, again;
    for (int i = 0; i < 7; ++i) {
        t.start();
        if (!waitForRun(w, ctrlT))
            return 1;
        warm.push_back(bench::msSince(t));
        t.start();
        if (!waitForRun(w, [w] { w->runAgain(); }))
            return 1;
        again.push_back(bench::msSince(t));
    }
    const QString size = QStringLiteral("20 tests");
    // The class is compiled already, so Ctrl+T compiles nothing.
    bench::row(QStringLiteral("Ctrl+T to green bar, first (engine starts)"), size, first,
               QStringLiteral("ms"), floor, QStringLiteral("1.2x"));
    bench::row(QStringLiteral("Ctrl+T to green bar, warm (engine kept)"), size, bench::median(warm),
               QStringLiteral("ms"), floor, QStringLiteral("0.3x"));
    bench::row(QStringLiteral("Run Again to green bar, warm"), size, bench::median(again),
               QStringLiteral("ms"), floor, QStringLiteral("0.3x"));
    return 0;
}
