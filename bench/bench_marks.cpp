// Figures for the live check of a 500-line Java source: from the check's
// start (the pause in typing over) to the marks set, beside F7 of the same
// text through the same warm compile server to its Error Log (the server's
// own compile and the launcher around it); and a key press while a check
// runs beside one while none does. The server is the benchmark's own, in a
// private runtime folder, stopped at the end.
//
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "benchutil.h"
#include "livecheck.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTimer>

#include <csignal>

using namespace bench;

namespace {

constexpr int Runs = 11;
constexpr int Keys = 41;
// The gap before each key: shorter than a check takes, so the check still runs.
constexpr int KeyGapMillis = 15;

// A class of 500 lines with one error near its end, so that every check
// has a mark to set.
QString fiveHundredLines()
{
    QString t = QStringLiteral("public class Big {\n");
    int line = 1;
    for (int m = 0; line < 490; ++m) {
        t += QStringLiteral("    int m%1(int x) {\n").arg(m);
        for (int k = 0; k < 7; ++k)
            t += QStringLiteral("        x = x * %1 + %2;\n").arg(k + 2).arg(m);
        t += QStringLiteral("        return x;\n    }\n");
        line += 10;
    }
    t += QStringLiteral("    int broken() { return missing; }\n}\n");
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty()) {
        note(QStringLiteral("bench_marks: skipped, javac is not installed"));
        return 0;
    }
    QTemporaryDir run;
    privateRuntime(run);
    {
        Windows w;
        installCompileServer(w);
        const QString path = w.workPath(QStringLiteral("Big.java"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(fiveHundredLines().toUtf8());
        f.close();
        RichEdit *e = w.open(path);
        // The first compile starts the server; wait until it serves.
        Form1->compileActiveDocument();
        if (!waitFor(
                [&] { return QFile::exists(run.path() + QStringLiteral("/tarn/compile.sock")); })) {
            note(QStringLiteral("bench_marks: the compile server did not start"));
            return 0;
        }
        LiveCheck *live = Form1->liveCheck();
        int ended = 0;
        QObject::connect(live, &LiveCheck::finished, [&ended] { ++ended; });
        const auto check = [&] {
            ended = 0;
            QElapsedTimer t;
            t.start();
            live->checkNow(e, path);
            waitFor([&] { return ended > 0; });
            return msSince(t);
        };
        // Warm-up: the server's first checks load the compiler's classes.
        for (int i = 0; i < 5; ++i)
            check();
        std::vector<double> checks, compiles;
        for (int i = 0; i < Runs; ++i) {
            checks.push_back(check());
            QElapsedTimer t;
            t.start();
            Form1->compileActiveDocument();
            compiles.push_back(msSince(t));
        }
        const double floor = median(compiles);
        row(QStringLiteral("live check to the marks, warm"), QStringLiteral("500 lines"),
            median(checks), QStringLiteral("ms"), floor, QStringLiteral("100 ms"));
        row(QStringLiteral("F7 through the warm server, to the Error Log"),
            QStringLiteral("500 lines"), floor, QStringLiteral("ms"), -1, QStringLiteral("-"));

        // Key presses: with no check running, and each while one runs (the
        // key abandons it, as typing does). Both come after the same idle
        // turn of the event loop, as keys typed by hand do: a key right after
        // other work (the check's start) finds the caches cold and would be
        // measured slow for that alone. Taking turns.
        live->setEnabled(true);
        e->moveCursor(QTextCursor::End);
        const auto idleTurn = [] {
            QEventLoop loop;
            QTimer::singleShot(KeyGapMillis, &loop, &QEventLoop::quit);
            loop.exec();
        };
        std::vector<double> idle, during, starts;
        for (int i = 0; i < Keys; ++i) {
            live->abandon();
            idleTurn();
            idle.push_back(keyPress(e));
            live->abandon();
            idleTurn();
            QElapsedTimer start;
            start.start();
            live->checkNow(e, path);
            starts.push_back(msSince(start));
            idleTurn();
            if (live->running())
                during.push_back(keyPress(e));
        }
        live->abandon();
        row(QStringLiteral("key press while a live check runs"), QStringLiteral("500 lines"),
            median(during), QStringLiteral("ms"), median(idle), QStringLiteral("1.1x"));
        row(QStringLiteral("a live check's start on the interface thread"),
            QStringLiteral("500 lines"), median(starts), QStringLiteral("ms"));
        e->document()->setModified(false);
    }
    // The benchmark's own server ends with its folder.
    QFile pid(run.path() + QStringLiteral("/tarn/server.pid"));
    if (pid.open(QIODevice::ReadOnly))
        if (const int p = pid.readAll().trimmed().toInt(); p > 0)
            ::kill(p, SIGTERM);
    return 0;
}
