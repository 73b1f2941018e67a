// Running what the user built: the Run window with a real java, its input,
// Stop and the end of programs with all they started, a flood of output,
// where the window stands, the refusals of View, and our applet viewer. Two
// tests run the program itself on an X server of their own, with openbox:
// where its windows stand on screens of several sizes, and that its programs
// end when it is killed.
#include "application.h"
#include "desktop.h"
#include "formsfixture.h"
#include "javafixture.h"
#include "jdktools.h"
#include "runrules.h"
#include "runwindow.h"
#include "windowplace.h"
#include "xplorbtn.h"
#include "xsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <ctime>

using namespace javafixture;

namespace {

const QByteArray EchoSource = R"(import java.io.*;
public class Echo {
    public static void main(String[] args) throws Exception {
        System.out.println("out one");
        Thread.sleep(300);
        System.err.println("err one");
        Thread.sleep(300);
        System.out.println("ready");
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        String first = in.readLine();
        String second = in.readLine();
        System.out.println("got " + first + " and " + second);
        System.out.println("\u00e4\u00f6\u00fc \u20ac \u4e2d");
        System.out.println("then " + in.readLine());
        System.exit(3);
    }
}
)";

const QByteArray LoopSource = R"(public class Loop {
    public static void main(String[] args) throws Exception {
        System.out.println("looping");
        while (true)
            Thread.sleep(20);
    }
}
)";

// Ignores SIGTERM in effect: its shutdown hook never ends.
const QByteArray HangSource = R"(public class Hang {
    public static void main(String[] args) throws Exception {
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            try { Thread.sleep(600000); } catch (InterruptedException e) { }
        }));
        System.out.println("looping");
        while (true)
            Thread.sleep(20);
    }
}
)";

const QByteArray HelloSource = R"(public class Hello {
    public static void main(String[] args) {
        System.out.println("Hello");
    }
}
)";

// Starts a child and waits; both end on SIGTERM. The child is sleep under
// a name in the program's folder, so that its command line names the folder.
const QByteArray FamilySource = R"(public class Family {
    public static void main(String[] args) throws Exception {
        new ProcessBuilder(System.getProperty("user.dir") + "/napper", "1000").inheritIO().start();
        System.out.println("started");
        while (true)
            Thread.sleep(20);
    }
}
)";

// The same, but neither it nor its child ends on SIGTERM.
const QByteArray StubbornSource = R"(public class Stubborn {
    public static void main(String[] args) throws Exception {
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            try { Thread.sleep(600000); } catch (InterruptedException e) { }
        }));
        new ProcessBuilder("env", "--ignore-signal=TERM", System.getProperty("user.dir") + "/napper",
                           "1000").inheritIO().start();
        System.out.println("started");
        while (true)
            Thread.sleep(20);
    }
}
)";

const QByteArray FloodSource = R"(import java.io.*;
public class Flood {
    public static void main(String[] args) {
        PrintWriter out = new PrintWriter(new BufferedWriter(new OutputStreamWriter(System.out), 1 << 16));
        for (int i = 0; i < 1000000; i++)
            out.println("line " + i);
        out.flush();
    }
}
)";

// Its output comes in pieces with pauses between them, so that they reach
// the window in separate reads: a line cut in two, and characters of two
// and three bytes cut after their first bytes.
const QByteArray PiecesSource = R"(public class Pieces {
    public static void main(String[] args) throws Exception {
        byte[][] pieces = {
            {'o', 'n', 'e', '\n', 't', 'w'},
            {'o', '\n', 't', 'h', 'r', 'e', 'e', (byte) 0xc3},
            {(byte) 0xa4, '\n', (byte) 0xe2, (byte) 0x82},
            {(byte) 0xac, ' ', 'e', 'n', 'd'},
            {'\n'}};
        for (byte[] p : pieces) {
            System.out.write(p);
            System.out.flush();
            Thread.sleep(150);
        }
    }
}
)";

// How many processes have the marker in their command line.
int processesWith(const QByteArray &marker)
{
    int n = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : entries)
        if (pid.front().isDigit() &&
            readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(marker))
            ++n;
    return n;
}

// The outer rectangle of the main window's title, menu bar and toolbar,
// which the other windows must leave uncovered.
QRect commandRows(const QRect &outer, const QRect &inner, int toolbarBottom)
{
    return QRect(outer.topLeft(), QPoint(outer.right(), inner.top() + toolbarBottom - 1));
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool processGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

qint64 residentKiB()
{
    const QByteArray status = readFile(QStringLiteral("/proc/self/status"));
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The lines of the window's output after the command line it starts with.
QStringList outputLines(RunWindow *w)
{
    QStringList lines = w->outputText().split(u'\n');
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

QColor colourOfLine(RunWindow *w, const QString &text)
{
    OutputView *view = w->output();
    for (qint64 i = 0; i < view->lineCount(); ++i)
        if (view->lineText(i) == text)
            return view->formatAt(i, 0).foreground().color();
    return QColor();
}

} // namespace

class TestRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void bothStreamsAndInput();
    void stop_data();
    void stop();
    void noProgramLeftBehind();
    void nothingLeftRunning_data();
    void nothingLeftRunning();
    void tarnKilled();
    void escKeepsARunningProgram();
    void floodStaysResponsive();
    void piecesAcrossReads();
    void runAgain();
    void placeRules_data();
    void placeRules();
    void placement_data();
    void placement();
    void underAnXServer_data();
    void underAnXServer();
    void refused_data();
    void refused();
    void classNames_data();
    void classNames();

    void appletPageWithoutApplet();
    void appletPageWithoutViewer();
    void appletViewerChecks_data();
    void appletViewerChecks();
    void appletLifecycle();

private:
    // Chooses the file in View's dialog; the Run window it opened, if any.
    bool waitFinished(RunWindow *w, int ms = 60000);
    QString classes() const { return m_classes.path(); }
    // A folder of its own with Family, Stubborn and the sleep they start;
    // its path marks the command lines of what runs from there.
    QString familyFolder(const QString &name);
    // Chooses the file in View's dialog of the program on the X server.
    bool viewOnX(XSession &x, const QString &main, const QString &path, const QString &title);
    QString viewerJar() const
    {
        return qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/appletviewer.jar");
    }

    QTemporaryDir m_classes; // compiled once for every test
    std::unique_ptr<FormsFixture> fx;
    QList<QUrl> opened;
};

void TestRun::initTestCase()
{
    if (!haveJdk())
        QSKIP("needs javac and java");
    compile(classes(), {{QStringLiteral("Echo.java"), EchoSource},
                        {QStringLiteral("Loop.java"), LoopSource},
                        {QStringLiteral("Hang.java"), HangSource},
                        {QStringLiteral("Hello.java"), HelloSource},
                        {QStringLiteral("Family.java"), FamilySource},
                        {QStringLiteral("Stubborn.java"), StubbornSource},
                        {QStringLiteral("Flood.java"), FloodSource},
                        {QStringLiteral("Pieces.java"), PiecesSource}});
}

QString TestRun::familyFolder(const QString &name)
{
    QString tag = name;
    tag.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    const QString dir = classes() + QStringLiteral("/family-") + tag;
    QDir().mkpath(dir);
    for (const char *c : {"Family.class", "Stubborn.class"})
        QFile::copy(classes() + u'/' + QLatin1String(c), dir + u'/' + QLatin1String(c));
    QFile::link(QStandardPaths::findExecutable(QStringLiteral("sleep")),
                dir + QStringLiteral("/napper"));
    return dir;
}

bool TestRun::viewOnX(XSession &x, const QString &main, const QString &path, const QString &title)
{
    x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
    x.key(QStringLiteral("F8"));
    const QString open = x.window(QStringLiteral("Open"));
    if (open.isEmpty() || !x.waitFocus(open))
        return false;
    x.type(path);
    x.key(QStringLiteral("Return"));
    return !x.window(title).isEmpty();
}

void TestRun::init()
{
    qunsetenv("CLASSPATH");
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    fx->start();
    opened.clear();
    Desktop::setOpenUrlHandler([this](const QUrl &u) {
        opened << u;
        return true;
    });
}

void TestRun::cleanup()
{
    Desktop::setOpenUrlHandler({});
    fx.reset();
}

bool TestRun::waitFinished(RunWindow *w, int ms)
{
    QSignalSpy spy(w, &RunWindow::finished);
    return spy.wait(ms);
}

void TestRun::bothStreamsAndInput()
{
    RunWindow *w = fx->view(classes() + QStringLiteral("/Echo.class"));
    QVERIFY(w);
    QVERIFY(fx->dialogs.messages.isEmpty());
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("java Echo \u2014 ") + classes());
    QTRY_VERIFY_WITH_TIMEOUT(w->outputText().contains(QStringLiteral("ready")), 20000);

    // Typed into the input line, as the user would.
    QVERIFY(w->input()->isEnabled());
    QTest::keyClicks(w->input(), QStringLiteral("first"));
    QTest::keyClick(w->input(), Qt::Key_Return);
    QTest::keyClicks(w->input(), QStringLiteral("zweite "));
    w->input()->insert(QStringLiteral("\u00e9")); // QTest types ASCII only
    QTest::keyClick(w->input(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(w->outputText().contains(QStringLiteral("\u4e2d")), 20000);
    QTest::keyClick(w->input(), Qt::Key_D, Qt::ControlModifier); // end of input
    QVERIFY(waitFinished(w));

    const QStringList expected{QStringLiteral("out one"),
                               QStringLiteral("err one"),
                               QStringLiteral("ready"),
                               QStringLiteral("first"),
                               QStringLiteral("zweite \u00e9"),
                               QStringLiteral("got first and zweite \u00e9"),
                               QStringLiteral("\u00e4\u00f6\u00fc \u20ac \u4e2d"),
                               QStringLiteral("then null"),
                               QStringLiteral("Process finished with exit code 3")};
    QCOMPARE(outputLines(w), expected);
    // The command as the user would type it, without the encoding options
    // that are passed all the same.
    QCOMPARE(w->outputText().section(u'\n', 0, 0),
             QStringLiteral("java -cp %1 Echo").arg(classes()));
    QVERIFY(colourOfLine(w, QStringLiteral("err one")) !=
            colourOfLine(w, QStringLiteral("out one")));
    QVERIFY(!w->stopButton()->isEnabled());
    QVERIFY(w->againButton()->isEnabled());
}

void TestRun::stop_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("exitLine");
    // The JVM ends on SIGTERM with 128 + 15.
    QTest::newRow("loop") << "Loop"
                          << "Stopped (SIGTERM)";
    QTest::newRow("shutdown hook that never ends") << "Hang"
                                                   << "Stopped (SIGKILL)";
}

void TestRun::stop()
{
    QFETCH(QString, className);
    QFETCH(QString, exitLine);

    RunWindow *w = fx->view(classes() + u'/' + className + QStringLiteral(".class"));
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(w->outputText().contains(QStringLiteral("looping")), 20000);
    const qint64 pid = w->processId();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w->stopButton(), Qt::LeftButton);
    QVERIFY(waitFinished(w, 5000));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(processGone(pid));
    QCOMPARE(outputLines(w).last(), exitLine);
}

void TestRun::noProgramLeftBehind()
{
    QPointer<RunWindow> one = fx->view(classes() + QStringLiteral("/Loop.class"));
    QPointer<RunWindow> two = fx->view(classes() + QStringLiteral("/Hang.class"));
    QVERIFY(one && two);
    QTRY_VERIFY_WITH_TIMEOUT(one->outputText().contains(QStringLiteral("looping")) &&
                                 two->outputText().contains(QStringLiteral("looping")),
                             20000);
    const qint64 pid1 = one->processId();
    const qint64 pid2 = two->processId();

    // Closing a window ends its program.
    QVERIFY(one->close());
    QVERIFY(processGone(pid1));
    QTRY_VERIFY(one.isNull()); // the window is gone too
    QVERIFY(!processGone(pid2));

    // Quitting the main window ends every program it started, even one that
    // does not end on SIGTERM: the close does not wait out its grace time,
    // a watcher of its own kills it after that.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(Form1->close());
    QVERIFY(clock.elapsed() < 1500);
    QVERIFY(!processGone(pid2));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid2), RunWindow::StopGraceMs + 5000);
}

void TestRun::nothingLeftRunning_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("action");
    for (const char *c : {"Family", "Stubborn"})
        for (const char *a : {"Stop", "closing the window", "Quit"})
            QTest::addRow("%s, %s", c, a) << QString::fromLatin1(c) << QString::fromLatin1(a);
}

void TestRun::nothingLeftRunning()
{
    // A program and the child it started end together, also when neither
    // of them ends on SIGTERM.
    QFETCH(QString, className);
    QFETCH(QString, action);
    const QString dir = familyFolder(QString::fromLatin1(QTest::currentDataTag()));
    const QByteArray marker = QFile::encodeName(dir);
    QPointer<RunWindow> w = fx->view(dir + u'/' + className + QStringLiteral(".class"));
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(w->outputText().contains(QStringLiteral("started")), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(processesWith(marker), 2, 10000);

    if (action == QLatin1String("Stop"))
        QTest::mouseClick(w->stopButton(), Qt::LeftButton);
    else if (action == QLatin1String("Quit"))
        QVERIFY(Form1->close());
    else
        QVERIFY(w->close());
    QTRY_COMPARE_WITH_TIMEOUT(processesWith(marker), 0, 5000);
    if (action == QLatin1String("Stop")) {
        QTRY_VERIFY(!w->isRunning());
        // The exit line follows the end of the whole group.
        QTRY_COMPARE_WITH_TIMEOUT(outputLines(w).last(),
                                  className == QLatin1String("Family")
                                      ? QStringLiteral("Stopped (SIGTERM)")
                                      : QStringLiteral("Stopped (SIGKILL)"),
                                  5000);
    }
}

void TestRun::tarnKilled()
{
    // Killed, the program leaves nothing behind of what it started: not a
    // program's child, not a program that does not end on SIGTERM.
    XSession x;
    const QString why = x.startServer(QSize(1024, 768), true);
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir programDir;
    const QByteArray settings = "\r\n" + QFile::encodeName(fx->work->path()) + "\r\n0\r\n";
    QVERIFY(x.startProgram(programDir.path(), settings, {}));
    const QString main = x.window(QStringLiteral("TARN 1.7"));
    QVERIFY2(!main.isEmpty(), "the main window did not appear");
    const QString dir = familyFolder(QStringLiteral("killed"));
    const QByteArray marker = QFile::encodeName(dir);
    for (const char *c : {"Family", "Stubborn"}) {
        const QString name = QString::fromLatin1(c);
        QVERIFY2(viewOnX(x, main, dir + u'/' + name + QStringLiteral(".class"),
                         QStringLiteral("java ") + name + QStringLiteral(" .*")),
                 c);
    }
    QTRY_COMPARE_WITH_TIMEOUT(processesWith(marker), 4, 20000);
    x.program.kill();
    QVERIFY(x.program.waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(processesWith(marker), 0, 5000);
}

void TestRun::escKeepsARunningProgram()
{
    QPointer<RunWindow> w = fx->view(classes() + QStringLiteral("/Loop.class"));
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(w->outputText().contains(QStringLiteral("looping")), 20000);
    // Where the keys go while it runs: its input line, or its output.
    QTest::keyClick(w->input(), Qt::Key_Escape);
    QTest::keyClick(w->output(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(w && w->isVisible());
    QVERIFY(w->isRunning());
    w->stop();
    QVERIFY(waitFinished(w, 5000));
    // Once the program has ended, Esc closes the window.
    QTest::keyClick(w->output(), Qt::Key_Escape);
    QTRY_VERIFY(w.isNull());
}

void TestRun::floodStaysResponsive()
{
    auto *w = new RunWindow(Form1, QStandardPaths::findExecutable(QStringLiteral("java")),
                            {QStringLiteral("-cp"), classes(), QStringLiteral("Flood")}, classes());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const qint64 before = residentKiB();

    // A timer that should fire every 5 ms: the longest gap between two of its
    // ticks is the longest time the event loop was blocked. The bound is on
    // the work this thread did in that gap (its CPU time), which a machine
    // busy with other tests does not stretch; the wall-clock gap only has to
    // stay short of a frozen window.
    const auto cpuMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    };
    QElapsedTimer clock;
    qint64 last = 0, maxGap = 0, lastCpu = cpuMs(), maxCpuGap = 0;
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 cpu = cpuMs();
        maxGap = qMax(maxGap, now - last);
        maxCpuGap = qMax(maxCpuGap, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    });
    QSignalSpy done(w, &RunWindow::finished);
    QSignalSpy complete(w, &RunWindow::outputComplete);
    // The exit line shows with the last lines at once, the earlier lines
    // follow above them.
    QStringList atExit;
    connect(w, &RunWindow::finished, this,
            [&] { atExit = w->outputText().right(100).split(u'\n'); });
    clock.start();
    tick.start();
    w->start();
    QVERIFY(done.wait(120000));
    QCOMPARE(atExit.last(), QStringLiteral("Process finished with exit code 0"));
    QCOMPARE(atExit.at(atExit.size() - 2), QStringLiteral("line 999999"));
    QVERIFY(complete.count() == 1 || complete.wait(60000));
    tick.stop();

    QVERIFY2(maxCpuGap < 100,
             qPrintable(QStringLiteral("event loop busy for %1 ms at a stretch").arg(maxCpuGap)));
    // Output taken in one piece would block the window for the whole flood.
    QVERIFY2(maxGap < 1000, qPrintable(QStringLiteral("event loop blocked %1 ms").arg(maxGap)));
    // The command line and the first lines are gone by now.
    const QStringList lines = w->outputText().split(u'\n');
    QCOMPARE(lines.last(), QStringLiteral("Process finished with exit code 0"));
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("line 999999"));
    // The last 100,000 lines stay, each once and in order, under the exit
    // line; older ones were dropped with a note that says so.
    QCOMPARE(lines.size(), RunWindow::KeptLines + 1);
    const int first = 1000000 - RunWindow::KeptLines;
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines.at(i) != QStringLiteral("line %1").arg(first + i))
            QFAIL(
                qPrintable(QStringLiteral("line %1 of the window is %2").arg(i).arg(lines.at(i))));
    const qint64 dropped = 1000000 + 1 - RunWindow::KeptLines; // the command line too
    QCOMPARE(w->droppedLines(), dropped);
    QLabel *note = nullptr;
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->isVisible() && l->text().contains(QStringLiteral("dropped")))
            note = l;
    QVERIFY(note);
    QCOMPARE(note->text(),
             QStringLiteral("%1 earlier lines were dropped; the last %2 lines are kept.")
                 .arg(QLocale().toString(dropped), QLocale().toString(100000)));
    const qint64 grown = residentKiB() - before;
    QVERIFY2(grown < 200 * 1024, qPrintable(QStringLiteral("grew %1 KiB").arg(grown)));
    qInfo("longest event-loop gap %lld ms (%lld ms of work), memory grown by %lld KiB", maxGap,
          maxCpuGap, grown);
}

void TestRun::piecesAcrossReads()
{
    // Lines and characters cut between reads come out whole, each once.
    RunWindow *w = fx->view(classes() + QStringLiteral("/Pieces.class"));
    QVERIFY(w);
    QStringList seen;
    connect(w, &RunWindow::outputShown, this, [&] { seen << w->outputText(); });
    QVERIFY(waitFinished(w));
    const QStringList expected{QStringLiteral("one"), QStringLiteral("two"),
                               QStringLiteral("three\u00e4"), QStringLiteral("\u20ac end"),
                               QStringLiteral("Process finished with exit code 0")};
    QCOMPARE(outputLines(w), expected);
    for (const QString &text : seen)
        QVERIFY2(!text.contains(QChar::ReplacementCharacter), qPrintable(text));
    qInfo("the output was shown in %lld steps", qint64(seen.size()));
}

void TestRun::runAgain()
{
    RunWindow *w = fx->view(classes() + QStringLiteral("/Loop.class"));
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(w->outputText().contains(QStringLiteral("looping")), 20000);
    QVERIFY(!w->againButton()->isEnabled());
    w->stop();
    QVERIFY(waitFinished(w, 5000));
    const qint64 firstPid = w->processId();
    QTest::mouseClick(w->againButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->outputText().contains(QStringLiteral("looping")), 20000);
    // The same command in the same window, with the old output gone.
    QVERIFY(w->processId() != firstPid);
    QVERIFY(!w->outputText().contains(QStringLiteral("Process finished")));
    QCOMPARE(Form1->findChildren<RunWindow *>().size(), 1);
}

void TestRun::placeRules_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<int>("keepBottom");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("expected");
    const QRect full(0, 0, 1920, 1080);
    const QSize size(720, 420), minimum(300, 150);
    QTest::newRow("room to the right")
        << full << QRect(100, 100, 800, 600) << 170 << size << minimum << QRect(900, 100, 720, 420);
    QTest::newRow("room below only")
        << full << QRect(0, 0, 1920, 500) << 70 << size << minimum << QRect(0, 500, 720, 420);
    // The main window at 1024x768: no room beside it, so over its lower
    // right, below its toolbar.
    QTest::newRow("over the owner, below its toolbar")
        << QRect(0, 0, 1024, 768) << QRect(242, 175, 768, 576) << 250 << QSize(722, 445) << minimum
        << QRect(288, 306, 722, 445);
    // A screen of 512x384 (1024x768 at scale 2): shrunk to the screen, and
    // lower to the room below the toolbar.
    QTest::newRow("shrunk to the room below the toolbar")
        << QRect(0, 0, 512, 384) << QRect(64, 48, 384, 288) << 133 << size << minimum
        << QRect(0, 134, 512, 250);
    QTest::newRow("no room for its minimum below the toolbar")
        << QRect(0, 0, 512, 384) << QRect(64, 48, 384, 288) << 133 << size << QSize(300, 300)
        << QRect(0, 84, 512, 300);
    // The screen's available part need not start at 0,0 (a panel on top).
    QTest::newRow("a panel above") << QRect(0, 30, 1024, 738) << QRect(242, 30, 768, 576) << 120
                                   << QSize(722, 445) << minimum << QRect(288, 161, 722, 445);
}

void TestRun::placeRules()
{
    QFETCH(QRect, available);
    QFETCH(QRect, owner);
    QFETCH(int, keepBottom);
    QFETCH(QSize, size);
    QFETCH(QSize, minimum);
    QFETCH(QRect, expected);
    QCOMPARE(WindowPlace::outerRect(available, owner, keepBottom, size, minimum), expected);
}

void TestRun::placement_data()
{
    QTest::addColumn<QSize>("screen");
    // 512x384 is what 1024x768 is at scale 2: smaller than the designed window.
    for (const QSize s : {QSize(1920, 1080), QSize(1280, 1024), QSize(1024, 768), QSize(800, 600),
                          QSize(512, 384)})
        QTest::addRow("%dx%d", s.width(), s.height()) << s;
}

void TestRun::placement()
{
    // On the screen, clear of the main window's menus and toolbar.
    QFETCH(QSize, screen);
    fx.reset();
    fx = std::make_unique<FormsFixture>(screen);
    fx->writeDefaultSettings();
    fx->start(true);
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // The main window's corner, and so its menu bar, is on the screen.
    QVERIFY2(QRect(QPoint(0, 0), screen).contains(Form1->frameGeometry().topLeft()),
             qPrintable(rectText(Form1->frameGeometry())));
    // The font and wrap controls stand right of the buttons, not over them.
    QVERIFY(Form1->SpinButton1->x() > Form1->ExplorerButton10->geometry().right());
    RunWindow *w = fx->view(classes() + QStringLiteral("/Hello.class"));
    QVERIFY(w);
    const QRect r = w->frameGeometry();
    const QRect rows =
        commandRows(Form1->frameGeometry(), Form1->geometry(),
                    Form1->Panel1->mapTo(Form1, QPoint(0, Form1->Panel1->height())).y());
    QVERIFY2(QRect(QPoint(0, 0), screen).contains(r), qPrintable(rectText(r)));
    QVERIFY2(!r.intersects(rows),
             qPrintable(rectText(r) + QStringLiteral(" over ") + rectText(rows)));
    QVERIFY(r.width() >= w->minimumSizeHint().width());
    QVERIFY(r.height() >= w->minimumSizeHint().height());
    QVERIFY(waitFinished(w));
}

void TestRun::underAnXServer_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("scale");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 1;
    QTest::newRow("1280x1024") << QSize(1280, 1024) << 1;
    QTest::newRow("1024x768") << QSize(1024, 768) << 1;
    QTest::newRow("1024x768 at scale 2") << QSize(1024, 768) << 2;
}

void TestRun::underAnXServer()
{
    // View a class, then open the Java shell, as a user would: both windows
    // whole on the screen, framed by the window manager, and neither over
    // the main window's title, menu bar or toolbar.
    QFETCH(QSize, screen);
    QFETCH(int, scale);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    const int toolbarBottom =
        scale * Form1->Panel1->mapTo(Form1, QPoint(0, Form1->Panel1->height())).y();

    XSession x;
    const QString why = x.startServer(screen, true);
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    if (scale != 1)
        x.env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    QTemporaryDir programDir;
    QFile::copy(qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/shellengine.jar"),
                programDir.filePath(QStringLiteral("shellengine.jar")));
    const QByteArray settings = "\r\n" + QFile::encodeName(fx->work->path()) + "\r\n0\r\n";
    QVERIFY(x.startProgram(programDir.path(), settings, {}));
    const QString main = x.window(QStringLiteral("TARN 1.7"));
    QVERIFY2(!main.isEmpty(), "the main window did not appear");
    QVERIFY2(viewOnX(x, main, classes() + QStringLiteral("/Hello.class"),
                     QStringLiteral("java Hello .*")),
             "no Run window");
    const QString run = x.window(QStringLiteral("java Hello .*"));
    x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main});
    x.key(QStringLiteral("ctrl+j"));
    const QString shell = x.window(QStringLiteral("Java Shell"));
    QVERIFY2(!shell.isEmpty(), "no Java Shell");

    const QRect onScreen(QPoint(0, 0), screen);
    const auto fine = [&](const QString &id) {
        const QRect r = x.outer(id);
        const QRect rows = commandRows(x.outer(main), x.inner(main), toolbarBottom);
        // Framed by now: the outer rectangle is larger than the inner one.
        return r != x.inner(id) && onScreen.contains(r) && !r.intersects(rows);
    };
    const auto where = [&](const QString &id) {
        return QStringLiteral("%1 beside the main window %2 (toolbar ending %3 below its top)")
            .arg(rectText(x.outer(id)), rectText(x.outer(main)))
            .arg(toolbarBottom);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(fine(run), qPrintable(where(run)), 8000);
    QTRY_VERIFY2_WITH_TIMEOUT(fine(shell), qPrintable(where(shell)), 8000);
    if (qEnvironmentVariableIsSet("TARN_SHOTS")) {
        QTest::qWait(3000); // the shell's engine says it is ready
        QProcess::execute(
            QStringLiteral("import"),
            {QStringLiteral("-display"), x.display, QStringLiteral("-window"),
             QStringLiteral("root"),
             qEnvironmentVariable("TARN_SHOTS") +
                 QStringLiteral("/run-%1.png")
                     .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'))});
    }
}

void TestRun::refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("says");

    const QByteArray loop = readFile(classes() + QStringLiteral("/Loop.class"));
    QTest::newRow("blank in the name")
        << "Hello PWNED.class" << loop << "is not the file of a Java class";
    QTest::newRow("leading dash") << "-version.class" << loop << "is not the file of a Java class";
    QTest::newRow("leading digit") << "1st.class" << loop << "is not the file of a Java class";
    QTest::newRow("damaged") << "Loop.class" << loop.left(40) << "cannot be read as a class file";
    QTest::newRow("not a class file")
        << "Text.class" << QByteArray("hello\n") << "cannot be read as a class file";
    QTest::newRow("renamed") << "Other.class" << loop << "holds the class Loop";
}

void TestRun::refused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, says);

    const QString dir = fx->workPath(QStringLiteral("odd $dir; 'x'"));
    writeFile(dir + u'/' + name, bytes);
    RunWindow *w = fx->view(dir + u'/' + name);
    QVERIFY(w);
    QVERIFY(fx->dialogs.messages.isEmpty());
    QVERIFY(w->isVisible());
    QVERIFY(!w->isRunning());
    QCOMPARE(w->processId(), 0);
    QVERIFY2(w->outputText().contains(says), qPrintable(w->outputText()));
    QVERIFY(w->outputText().contains(name));
}

void TestRun::classNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "Hello" << true;
    QTest::newRow("dollar and underscore") << "_Outer$Inner1" << true;
    QTest::newRow("dotted") << "my.pkg.Main" << true;
    QTest::newRow("letters beyond ASCII") << "Gr\u00fc\u00dfe" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "Two Words" << false;
    QTest::newRow("option") << "-version" << false;
    QTest::newRow("digit first") << "9Lives" << false;
    QTest::newRow("empty part") << "a..b" << false;
    QTest::newRow("trailing dot") << "a." << false;
    QTest::newRow("semicolon") << "a;b" << false;
}

void TestRun::classNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(IsJavaClassName(name), valid);
}

// ---- applet pages ----------------------------------------------------------------

namespace {

const QByteArray HiApplet = R"(package demo;
public class Hi extends java.applet.Applet {
    public void init() {
        System.out.println("init greeting=" + getParameter("Greeting") + " count=" + getParameter("COUNT")
            + " missing=" + getParameter("missing"));
        System.out.println("codebase " + getCodeBase().getPath().endsWith("/classes/")
            + " document " + getDocumentBase().getPath().endsWith("/page.html")
            + " found itself " + (getAppletContext().getApplet("one") == this)
            + " applets " + java.util.Collections.list(getAppletContext().getApplets()).size());
        showStatus("ready");
    }
    public void start() {
        System.out.println("start");
        javax.swing.Timer t = new javax.swing.Timer(Integer.parseInt(getParameter("closeAfter")), e -> {
            java.awt.Window w = javax.swing.SwingUtilities.getWindowAncestor(this);
            System.out.println("title " + ((java.awt.Frame) w).getTitle());
            w.dispatchEvent(new java.awt.event.WindowEvent(w, java.awt.event.WindowEvent.WINDOW_CLOSING));
        });
        t.setRepeats(false);
        t.start();
    }
    public void stop() { System.out.println("stop"); }
    public void destroy() { System.out.println("destroy"); }
}
)";

const QByteArray BadApplet = R"(package demo;
public class Bad extends java.applet.Applet {
    public void init() { throw new IllegalStateException("boom"); }
}
)";

const QByteArray BadStartApplet = R"(package demo;
public class BadStart extends java.applet.Applet {
    public void start() { throw new UnsupportedOperationException("no start"); }
}
)";

const QByteArray PlainClass = "package demo;\npublic class Plain { }\n";

QByteArray pageWith(const QByteArray &code, const QByteArray &extra = QByteArray())
{
    return "<html><body>\n<p>Before</p>\n<APPLET Code=\"" + code +
           "\" CodeBase=classes width=220 height=120 name=one>\n"
           "<param name=greeting value=\"Hello there\">\n"
           "<PARAM NAME='count' VALUE=2 />\n"
           "<param name=closeAfter value=800>\n" +
           extra + "</applet>\n</body></html>\n";
}

} // namespace

void TestRun::appletPageWithoutApplet()
{
    // A page without an applet goes to the web browser, not to a viewer.
    const QString page = fx->workPath(QStringLiteral("site/plain.html"));
    writeFile(page, "<html><body><applets are not tags>\n<p>Hello</p></body></html>\n");
    QVERIFY(!fx->view(page));
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(page)});
    QVERIFY(fx->dialogs.messages.isEmpty());
    QVERIFY(!PageHasApplet("<html><appletx></html>"));
    QVERIFY(PageHasApplet("<html><ApPlEt\ncode=A></html>"));
}

void TestRun::appletPageWithoutViewer()
{
    // java is there, but neither a real applet viewer nor ours.
    if (!FindJdkTool(QStringLiteral("appletviewer"), Form1->executablesLocation()).isEmpty())
        QSKIP("this JDK has an applet viewer of its own");
    QVERIFY(!QFileInfo::exists(Application::runtimeFile(QStringLiteral("appletviewer.jar"))));
    const QString page = fx->workPath(QStringLiteral("site/page.html"));
    writeFile(page, pageWith("demo.Hi"));
    QVERIFY(!fx->view(page));
    QCOMPARE(fx->dialogs.texts(), QStringList{QStringLiteral("Unable to run appletviewer.exe ")});
    QVERIFY(opened.isEmpty());
}

void TestRun::appletViewerChecks_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("display"); // needs a display to show the fault
    QTest::addColumn<QStringList>("javaOptions");
    QTest::addColumn<QString>("says");
    QTest::addColumn<int>("exitCode");

    const QStringList none;
    QTest::newRow("tags and params") << pageWith("demo.Hi.class") << false << none
                                     << "applet demo.Hi 220x120 name=one codebase=file:" << 0;
    QTest::newRow("no applet tag") << QByteArray("<html><body>hi</body></html>") << false << none
                                   << "holds no <applet> tag" << 1;
    QTest::newRow("class not found") << pageWith("demo.Missing") << false << none
                                     << "cannot find the applet class demo.Missing" << 1;
    QTest::newRow("not an applet") << pageWith("demo/Plain.class") << false << none
                                   << "the class demo.Plain is not an applet" << 1;
    QTest::newRow("broken tag") << QByteArray("<html><applet code=demo.Hi width=10\n") << false
                                << none << "line 1: the <applet> tag is not closed with '>'" << 1;
    // A Java whose modules leave out java.desktop, as a JDK without the
    // applet API would.
    QTest::newRow("no applet API")
        << pageWith("demo.Hi") << false << QStringList{"--limit-modules", "java.base"}
        << "has no applet API (java.applet)" << 3;
    QTest::newRow("exception in init")
        << pageWith("demo.Bad") << true << none
        << "Applet demo.Bad failed in init: java.lang.IllegalStateException: boom" << -1;
    QTest::newRow("exception in start")
        << pageWith("demo.BadStart") << true << none
        << "Applet demo.BadStart failed in start: java.lang.UnsupportedOperationException: no start"
        << -1;
}

void TestRun::appletViewerChecks()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, display);
    QFETCH(QStringList, javaOptions);
    QFETCH(QString, says);
    QFETCH(int, exitCode);

    if (!QFileInfo::exists(viewerJar()))
        QSKIP("the applet viewer was not built");
    const QString site = fx->workPath(QStringLiteral("site"));
    compile(site + QStringLiteral("/classes"),
            {{QStringLiteral("demo/Hi.java"), HiApplet},
             {QStringLiteral("demo/Bad.java"), BadApplet},
             {QStringLiteral("demo/BadStart.java"), BadStartApplet},
             {QStringLiteral("demo/Plain.java"), PlainClass}});
    writeFile(site + QStringLiteral("/page.html"), page);

    if (!display) {
        // Reading the tags and loading the classes needs no display.
        int rc = -1;
        const QString out = runTool(
            site, QStringLiteral("java"),
            javaOptions + QStringList{QStringLiteral("-Djava.awt.headless=true"),
                                      QStringLiteral("-jar"), viewerJar(),
                                      QStringLiteral("--check"), QStringLiteral("page.html")},
            &rc);
        QVERIFY2(out.contains(says), qPrintable(out));
        QCOMPARE(rc, exitCode);
        if (exitCode == 0)
            QVERIFY2(out.contains(QStringLiteral("param greeting=Hello there\n  param count=2")),
                     qPrintable(out));
        return;
    }
    XSession x;
    if (const QString why = x.startServer(QSize(1024, 768), false); !why.isEmpty())
        QSKIP(qPrintable(why));
    x.exportDisplay();
    QFile::copy(viewerJar(), fx->exeDir.filePath(QStringLiteral("appletviewer.jar")));
    RunWindow *w = fx->view(site + QStringLiteral("/page.html"));
    QVERIFY(w);
    QTRY_VERIFY2_WITH_TIMEOUT(w->outputText().contains(says), qPrintable(w->outputText()), 30000);
    w->stop();
    QVERIFY(waitFinished(w, 5000));
}

void TestRun::appletLifecycle()
{
    if (!QFileInfo::exists(viewerJar()))
        QSKIP("the applet viewer was not built");
    XSession x;
    if (const QString why = x.startServer(QSize(1024, 768), false); !why.isEmpty())
        QSKIP(qPrintable(why));
    x.exportDisplay();
    QFile::copy(viewerJar(), fx->exeDir.filePath(QStringLiteral("appletviewer.jar")));
    // The page's folder holds characters a shell would take apart.
    const QString site = fx->workPath(QStringLiteral("my site $HOME; -x"));
    compile(site + QStringLiteral("/classes"), {{QStringLiteral("demo/Hi.java"), HiApplet}});
    writeFile(site + QStringLiteral("/page.html"), pageWith("demo.Hi.class"));

    RunWindow *w = fx->view(site + QStringLiteral("/page.html"));
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("appletviewer page.html \u2014 ") + site);
    QVERIFY(waitFinished(w, 60000));
    const QStringList expected{
        QStringLiteral("init greeting=Hello there count=2 missing=null"),
        QStringLiteral("codebase true document true found itself true applets 1"),
        QStringLiteral("start"),
        QStringLiteral("title Applet Viewer: demo.Hi"),
        QStringLiteral("stop"),
        QStringLiteral("destroy"),
        QStringLiteral("Process finished with exit code 0")};
    QCOMPARE(outputLines(w), expected);
}

QTEST_MAIN(TestRun)
#include "tst_run.moc"
