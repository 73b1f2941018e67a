// Java code in packages: a class file's own name, running a class of a
// package with its source root and library jars, and the Error Log's jump
// into another source file that the compiler reported on.
#include "classfile.h"
#include "errlog.h"
#include "formsfixture.h"
#include "javafixture.h"
#include "runwindow.h"

#include <QSignalSpy>
#include <QtTest>

using namespace javafixture;

namespace {

// Two bytes, high byte first, as class files store their numbers: u2(4) gives 00 04. Bits of v
// above the low sixteen are lost, so v has to lie in 0..65535.
QByteArray u2(int v)
{
    return QByteArray(1, char(v >> 8)) + char(v & 0xFF);
}

// A class file by hand: the given constant pool entries (count is the pool's
// count field) and this_class.
QByteArray handMade(int count, const QByteArray &pool, int thisClass)
{
    // The length 8 is given because the literal holds zero bytes, and without it the array would
    // end at the first of them. Nothing here checks count or thisClass against the pool, which
    // lets rows pass values that do not fit.
    return QByteArray("\xCA\xFE\xBA\xBE\x00\x00\x00\x3D", 8) + u2(count) + pool + u2(0x21) +
           u2(thisClass) + QByteArray(10, '\0');
}

// A Utf8 constant: its tag, the length in bytes rather than characters, then the bytes.
// utf8Entry("p/q/R") has length 5 and takes eight bytes in all.
QByteArray utf8Entry(const QByteArray &text)
{
    return '\x01' + u2(int(text.size())) + text;
}

// Main needs one class from each place a class can come from: Local from its own package, Helper
// from another package under the same source root, Greeter from a jar. If one of the three is not
// found, it cannot compile or cannot print its whole line.
const QByteArray MainSource = R"(package com.acme.app;

import com.acme.util.Helper;
import lib.Greeter;

public class Main {
    public static void main(String[] args) {
        System.out.println(Local.name() + " " + Helper.name() + " " + Greeter.greet());
    }
}
)";
// Not public and not imported by Main, so it is found only as a member of package com.acme.app.
const QByteArray LocalSource =
    "package com.acme.app;\n\nclass Local {\n    static String name() { return \"local\"; }\n}\n";
const QByteArray HelperSource = "package com.acme.util;\n\npublic class Helper {\n"
                                "    public static String name() { return \"helper\"; }\n}\n";
const QByteArray BrokenHelperSource = "package com.acme.util;\n\npublic class Helper {\n"
                                      "    public static String name() { return nothing; }\n}\n";
const QByteArray GreeterSource = "package lib;\n\npublic class Greeter {\n    public static String "
                                 "greet() { return \"greeter\"; }\n}\n";

} // namespace

// The class files in m_compiled are made once and shared by the tests, while the fixture with its
// forms and work folder is new for each data row. Tests that need a JDK skip themselves when there
// is none; the hand-made class files and the message lines are tested regardless.
class TestPackages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void className_data();
    void className();
    void runInPackage_data();
    void runInPackage();
    void folderNotMatchingPackage();
    void messageFile_data();
    void messageFile();
    void jumpIntoOtherFile_data();
    void jumpIntoOtherFile();

private:
    // The three packages under root, and a jar in root/lib; sources only.
    void writeTree(const QString &root, const QByteArray &helper);

    // Filled by initTestCase() and only read after that; it stays empty when there is no JDK.
    QTemporaryDir m_compiled;
    // Made in init() and destroyed in cleanup(), so no open document, dialog or run window passes
    // from one row to the next.
    std::unique_ptr<FormsFixture> fx;
};

void TestPackages::initTestCase()
{
    if (!haveJdk())
        return; // the rows that need classes skip themselves
    // Deep has a long and a double constant, each of which takes two entries in the constant pool,
    // so a reader that counts one for either goes wrong on real javac output too. Outer is there
    // for the Outer$Inner.class that javac writes beside it.
    compile(m_compiled.path(),
            {{QStringLiteral("Plain.java"), "public class Plain { }\n"},
             {QStringLiteral("a/b/c/d/Deep.java"), "package a.b.c.d;\npublic class Deep {\n"
                                                   "    long big() { return 1234567890123L; }\n"
                                                   "    double half() { return 0.5; }\n}\n"},
             {QStringLiteral("Outer.java"), "public class Outer { static class Inner { } }\n"},
             {QStringLiteral("Gr\u00fc\u00dfe.java"), "public class Gr\u00fc\u00dfe { }\n"}});
}

void TestPackages::init()
{
    // java and javac take their class path from this variable when no -cp is given, so a value set
    // on the tester's machine could change which classes are found.
    qunsetenv("CLASSPATH");
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    fx->start();
}

void TestPackages::cleanup()
{
    // QtTest calls cleanup() after a failed or skipped row as well, so the forms go in those cases
    // too.
    fx.reset();
}

// A file name may end in "!n", which cuts the bytes to the first n before they are read. An empty
// expected name means that no class name can be had from the bytes.
void TestPackages::className_data()
{
    QTest::addColumn<QString>("file"); // compiled by the test; empty: bytes
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");

    // The 4 is the pool index of the name, so this entry fits only a pool whose fourth entry is
    // the Utf8 text.
    const QByteArray classEntry = '\x07' + u2(4);
    QTest::newRow("no package") << "Plain.class" << QByteArray() << "Plain";
    QTest::newRow("deep package") << "a/b/c/d/Deep.class" << QByteArray() << "a.b.c.d.Deep";
    QTest::newRow("nested class") << "Outer$Inner.class" << QByteArray() << "Outer$Inner";
    // The long fills entries 1 and 2, the class entry is 3 and its name is 4, which makes the
    // count field 5, one more than the last index. Counting the long as one entry would put the
    // class at 2 and the name at 3, and this_class 3 would then meet a text.
    QTest::newRow("letters beyond ASCII")
        << "Gr\u00fc\u00dfe.class" << QByteArray() << "Gr\u00fc\u00dfe";
    // A long constant takes two entries of the pool.
    QTest::newRow("long constant before the class")
        << "" << handMade(5, '\x05' + QByteArray(8, '\x01') + classEntry + utf8Entry("p/q/R"), 3)
        << "p.q.R";
    // Entry 1 is a Utf8 text, so the index is valid but the kind of entry is wrong.
    QTest::newRow("this_class names no class entry")
        << "" << handMade(3, utf8Entry("R") + utf8Entry("S"), 1) << "";
    // With a count of 3 the valid indexes are 1 and 2, and 7 must not be looked up.
    QTest::newRow("this_class beyond the pool")
        << "" << handMade(3, '\x07' + u2(2) + utf8Entry("R"), 7) << "";
    // The size of an entry follows from its tag, so after an unknown tag the start of the next
    // entry cannot be known and reading has to stop.
    QTest::newRow("unknown constant tag")
        << "" << handMade(3, '\x02' + u2(2) + utf8Entry("R"), 1) << "";
    QTest::newRow("cut short") << "a/b/c/d/Deep.class!40" << QByteArray() << "";
    QTest::newRow("not a class file") << "" << QByteArray("hello, world\n") << "";
    QTest::newRow("empty") << "" << QByteArray() << "";
}

void TestPackages::className()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);

    if (!file.isEmpty()) {
        if (!haveJdk())
            QSKIP("needs javac");
        const QStringList parts = file.split(u'!');
        bytes = readFile(m_compiled.filePath(parts.first()));
        // An empty array also yields an empty name, so without this check the "cut short" row
        // would pass even if its class file had not been read.
        QVERIFY(!bytes.isEmpty());
        if (parts.size() > 1)
            bytes.truncate(parts.last().toInt());
    }
    // The class file separates packages with slashes and the expected name with dots; the $ of a
    // nested class stays. toStdString() keeps the zero bytes that the data is full of.
    QCOMPARE(QString::fromStdString(javasource::classNameOf(bytes.toStdString())), name);
}

// Needs a JDK for compiling and packing the library, so callers check haveJdk() first. The caller
// chooses the Helper source, either the one that compiles or the broken one.
void TestPackages::writeTree(const QString &root, const QByteArray &helper)
{
    writeFile(root + QStringLiteral("/com/acme/app/Main.java"), MainSource);
    writeFile(root + QStringLiteral("/com/acme/app/Local.java"), LocalSource);
    writeFile(root + QStringLiteral("/com/acme/util/Helper.java"), helper);
    // The library: compiled elsewhere, packed into root/lib.
    QTemporaryDir jarDir;
    // Compiled outside root, so that root holds neither source nor class of Greeter and the jar is
    // the only place to find it.
    compile(jarDir.path(), {{QStringLiteral("lib/Greeter.java"), GreeterSource}});
    QDir().mkpath(root + QStringLiteral("/lib"));
    int rc = -1;
    // The class is named relative to jarDir, which makes the jar's entry lib/Greeter.class, the
    // path that a class of package lib must have.
    const QString out = runTool(jarDir.path(), QStringLiteral("jar"),
                                {QStringLiteral("cf"), root + QStringLiteral("/lib/greet.jar"),
                                 QStringLiteral("lib/Greeter.class")},
                                &rc);
    QVERIFY2(rc == 0, qPrintable(out));
}

void TestPackages::runInPackage_data()
{
    QTest::addColumn<bool>("throughCompile"); // F7 with the real launcher, or javac here
    QTest::newRow("compiled by javac") << false;
    QTest::newRow("compiled with Compile") << true;
}

// Both rows end in the same class files and share the run that follows: Main.class is opened by
// its path, and the package's root and the jar in root/lib have to be found from there.
void TestPackages::runInPackage()
{
    QFETCH(bool, throughCompile);
    if (!haveJdk())
        QSKIP("needs javac and java");
    // A root whose name a shell would take apart.
    const QString root = fx->workPath(QStringLiteral("my src; $x"));
    writeTree(root, HelperSource);
    const QString main = root + QStringLiteral("/com/acme/app/Main.java");
    if (throughCompile) {
        // Compile of the main class alone finds the classes of its own and of
        // the other package through the source root, and the jar in lib/.
        const QString launcher = fx->exeDir.filePath(QStringLiteral("Jrun.pif"));
        // QFile::copy() does not overwrite, so an existing launcher has to go first. The result is
        // not checked, as there may be none to remove.
        QFile::remove(launcher);
        QVERIFY(QFile::copy(qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/Jrun.pif"),
                            launcher));
        QVERIFY(QFile::setPermissions(launcher, QFile::permissions(launcher) | QFile::ExeOwner));
        Form1->DropFiles({main});
        Application::guarded([] { Form1->compileActiveDocument(); });
        QVERIFY2(fx->dialogs.messages.isEmpty(), qPrintable(fx->dialogs.texts().join(u'|')));
        QVERIFY2(!ErrLogForm()->isVisible(), qPrintable(ErrLogForm()->RichEdit1->toPlainText()));
        // Main.java alone was given to Compile, so class files for Local and Helper show that the
        // compiler reached their sources through the root.
        for (const char *cls : {"com/acme/app/Main", "com/acme/app/Local", "com/acme/util/Helper"})
            QVERIFY2(QFile::exists(root + u'/' + QLatin1String(cls) + QStringLiteral(".class")),
                     cls);
    } else {
        int rc = -1;
        const QString out = runTool(root, QStringLiteral("javac"),
                                    {QStringLiteral("-sourcepath"), root, QStringLiteral("-cp"),
                                     root + QStringLiteral("/lib/greet.jar"), main},
                                    &rc);
        QVERIFY2(rc == 0, qPrintable(out));
    }

    RunWindow *w = fx->view(root + QStringLiteral("/com/acme/app/Main.class"));
    QVERIFY(w);
    QVERIFY(fx->dialogs.messages.isEmpty());
    QSignalSpy done(w, &RunWindow::finished);
    // wait() succeeds only if the signal arrives while it waits, so do not add steps before it
    // that let the event loop run until the program has ended.
    QVERIFY(done.wait(30000));
    QStringList lines = w->outputText().split(u'\n');
    // The first line shows the command, whose last word must be the dotted class name; it is taken
    // off because the rest of the command depends on the machine. What remains is compared whole,
    // so a stray warning from java would fail the test.
    QVERIFY2(lines.takeFirst().endsWith(QStringLiteral(" com.acme.app.Main")),
             qPrintable(w->outputText()));
    QCOMPARE(lines, (QStringList{QStringLiteral("local helper greeter"),
                                 QStringLiteral("Process finished with exit code 0")}));
    QVERIFY(w->windowTitle().startsWith(QStringLiteral("java com.acme.app.Main \u2014 ")));
}

// Such a class cannot be run from any root, since its folder does not end in the package's path. A
// window is still expected, with the reason as its text and no process started.
void TestPackages::folderNotMatchingPackage()
{
    if (!haveJdk())
        QSKIP("needs javac");
    // The class of package a.b.c.d, copied to a folder of another name.
    const QString dir = fx->workPath(QStringLiteral("x/y"));
    QDir().mkpath(dir);
    QVERIFY(QFile::copy(m_compiled.filePath(QStringLiteral("a/b/c/d/Deep.class")),
                        dir + QStringLiteral("/Deep.class")));
    RunWindow *w = fx->view(dir + QStringLiteral("/Deep.class"));
    QVERIFY(w);
    QVERIFY(!w->isRunning());
    QVERIFY2(w->outputText().contains(QStringLiteral("the class a.b.c.d.Deep of package a.b.c.d")),
             qPrintable(w->outputText()));
    QVERIFY(w->outputText().contains(QStringLiteral("does not end with a/b/c/d")));
}

void TestPackages::messageFile_data()
{
    QTest::addColumn<QString>("line"); // DIR is a folder with the files below
    QTest::addColumn<QString>("file"); // relative to DIR; empty: none named

    QTest::newRow("source") << "DIR/p/A.java:12: error: x"
                            << "p/A.java";
    QTest::newRow("page") << "DIR/p/Page.html:3: warning"
                          << "p/Page.html";
    // The ":1:" inside the folder name looks like the line number after a file name; a search that
    // stopped there would return DIR/a.
    QTest::newRow("colons in the folder") << "DIR/a:1:b/A.java:7: error"
                                          << "a:1:b/A.java";
    // This file and B.JAVA below do exist, so it is the extension that rules them out.
    QTest::newRow("a file Open does not take") << "DIR/p/notes.txt:2: error"
                                               << "";
    QTest::newRow("extension in capitals") << "DIR/p/B.JAVA:2: error"
                                           << "";
    QTest::newRow("no such file") << "DIR/p/Gone.java:2: error"
                                  << "";
    // The path exists but is a folder, so a check for mere existence would wrongly accept it.
    QTest::newRow("a folder named like a source") << "DIR/p/Dir.java:2: error"
                                                  << "";
    QTest::newRow("no line number") << "DIR/p/A.java: warning: x"
                                    << "";
    QTest::newRow("relative path") << "p/A.java:12: error"
                                   << "";
}

void TestPackages::messageFile()
{
    QFETCH(QString, line);
    QFETCH(QString, file);

    const QString dir = fx->workPath(QStringLiteral("tree"));
    for (const char *name : {"p/A.java", "p/Page.html", "a:1:b/A.java", "p/notes.txt", "p/B.JAVA"})
        writeFile(dir + u'/' + QLatin1String(name), "class A { }\n");
    QDir().mkpath(dir + QStringLiteral("/p/Dir.java"));
    // Relative rows are read in the tree's folder, where p/A.java exists.
    QDir::setCurrent(dir);
    // The replacement is case-sensitive, which leaves the "Dir" of Dir.java alone.
    line.replace(QLatin1String("DIR"), dir);
    QCOMPARE(MessageFilePath(line), file.isEmpty() ? QString() : dir + u'/' + file);
}

void TestPackages::jumpIntoOtherFile_data()
{
    QTest::addColumn<int>("othersOpen"); // documents open besides Main.java; -1: none at all
    QTest::newRow("opens the other file") << 0;
    QTest::newRow("no document open") << -1;
    QTest::newRow("ten documents open") << 9;
}

// Takes real javac output through the log file into the Error Log, then presses on the message
// about Helper.java. The rows differ in how many documents are open, which decides whether there
// is room for another.
void TestPackages::jumpIntoOtherFile()
{
    QFETCH(int, othersOpen);
    if (!haveJdk())
        QSKIP("needs javac");
    const QString root = fx->workPath(QStringLiteral("src"));
    writeTree(root, BrokenHelperSource);
    const QString main = root + QStringLiteral("/com/acme/app/Main.java");
    const QString helper = root + QStringLiteral("/com/acme/util/Helper.java");
    if (othersOpen >= 0)
        Form1->DropFiles({main});
    // Nine of these and Main.java make ten documents, the most that can be open.
    for (int i = 0; i < othersOpen; ++i) {
        const QString other = fx->workPath(QStringLiteral("Other%1.java").arg(i));
        writeFile(other, "class Other { }\n");
        Form1->DropFiles({other});
    }
    // Makes the first document active, so that the index checked later shows whether the press
    // changed it.
    if (Form1->docCount() > 0)
        Form1->PageControl1->setActivePage(Form1->sheetAt(0));
    const int docs = Form1->docCount();

    // javac reaches Helper.java through the source path and reports it with
    // its full path.
    int rc = -1;
    const QString log = runTool(root, QStringLiteral("javac"),
                                {QStringLiteral("-sourcepath"), root, QStringLiteral("-cp"),
                                 root + QStringLiteral("/lib/greet.jar"), main},
                                &rc);
    QVERIFY(rc != 0);
    writeFile(fx->workPath(QStringLiteral("Tarn.log")), log.toUtf8());
    Form1->ReadLog();
    QVERIFY(ErrLogForm()->isVisible());
    int message = -1;
    for (int i = 0; i < ErrLogForm()->RichEdit1->Lines.Count() && message < 0; ++i)
        if (ErrLogForm()->RichEdit1->Lines[i].startsWith(helper + QStringLiteral(":4:")))
            message = i;
    QVERIFY2(message >= 0, qPrintable(log));
    // javac prints the source line at fault under its message, with its indentation, so it can be
    // compared later with the selected line.
    const QString offending = ErrLogForm()->RichEdit1->Lines[message + 1];

    // The cursor is placed inside the message rather than at its start, so the handler has to find
    // the line it stands in.
    ErrLogForm()->RichEdit1->setSelStart(ErrLogForm()->RichEdit1->lineIndex(message) + 3);
    ErrLogForm()->RichEdit1MouseDown(ErrLogForm()->RichEdit1);

    // With no room left, the press may only give the message: the number of documents and the
    // active one stay as they were.
    if (othersOpen + 1 >= TForm1::MaxDocs) {
        QCOMPARE(fx->dialogs.texts(), QStringList{QStringLiteral("Max 10 docs")});
        QCOMPARE(Form1->docCount(), docs);
        QCOMPARE(Form1->activeIndex(), 0);
        return;
    }
    QVERIFY(fx->dialogs.messages.isEmpty());
    QCOMPARE(Form1->docCount(), docs + 1);
    const int slot = Form1->activeIndex();
    // Slots count from 0, so a document added after docs others gets index docs: 1 when only
    // Main.java was open, 0 when nothing was.
    QCOMPARE(slot, docs);
    QCOMPARE(Form1->sheetAt(slot)->Hint(), helper);
    QCOMPARE(Form1->sheetAt(slot)->Caption(), QStringLiteral("Helper.java"));
    RichEdit *e = Form1->editorAt(slot);
    QCOMPARE(e->SelStart(), e->lineIndex(3));
    QCOMPARE(e->textCursor().selectedText(), offending);
    // Opening and selecting must not count as an edit.
    QVERIFY(!Form1->isModified(slot));

    // A second press finds the document now open instead of opening it again.
    if (docs > 0)
        Form1->PageControl1->setActivePage(Form1->sheetAt(0));
    ErrLogForm()->RichEdit1MouseDown(ErrLogForm()->RichEdit1);
    QCOMPARE(Form1->docCount(), docs + 1);
    QCOMPARE(Form1->activeIndex(), slot);
}

QTEST_MAIN(TestPackages)
#include "tst_packages.moc"
