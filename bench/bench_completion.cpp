// Figures for completion in a 500-line Java source: from Ctrl+Space to the
// list shown, after "s." (the members of String) and at a blank line (what
// is in scope), with the compile server warm; and a key press while the
// entries are being worked out beside one while nothing is. The server is
// the benchmark's own, in a private runtime folder, stopped at the end.
//
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "benchutil.h"
#include "completion.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTimer>

#include <csignal>

using namespace bench;

namespace {

constexpr int Runs = 11;
constexpr int Keys = 41;

// A class of 500 lines; its last method has the two places completed:
// after "s." and on a blank line.
QString fiveHundredLines()
{
    QString t = QStringLiteral("import java.util.*;\n\npublic class Big {\n");
    int line = 3;
    for (int m = 0; line < 490; ++m) {
        t += QStringLiteral("    int m%1(int x) {\n").arg(m);
        for (int k = 0; k < 7; ++k)
            t += QStringLiteral("        x = x * %1 + %2;\n").arg(k + 2).arg(m);
        t += QStringLiteral("        return x;\n    }\n");
        line += 10;
    }
    t += QStringLiteral(
        "    int use(String s) {\n        int n = s.;\n\n        return n;\n    }\n}\n");
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty()) {
        note(QStringLiteral("bench_completion: skipped, javac is not installed"));
        return 0;
    }
    QTemporaryDir run;
    privateRuntime(run);
    {
        Windows w;
        installCompileServer(w);
        const QString path = w.workPath(QStringLiteral("Big.java"));
        const QString text = fiveHundredLines();
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        f.close();
        RichEdit *e = w.open(path);
        e->setFocus();
        // The first compile starts the server; wait until it serves.
        Form1->compileActiveDocument();
        if (!waitFor(
                [&] { return QFile::exists(run.path() + QStringLiteral("/tarn/compile.sock")); })) {
            note(QStringLiteral("bench_completion: the compile server did not start"));
            return 0;
        }
        Completion *completion = Form1->completion();
        int ended = 0;
        Completion::Outcome last = Completion::Outcome::Abandoned;
        QObject::connect(completion, &Completion::finished, [&](Completion::Outcome o, bool) {
            ++ended;
            last = o;
        });
        const int afterDot = int(text.indexOf(QStringLiteral("s.;")) + 2);
        const int blank = int(text.indexOf(QStringLiteral("s.;\n\n")) + 4);
        bool measuring = false;
        const auto list = [&](int at) {
            QTextCursor c = e->textCursor();
            c.setPosition(at);
            e->setTextCursor(c);
            completion->close();
            ended = 0;
            QElapsedTimer t;
            t.start();
            Form1->Complete1->trigger();
            waitFor([&] { return ended > 0; });
            const double ms = msSince(t);
            if (measuring && last != Completion::Outcome::Shown)
                note(QStringLiteral("bench_completion: no list (%1)")
                         .arg(Completion::statusText(last)));
            completion->close();
            return ms;
        };
        // Warm-up: the server's first requests load the compiler's classes
        // (a missing server is started by the first).
        for (int i = 0; i < 8; ++i) {
            list(afterDot);
            list(blank);
        }
        std::vector<double> members, scope;
        measuring = true;
        for (int i = 0; i < Runs; ++i) {
            members.push_back(list(afterDot));
            scope.push_back(list(blank));
        }
        row(QStringLiteral("Ctrl+Space to the list after \"s.\", warm"),
            QStringLiteral("500 lines"), median(members), QStringLiteral("ms"), -1,
            QStringLiteral("100 ms"));
        row(QStringLiteral("Ctrl+Space to the list of what is in scope, warm"),
            QStringLiteral("500 lines"), median(scope), QStringLiteral("ms"), -1,
            QStringLiteral("100 ms"));

        // Key presses at the blank line: with nothing running, and each
        // while the entries are worked out after a Ctrl+Space.
        std::vector<double> idle, during;
        for (int i = 0; i < Keys; ++i) {
            QTextCursor c = e->textCursor();
            c.setPosition(blank);
            e->setTextCursor(c);
            // Each key a few milliseconds after the last event, as a
            // typist's next key comes: after Ctrl+Space the launcher has
            // started by then and the server is at work.
            const auto pause = [] {
                QElapsedTimer wait;
                wait.start();
                waitFor([&] { return wait.elapsed() >= 5; });
            };
            completion->close();
            pause();
            idle.push_back(keyPress(e));
            completion->close();
            Form1->Complete1->trigger();
            pause();
            if (!completion->running())
                continue;
            during.push_back(keyPress(e));
            completion->close();
        }
        completion->close();
        row(QStringLiteral("key press while the list is worked out"), QStringLiteral("500 lines"),
            median(during), QStringLiteral("ms"), median(idle), QStringLiteral("1.3x"));
        // The launchers ended on the way go before the window does.
        waitFor([&] { return completion->findChildren<QProcess *>().isEmpty(); }, 5000);
        e->document()->setModified(false);
    }
    // The benchmark's own server ends with its folder.
    QFile pid(run.path() + QStringLiteral("/tarn/server.pid"));
    if (pid.open(QIODevice::ReadOnly))
        if (const int p = pid.readAll().trimmed().toInt(); p > 0)
            ::kill(p, SIGTERM);
    return 0;
}
