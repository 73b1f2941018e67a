// The debugger with the real JDK: breakpoints, steps and the variables they
// show in a fixture program of several files; breakpoints set while the
// program runs and in classes loaded late; the stop at an uncaught exception;
// no process left behind; a stranger's connection to the debug port refused.
// And the margin in the main window: line numbers by document kind, kept in
// the preferences, and breakpoints toggled by key.
#include "debugwindow.h"
#include "formsfixture.h"
#include "javafixture.h"
#include "preferences.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace javafixture;

namespace {

// Joins with newlines and ends the last line too, so entry i of a list is line i + 1 of the file.
// Taking an entry out or adding one shifts the numbers the tests below rely on.
QByteArray lines(const QStringList &l)
{
    return l.join(u'\n').toUtf8() + '\n';
}

// The fixture program. Line numbers matter: the tables below name them.
const QStringList MainJava{
    "import java.util.ArrayList;",                                       // 1
    "import java.util.List;",                                            // 2
    "",                                                                  // 3
    "public class Main {",                                               // 4
    "    public static void main(String[] args) {",                      // 5
    "        int total = 0;",                                            // 6
    "        // add them up",                                            // 7
    "        for (int i = 0; i < 3; i++) {",                             // 8
    "            total += i;",                                           // 9
    "        }",                                                         // 10
    "        int[] squares = {1, 4, 9};",                                // 11
    "        Point p = new Point(3, 4);",                                // 12
    "        int sum = p.sum();",                                        // 13
    "        List<String> names = new ArrayList<>();",                   // 14
    "        names.add(\"ann\");",                                       // 15
    "        String text = null;",                                       // 16
    "        System.out.println(\"total \" + total + \" sum \" + sum);", // 17
    "        String late = Late.greet();",                               // 18
    "        int bad = squares[total];",                                 // 19
    "        System.out.println(bad);",                                  // 20
    "    }",                                                             // 21
    "}",                                                                 // 22
};
const QStringList PointJava{
    "public class Point {",           // 1
    "    int x, y;",                  // 2
    "    Point(int x, int y) {",      // 3
    "        this.x = x;",            // 4
    "        this.y = y;",            // 5
    "    }",                          // 6
    "    int sum() {",                // 7
    "        int s = x + y;",         // 8
    "        return s;",              // 9
    "    }",                          // 10
    "    public String toString() {", // 11
    "        return Label.of(x, y);", // 12
    "    }",                          // 13
    "}",                              // 14
};
// Loaded first by Point.toString().
const QStringList LabelJava{
    "public class Label {",
    "    static String of(int x, int y) {",
    "        return \"(\" + x + \",\" + y + \")\";",
    "    }",
    "}",
};
const QStringList LateJava{
    "public class Late {",           // 1
    "    static String greet() {",   // 2
    "        String g = \"hello\";", // 3
    "        return g;",             // 4
    "    }",                         // 5
    "}",                             // 6
};
// Waits for a line of input.
const QStringList WaitsJava{
    "import java.io.*;",                                                                 // 1
    "public class Waits {",                                                              // 2
    "    public static void main(String[] args) throws IOException {",                   // 3
    "        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));", // 4
    "        String line = in.readLine();",                                              // 5
    "        System.out.println(\"got \" + line);",                                      // 6
    "        int n = line.length();",                                                    // 7
    "        System.out.println(n);",                                                    // 8
    "    }",                                                                             // 9
    "}",                                                                                 // 10
};

// True once the process has ended, whether or not its parent has collected it. Meant to be polled:
// a doubtful reading gives false, and the caller looks again.
bool processGone(qint64 pid)
{
    // No process was ever started: that counts as gone, so cleanup() passes at once after a test
    // that debugged nothing.
    if (pid <= 0)
        return true;
    // A zombie still has its /proc entry: read its state.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = stat.readAll();
    // The second field is the command name in parentheses, which may itself hold spaces or
    // parentheses, so the last ')' is the one that counts. In "123 (java) Z 1" it is at index 9,
    // and the state letter is at 11.
    const qsizetype close = s.lastIndexOf(')');
    // An empty read, from a process that went between open and read, leaves close at -1 and gives
    // false. The next poll then fails to open the file and gives true.
    return close > 0 && s.mid(close + 2, 1) == "Z";
}

} // namespace

// Each test, and each row of a table, runs between init() and cleanup() with a FormsFixture of its
// own. The helpers drive the program as a user would: open() brings up a document, debugActive()
// starts debugging it, then command() and waitStopOrEnd() alternate, and where() and variables()
// read what the Debug window shows. Editors count lines from 0, while where(), shownLine() and the
// tables count from 1.
class TestDebug : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lineNumbersByKind();
    void toggleBreakpointKey();
    void placedBeside_data();
    void placedBeside();

    void stops_data();
    void stops();
    void variablesOpened();
    void framesOfTheStack();
    void breakpointsWhileRunning();
    void lateClassAndAnotherFile();
    void noProcessLeft_data();
    void noProcessLeft();
    void packageWithJars();
    void compiledWhenNeeded();
    void changedSourceAsks();
    void noMain();
    void noDebugInterface();
    void strangerRefused_data();
    void strangerRefused();

private:
    void needJdk();
    // Starts afresh with the executables location `tools` (a java of the test's).
    void restartWithJava(const QString &tools);
    // Writes and compiles the fixture sources in the work folder; opens `open`.
    void writeFixture();
    RichEdit *open(const QString &name);
    // The editor showing that file of the work folder, or null when no page has it.
    RichEdit *editorOf(const QString &name) const;
    // Debugs the active document; true at the first stop (or, with
    // toEnd, once the program has ended).
    bool debugActive(bool toEnd = false);
    // Waits for the next stop, or the end.
    bool waitStopOrEnd(int ms = 30000);
    // Null until a debug has opened the window, so tests check it before use. It is read through
    // Form1 at each call, so it needs a living fixture.
    DebugWindow *dw() const { return Form1->ownWindows().DebugWindow1; }
    // "File.java:line" at a stop, "running" between stops and "ended" afterwards, so one
    // comparison covers both the state and the place. The window must exist.
    QString where() const;
    // The rows as "name=value": the top level without a parent, otherwise the rows below that
    // item, which are there only after it has been opened.
    QStringList variables(QTreeWidgetItem *parent = nullptr) const;
    bool variablesMatch(const QStringList &expected, QString *why) const;

    // The running program and its work folder. It is replaced as a whole when a test needs a new
    // start, and editors, windows and paths taken from the old one must not be used after that.
    std::unique_ptr<FormsFixture> fx;
    // Found out once in initTestCase(). The margin tests do not look at it, so they run without a
    // JDK.
    bool m_haveJdk = false;
};

void TestDebug::initTestCase()
{
    m_haveJdk = haveJdk() && QFileInfo::exists(qEnvironmentVariable("TARN_BIN_DIR") +
                                               QStringLiteral("/debugengine.jar"));
}

void TestDebug::init()
{
    // A class path from the caller's environment would be picked up by java and javac and could
    // change what the fixture programs find.
    qunsetenv("CLASSPATH");
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    for (const char *file : {"debugengine.jar", "Jrun.pif"}) {
        const QString from = qEnvironmentVariable("TARN_BIN_DIR") + u'/' + QLatin1String(file);
        // A part that was not built is left out instead of failing here, so tests that do not need
        // it still run.
        if (QFileInfo::exists(from))
            QVERIFY(QFile::copy(from, fx->exeDir.filePath(QLatin1String(file))));
    }
    fx->start();
    Form1->show();
}

void TestDebug::cleanup()
{
    // Read before the fixture goes, since dw() works through Form1. It stays 0 when no Debug
    // window was opened.
    const qint64 program = dw() ? dw()->programId() : 0;
    fx.reset();
    // Whatever a test left running ends with the windows.
    QTRY_VERIFY_WITH_TIMEOUT(processGone(program), 5000);
}

void TestDebug::needJdk()
{
    if (!m_haveJdk)
        QSKIP("needs the JDK and debugengine.jar");
}

// Replaces the fixture init() made: new settings and a new, empty work folder, so sources must be
// written after this call. Only debugengine.jar is put beside the program, not the launcher. A
// failed check in here returns from this helper alone, so a caller has to ask whether the test has
// failed.
void TestDebug::restartWithJava(const QString &tools)
{
    // Reset on its own first: the assignment alone would build the new fixture while the old one
    // was still alive.
    fx.reset();
    fx = std::make_unique<FormsFixture>();
    // The first line of the settings names the folder the program takes java from, the second the
    // work folder.
    fx->writeSettings(QFile::encodeName(tools) + "\r\n" + QFile::encodeName(fx->work->path()) +
                      "\r\n0\r\n");
    QVERIFY(QFile::copy(qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/debugengine.jar"),
                        fx->exeDir.filePath(QStringLiteral("debugengine.jar"))));
    fx->start();
}

void TestDebug::writeFixture()
{
    // With -g javac writes the names of local variables into the class files. Without it the stops
    // would have no locals to compare by name.
    compile(fx->work->path(),
            {{QStringLiteral("Main.java"), lines(MainJava)},
             {QStringLiteral("Point.java"), lines(PointJava)},
             {QStringLiteral("Late.java"), lines(LateJava)},
             {QStringLiteral("Label.java"), lines(LabelJava)},
             {QStringLiteral("Waits.java"), lines(WaitsJava)}},
            {QStringLiteral("-g")});
}

// Gives null when no page was opened. Tests open the document to be debugged last, even if it has
// a page already, because debugActive() works on the active one.
RichEdit *TestDebug::open(const QString &name)
{
    Form1->DropFiles({fx->workPath(name)});
    return editorOf(name);
}

RichEdit *TestDebug::editorOf(const QString &name) const
{
    const int k = Form1->openDocumentOf(fx->workPath(name), -1);
    return k >= 0 ? Form1->editorAt(k) : nullptr;
}

// Waits for one signal after a command; false means that the time ran out, or that there is no
// window. A true does not tell a stop from the end, so callers compare where() next.
bool TestDebug::waitStopOrEnd(int ms)
{
    if (!dw())
        return false;
    // The spies begin here, after command() has returned, and see what arrives while qWait() below
    // runs events. Nothing that runs events may come between command() and this call, or the stop
    // could pass unseen.
    QSignalSpy stopped(dw(), &DebugWindow::stopped);
    QSignalSpy ended(dw(), &DebugWindow::ended);
    QElapsedTimer t;
    t.start();
    while (stopped.isEmpty() && ended.isEmpty() && t.elapsed() < ms)
        QTest::qWait(10);
    return !stopped.isEmpty() || !ended.isEmpty();
}

// Starts the debug and waits up to 30 seconds. With toEnd a stop is not answered, so that form
// suits a program that is expected not to stop at all.
bool TestDebug::debugActive(bool toEnd)
{
    Application::guarded([] { Form1->DebugActiveDoc1Click(nullptr); });
    // Without a window nothing was started, for instance because the document was turned down.
    if (!dw())
        return false;
    // The click may be what creates the window, so the spies can only be attached after it. They
    // catch the first stop because it arrives through the event loop below.
    QSignalSpy stops(dw(), &DebugWindow::stopped);
    QSignalSpy ends(dw(), &DebugWindow::ended);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        // An end counts in both modes, so a program that ends before its breakpoint gives true as
        // well. The caller's check of where() tells the two apart.
        if (!ends.isEmpty() || (!toEnd && !stops.isEmpty()))
            return true;
        QTest::qWait(10);
    }
    return false;
}

QString TestDebug::where() const
{
    if (!dw()->isStopped())
        return dw()->isDebugging() ? QStringLiteral("running") : QStringLiteral("ended");
    // This is the line shown, which follows the frame picked in the stack list and need not be the
    // innermost one.
    return QFileInfo(dw()->shownFile()).fileName() + u':' + QString::number(dw()->shownLine());
}

QStringList TestDebug::variables(QTreeWidgetItem *parent) const
{
    // A row with name "total" and value "3" comes out as "total=3". Strings keep the quotes the
    // window gives them, as in late="hello".
    QStringList out;
    const int n = parent ? parent->childCount() : dw()->Variables->topLevelItemCount();
    for (int i = 0; i < n; ++i) {
        const QTreeWidgetItem *item = parent ? parent->child(i) : dw()->Variables->topLevelItem(i);
        out << item->text(0) + u'=' + item->text(1);
    }
    return out;
}

// Checks only the variables listed, so extra rows in the window do no harm. At the first entry
// that fails, why gets that entry and all rows shown, and the rest is not looked at.
bool TestDebug::variablesMatch(const QStringList &expected, QString *why) const
{
    // "name=value" exactly, "name^start" for a value that starts so, "-name"
    // for a variable not shown.
    const QStringList shown = variables();
    for (const QString &e : expected) {
        bool ok = false;
        // The absence test starts from true and is undone by a row of that name: "-i" passes as
        // long as no row is called i, whatever its value would be.
        if (e.startsWith(u'-')) {
            ok = true;
            for (const QString &s : shown)
                if (s.section(u'=', 0, 0) == e.mid(1))
                    ok = false;
        } else if (e.contains(u'^')) {
            // Only the first '=' of a row parts name from value, as a value may hold more of them.
            // "names^ArrayList size=0" matches the row "names=ArrayList size=0": the name is
            // names, and the rest, "ArrayList size=0", is kept whole.
            const QString name = e.section(u'^', 0, 0);
            for (const QString &s : shown)
                if (s.section(u'=', 0, 0) == name &&
                    s.section(u'=', 1).startsWith(e.section(u'^', 1)))
                    ok = true;
        } else {
            ok = shown.contains(e);
        }
        if (!ok) {
            *why = QStringLiteral("%1 not in [%2]").arg(e, shown.join(QStringLiteral(", ")));
            return false;
        }
    }
    return true;
}

// ---- the margin in the main window -------------------------------------------------

void TestDebug::lineNumbersByKind()
{
    // Java sources show numbers and a breakpoint column; other documents
    // neither, until the user turns their numbers on.
    fx->writeFile(fx->workPath(QStringLiteral("A.java")), "class A {}\n");
    fx->writeFile(fx->workPath(QStringLiteral("page.html")), "<p>hi</p>\n");
    // Kept byte for byte, to show later that switching line numbers leaves this file alone.
    const QByteArray cfg = readFile(fx->exeDir.filePath(QStringLiteral("Tarn.cfg")));
    RichEdit *java = open(QStringLiteral("A.java"));
    QVERIFY(java);
    QVERIFY(java->lineNumbersShown());
    QVERIFY(java->breakpointsEnabled());
    QVERIFY(Form1->LineNumbers1->isChecked());
    RichEdit *html = open(QStringLiteral("page.html"));
    QVERIFY(!html->lineNumbersShown());
    QVERIFY(!html->breakpointsEnabled());
    // With neither numbers nor dots the margin takes no room at all.
    QCOMPARE(html->marginWidth(), 0);
    QVERIFY(!Form1->LineNumbers1->isChecked());

    // Off for Java sources: every one of them, remembered in the preferences.
    Form1->PageControl1->setActivePage(Form1->sheetAt(0));
    // The check mark follows the active page. A.java has to be in front before the trigger below,
    // which changes the setting for the kind of the active document.
    QVERIFY(Form1->LineNumbers1->isChecked());
    Form1->LineNumbers1->trigger();
    QVERIFY(!java->lineNumbersShown());
    QVERIFY(java->breakpointsEnabled()); // the dots stay
    QVERIFY(!Form1->LineNumbers1->isChecked());
    // Opened only after the switch, so this shows that the setting reaches new pages as well as
    // the one already open.
    fx->writeFile(fx->workPath(QStringLiteral("B.java")), "class B {}\n");
    QVERIFY(!open(QStringLiteral("B.java"))->lineNumbersShown());
    {
        // Looks at the stored file itself rather than asking Preferences, so a value kept only in
        // memory would not pass.
        const QSettings saved(Preferences::path(), QSettings::IniFormat);
        QCOMPARE(saved.value(QStringLiteral("editor/lineNumbersJava")).toBool(), false);
    }
    // The settings file keeps its three lines.
    QCOMPARE(readFile(fx->exeDir.filePath(QStringLiteral("Tarn.cfg"))), cfg);

    // A new start reads them back; the other kind is on its own.
    fx.reset();
    fx = std::make_unique<FormsFixture>();
    // Both values are the reverse of what a fresh start showed above, so the result below cannot
    // come from the defaults. They are written before start(), as the window built there has to
    // read them.
    Preferences::setValue(QStringLiteral("editor/lineNumbersJava"), false);
    Preferences::setValue(QStringLiteral("editor/lineNumbersOther"), true);
    fx->writeDefaultSettings();
    fx->start();
    fx->writeFile(fx->workPath(QStringLiteral("A.java")), "class A {}\n");
    fx->writeFile(fx->workPath(QStringLiteral("page.html")), "<p>hi</p>\n");
    QVERIFY(!open(QStringLiteral("A.java"))->lineNumbersShown());
    QVERIFY(open(QStringLiteral("page.html"))->lineNumbersShown());
}

void TestDebug::toggleBreakpointKey()
{
    fx->writeFile(fx->workPath(QStringLiteral("A.java")), "class A {\n  int x;\n}\n");
    fx->writeFile(fx->workPath(QStringLiteral("notes.txt")), "a\nb\n");
    RichEdit *e = open(QStringLiteral("A.java"));
    QVERIFY(e);
    // Activation and focus arrive through the event loop, so the test waits until the editor has
    // the focus before it sends keys.
    Form1->activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(e));
    // Puts the caret inside the second line, not at its start: that line begins at 10, so the
    // caret goes to 12. The breakpoint is then expected on line index 1.
    e->setSelStart(e->lineIndex(1) + 2);
    QTest::keyClick(e, Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(e->breakpointLines(), QList<int>{1});
    // A breakpoint is not part of the text, so setting one must not make the document ask to be
    // saved.
    QVERIFY(!e->Modified());
    QTest::keyClick(e, Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(e->breakpointLines(), QList<int>{});
    // A document that is no Java source takes none, and is not debugged.
    RichEdit *notes = open(QStringLiteral("notes.txt"));
    Form1->ToggleBreakpoint1Click(nullptr);
    QCOMPARE(notes->breakpointLines(), QList<int>{});
    Application::guarded([] { Form1->DebugActiveDoc1Click(nullptr); });
    QCOMPARE(fx->dialogs.lastText(), QStringLiteral("Only a Java source (.java) can be debugged."));
    // The refusal comes before any Debug window is made, so there is nothing to close afterwards.
    QVERIFY(!Form1->ownWindows().DebugWindow1);
}

void TestDebug::placedBeside_data()
{
    QTest::addColumn<QSize>("screen");
    // Whether placing the window is expected to change the main window's frame. The narrow screen
    // cannot hold both side by side, the wide one can.
    QTest::addColumn<bool>("mainMoves"); // no room beside it: it gives some up
    QTest::newRow("1024 x 768") << QSize(1024, 768) << true;
    QTest::newRow("1920 x 1080") << QSize(1920, 1080) << false;
}

void TestDebug::placedBeside()
{
    // The Debug window never covers the main window, and stays on the screen.
    QFETCH(QSize, screen);
    QFETCH(bool, mainMoves);
    fx.reset();
    fx = std::make_unique<FormsFixture>(screen);
    fx->writeDefaultSettings();
    fx->start();
    Form1->show();
    const QRect before = Form1->frameGeometry();
    // Made directly instead of by starting a debug, so this test needs no JDK.
    auto *w = new DebugWindow(Form1);
    w->placeBeside(Form1);
    w->show();
    // Measured again after placeBeside(), which may have narrowed or moved the main window; the
    // frame from before serves for the comparison further down.
    const QRect main = Form1->frameGeometry();
    const auto text = [](const QRect &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    // Both frames as text, so a failure tells where the windows were.
    const QString both = text(w->frameGeometry()) + QStringLiteral(" beside ") + text(main);
    QVERIFY2(!w->frameGeometry().intersects(main), qPrintable(both));
    // On the screen from left to right, as high as the main window.
    QVERIFY2(w->frameGeometry().left() >= 0 && w->frameGeometry().right() < screen.width(),
             qPrintable(both));
    // Together with the equal top edges below this makes the two windows the same height.
    QCOMPARE(w->frameGeometry().bottom(), main.bottom());
    QCOMPARE(main != before, mainMoves);
    // However much room the main window gives up, it keeps a usable width of at least 480.
    QVERIFY(main.width() >= 480);
    QCOMPARE(w->frameGeometry().top(), main.top());
}

// ---- debugging ---------------------------------------------------------------------------

void TestDebug::stops_data()
{
    // breakpoints: "File.java:line" set before the start; steps: what is
    // pressed after the first stop; then one stop or "ended" per entry of
    // "at" (the first for the start), with the variables expected there
    // (see variablesMatch; rows of one stop separated by '|').
    QTest::addColumn<QStringList>("breakpoints");
    // One entry fewer than "at": the first stop is reached by the start itself, and steps[i - 1]
    // leads to at[i].
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("at");
    QTest::addColumn<QStringList>("vars");

    // A stop comes before its line has run, so total lacks the current i. It is 0 at i=0, still 0
    // at i=1 because only 0 was added, and 1 at i=2.
    QTest::newRow("a breakpoint in a loop, continued")
        << QStringList{"Main.java:9"} << QStringList{"continue", "continue"}
        << QStringList{"Main.java:9", "Main.java:9", "Main.java:9"}
        << QStringList{"total=0|i=0|args=String[0]", "total=0|i=1", "total=1|i=2"};
    QTest::newRow("a comment: the next line with code")
        << QStringList{"Main.java:7"} << QStringList{"over", "over"}
        << QStringList{"Main.java:8", "Main.java:9", "Main.java:8"}
        << QStringList{"total=0|-i", "i=0", "total=0|i=0"};
    QTest::newRow("over, into another file, over, out")
        << QStringList{"Main.java:11"} << QStringList{"over", "over", "into", "over", "out", "over"}
        << QStringList{"Main.java:11", "Main.java:12", "Main.java:13", "Point.java:8",
                       "Point.java:9", "Main.java:13", "Main.java:14"}
        << QStringList{"total=3|-squares",
                       "squares=int[3]",
                       "p^Point",
                       "this^Point|-s",
                       "s=7",
                       "-sum",
                       "sum=7"};
    QTest::newRow("into the JDK is over it")
        << QStringList{"Main.java:15"} << QStringList{"into", "into"}
        << QStringList{"Main.java:15", "Main.java:16", "Main.java:17"}
        << QStringList{"names^ArrayList size=0", "names^ArrayList size=1", "text=null"};
    QTest::newRow("breakpoints in two files")
        << QStringList{"Point.java:4", "Late.java:3", "Main.java:19"}
        << QStringList{"continue", "continue", "continue"}
        << QStringList{"Point.java:4", "Late.java:3", "Main.java:19", "Main.java:19"}
        << QStringList{"x=3|y=4|this^Point", "-g", "late=\"hello\"|-bad", "-bad"};
}

void TestDebug::stops()
{
    QFETCH(QStringList, breakpoints);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, at);
    QFETCH(QStringList, vars);
    needJdk();
    writeFixture();
    // Point.java is open in a page of its own only when a breakpoint is there;
    // a step into it opens it.
    for (const QString &b : breakpoints) {
        // A row may name the same file more than once, so an open page is used again before a new
        // one is opened.
        RichEdit *e = editorOf(b.section(u':', 0, 0));
        if (!e)
            e = open(b.section(u':', 0, 0));
        QVERIFY(e);
        // The tables count lines from 1 and the editor from 0: "Main.java:9" sets index 8.
        e->setBreakpoint(b.section(u':', 1).toInt() - 1, true);
    }
    // Debug runs the active document, and the loop above may have left another file in front.
    // Main.java holds the main method and must come last.
    QVERIFY(open(QStringLiteral("Main.java")));
    QVERIFY(debugActive());

    for (int i = 0; i < at.size(); ++i) {
        if (i > 0) {
            // A row with too few steps goes on with "continue", as does an unknown word in the
            // choice below.
            const QString step = steps.value(i - 1, QStringLiteral("continue"));
            const DebugWindow::Command c = step == QLatin1String("over")   ? DebugWindow::StepOver
                                           : step == QLatin1String("into") ? DebugWindow::StepInto
                                           : step == QLatin1String("out")  ? DebugWindow::StepOut
                                                                           : DebugWindow::Continue;
            dw()->command(c);
            QVERIFY(waitStopOrEnd());
        }
        QVERIFY2(where() == at[i],
                 qPrintable(where() + QStringLiteral(" -- ") + dw()->statusText()));
        // The line shows in its document, marked as the one being executed.
        RichEdit *e = editorOf(at[i].section(u':', 0, 0));
        // For a stop in a file nobody opened, such as the step into Point.java, this also shows
        // that the debugger opened a page for it.
        QVERIFY2(e, qPrintable(at[i]));
        QCOMPARE(Form1->activeEditor(), e);
        QCOMPARE(e->executionLine(), dw()->shownLine() - 1);
        QString why;
        // Missing or empty entries give an empty list, which checks nothing.
        const QStringList expected = vars.value(i).split(u'|', Qt::SkipEmptyParts);
        QVERIFY2(variablesMatch(expected, &why), qPrintable(at[i] + QStringLiteral(": ") + why));
    }
    // The comment's breakpoint now stands where the program stopped.
    if (breakpoints == QStringList{"Main.java:7"})
        QCOMPARE(editorOf(QStringLiteral("Main.java"))->breakpointLines(), QList<int>{7});

    // Run to the end: the uncaught exception stops it at the line that threw it.
    for (int guard = 0;
         guard < 10 && dw()->isStopped() && !dw()->statusText().contains(QLatin1String("Uncaught"));
         ++guard) {
        // A breakpoint inside the loop of Main may be hit a few more times before the exception
        // comes. The counter ends the loop after ten rounds, should the exception never come. The
        // row that already stands at the exception does not enter it.
        dw()->command(DebugWindow::Continue);
        QVERIFY(waitStopOrEnd());
    }
    // total is 3 and squares has the indexes 0 to 2, so squares[total] is out of bounds in every
    // row.
    QCOMPARE(where(), QStringLiteral("Main.java:19"));
    QVERIFY2(dw()->statusText().contains(QLatin1String("java.lang.ArrayIndexOutOfBoundsException")),
             qPrintable(dw()->statusText()));
    // Letting the program go on from the uncaught exception ends it: java prints the trace and
    // exits with code 1.
    dw()->command(DebugWindow::Continue);
    QVERIFY(waitStopOrEnd());
    QCOMPARE(where(), QStringLiteral("ended"));
    // 0 + 1 + 2 is 3, and 3 + 4 is 7: stopping and stepping have not changed what the program
    // computes.
    QVERIFY2(dw()->outputText().contains(QLatin1String("total 3 sum 7\n")),
             qPrintable(dw()->outputText()));
    QVERIFY2(dw()->outputText().contains(QLatin1String("Exception in thread \"main\"")),
             qPrintable(dw()->outputText()));
    QVERIFY(dw()->outputText().contains(QLatin1String("Process finished with exit code 1")));
    // No line stays marked as being executed once the program has ended.
    QCOMPARE(editorOf(QStringLiteral("Main.java"))->executionLine(), -1);
}

void TestDebug::variablesOpened()
{
    needJdk();
    writeFixture();
    // Opened first, so that Main.java is the active document when the debug starts. Its breakpoint
    // follows later, at the stop.
    QVERIFY(open(QStringLiteral("Point.java")));
    RichEdit *e = open(QStringLiteral("Main.java"));
    e->setBreakpoint(16, true); // line 17
    QVERIFY(debugActive());
    QCOMPARE(where(), QStringLiteral("Main.java:17"));
    // Finds the row by name at each use instead of keeping a pointer, since the rows may be built
    // anew when the window is refreshed.
    const auto item = [&](const QString &name) -> QTreeWidgetItem * {
        for (int i = 0; i < dw()->Variables->topLevelItemCount(); ++i)
            if (dw()->Variables->topLevelItem(i)->text(0) == name)
                return dw()->Variables->topLevelItem(i);
        return nullptr;
    };
    // Opens a row as a click on its arrow would and returns its children. A failure comes back as
    // a list of one message, so the comparison that follows prints the reason.
    const auto opened = [&](const QString &name) {
        QTreeWidgetItem *i = item(name);
        if (!i)
            return QStringList{QStringLiteral("no ") + name};
        // Attached before the row is expanded, so the answer cannot come unseen.
        QSignalSpy shown(dw(), &DebugWindow::variablesShown);
        i->setExpanded(true);
        if (!shown.wait(10000))
            return QStringList{QStringLiteral("nothing came")};
        return variables(i);
    };
    QCOMPARE(opened(QStringLiteral("squares")), (QStringList{"[0]=1", "[1]=4", "[2]=9"}));
    QCOMPARE(opened(QStringLiteral("p")), (QStringList{"x=3", "y=4"}));
    QCOMPARE(opened(QStringLiteral("names")), (QStringList{"[0]=\"ann\""}));
    // Null and a plain number have nothing inside, so these rows must not offer to open.
    QCOMPARE(item(QStringLiteral("text"))->childCount(), 0);
    QCOMPARE(item(QStringLiteral("text"))->text(1), QStringLiteral("null"));
    QCOMPARE(item(QStringLiteral("total"))->childCount(), 0);

    // toString() runs Point's code, which loads a class not loaded yet and
    // passes a breakpoint: neither is a stop, and the program stays where it was.
    editorOf(QStringLiteral("Point.java"))->setBreakpoint(11, true); // line 12
    // Both spies stand before the request: one waits for the new text, the other proves that no
    // stop was reported along the way.
    QSignalSpy shown(dw(), &DebugWindow::variablesShown);
    QSignalSpy stops(dw(), &DebugWindow::stopped);
    dw()->showToString(item(QStringLiteral("p")));
    QVERIFY(shown.wait(10000));
    // Point.toString() passes 3 and 4 to Label.of(), which builds (3,4). The window adds quotes as
    // for any string.
    QCOMPARE(item(QStringLiteral("p"))->text(1), QStringLiteral("\"(3,4)\""));
    QCOMPARE(stops.size(), 0);
    QCOMPARE(where(), QStringLiteral("Main.java:17"));
    // Going on, the breakpoint in toString() is one like any other.
    dw()->command(DebugWindow::Continue);
    QVERIFY(waitStopOrEnd());
    QCOMPARE(where(), QStringLiteral("Main.java:19"));
}

void TestDebug::framesOfTheStack()
{
    needJdk();
    writeFixture();
    // The only breakpoint is in Point.java. Main.java is opened after it to be the document that
    // is debugged.
    open(QStringLiteral("Point.java"))->setBreakpoint(7, true); // line 8
    open(QStringLiteral("Main.java"));
    QVERIFY(debugActive());
    QCOMPARE(where(), QStringLiteral("Point.java:8"));
    // The innermost frame comes first: sum() at row 0 and its caller main() at row 1.
    QCOMPARE(dw()->StackList->count(), 2);
    QVERIFY(dw()->StackList->item(0)->text().startsWith(QLatin1String("Point.sum")));
    QVERIFY(dw()->StackList->item(1)->text().startsWith(QLatin1String("Main.main")));

    // A click on the caller shows its line and its variables.
    QSignalSpy shown(dw(), &DebugWindow::variablesShown);
    // The rectangle is in the coordinates of the list's viewport, so the click goes to the
    // viewport and not to the list.
    const QRect r = dw()->StackList->visualItemRect(dw()->StackList->item(1));
    QTest::mouseClick(dw()->StackList->viewport(), Qt::LeftButton, {}, r.center());
    QVERIFY(shown.wait(10000));
    QCOMPARE(QFileInfo(dw()->shownFile()).fileName() + u':' + QString::number(dw()->shownLine()),
             QStringLiteral("Main.java:13"));
    QCOMPARE(Form1->activeEditor(), editorOf(QStringLiteral("Main.java")));
    QString why;
    // These are main's variables: total and p are there, while s belongs to sum() and must be gone
    // from the list.
    QVERIFY2(variablesMatch({"total=3", "p^Point", "-s"}, &why), qPrintable(why));
    // The step goes on from the innermost frame.
    dw()->command(DebugWindow::StepOver);
    QVERIFY(waitStopOrEnd());
    QCOMPARE(where(), QStringLiteral("Point.java:9"));
}

void TestDebug::breakpointsWhileRunning()
{
    // The program waits for input while a breakpoint is set: it stops there.
    needJdk();
    writeFixture();
    RichEdit *e = open(QStringLiteral("Waits.java"));
    // debugActive() would not do here: with no breakpoint set it would wait its full time for a
    // stop that cannot come.
    Application::guarded([] { Form1->DebugActiveDoc1Click(nullptr); });
    QVERIFY(dw());
    QTRY_VERIFY_WITH_TIMEOUT(dw()->programId() > 0, 30000);
    // Leaves the program time to reach readLine(), so that the breakpoints below really are set
    // while it runs.
    QTest::qWait(200);
    QVERIFY(!dw()->isStopped());
    e->toggleBreakpoint(6); // line 7, through the editor as a click would
    e->toggleBreakpoint(7);
    e->toggleBreakpoint(7); // set and cleared again: line 8 has none
    // Lets the changes reach the running program before the input sets it going again.
    QTest::qWait(100);
    dw()->Input->setText(QStringLiteral("abcd"));
    QTest::keyClick(dw()->Input, Qt::Key_Return);
    QVERIFY(waitStopOrEnd());
    QCOMPARE(where(), QStringLiteral("Waits.java:7"));
    QString why;
    QVERIFY2(variablesMatch({"line=\"abcd\""}, &why), qPrintable(why));
    // The line typed into the input field is shown in the output first, and what the program
    // prints about it comes after.
    QVERIFY(dw()->outputText().contains(QLatin1String("abcd\ngot abcd\n")));
    dw()->command(DebugWindow::Continue);
    QVERIFY(waitStopOrEnd());
    QCOMPARE(where(), QStringLiteral("ended"));
    QVERIFY(dw()->outputText().contains(QLatin1String("got abcd\n4\n")));
}

void TestDebug::lateClassAndAnotherFile()
{
    // At a stop in Main, a breakpoint goes into Late (not loaded yet, in a
    // page of its own) and the one in Main goes away.
    needJdk();
    writeFixture();
    // Late.java is opened before Main.java, so that Main.java is in front for the debug.
    RichEdit *late = open(QStringLiteral("Late.java"));
    RichEdit *main = open(QStringLiteral("Main.java"));
    main->setBreakpoint(8, true); // line 9, in the loop
    QVERIFY(debugActive());
    QCOMPARE(where(), QStringLiteral("Main.java:9"));
    late->toggleBreakpoint(3); // line 4
    main->toggleBreakpoint(8);
    dw()->command(DebugWindow::Continue);
    QVERIFY(waitStopOrEnd());
    QCOMPARE(where(), QStringLiteral("Late.java:4"));
    QString why;
    QVERIFY2(variablesMatch({"g=\"hello\""}, &why), qPrintable(why));
    QCOMPARE(Form1->activeEditor(), late);
    QCOMPARE(late->executionLine(), 3);
    QCOMPARE(main->executionLine(), -1);
}

void TestDebug::noProcessLeft_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Stop") << "stop";
    QTest::newRow("the Debug window closed") << "close";
    QTest::newRow("Tarn quits") << "quit";
    QTest::newRow("a new debug of the same class") << "again";
}

// Waits.java blocks on input, so it never ends by itself during the test, and a process that is
// gone was ended by the action under test.
void TestDebug::noProcessLeft()
{
    QFETCH(QString, how);
    needJdk();
    writeFixture();
    open(QStringLiteral("Waits.java"));
    Application::guarded([] { Form1->DebugActiveDoc1Click(nullptr); });
    QVERIFY(dw());
    QTRY_VERIFY_WITH_TIMEOUT(dw()->programId() > 0, 30000);
    // Kept now, because the window may be gone, or show another program, when the ids are checked.
    const qint64 program = dw()->programId();
    const qint64 engine = dw()->engineId();
    // Both must be alive first; otherwise finding them gone later would prove nothing.
    QVERIFY(!processGone(program));
    QVERIFY(!processGone(engine));
    if (how == QLatin1String("stop")) {
        QSignalSpy ended(dw(), &DebugWindow::ended);
        Form1->StopDebug1->trigger();
        QVERIFY(ended.wait(10000));
        QVERIFY(dw()->outputText().contains(QLatin1String("The program was stopped.")));
        QVERIFY(!dw()->isDebugging());
        QVERIFY(!dw()->StopButton->isEnabled());
    } else if (how == QLatin1String("close")) {
        dw()->close();
    } else if (how == QLatin1String("quit")) {
        QVERIFY(Form1->close());
    } else {
        // The same window is used for the second debug, so this spy sees the first program's end.
        // The new one is then known by a different process id.
        QSignalSpy ended(dw(), &DebugWindow::ended);
        Application::guarded([] { Form1->DebugActiveDoc1Click(nullptr); });
        QVERIFY(ended.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(dw()->programId() > 0 && dw()->programId() != program, 30000);
    }
    // In all four cases the first program must be gone. The engine's own process is checked only
    // where the window or the whole program was closed.
    QTRY_VERIFY_WITH_TIMEOUT(processGone(program), 5000);
    if (how != QLatin1String("stop") && how != QLatin1String("again"))
        QTRY_VERIFY_WITH_TIMEOUT(processGone(engine), 5000);
}

void TestDebug::packageWithJars()
{
    // A class of a package under src/, with a library in lib/ beside it:
    // it runs from its source root with the jar on the class path, and a
    // step goes into its helper in another package's file.
    needJdk();
    const QString root = fx->workPath(QStringLiteral("proj/src"));
    // The library is compiled in a folder of its own, so its class can be found only through the
    // jar and not beside the sources.
    QTemporaryDir jarDir;
    compile(jarDir.path(), {{QStringLiteral("lib/Greeter.java"),
                             "package lib;\npublic class Greeter {\n    public static String "
                             "greet() { return \"greeter\"; }\n}\n"}});
    QDir().mkpath(fx->workPath(QStringLiteral("proj/lib")));
    // Starts as a failure, so only a 0 put there by the tool passes.
    int rc = -1;
    const QString out =
        runTool(jarDir.path(), QStringLiteral("jar"),
                {QStringLiteral("cf"), fx->workPath(QStringLiteral("proj/lib/greet.jar")),
                 QStringLiteral("lib/Greeter.class")},
                &rc);
    QVERIFY2(rc == 0, qPrintable(out));
    writeFile(root + QStringLiteral("/com/acme/util/Helper.java"),
              lines({"package com.acme.util;",            // 1
                     "public class Helper {",             // 2
                     "    public static String name() {", // 3
                     "        String n = \"helper\";",    // 4
                     "        return n;",                 // 5
                     "    }",                             // 6
                     "}"}));
    writeFile(root + QStringLiteral("/com/acme/app/Main.java"),
              lines({"package com.acme.app;",                        // 1
                     "import com.acme.util.Helper;",                 // 2
                     "public class Main {",                          // 3
                     "    public static void main(String[] args) {", // 4
                     "        String a = Helper.name();",            // 5
                     "        String b = lib.Greeter.greet();",      // 6
                     "        System.out.println(a + \" \" + b);",   // 7
                     "    }",                                        // 8
                     "}"}));
    rc = -1;
    // Only Main.java is named; javac finds Helper.java through the source path and compiles it
    // too. With no -d given, the class files go beside their sources.
    const QString log =
        runTool(root, QStringLiteral("javac"),
                {QStringLiteral("-g"), QStringLiteral("-sourcepath"), root, QStringLiteral("-cp"),
                 fx->workPath(QStringLiteral("proj/lib/greet.jar")),
                 root + QStringLiteral("/com/acme/app/Main.java")},
                &rc);
    QVERIFY2(rc == 0, qPrintable(log));
    Form1->DropFiles({root + QStringLiteral("/com/acme/app/Main.java")});
    RichEdit *e = Form1->activeEditor();
    e->setBreakpoint(4, true);
    QVERIFY(debugActive());
    QCOMPARE(where(), QStringLiteral("Main.java:5"));
    dw()->command(DebugWindow::StepInto);
    QVERIFY(waitStopOrEnd());
    QCOMPARE(where(), QStringLiteral("Helper.java:4"));
    // The full path, since a file name alone would not show that the source was found in the
    // folder of its package.
    QCOMPARE(dw()->shownFile(), root + QStringLiteral("/com/acme/util/Helper.java"));
    QCOMPARE(Form1->sheetAt(Form1->activeIndex())->Hint(), dw()->shownFile());
    dw()->command(DebugWindow::StepOut);
    QVERIFY(waitStopOrEnd());
    dw()->command(DebugWindow::StepOver);
    QVERIFY(waitStopOrEnd());
    QCOMPARE(where(), QStringLiteral("Main.java:6"));
    dw()->command(DebugWindow::StepOver);
    QVERIFY(waitStopOrEnd());
    QCOMPARE(where(), QStringLiteral("Main.java:7"));
    QString why;
    QVERIFY2(variablesMatch({"a=\"helper\"", "b=\"greeter\""}, &why), qPrintable(why));
    dw()->command(DebugWindow::Continue);
    QVERIFY(waitStopOrEnd());
    QCOMPARE(where(), QStringLiteral("ended"));
    QVERIFY2(dw()->outputText().contains(QLatin1String("helper greeter\n")),
             qPrintable(dw()->outputText()));
}

void TestDebug::compiledWhenNeeded()
{
    // No class yet: Debug compiles as F7 does, then stops at the breakpoint.
    needJdk();
    if (!QFileInfo::exists(fx->exeDir.filePath(QStringLiteral("Jrun.pif"))))
        QSKIP("needs the launcher");
    // Written without compiling, unlike writeFixture(), so no class files exist when Debug is
    // chosen.
    writeFile(fx->workPath(QStringLiteral("Main.java")), lines(MainJava));
    writeFile(fx->workPath(QStringLiteral("Point.java")), lines(PointJava));
    writeFile(fx->workPath(QStringLiteral("Late.java")), lines(LateJava));
    writeFile(fx->workPath(QStringLiteral("Label.java")), lines(LabelJava));
    RichEdit *e = open(QStringLiteral("Main.java"));
    e->setBreakpoint(5, true); // line 6
    // An unsaved edit is saved and compiled too.
    e->setSelStart(e->lineIndex(6));
    e->insertPlainText(QStringLiteral("        total = 5;\n"));
    QVERIFY(debugActive());
    QVERIFY2(!ErrLogForm()->isVisible(), qPrintable(ErrLogForm()->RichEdit1->toPlainText()));
    QVERIFY(QFileInfo::exists(fx->workPath(QStringLiteral("Main.class"))));
    QVERIFY(!e->Modified());
    QCOMPARE(where(), QStringLiteral("Main.java:6"));
    dw()->command(DebugWindow::StepOver);
    QVERIFY(waitStopOrEnd());
    QCOMPARE(where(), QStringLiteral("Main.java:7"));
    dw()->command(DebugWindow::StepOver);
    QVERIFY(waitStopOrEnd());
    QString why;
    QVERIFY2(variablesMatch({"total=5"}, &why),
             qPrintable(why)); // the new line ran: locals are there (-g)
    QCOMPARE(fx->dialogs.unscripted, 0);
}

void TestDebug::changedSourceAsks()
{
    needJdk();
    writeFixture();
    // The changed source is Point.java, while Main.java is the one debugged: the check has to
    // cover the other classes' sources as well.
    RichEdit *point = open(QStringLiteral("Point.java"));
    point->setSelStart(point->lineIndex(1));
    point->insertPlainText(QStringLiteral("    // changed\n"));
    open(QStringLiteral("Main.java"))->setBreakpoint(8, true);
    // The answer is laid down before the click, because the question comes up while the click is
    // being handled.
    fx->dialogs.answer(MsgResult::Cancel);
    Application::guarded([] { Form1->DebugActiveDoc1Click(nullptr); });
    QCOMPARE(fx->dialogs.messages.size(), 1);
    QCOMPARE(fx->dialogs.messages[0].kind, MsgKind::Confirm);
    QVERIFY2(fx->dialogs.lastText().startsWith(
                 QLatin1String("The source has changed since it was compiled: Point.java.")),
             qPrintable(fx->dialogs.lastText()));
    QVERIFY(!dw() || !dw()->isDebugging());
    // No: debugged as compiled.
    fx->dialogs.answer(MsgResult::No);
    QVERIFY(debugActive());
    // One question for each click: the Cancel from before is not remembered as an answer.
    QCOMPARE(fx->dialogs.messages.size(), 2);
    QCOMPARE(where(), QStringLiteral("Main.java:9"));
    // With No the edit is neither saved nor thrown away.
    QVERIFY(point->Modified());
}

void TestDebug::noMain()
{
    needJdk();
    compile(fx->work->path(),
            {{QStringLiteral("NoMain.java"), "public class NoMain {\n    int x;\n}\n"}},
            {QStringLiteral("-g")});
    open(QStringLiteral("NoMain.java"));
    // There is nothing to stop in, so this waits for the end, which comes with the reason in the
    // status text.
    QVERIFY(debugActive(true));
    QVERIFY2(dw()->statusText().contains(QLatin1String("The class NoMain has no main method")),
             qPrintable(dw()->statusText()));
    QVERIFY(!dw()->isDebugging());
}

void TestDebug::noDebugInterface()
{
    // A Java runtime without the JDK's debug interface, as a JRE is.
    needJdk();
    writeFixture();
    QTemporaryDir tools;
    const QString fake = tools.filePath(QStringLiteral("java"));
    // The script passes its arguments on to the real java but limits it to java.base, so jdk.jdi
    // cannot be found even on a full JDK. The real java is looked up on PATH, where the script's
    // folder is not, so it does not call itself.
    writeFile(fake, "#!/bin/sh\nexec '" +
                        QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("java"))) +
                        "' --limit-modules java.base \"$@\"\n");
    // A freshly written file cannot be run until it has the execute permission.
    QVERIFY(QFile::setPermissions(fake, QFile::permissions(fake) | QFile::ExeOwner));
    restartWithJava(tools.path());
    // The restart has brought a new work folder, so the class has to be compiled there again.
    compile(fx->work->path(), {{QStringLiteral("Waits.java"), lines(WaitsJava)}},
            {QStringLiteral("-g")});
    open(QStringLiteral("Waits.java"));
    Application::guarded([] { Form1->DebugActiveDoc1Click(nullptr); });
    QVERIFY(dw());
    QTRY_VERIFY_WITH_TIMEOUT(dw()->statusText().contains(QLatin1String("has no jdk.jdi module")),
                             30000);
    QVERIFY(dw()->statusText().contains(QLatin1String("the debugger needs a full JDK")));
}

void TestDebug::strangerRefused_data()
{
    // What the stranger does once connected: a faked agent's handshake, or
    // nothing at all, keeping the connection open.
    QTest::addColumn<bool>("handshake");
    QTest::newRow("sends the handshake") << true;
    QTest::newRow("silent, left open") << false;
}

void TestDebug::strangerRefused()
{
    // Another process of the same user connects to the debug port before the
    // program's agent does: the engine closes that connection without a word
    // of JDWP, and the program is debugged all the same. The program's java
    // waits (for a file "go") until the stranger has had its turn.
    QFETCH(bool, handshake);
    needJdk();
    QTemporaryDir tools;
    const QString fake = tools.filePath(QStringLiteral("java"));
    // Only a java started with the jdwp agent is held back; the engine's own java goes straight
    // through. The arguments go to a temporary name and are then moved, so the test never reads
    // half a file. The wait ends by itself after 600 rounds of 0.05 seconds, about 30 seconds.
    writeFile(
        fake,
        "#!/bin/sh\n"
        "case \"$*\" in *-agentlib:jdwp*)\n"
        "  d=$(dirname \"$0\")\n"
        "  printf '%s\\n' \"$@\" > \"$d/args.tmp\" && mv \"$d/args.tmp\" \"$d/args\"\n"
        "  n=0; while [ ! -e \"$d/go\" ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done;;\n"
        "esac\n"
        "exec '" +
            QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("java"))) +
            "' \"$@\"\n");
    QVERIFY(QFile::setPermissions(fake, QFile::permissions(fake) | QFile::ExeOwner));
    restartWithJava(tools.path());
    // The checks inside restartWithJava() return only from that function, so the test has to stop
    // by itself here.
    if (QTest::currentTestFailed())
        return;
    writeFixture();
    open(QStringLiteral("Main.java"))->setBreakpoint(8, true); // line 9
    Application::guarded([] { Form1->DebugActiveDoc1Click(nullptr); });
    QVERIFY(dw());
    const QString argsFile = tools.filePath(QStringLiteral("args"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(argsFile), 30000);
    QFile argsIn(argsFile);
    QVERIFY(argsIn.open(QIODevice::ReadOnly));
    // The script writes one argument per line, so this is the first argument of the program's
    // java, which has to be the agent option.
    const QByteArray agent = argsIn.readLine().trimmed();
    QVERIFY2(agent.startsWith("-agentlib:jdwp=") && agent.contains("address=127.0.0.1:"),
             agent.constData());
    const int port = agent.mid(agent.lastIndexOf(':') + 1).toInt();
    QVERIFY(port > 0);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    // Closes the socket on every way out, including the checks below that return early.
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // That this succeeds shows the engine is already listening while the program's java is still
    // held back.
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    // MSG_NOSIGNAL makes a connection that is already closed an error to compare here, instead of
    // a SIGPIPE that would end the whole test program.
    if (handshake)
        QCOMPARE(::send(fd, "JDWP-Handshake", 14, MSG_NOSIGNAL), ssize_t(14));
    // Closed by the engine: the end of the stream (or a reset), and nothing
    // sent before it.
    QByteArray got;
    bool ended = false;
    QElapsedTimer t;
    t.start();
    // This loop runs no Qt events, so the engine, a process of its own, has to close the
    // connection without help from the main program.
    while (!ended && t.elapsed() < 10000) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buf[64];
            // 0 is an orderly close and a negative value a reset; either ends the wait. Bytes
            // received are kept, so the check below can show them.
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                ended = true;
            else
                got.append(buf, n);
        }
    }
    QVERIFY2(ended, "the stranger's connection is still open");
    QVERIFY2(got.isEmpty(), got.constData());

    // Lets the held java go on. Its agent now connects as the second caller, and the debug must
    // run as if nothing had come before.
    writeFile(tools.filePath(QStringLiteral("go")), "");
    QVERIFY(waitStopOrEnd());
    QCOMPARE(where(), QStringLiteral("Main.java:9"));
    QString why;
    QVERIFY2(variablesMatch({"total=0", "i=0"}, &why), qPrintable(why));
}

QTEST_MAIN(TestDebug)
#include "tst_debug.moc"
