// Unit tests from the editor with the real JDK and Debian's JUnit 5: Ctrl+T
// compiles the active document as F7 does and runs its tests in the Tests
// window through the test engine; what the window shows for passing,
// failing, throwing, disabled, JUnit 4, parameterized and printing tests and
// for a test in a package with a library jar; the jump from a failure to its
// line; Run Failed Only; Stop on a test that never ends; and what happens
// without JUnit, with a compile error and with System.exit.
#include "formsfixture.h"
#include "javafixture.h"
#include "javasource.h"
#include "testswindow.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>

namespace {

// initTestCase() takes the presence of this jar as the sign that Debian's JUnit 5 is installed.
const char *const JUnitApi = "/usr/share/java/junit-jupiter-api.jar";

// A whole test class around the given body, in the given package (none when empty).
QByteArray jupiterClass(const QByteArray &name, const QByteArray &body,
                        const QByteArray &package = {})
{
    QByteArray text;
    if (!package.isEmpty())
        text += "package " + package + ";\n";
    text += "import org.junit.jupiter.api.*;\n"
            "import org.junit.jupiter.params.ParameterizedTest;\n"
            "import org.junit.jupiter.params.provider.ValueSource;\n"
            "import static org.junit.jupiter.api.Assertions.*;\n"
            "\n"
            "class " +
            name + " {\n" + body + "}\n";
    return text;
}

// The line (from 1) of the first line of the text that holds the marker.
int lineOf(const QByteArray &text, const QByteArray &marker)
{
    // Only the first match counts. For "a\nb // HERE" the marker is at index 1, so the result is
    // 2. A missing marker gives 0, which is no valid line and so fails a comparison with a real
    // one.
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(marker))
            return i + 1;
    return 0;
}

// Signal 0 only asks whether the process exists. A process that has ended but was not yet reaped
// by its parent still answers, so the state in /proc is read as well and Z counts as dead.
bool processAlive(qint64 pid)
{
    // The check for pid <= 0 must come first: kill() takes 0 and negative numbers as process
    // groups, not as a single process.
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    const QByteArray stat = javafixture::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The name in brackets may itself hold spaces and brackets, so the last bracket is the one
    // that ends it. In "42 (java) S 1 42" it is at index 8 and the state at index 10.
    const int close = int(stat.lastIndexOf(')'));
    // A text without the bracket or too short for a state counts as alive, since kill() has just
    // found the process.
    return !(close > 0 && stat.size() > close + 2 && stat[close + 2] == 'Z');
}

// The processes of a process group that are still alive.
QList<qint64> groupMembers(qint64 group)
{
    // Reads /proc directly, so that children the engine started are found too, although the editor
    // never learns their ids. Processes in state Z are left out; an empty list therefore means
    // that nothing of the group still runs.
    QList<qint64> out;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        // The conversion fails for folders that are no processes, such as "self" or "sys", and
        // they are passed over.
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        // A process can end between the listing and this read; its text then has no bracket and it
        // is skipped.
        const QByteArray stat = javafixture::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const int close = int(stat.lastIndexOf(')'));
        if (close < 0)
            continue;
        // The split starts at the state, behind the name. "57 (sleep) S 42 42 0" gives "S", "42",
        // "42", so process 57 belongs to group 42.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // state, ppid, pgrp
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z")
            out << pid;
    }
    return out;
}

} // namespace

// Drives one running editor through all its tests: initTestCase() starts it, and the tests share
// its main window, its Tests window and the engine behind that. A typical test writes a project
// into a folder of its own, runs it with runTestsOf() and then reads the tree, the bar and the
// details. Because the window outlives a test, cleanup() closes the documents in between, and a
// test that opens the error log must close it again.
class TestJUnit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void holdsTests_data();
    void holdsTests();
    void results_data();
    void results();
    void rootWithoutTestsInDocument();
    void jumpToFailure();
    void runFailedOnly();
    void warmRunSeesNewClasses();
    void stopEndlessTest();
    void systemExitAborts();
    void compileErrorRunsNothing();
    void withoutJUnit();

private:
    // Writes the files (relative path, text, ...) under a folder of the
    // work folder and returns that folder.
    QString writeProject(const QString &name, const QStringList &files);
    // Opens the file as the active document, presses Ctrl+T and waits for
    // the run's end.
    bool runTestsOf(const QString &path);
    // Makes the Tests window on first use, so a test can attach a signal spy before the first run.
    TestsWindow *window();
    // The text of the result column for the named item, or a text that names the missing item.
    QString statusOf(const QString &name) const;

    // Holds the running editor; stays null when the tools are missing.
    std::unique_ptr<FormsFixture> fx;
    // True only after the whole of initTestCase() went through; the tests that run Java skip
    // themselves without it.
    bool ready = false;
};

void TestJUnit::initTestCase()
{
    const QString bin = qEnvironmentVariable("TARN_BIN_DIR");
    // Returns instead of skipping here, because a skip in initTestCase() would skip the whole
    // class, and holdsTests() needs none of these tools.
    if (!javafixture::haveJdk() || !QFileInfo::exists(QString::fromLatin1(JUnitApi)) ||
        !QFileInfo::exists(bin + QStringLiteral("/testengine.jar")))
        return;
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    // The engine's jar and the settings have to be in place before start(), so both are written
    // first.
    for (const char *name : {"Jrun.pif", "testengine.jar"})
        QVERIFY(QFile::copy(bin + u'/' + QLatin1String(name),
                            fx->exeDir.filePath(QLatin1String(name))));
    fx->start();
    fx->dialogs.messages.clear();
    ready = true;
}

void TestJUnit::cleanupTestCase()
{
    // Does nothing when initTestCase() returned early, as fx is null then.
    fx.reset();
}

void TestJUnit::cleanup()
{
    // Each test begins without documents (at most ten fit).
    if (!Form1)
        return;
    // warmRunSeesNewClasses() edits a text in the editor. With the flags cleared, closing finds no
    // changed document to ask about.
    for (int i = 0; i < Form1->docCount(); ++i)
        Form1->document(i)->setModified(false);
    Form1->ExplorerButton6Click(nullptr);
    // Proves that the button closed all documents, so none is carried into the next test.
    QCOMPARE(Form1->docCount(), 0);
}

TestsWindow *TestJUnit::window()
{
    // The pointer is kept in the main window's own record, so that the editor and statusOf() work
    // with this same window and no second one is made.
    if (!Form1->ownWindows().TestsWindow1)
        Form1->ownWindows().TestsWindow1 = new TestsWindow(Form1);
    return Form1->ownWindows().TestsWindow1;
}

QString TestJUnit::writeProject(const QString &name, const QStringList &files)
{
    const QString dir = fx->workPath(name);
    // Takes the list in pairs: for {"A.java", a, "B.java", b} i is 0 and then 2. A path left over
    // at the end without a text is ignored.
    for (int i = 0; i + 1 < files.size(); i += 2)
        javafixture::writeFile(QDir(dir).filePath(files[i]), files[i + 1].toUtf8());
    return dir;
}

bool TestJUnit::runTestsOf(const QString &path)
{
    // Also used for a document that is already open, where the text in the editor, with its
    // unsaved changes, is what gets tested.
    if (!Form1->showLine(path, 1))
        return false;
    // The spy has to exist before the click, since a run may end inside it, as can happen when
    // there is nothing to start.
    QSignalSpy done(window(), &TestsWindow::runFinished);
    Form1->Test1Click(nullptr);
    // wait() sees only signals that come after it is called, so the count is looked at first;
    // otherwise a run already finished would cost the full 60 seconds and report false. True means
    // that the run ended, not that its tests passed.
    return done.count() > 0 || done.wait(60000);
}

QString TestJUnit::statusOf(const QString &name) const
{
    // Reads the window without making it, so window() or runTestsOf() must have been called
    // before. The text for a missing item equals no result, so the comparison fails and shows the
    // name.
    QTreeWidgetItem *item = Form1->ownWindows().TestsWindow1->findItem(name);
    return item ? item->text(1) : QStringLiteral("(no item %1)").arg(name);
}

void TestJUnit::holdsTests_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("holds");
    QTest::newRow("jupiter") << "import org.junit.jupiter.api.Test;\nclass A { @Test void t() {} }"
                             << true;
    // No import of the annotation itself: a static import from JUnit and a test annotation other
    // than @Test are enough.
    QTest::newRow("static import, parameterized")
        << "import static org.junit.jupiter.api.Assertions.*;\nclass A { @ParameterizedTest void "
           "t(int i) {} }"
        << true;
    QTest::newRow("junit 4") << "import org.junit.*;\npublic class A { @Test public void t() {} }"
                             << true;
    // The full name in the annotation makes an import unnecessary.
    QTest::newRow("qualified annotation")
        << "class A { @org.junit.jupiter.api.Test void t() {} }" << true;
    // The @Test here is real code, but the only mention of JUnit is in a comment, which must not
    // count.
    QTest::newRow("import in a comment")
        << "// import org.junit.jupiter.api.Test;\nclass A { @Test void t() {} }" << false;
    // An import alone is not enough; an annotation has to mark a test.
    QTest::newRow("junit but no test")
        << "import org.junit.jupiter.api.Assertions;\nclass A {}" << false;
    // The annotation's name matches, but it comes from another package.
    QTest::newRow("own Test annotation")
        << "import my.Test;\nclass A { @Test void t() {} }" << false;
}

void TestJUnit::holdsTests()
{
    QFETCH(QString, source);
    QFETCH(bool, holds);
    // HoldsTests() works on the text alone, so this test has no check of ready and runs without a
    // JDK.
    QCOMPARE(HoldsTests(source), holds);
}

void TestJUnit::results_data()
{
    // files: relative path and text, in turns; open: the file Ctrl+T is
    // pressed in; results: "name=result" for items of the tree; bar: the
    // bar's text up to its time; green: the bar's colour; detail: the item
    // whose details are checked against message, expected, actual and the
    // failure's line (the line holding `at`).
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QStringList>("results");
    // The time differs from run to run, so results() compares only the start of the bar's text.
    QTest::addColumn<QString>("bar");
    QTest::addColumn<bool>("green");
    // An empty name ends the row's checks after the tree; an empty message, expected or at leaves
    // out just that check.
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("at");

    QTest::newRow("all passing")
        << QStringList{"AllPass.java",
                       jupiterClass("AllPass",
                                    "    @Test void one() { assertEquals(2, 1 + 1); }\n"
                                    "    @Test void two() { assertTrue(true); }\n"
                                    "    @Test void three() { assertNotNull(\"x\"); }\n")}
        << "AllPass.java"
        << QStringList{"AllPass=passed", "one()=passed", "two()=passed", "three()=passed"}
        << "3 tests, 0 failed, 0 skipped" << true << ""
        << ""
        << ""
        << ""
        << "";

    const QByteArray failing =
        jupiterClass("Sums", "    @Test void good() { assertEquals(4, 2 + 2); }\n"
                             "    @Test void bad() {\n"
                             "        int sum = 2 + 2;\n"
                             "        assertEquals(5, sum, \"the sum\"); // HERE\n"
                             "    }\n");
    // JUnit puts the test's own message before the arrow and its comparison after it; the window
    // shows the two values separately as well.
    QTest::newRow("failing assertEquals")
        << QStringList{"Sums.java", failing} << "Sums.java"
        << QStringList{"Sums=failed", "good()=passed", "bad()=failed"}
        << "2 tests, 1 failed, 0 skipped" << false << "bad()"
        << "the sum ==> expected: <5> but was: <4>"
        << "5"
        << "4"
        << "// HERE";

    // The exception is thrown deep inside the JDK, so the first frames of the trace are not the
    // user's. The line to find is the one in the test that called parseInt(). There are no
    // expected and actual values, as no assertion failed.
    QTest::newRow("exception")
        << QStringList{"Throws.java",
                       jupiterClass("Throws", "    @Test void parses() {\n"
                                              "        Integer.parseInt(\"twelve\"); // HERE\n"
                                              "    }\n")}
        << "Throws.java" << QStringList{"parses()=failed"} << "1 test, 1 failed, 0 skipped" << false
        << "parses()"
        << "For input string: \"twelve\""
        << ""
        << ""
        << "// HERE";

    // later() would fail if it ran, so the result also proves that its body was not entered. A
    // skipped test leaves the bar green.
    QTest::newRow("disabled")
        << QStringList{"Later.java",
                       jupiterClass(
                           "Later",
                           "    @Test void now() {}\n"
                           "    @Disabled(\"not ready\") @Test void later() { fail(); }\n")}
        << "Later.java" << QStringList{"now()=passed", "later()=skipped"}
        << "2 tests, 0 failed, 1 skipped" << true << "later()"
        << ""
        << ""
        << ""
        << "";

    // JUnit 4 names its tests without brackets, hence "words" and not "words()". Its message marks
    // the differing part with square brackets, while the separate values come without them.
    QTest::newRow("JUnit 4 through Vintage")
        << QStringList{"OldStyle.java", "import org.junit.Test;\n"
                                        "import static org.junit.Assert.*;\n"
                                        "public class OldStyle {\n"
                                        "    @Test public void same() { assertEquals(1, 1); }\n"
                                        "    @Test public void words() {\n"
                                        "        assertEquals(\"tarn\", \"lake\"); // HERE\n"
                                        "    }\n"
                                        "}\n"}
        << "OldStyle.java" << QStringList{"OldStyle=failed", "same=passed", "words=failed"}
        << "2 tests, 1 failed, 0 skipped" << false << "words"
        << "expected:<[tarn]> but was:<[lake]>"
        << "tarn"
        << "lake"
        << "// HERE";

    // The three calls count as tests, the method around them does not. With n = 3 the condition 3
    // < 3 is false, so the third call fails and the method is shown as failed through it.
    QTest::newRow("parameterized")
        << QStringList{"Params.java",
                       jupiterClass("Params",
                                    "    @ParameterizedTest @ValueSource(ints = {1, 2, 3})\n"
                                    "    void small(int n) {\n"
                                    "        assertTrue(n < 3, \"too big: \" + n); // HERE\n"
                                    "    }\n")}
        << "Params.java"
        << QStringList{"small(int)=failed", "[1] 1=passed", "[2] 2=passed", "[3] 3=failed"}
        << "3 tests, 1 failed, 0 skipped" << false << "[3] 3"
        << "too big: 3 ==> expected: <true> but was: <false>"
        << "true"
        << "false"
        << "// HERE";

    QTest::newRow("printing")
        << QStringList{"Prints.java",
                       jupiterClass(
                           "Prints",
                           "    @Test void first() { System.out.println(\"one for first\"); }\n"
                           "    @Test void second() {\n"
                           "        System.out.println(\"two for second\");\n"
                           "        System.err.println(\"ein Fehler \\u00e4\");\n"
                           "    }\n")}
        << "Prints.java" << QStringList{"first()=passed", "second()=passed"}
        << "2 tests, 0 failed, 0 skipped" << true << "second()"
        << ""
        << ""
        << ""
        << "";

    // A test in a package whose class comes from a jar in the lib folder
    // beside the source root (the jar is made by the test, see results()).
    QTest::newRow("package with a library")
        << QStringList{"src/shapes/SquareTest.java",
                       jupiterClass(
                           "SquareTest",
                           "    @Test void area() { assertEquals(9, new geom.Square(3).area()); }\n"
                           "    @Test void side() {\n"
                           "        assertEquals(4, new geom.Square(3).side); // HERE\n"
                           "    }\n",
                           "shapes")}
        << "src/shapes/SquareTest.java" << QStringList{"area()=passed", "side()=failed"}
        << "2 tests, 1 failed, 0 skipped" << false << "side()"
        << "expected: <4> but was: <3>"
        << "4"
        << "3"
        << "// HERE";
}

void TestJUnit::results()
{
    if (!ready)
        QSKIP("needs a JDK, Debian's junit5 and testengine.jar");
    QFETCH(QStringList, files);
    QFETCH(QString, open);
    QFETCH(QStringList, results);
    QFETCH(QString, bar);
    QFETCH(bool, green);
    QFETCH(QString, detail);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QFETCH(QString, actual);
    QFETCH(QString, at);

    // The row's name becomes its folder, "all passing" for example "all_passing", so the classes
    // of one row are not found by another.
    const QString dir =
        writeProject(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'), files);
    // Only the library row opens a file below src/; its jar has to be ready before the run
    // compiles the test.
    if (open.startsWith(QLatin1String("src/"))) {
        // The library: geom.Square in lib/geom.jar beside the source root.
        const QString libSrc = QDir(dir).filePath(QStringLiteral("libsrc"));
        javafixture::compile(libSrc, {{QStringLiteral("geom/Square.java"),
                                       "package geom;\npublic class Square {\n"
                                       "    public final int side;\n"
                                       "    public Square(int side) { this.side = side; }\n"
                                       "    public int area() { return side * side; }\n}\n"}});
        QDir().mkpath(QDir(dir).filePath(QStringLiteral("lib")));
        int rc = -1;
        // The tool runs in libsrc so that the entry in the jar is called geom/Square.class; the
        // path must match the package or Java does not find the class.
        const QString out = javafixture::runTool(
            libSrc, QStringLiteral("jar"),
            {QStringLiteral("cf"), QDir(dir).filePath(QStringLiteral("lib/geom.jar")),
             QStringLiteral("geom/Square.class")},
            &rc);
        QVERIFY2(rc == 0, qPrintable(out));
    }
    const QString path = QDir(dir).filePath(open);
    QVERIFY(runTestsOf(path));
    TestsWindow *w = window();
    // An open error log means that the Java source did not compile; its text is reported, since
    // the checks below would fail without telling why.
    QVERIFY2(!Form1->displayState().ErrLogShown,
             qPrintable(Form4 ? Form4->RichEdit1->toPlainText() : QString()));
    QVERIFY(w->isVisible());
    QVERIFY2(w->Bar->text().startsWith(bar), qPrintable(w->Bar->text()));
    QCOMPARE(w->Bar->property("green").toBool(), green);
    // Splits at the first equals sign and compares the whole "name=result" text, so that a failure
    // names the test. "[3] 3=failed" asks for the item "[3] 3".
    for (const QString &r : results)
        QCOMPARE(r.section(u'=', 0, 0) + u'=' + statusOf(r.section(u'=', 0, 0)), r);

    if (detail.isEmpty())
        return;
    QTreeWidgetItem *item = w->findItem(detail);
    QVERIFY(item);
    // The details follow the tree's current item, so it is selected before they are read.
    w->Tree->setCurrentItem(item);
    const QString details = w->Details->toPlainText();
    if (!message.isEmpty())
        QVERIFY2(details.contains(message), qPrintable(details));
    if (!expected.isEmpty()) {
        // Both labels are ten characters wide with their blanks, which puts the two values below
        // each other.
        QVERIFY2(details.contains(QStringLiteral("Expected: ") + expected), qPrintable(details));
        QVERIFY2(details.contains(QStringLiteral("Actual:   ") + actual), qPrintable(details));
    }
    if (!at.isEmpty()) {
        int line = 0;
        // failurePath() returns the file and sets the line; the line is then compared with the
        // marker's place in the file on disk.
        QCOMPARE(w->failurePath(item, &line), QFileInfo(path).absoluteFilePath());
        QCOMPARE(line, lineOf(javafixture::readFile(path), at.toUtf8()));
        // The trace is cut to the user's frames: none of JUnit's.
        QVERIFY2(!details.contains(QLatin1String("at org.junit.")), qPrintable(details));
        // A frame of a Java trace ends in file and line, for example "(Sums.java:10)".
        QVERIFY2(details.contains(QStringLiteral(".java:%1)").arg(line)), qPrintable(details));
    }
    // The tag is a plain char pointer; the QByteArray makes this a comparison of the texts instead
    // of the addresses.
    if (QTest::currentDataTag() == QByteArray("disabled"))
        QVERIFY2(details.contains(QLatin1String("not ready")), qPrintable(details));
    if (QTest::currentDataTag() == QByteArray("printing")) {
        // Each test's own output, both streams, and nothing of the other's.
        QVERIFY2(details.contains(QLatin1String("two for second")), qPrintable(details));
        QVERIFY2(details.contains(QStringLiteral("ein Fehler \u00e4")), qPrintable(details));
        QVERIFY2(!details.contains(QLatin1String("one for first")), qPrintable(details));
        w->Tree->setCurrentItem(w->findItem(QStringLiteral("first()")));
        QVERIFY(w->Details->toPlainText().contains(QLatin1String("one for first")));
    }
}

void TestJUnit::rootWithoutTestsInDocument()
{
    if (!ready)
        QSKIP("needs a JDK, Debian's junit5 and testengine.jar");
    // The active document holds no tests: every compiled test class of its
    // root runs; one not compiled since it changed is named, not run.
    const QByteArray calcTest =
        jupiterClass("CalcTest", "    @Test void twice() { assertEquals(6, Calc.twice(3)); }\n");
    const QString dir = writeProject(
        QStringLiteral("root"),
        {"Calc.java", "class Calc { static int twice(int n) { return 2 * n; } }\n", "CalcTest.java",
         calcTest, "StaleTest.java", jupiterClass("StaleTest", "    @Test void never() {}\n")});
    // The same lookup as the editor's gives the jars, so the class compiled by hand here matches
    // what the run will use.
    QStringList junit;
    for (const std::string &jar : javasource::junitJars(dir.toStdString()))
        junit << QString::fromStdString(jar);
    // Only CalcTest is named, but javac also compiles Calc, which it finds as source through the
    // "." in the class path. StaleTest stays without a class file and is therefore the one to be
    // left out.
    javafixture::compile(dir, {{QStringLiteral("CalcTest.java"), calcTest}},
                         {QStringLiteral("-cp"), QStringLiteral(".:") + junit.join(u':')});
    QVERIFY(runTestsOf(QDir(dir).filePath(QStringLiteral("Calc.java"))));
    TestsWindow *w = window();
    QVERIFY2(w->Bar->text().startsWith(QLatin1String("1 test, 0 failed, 0 skipped")),
             qPrintable(w->Bar->text()));
    QCOMPARE(statusOf(QStringLiteral("twice()")), QStringLiteral("passed"));
    QVERIFY(!w->findItem(QStringLiteral("StaleTest")));
    // With no item selected the details show the notes on the run as a whole.
    w->Tree->setCurrentItem(nullptr);
    QVERIFY2(w->Details->toPlainText().contains(QLatin1String("StaleTest.java was left out")),
             qPrintable(w->Details->toPlainText()));
}

void TestJUnit::jumpToFailure()
{
    if (!ready)
        QSKIP("needs a JDK, Debian's junit5 and testengine.jar");
    const QByteArray source = jupiterClass("JumpTest", "    @Test void ok() {}\n"
                                                       "    @Test void wrong() {\n"
                                                       "        String s = \"abc\";\n"
                                                       "        assertEquals(\"abd\", s); // HERE\n"
                                                       "    }\n");
    const QString dir = writeProject(QStringLiteral("jump"), {"JumpTest.java", source});
    const QString path = QDir(dir).filePath(QStringLiteral("JumpTest.java"));
    QVERIFY(runTestsOf(path));
    TestsWindow *w = window();
    // The window stands beside the main window and whole on the 1024 x 768 screen.
    QVERIFY2(QRect(0, 0, 1024, 768).contains(w->frameGeometry()),
             qPrintable(QString::number(w->x())));
    // The right edge must lie beyond the main window's, or the Tests window would be hidden behind
    // it or within its width.
    QVERIFY(w->frameGeometry().right() > Form1->frameGeometry().right());
    const int line = lineOf(source, "// HERE");
    // Once from the open document, once with it closed: it is opened again.
    for (bool closed : {false, true}) {
        // The button closes the active document, so the page is brought to the front first. The
        // check for -1 makes sure that the second jump really has to open the file.
        if (closed) {
            const int slot = Form1->openDocumentOf(path, -1);
            QVERIFY(slot >= 0);
            Form1->PageControl1->setActivePage(Form1->sheetAt(slot));
            Form1->document(slot)->setModified(false);
            Form1->ExplorerButton5Click(nullptr);
            QCOMPARE(Form1->openDocumentOf(path, -1), -1);
        }
        QTreeWidgetItem *item = w->findItem(QStringLiteral("wrong()"));
        QVERIFY(item);
        // Sends the signal itself instead of a mouse click, so the test does not depend on where
        // the row is drawn.
        emit w->Tree->itemDoubleClicked(item, 0);
        const int slot = Form1->openDocumentOf(path, -1);
        QVERIFY(slot >= 0);
        QCOMPARE(Form1->activeIndex(), slot);
        RichEdit *editor = Form1->editorAt(slot);
        // The jump selects the whole line. The lines of the split text and of the editor count
        // from 0, the failure's line from 1, hence line - 1 here and below.
        QCOMPARE(editor->textCursor().selectedText(),
                 QString::fromUtf8(source.split('\n')[line - 1]));
        QCOMPARE(editor->lineFromChar(editor->SelStart()), line - 1);
    }
    // A test that passed has no line to show.
    int none = 0;
    QVERIFY(w->failurePath(w->findItem(QStringLiteral("ok()")), &none).isEmpty());
}

void TestJUnit::runFailedOnly()
{
    if (!ready)
        QSKIP("needs a JDK, Debian's junit5 and testengine.jar");
    const QString dir =
        writeProject(QStringLiteral("failedonly"),
                     {"Mixed.java", jupiterClass("Mixed", "    @Test void a() {}\n"
                                                          "    @Test void b() { fail(\"b\"); }\n"
                                                          "    @Test void c() {}\n"
                                                          "    @Test void d() { fail(\"d\"); }\n"
                                                          "    @Test void e() {}\n")});
    QVERIFY(runTestsOf(QDir(dir).filePath(QStringLiteral("Mixed.java"))));
    TestsWindow *w = window();
    QCOMPARE(w->testCount(), 5);
    QCOMPARE(w->failedCount(), 2);
    QVERIFY(w->RunFailedButton->isEnabled());
    // Made after the first run, so it sees only the runs that the two buttons start.
    QSignalSpy done(w, &TestsWindow::runFinished);
    w->RunFailedButton->click();
    QVERIFY(done.wait(60000));
    // Only the two failed tests are asked for. Nothing in the source has changed, so both fail
    // again, and the counts are those of the new run alone.
    QCOMPARE(w->lastIds().size(), 2);
    QCOMPARE(w->testCount(), 2);
    QCOMPARE(w->failedCount(), 2);
    QCOMPARE(statusOf(QStringLiteral("b()")), QStringLiteral("failed"));
    QCOMPARE(statusOf(QStringLiteral("d()")), QStringLiteral("failed"));
    // The tree is built anew for the run; the tests that passed earlier do not stay in it.
    QVERIFY(!w->findItem(QStringLiteral("a()")));
    QVERIFY(!w->findItem(QStringLiteral("c()")));
    // Run Again runs them all again.
    w->RunAgainButton->click();
    QVERIFY(done.wait(60000));
    QCOMPARE(w->testCount(), 5);
}

void TestJUnit::warmRunSeesNewClasses()
{
    if (!ready)
        QSKIP("needs a JDK, Debian's junit5 and testengine.jar");
    // The engine stays between runs, and a class compiled since is the one that runs.
    const QString dir = writeProject(
        QStringLiteral("warm"),
        {"Warm.java", jupiterClass("Warm", "    @Test void value() { assertEquals(1, 2); }\n")});
    const QString path = QDir(dir).filePath(QStringLiteral("Warm.java"));
    QVERIFY(runTestsOf(path));
    TestsWindow *w = window();
    QCOMPARE(w->failedCount(), 1);
    // The process id is the proof that the second run used the same engine and not a new one.
    const qint64 pid = w->engine()->processId();
    QVERIFY(pid > 0);
    RichEdit *editor = Form1->activeEditor();
    // The change exists only in the editor. If the run used the old file or a class still loaded
    // from the first run, 1 would be compared with 2 again and the count of failures would stay 1.
    editor->setPlainText(QString::fromUtf8(
        jupiterClass("Warm", "    @Test void value() { assertEquals(2, 2); }\n")));
    QVERIFY(runTestsOf(path));
    QCOMPARE(w->failedCount(), 0);
    QCOMPARE(statusOf(QStringLiteral("value()")), QStringLiteral("passed"));
    QCOMPARE(w->engine()->processId(), pid);
    // Closing the window ends the engine.
    w->close();
    // There is no waiting here: the engine must already be gone when close() returns.
    QVERIFY(!processAlive(pid));
}

void TestJUnit::stopEndlessTest()
{
    if (!ready)
        QSKIP("needs a JDK, Debian's junit5 and testengine.jar");
    // A test that starts a process of its own and then never ends.
    const QString dir =
        writeProject(QStringLiteral("endless"),
                     {"Endless.java", "import org.junit.jupiter.api.*;\n"
                                      "@TestMethodOrder(MethodOrderer.MethodName.class)\n"
                                      "class Endless {\n"
                                      "    @Test void a_quick() {}\n"
                                      "    @Test void b_forever() throws Exception {\n"
                                      "        new ProcessBuilder(\"sleep\", \"1000\").start();\n"
                                      "        System.out.println(\"started\");\n"
                                      "        while (true) { Thread.onSpinWait(); }\n"
                                      "    }\n"
                                      "    @Test void c_later() {}\n"
                                      "}\n"});
    TestsWindow *w = window();
    // runTestsOf() cannot be used, as it waits for the end of a run that has none.
    QVERIFY(Form1->showLine(QDir(dir).filePath(QStringLiteral("Endless.java")), 1));
    Form1->Test1Click(nullptr);
    // The order by method name puts a_quick() before and c_later() after the endless test, so once
    // this one runs, the state of both others is settled. The macro keeps handling events while it
    // waits, which the window needs to receive the engine's reports.
    QTRY_VERIFY_WITH_TIMEOUT(
        w->findItem(QStringLiteral("b_forever()")) &&
            statusOf(QStringLiteral("b_forever()")).startsWith(QLatin1String("running")),
        60000);
    // Its output shows while it runs.
    w->Tree->setCurrentItem(w->findItem(QStringLiteral("b_forever()")));
    QTRY_VERIFY_WITH_TIMEOUT(w->Details->toPlainText().contains(QLatin1String("started")), 10000);
    // The engine's process id also serves as the id of its group; the sleep it starts inherits
    // that group.
    const qint64 group = w->engine()->processId();
    QTRY_VERIFY_WITH_TIMEOUT(groupMembers(group).size() >= 2, 10000); // the engine and its sleep
    QVERIFY(w->isRunning());
    QVERIFY(w->StopButton->isEnabled());
    QElapsedTimer clock;
    clock.start();
    w->StopButton->click();
    // Checked without handling events in between, so the window must leave the running state
    // within the click itself.
    QVERIFY(!w->isRunning());
    // Ending the engine alone would leave its child sleeping for 1000 seconds; the whole group has
    // to go.
    QTRY_VERIFY_WITH_TIMEOUT(groupMembers(group).isEmpty(), 3000);
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!processAlive(group));
    QCOMPARE(statusOf(QStringLiteral("a_quick()")), QStringLiteral("passed"));
    QCOMPARE(statusOf(QStringLiteral("c_later()")), QStringLiteral("not run"));
    QCOMPARE(statusOf(QStringLiteral("b_forever()")), QStringLiteral("aborted"));
    // No test failed here, but an aborted run must not look like a success.
    QVERIFY(!w->Bar->property("green").toBool());
    // The window goes on: the next run starts a fresh engine.
    const QString next =
        writeProject(QStringLiteral("afterstop"),
                     {"Quick.java", jupiterClass("Quick", "    @Test void fine() {}\n")});
    QVERIFY(runTestsOf(QDir(next).filePath(QStringLiteral("Quick.java"))));
    QCOMPARE(w->failedCount(), 0);
    // The stopped engine cannot be used again, so another process id is expected.
    QVERIFY(w->engine()->processId() != group);
}

void TestJUnit::systemExitAborts()
{
    if (!ready)
        QSKIP("needs a JDK, Debian's junit5 and testengine.jar");
    const QString dir = writeProject(
        QStringLiteral("exit"),
        {"Exits.java", jupiterClass("Exits", "    @Test void leaves() { System.exit(3); }\n"
                                             "    @Test void after() { assertTrue(true); }\n")});
    QVERIFY(runTestsOf(QDir(dir).filePath(QStringLiteral("Exits.java"))));
    TestsWindow *w = window();
    QCOMPARE(statusOf(QStringLiteral("leaves()")), QStringLiteral("aborted"));
    // The exit ends only the test that called it; the other one still runs and passes.
    QCOMPARE(statusOf(QStringLiteral("after()")), QStringLiteral("passed"));
    w->Tree->setCurrentItem(w->findItem(QStringLiteral("leaves()")));
    QVERIFY2(w->Details->toPlainText().contains(QLatin1String("System.exit(3)")),
             qPrintable(w->Details->toPlainText()));
    // An aborted test is counted among the 2 tests but kept apart from the failed ones.
    QVERIFY2(w->Bar->text().startsWith(QLatin1String("2 tests, 0 failed, 0 skipped, 1 aborted")),
             qPrintable(w->Bar->text()));
    // The engine lived through it.
    const qint64 pid = w->engine()->processId();
    QVERIFY(runTestsOf(QDir(dir).filePath(QStringLiteral("Exits.java"))));
    // Two runs with an exit in both were served by one process, so System.exit did not end the
    // engine's Java.
    QCOMPARE(w->engine()->processId(), pid);
}

void TestJUnit::compileErrorRunsNothing()
{
    if (!ready)
        QSKIP("needs a JDK, Debian's junit5 and testengine.jar");
    const QString dir = writeProject(
        QStringLiteral("broken"),
        {"Broken.java", jupiterClass("Broken", "    @Test void t() { int x = \"no\"; }\n")});
    TestsWindow *w = window();
    // The spy is set before the click so that a run that started and ended by mistake would be
    // noticed.
    QSignalSpy done(w, &TestsWindow::runFinished);
    QVERIFY(Form1->showLine(QDir(dir).filePath(QStringLiteral("Broken.java")), 1));
    Form1->Test1Click(nullptr);
    // Read directly after the click, so compiling has to be finished when Test1Click() returns.
    QVERIFY(Form1->displayState().ErrLogShown);
    QVERIFY(Form4->RichEdit1->toPlainText().contains(QLatin1String("incompatible types")));
    QVERIFY(!w->isRunning());
    // Gives a run started by mistake half a second to report its end.
    QVERIFY(!done.wait(500));
    // The tests share this window, and the later ones check that no error log is shown, so it is
    // closed here.
    Form4->FormClose();
    Form4->hide();
}

void TestJUnit::withoutJUnit()
{
    if (!ready)
        QSKIP("needs a JDK, Debian's junit5 and testengine.jar");
    QTemporaryDir empty;
    // Points the search for JUnit at an empty folder, which has the same effect as JUnit not being
    // installed.
    qputenv("TARN_JUNIT_DIR", QFile::encodeName(empty.path()));
    const QString dir =
        writeProject(QStringLiteral("nojunit"),
                     {"Lonely.java", jupiterClass("Lonely", "    @Test void t() {}\n")});
    const bool ran = runTestsOf(QDir(dir).filePath(QStringLiteral("Lonely.java")));
    // The variable is removed before the first check, because a failing QVERIFY leaves the method
    // at once and would hand the empty folder on to whatever runs afterwards.
    qunsetenv("TARN_JUNIT_DIR");
    QVERIFY(ran);
    QCOMPARE(window()->Bar->text(),
             QStringLiteral("JUnit 5 is not installed: apt-get install junit5"));
    // The source imports JUnit, so compiling it without the jars would fill the error log; the
    // message in the bar has to come instead.
    QVERIFY(!Form1->displayState().ErrLogShown);
}

// Supplies a main() with the application object that the windows need. The class is declared in
// this source file, so moc's output for it has to be included at the end, where the class is
// known.
QTEST_MAIN(TestJUnit)
#include "tst_junit.moc"
