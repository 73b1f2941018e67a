// Figures for the Run window. View on a class: from the confirmed dialog to
// the first line of a Hello class in the window, beside a bare java started
// directly and read until its first line, taking turns. A flood: a program
// that prints a million lines, from the window's start to its last paint
// (the exit line and the kept lines in it), beside the same class run with
// its output piped to cat, taking turns; and the event loop's longest gap
// during the flood (a 1 ms timer, the largest interval between its ticks).
//
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "../tests/support/scripteddialogs.h"
#include "benchutil.h"
#include "programprocess.h"
#include "runwindow.h"

#include <QAbstractScrollArea>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>

using namespace bench;

namespace {

constexpr int HelloTurns = 9;
constexpr int FloodTurns = 3;
constexpr int FloodLines = 1000000;
const QString Greeting = QStringLiteral("Hello, world");

// Waits until done() holds, running the event loop; false after 60 s.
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
    const double ms = msSince(t);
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
    const double ms = msSince(t);
    waitFor([&] { return !w->isRunning(); });
    w->close();
    return ok ? ms : -1;
}

// java Many | cat, to cat's end (cat writes to /dev/null).
double floodFloor(const QString &java, const QString &dir)
{
    QProcess many, cat;
    many.setWorkingDirectory(dir);
    many.setStandardOutputProcess(&cat);
    cat.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    cat.start(QStringLiteral("cat"), {});
    many.start(java, {QStringLiteral("-cp"), dir, QStringLiteral("Many")});
    const bool ok = many.waitForFinished(60000) && cat.waitForFinished(60000);
    const double ms = msSince(t);
    return ok && many.exitCode() == 0 ? ms : -1;
}

// Notes the first paint of a widget after armed is set, once it is over.
class LastPaint : public QObject {
public:
    bool armed = false;
    bool painted = false;
    std::function<void()> onPainted;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (armed && !painted && e->type() == QEvent::Paint) {
            painted = true;
            // The paint is done when the event loop turns again.
            QTimer::singleShot(0, this, [this] { onPainted(); });
        }
        return false;
    }
};

// The Run window from its start to the last paint of its output; the
// longest gap of a 1 ms timer meanwhile goes to *gap.
double floodWindow(const QString &java, const QString &dir, double *gap)
{
    auto *w = new RunWindow(Form1, java, {QStringLiteral("-cp"), dir, QStringLiteral("Many")}, dir);
    w->show();
    waitFor([&] { return w->isVisible(); });
    QApplication::processEvents();
    QWidget *viewport = w->output()->viewport();
    LastPaint last;
    viewport->installEventFilter(&last);
    QElapsedTimer clock;
    double ms = -1;
    bool done = false, exited = false, complete = false;
    last.onPainted = [&] {
        ms = msSince(clock);
        done = true;
    };
    const auto arm = [&] {
        if (exited && complete && !last.armed) {
            last.armed = true;
            viewport->update();
        }
    };
    QObject::connect(w, &RunWindow::finished, [&] {
        exited = true;
        arm();
    });
    QObject::connect(w, &RunWindow::outputComplete, [&] {
        complete = true;
        arm();
    });
    qint64 lastTick = 0, maxGap = 0;
    QTimer tick;
    tick.setInterval(1);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        maxGap = qMax(maxGap, now - lastTick);
        lastTick = now;
    });
    clock.start();
    tick.start();
    w->start();
    const bool ok =
        waitFor([&] { return done; }) &&
        w->outputText().endsWith(
            QStringLiteral("line %1\nProcess finished with exit code 0").arg(FloodLines - 1));
    tick.stop();
    *gap = maxGap / 1e6;
    viewport->removeEventFilter(&last);
    w->close();
    QApplication::processEvents();
    return ok ? ms : -1;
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
        note(QStringLiteral("needs javac and java on PATH"));
        return 1;
    }
    QTemporaryDir exeDir, work;
    const QString dir = work.path();
    {
        QFile src(dir + QStringLiteral("/Hello.java"));
        src.open(QIODevice::WriteOnly);
        src.write("public class Hello { public static void main(String[] a) { "
                  "System.out.println(\"Hello, world\"); } }\n");
        QFile many(dir + QStringLiteral("/Many.java"));
        many.open(QIODevice::WriteOnly);
        many.write("import java.io.*;\npublic class Many { public static void main(String[] a) {\n"
                   "  PrintWriter out = new PrintWriter(new BufferedWriter(new "
                   "OutputStreamWriter(System.out), 1 << 16));\n"
                   "  for (int i = 0; i < " +
                   QByteArray::number(FloodLines) +
                   "; i++) out.println(\"line \" + i);\n"
                   "  out.flush(); } }\n");
    }
    if (QProcess::execute(javac, {dir + QStringLiteral("/Hello.java"),
                                  dir + QStringLiteral("/Many.java")}) != 0) {
        note(QStringLiteral("javac failed"));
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
    takeTurns(
        HelloTurns, [&] { return viewCommand(dialogs, dir + QStringLiteral("/Hello.class")); },
        [&] { return bareJava(java, dir); }, ours, bare);
    if (std::find(ours.begin(), ours.end(), -1.0) != ours.end() ||
        std::find(bare.begin(), bare.end(), -1.0) != bare.end()) {
        note(QStringLiteral("a run did not show its first line"));
        return 1;
    }
    turnsRow(QStringLiteral("View to the first line of Hello"), QStringLiteral("-"), ours,
             QStringLiteral("ms"), bare);

    double gap = 0;
    floodFloor(java, dir);
    floodWindow(java, dir, &gap);
    std::vector<double> flood, floor, gaps;
    takeTurns(
        FloodTurns,
        [&] {
            const double ms = floodWindow(java, dir, &gap);
            gaps.push_back(gap);
            return ms;
        },
        [&] { return floodFloor(java, dir); }, flood, floor);
    if (std::find(flood.begin(), flood.end(), -1.0) != flood.end() ||
        std::find(floor.begin(), floor.end(), -1.0) != floor.end()) {
        note(QStringLiteral("the flood did not end with its last line and the exit line"));
        return 1;
    }
    const QString size = sizeName(FloodLines);
    turnsRow(QStringLiteral("Run window flood to the last paint (floor: java Many piped to cat)"),
             size, flood, QStringLiteral("ms"), floor, QStringLiteral("2x"));
    turnsRow(QStringLiteral("Run window flood, longest event-loop gap"), size, gaps,
             QStringLiteral("ms"), {}, QStringLiteral("100 ms"));
    DestroyForms();
    return 0;
}
