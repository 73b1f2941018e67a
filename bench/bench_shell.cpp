// The Java shell's speed: the wait for the first result after the window
// opens (the engine's start), and the answer time of later simple snippets.
// Run from the build folder: bench/bench_shell
#include "application.h"
#include "shell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {
// Types the snippet and presses Enter as a user would; the answer's time in ms.
double evaluate(ShellWindow &w, const QString &code)
{
    QEventLoop loop;
    QObject::connect(&w, &ShellWindow::answered, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    w.Input->setPlainText(code);
    w.submit(false);
    loop.exec();
    return double(t.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Application::setExeDirOverride(QCoreApplication::applicationDirPath() +
                                   QStringLiteral("/../bin/"));

    QElapsedTimer opened;
    opened.start();
    ShellWindow w(nullptr);
    w.showShell();
    const double shown = double(opened.nsecsElapsed()) / 1e6;
    // The first snippet is typed at once; its answer waits for the engine.
    const double first = evaluate(w, QStringLiteral("Math.sqrt(2)")) + shown;
    if (!w.isReady()) {
        std::printf("the engine did not start:\n%s\n", qPrintable(w.Transcript->toPlainText()));
        return 1;
    }
    std::printf("window shown after            %7.1f ms\n", shown);
    std::printf("engine start to its state     %7lld ms\n", w.startMs());
    std::printf("first result after opening    %7.1f ms\n", first);

    // A user reads the first answer and types the next snippet: two seconds.
    {
        QEventLoop pause;
        QTimer::singleShot(2000, &pause, &QEventLoop::quit);
        pause.exec();
    }
    const QStringList snippets = {"1 + 1", "Math.max(3, 4)",          "\"a\" + 1",     "int y = 3",
                                  "y * y", "new int[] {1, 2}.length", "List.of(1, 2)", "Math.PI"};
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        std::vector<double> these;
        for (const QString &s : snippets)
            these.push_back(evaluate(w, s));
        std::sort(these.begin(), these.end());
        std::printf("  round %d: median %.1f ms, max %.1f ms\n", round + 1, these[these.size() / 2],
                    these.back());
        times.insert(times.end(), these.begin(), these.end());
    }
    std::sort(times.begin(), times.end());
    std::printf("later simple snippets (%zu): median %.1f ms, 90%% %.1f ms, max %.1f ms\n",
                times.size(), times[times.size() / 2], times[times.size() * 9 / 10], times.back());
    return 0;
}
