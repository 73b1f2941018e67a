// Completion: the entries the compile server offers at a caret of unsaved
// text, and the list over the editor (narrowing, Enter, Esc, keys typed
// while it is worked out, the status bar's word when there is no list).
#include "completion.h"
#include "completionpopup.h"
#include "formsfixture.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTextBlock>

#include <csignal>

namespace {

QString binDir()
{
    return qEnvironmentVariable("TARN_BIN_DIR");
}

// A class of the folder that exists only as its source: no class file.
const char *const BoxSource = "/** A box of things. */\n"
                              "public class Box {\n"
                              "    private int secret;\n"
                              "    /** How many {@code things} fit, as {@link #look(Box) looking}\n"
                              "     * shows. More is said here.\n"
                              "     * @see #look(Box) */\n"
                              "    int size;\n"
                              "    void look(Box other) { }\n"
                              "}\n";

struct Asked {
    int code = -1;
    QList<CompletionEntry> entries;
};

// The launcher's answer for the text, '|' marking the caret, as the file
// name in folder.
Asked ask(const QString &folder, const QString &file, QString text)
{
    const qsizetype caret = text.indexOf(u'|');
    text.remove(caret, 1);
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(binDir() + QStringLiteral("/Jrun.pif"),
            {QStringLiteral("--complete"), folder + u'/' + file, QString::number(caret)});
    p.write(text.toUtf8());
    p.closeWriteChannel();
    Asked out;
    if (!p.waitForFinished(30000))
        return out;
    out.code = p.exitCode();
    out.entries = ParseCompletionEntries(QString::fromUtf8(p.readAllStandardOutput()));
    return out;
}

QStringList labels(const QList<CompletionEntry> &entries)
{
    QStringList out;
    for (const CompletionEntry &e : entries)
        out << e.label();
    return out;
}

} // namespace

class TestCompletion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void entries_data();
    void entries();
    void listInWindow();
    void noListWithoutServer();

private:
    QTemporaryDir m_run;    // the private runtime folder of the test's own server
    QTemporaryDir m_folder; // the sources
    QByteArray m_oldRun, m_oldServer;
};

void TestCompletion::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty())
        QSKIP("javac is not installed");
    if (!QFile::exists(binDir() + QStringLiteral("/compileserver.jar")))
        QSKIP("the compile server was not built");
    QVERIFY(QFile::setPermissions(m_run.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_oldRun = qgetenv("XDG_RUNTIME_DIR");
    m_oldServer = qgetenv("TARN_COMPILE_SERVER");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_run.path()));
    qunsetenv("TARN_COMPILE_SERVER");
    qunsetenv("JAVA_TOOL_OPTIONS");
    qunsetenv("_JAVA_OPTIONS");
    QFile box(m_folder.filePath(QStringLiteral("Box.java")));
    QVERIFY(box.open(QIODevice::WriteOnly));
    box.write(BoxSource);
    box.close();
    // The first request finds no server and starts one; once it listens,
    // requests are answered.
    QCOMPARE(ask(m_folder.path(), QStringLiteral("A.java"), QStringLiteral("class A { | }")).code,
             3);
    QTRY_VERIFY_WITH_TIMEOUT(
        ask(m_folder.path(), QStringLiteral("A.java"), QStringLiteral("class A { | }")).code == 0,
        30000);
}

void TestCompletion::cleanupTestCase()
{
    QFile pid(m_run.path() + QStringLiteral("/tarn/server.pid"));
    if (pid.open(QIODevice::ReadOnly))
        if (const int p = pid.readAll().trimmed().toInt(); p > 0)
            ::kill(p, SIGTERM);
    qputenv("XDG_RUNTIME_DIR", m_oldRun);
    qputenv("TARN_COMPILE_SERVER", m_oldServer);
}

void TestCompletion::entries_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("notOffered");

    QTest::newRow("members of a string") << "A.java"
                                         << "class A { void f() { int n = \"abc\".|; } }"
                                         << QStringList{"length()", "charAt(int)", "isEmpty()"}
                                         << QStringList{"value", "hash", "Box"};
    // Box is in the folder only as its source; its private field is seen
    // from inside the class and not from another one.
    QTest::newRow("private field inside")
        << "Box.java"
        << QString::fromLatin1(BoxSource).replace("void look(Box other) { }",
                                                  "void look(Box other) { other.| }")
        << QStringList{"secret", "size", "look(Box)"} << QStringList{"length()"};
    QTest::newRow("private field outside")
        << "User.java"
        << "public class User {\n"
           "    void f(Box b) {\n"
           "        b.|\n"
           "    }\n"
           "}\n"
        << QStringList{"size", "look(Box)", "hashCode()"} << QStringList{"secret"};
    QTest::newRow("type name: statics only")
        << "A.java"
        << "class A { double d = Math.|; }"
        << QStringList{"abs(int)", "sqrt(double)", "PI", "class"}
        << QStringList{"getClass()", "hashCode()", "toString()"};
    QTest::newRow("new: what can be made")
        << "N.java"
        << "import java.util.*;\nclass N { Object o = new Array|(); }"
        << QStringList{"ArrayList", "ArrayDeque", "Box", "N"}
        << QStringList{"AbstractList", "Math", "List", "Arrays", "toString()"};
    QTest::newRow("import") << "I.java"
                            << "import java.ut|\nclass I { }" << QStringList{"util", "lang", "io"}
                            << QStringList{"java", "javax", "ArrayList", "String"};
    QTest::newRow("import of a package's classes")
        << "I.java"
        << "import java.util.Array|;\nclass I { }"
        << QStringList{"ArrayList", "Arrays", "concurrent"} << QStringList{"String", "util"};
    QTest::newRow("class of the folder, by its source")
        << "U.java"
        << "class U {\n    void f() {\n        Bo|\n    }\n}\n"
        << QStringList{"Box", "U", "String", "f()"} << QStringList{"secret", "size"};
    QTest::newRow("broken line above the caret")
        << "A.java"
        << "class A {\n    void f(String s) {\n        int x = = ;\n        foo(\n"
           "        s.|\n    }\n}\n"
        << QStringList{"length()", "trim()"} << QStringList{};
    QTest::newRow("dangling dot above the caret")
        << "A.java"
        << "class A {\n    int use(String s) {\n        int n = s.;\n        |\n"
           "        return n;\n    }\n}\n"
        << QStringList{"n", "s", "use(String)", "String"} << QStringList{"length()"};
    QTest::newRow("locals, parameters, static context")
        << "S.java"
        << "class S {\n    int field;\n    static int shared;\n"
           "    static void g(int param) {\n        int local = 1;\n        |\n    }\n}\n"
        << QStringList{"local", "param", "shared", "g(int)"} << QStringList{"field"};
}

void TestCompletion::entries()
{
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, notOffered);
    const Asked a = ask(m_folder.path(), file, text);
    QCOMPARE(a.code, 0);
    const QStringList got = labels(a.entries);
    for (const QString &s : offered)
        QVERIFY2(got.contains(s),
                 qPrintable(s + QStringLiteral(" missing from: ") + got.join(u' ').left(2000)));
    for (const QString &s : notOffered)
        QVERIFY2(!got.contains(s), qPrintable(s + QStringLiteral(" offered")));
    // The source at hand gives the first sentence of the Javadoc.
    for (const CompletionEntry &e : a.entries) {
        if (e.name == QLatin1String("size"))
            QCOMPARE(e.doc, QStringLiteral("How many things fit, as looking shows."));
        if (e.name == QLatin1String("Box"))
            QCOMPARE(e.doc, QStringLiteral("A box of things."));
    }
}

void TestCompletion::listInWindow()
{
    FormsFixture fx;
    fx.writeDefaultSettings();
    fx.start(true);
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // The build's own launcher beside the program (through a link, so that
    // it reaches the same server).
    QVERIFY(QFile::link(binDir() + QStringLiteral("/Jrun.pif"),
                        fx.exeDir.filePath(QStringLiteral("Jrun.pif"))));
    const QString path = fx.workPath(QStringLiteral("Hello.java"));
    fx.writeFile(path, "public class Hello {\n    void f() {\n        \n    }\n}\n");
    Form1->DropFiles({path});
    QCoreApplication::processEvents();
    RichEdit *editor = Form1->activeEditor();
    QVERIFY(editor);
    editor->setFocus();
    QTextCursor c(editor->document()->findBlockByNumber(2));
    c.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(c);
    Completion *completion = Form1->completion();
    QVERIFY(completion->afterDot());
    const auto line = [&] { return editor->textCursor().block().text().trimmed(); };
    const auto column = [&] { return editor->textCursor().positionInBlock(); };

    // A typed "." opens the list after its pause; the keys typed before the
    // answer stay in the document, and the list narrows by them.
    QTest::keyClicks(editor, QStringLiteral("int n = \"abc\".le"));
    QTRY_VERIFY_WITH_TIMEOUT(completion->shown(), 30000);
    QCOMPARE(line(), QStringLiteral("int n = \"abc\".le"));
    const QStringList shown = labels(completion->shownEntries());
    QVERIFY2(shown.contains(QStringLiteral("length()")), qPrintable(shown.join(u' ')));
    QVERIFY(!shown.contains(QStringLiteral("isEmpty()")));
    // Enter writes the method with its parentheses, the caret after them
    // (it takes no arguments); the key adds no line.
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(!completion->shown());
    QCOMPARE(line(), QStringLiteral("int n = \"abc\".length()"));
    QCOMPARE(editor->textCursor().block().text().mid(column() - 2, 2), QStringLiteral("()"));

    // Ctrl+Space, then keys typed while the entries are worked out: they
    // go in at once, and Tab takes a method with arguments, the caret
    // inside its parentheses.
    QTest::keyClicks(editor, QStringLiteral(" + \"abc\"."));
    QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(completion->running());
    QTest::keyClicks(editor, QStringLiteral("cha"));
    QVERIFY(completion->running());
    QVERIFY(line().endsWith(QStringLiteral("\"abc\".cha")));
    QTRY_VERIFY_WITH_TIMEOUT(completion->shown(), 30000);
    QCOMPARE(completion->shownEntries().first().label(), QStringLiteral("charAt(int)"));
    QTest::keyClick(editor, Qt::Key_Tab);
    QVERIFY(line().endsWith(QStringLiteral("\"abc\".charAt()")));
    QCOMPARE(editor->textCursor().block().text().at(column()), u')');

    // Esc closes the list and leaves the text as it is.
    QTest::keyClicks(editor, QStringLiteral("0);"));
    const QString before = editor->toPlainText();
    Form1->Complete1->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(completion->shown(), 30000);
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(!completion->shown());
    QCOMPARE(editor->toPlainText(), before);

    // Switched off, a typed "." opens nothing, and it stays off.
    Form1->CompleteAfterDot1->trigger();
    QVERIFY(!completion->afterDot());
    QVERIFY(!Preferences::flag(QStringLiteral("editor/completeAfterDot"), true));
    QTest::keyClicks(editor, QStringLiteral(" \"abc\"."));
    QTest::qWait(Completion::DotPauseMillis * 3);
    QVERIFY(!completion->running() && !completion->shown());
    QVERIFY(fx.dialogs.messages.isEmpty());
}

void TestCompletion::noListWithoutServer()
{
    // No server to ask, or no javac at all: the status bar says why, and
    // nothing is asked.
    FormsFixture fx;
    fx.writeDefaultSettings();
    fx.start(true);
    QVERIFY(QFile::link(binDir() + QStringLiteral("/Jrun.pif"),
                        fx.exeDir.filePath(QStringLiteral("Jrun.pif"))));
    Form1->newDocument();
    RichEdit *editor = Form1->activeEditor();
    editor->insertPlainText(QStringLiteral("public class Fresh { int a = Math.; }"));
    editor->moveCursor(QTextCursor::End);
    editor->moveCursor(QTextCursor::Left);
    editor->moveCursor(QTextCursor::Left);
    editor->moveCursor(QTextCursor::Left);
    const QByteArray path = qgetenv("PATH");
    const struct {
        const char *server, *path, *status;
    } cases[] = {
        {"off", path.constData(), "No completion: the compile server is not running"},
        {"", "/nonexistent", "No completion: no JDK"},
    };
    for (const auto &k : cases) {
        qputenv("TARN_COMPILE_SERVER", k.server);
        qputenv("PATH", k.path);
        QSignalSpy ended(Form1->completion(), &Completion::finished);
        Form1->Complete1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 30000);
        QCOMPARE(Form1->StatusBar1->panelText(1), QString::fromLatin1(k.status));
        QVERIFY(!Form1->completion()->shown());
    }
    qputenv("PATH", path);
    qunsetenv("TARN_COMPILE_SERVER");
    QVERIFY(fx.dialogs.messages.isEmpty());
}

QTEST_MAIN(TestCompletion)
#include "tst_completion.moc"
