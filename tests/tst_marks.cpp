// Compile marks: the compiler's messages underlined where they point, in the
// margin, as tooltips, and reached with Next Mark.
#include "formsfixture.h"
#include "livecheck.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTextBlock>

#include <csignal>

namespace {

const QColor ErrorColour(0xd0, 0x20, 0x20);
const QColor WarningColour(0xe0, 0x98, 0x00);

bool haveJavac()
{
    return !QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty();
}

// The windows with the real launcher beside them; javac is run directly
// (the suite's environment turns the compile server off).
struct Session {
    Session()
    {
        qunsetenv("JAVA_TOOL_OPTIONS");
        qunsetenv("_JAVA_OPTIONS");
        fx.writeDefaultSettings();
        fx.start(true);
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        fx.dialogs.messages.clear();
        const QString launcher = fx.exeDir.filePath(QStringLiteral("Jrun.pif"));
        QFile::remove(launcher);
        QVERIFY(QFile::copy(qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/Jrun.pif"),
                            launcher));
        QVERIFY(QFile::setPermissions(launcher,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // Writes Hello.java with the text, opens it and compiles it (F7).
    RichEdit *compiled(const QByteArray &source)
    {
        const QString path = fx.workPath(QStringLiteral("Hello.java"));
        fx.writeFile(path, source);
        Form1->DropFiles({path});
        QCoreApplication::processEvents();
        RichEdit *editor = Form1->editorAt(Form1->docCount() - 1);
        compileAgain();
        return editor;
    }
    void compileAgain()
    {
        Application::guarded([] { Form1->compileActiveDocument(); });
    }
    FormsFixture fx;
};

// Whether the editor's line is on the screen and not under the window cover.
bool lineIsClearOf(RichEdit *editor, int lineNumber, QWidget *cover)
{
    const QRect r =
        editor->cursorRect(QTextCursor(editor->document()->findBlockByNumber(lineNumber)));
    QWidget *view = editor->viewport();
    const QRect line(view->mapToGlobal(QPoint(0, r.top())), QSize(view->width(), r.height()));
    const QRect shown(view->mapToGlobal(QPoint(0, 0)), view->size());
    return shown.contains(line) && !line.intersects(cover->frameGeometry());
}

// The underlined spans the editor paints: text and colour, in text order.
QStringList underlined(RichEdit *editor)
{
    QStringList out;
    for (const QTextEdit::ExtraSelection &s : editor->extraSelections()) {
        if (s.format.underlineStyle() != QTextCharFormat::WaveUnderline)
            continue;
        const QColor c = s.format.underlineColor();
        out << QStringLiteral("%1:%2:%3")
                   .arg(s.cursor.block().blockNumber())
                   .arg(s.cursor.selectedText(), c == ErrorColour     ? "red"
                                                 : c == WarningColour ? "amber"
                                                                      : c.name());
    }
    return out;
}

// A compile server of the test's own, in a private runtime folder of its
// own, ended with the test.
struct OwnServer {
    QTemporaryDir run;
    QByteArray oldRun = qgetenv("XDG_RUNTIME_DIR");
    QByteArray oldServer = qgetenv("TARN_COMPILE_SERVER");
    OwnServer()
    {
        QFile::setPermissions(run.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run.path()));
        qunsetenv("TARN_COMPILE_SERVER");
    }
    ~OwnServer()
    {
        if (const int p = pid(); p > 0)
            ::kill(p, SIGTERM);
        qputenv("XDG_RUNTIME_DIR", oldRun);
        qputenv("TARN_COMPILE_SERVER", oldServer);
    }
    QString file(const char *name) const { return run.path() + "/tarn/" + QLatin1String(name); }
    int pid() const
    {
        QFile f(file("server.pid"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
    }
    // The server's jar beside the session's launcher; false when it was not built.
    bool install(Session &s)
    {
        const QString jar = QStringLiteral("/compileserver.jar");
        return QFile::exists(qEnvironmentVariable("TARN_BIN_DIR") + jar) &&
               QFile::copy(qEnvironmentVariable("TARN_BIN_DIR") + jar, s.fx.exeDir.path() + jar);
    }
    // Whether a server (another than the one of pid `not`) serves soon.
    bool waitServing(int notPid = 0)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            const int p = pid();
            if (p > 0 && p != notPid && QFile::exists(file("compile.sock")))
                return true;
            QTest::qWait(20);
        }
        return false;
    }
};

} // namespace

class TestMarks : public QObject {
    Q_OBJECT
private slots:
    void parsesLog();
    void marksAfterCompile_data();
    void marksAfterCompile();
    void marksFollowEdits();
    void nextMark();
    void liveCheck();
    void liveMarksAndServerDeath();
    void liveCheckOffForLongFiles();
};

void TestMarks::parsesLog()
{
    // A tab-indented line (the caret line repeats the tab), detail lines, a
    // path with a colon of its own, a message without a source line.
    const QString log = QStringLiteral(
        "/w/a:1/A.java:4: error: cannot find symbol\n"
        "\t\tfoo(x);\n"
        "\t\t^\n"
        "  symbol:   method foo(int)\n"
        "  location: class A\n"
        "/w/B.java:12: warning: [removal] Integer(int) in Integer has been deprecated\r\n"
        "    Integer i = new Integer(5);\r\n"
        "                ^\r\n"
        "/w/C.java:1: error: class D is public, should be declared in a file named D.java\n"
        "2 errors\n"
        "1 warning\n");
    const QList<CompileMessage> m = ParseCompileMessages(log);
    QCOMPARE(m.size(), 3);
    QCOMPARE(m[0].path, QStringLiteral("/w/a:1/A.java"));
    QCOMPARE(m[0].line, 4);
    QCOMPARE(m[0].column, 2);
    QCOMPARE(m[0].kind, CompileMessage::Error);
    QCOMPARE(m[0].text,
             QStringLiteral("cannot find symbol\nsymbol:   method foo(int)\nlocation: class A"));
    QCOMPARE(m[1].kind, CompileMessage::Warning);
    QCOMPARE(m[1].column, 16);
    QCOMPARE(m[1].text, QStringLiteral("[removal] Integer(int) in Integer has been deprecated"));
    QCOMPARE(m[2].column, -1);
    QCOMPARE(m[2].line, 1);
    // Without a caret the line is marked from its first non-blank character.
    const RichEdit::Mark whole = MarkForMessage(m[2], QStringLiteral("  public class D {"));
    QCOMPARE(whole.from, 2);
    QCOMPARE(whole.to, 18);
}

// Broken snippets with the spans they mark (line:text:colour), the same
// after F7 and after a live check of the unsaved text.
struct Snippet {
    const char *name;
    QByteArray source;
    QStringList expected;
};

QList<Snippet> brokenSnippets()
{
    const QByteArray head = "public class Hello {\n    void f() {\n";
    const QByteArray tail = "    }\n}\n";
    return {
        {"missing semicolon", head + "        int x = 1\n" + tail, {"2:1:red"}},
        {"unknown symbol", head + "        undefinedThing(1);\n" + tail, {"2:undefinedThing:red"}},
        {"type mismatch", head + "        int x = \"text\";\n" + tail, {"2:\":red"}},
        // javac warns of an API marked for removal without any -Xlint option;
        // the line is indented with tabs, which the caret line repeats.
        {"warning, tab-indented",
         head + "\t\tInteger i = new Integer(5);\n" + tail,
         {"2:new:amber"}},
        {"unreachable code", head + "        return;\n        int y = 2;\n" + tail, {"3:y:red"}},
        {"unclosed brace", head + "    }\n", {"2:}:red"}},
        {"error and warning",
         head + "        Integer i = new Integer(5);\n        int y = zz;\n" + tail,
         {"2:new:amber", "3:zz:red"}},
    };
}

void TestMarks::marksAfterCompile_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QStringList>("expected"); // line:text:colour
    for (const Snippet &s : brokenSnippets())
        QTest::newRow(s.name) << s.source << s.expected;
}

void TestMarks::marksAfterCompile()
{
    QFETCH(QByteArray, source);
    QFETCH(QStringList, expected);
    if (!haveJavac())
        QSKIP("javac is not installed");
    Session s;
    RichEdit *editor = s.compiled(source);
    QVERIFY2(ErrLogForm()->isVisible(), "the Error Log shows the messages as before");
    QCOMPARE(underlined(editor), expected);
    // Each mark's message is its tooltip, over the span and in the margin.
    const RichEdit::Mark first = editor->marks().first();
    const int at = editor->document()->findBlockByNumber(first.line).position() + first.from;
    QVERIFY(!editor->markTextAt(at).isEmpty());
    QCOMPARE(editor->markTextOnLine(first.line), editor->markTextAt(at));
    QVERIFY(editor->markTextOnLine(0).isEmpty());
    QVERIFY(editor->marginWidth() > 0);
    QVERIFY(!editor->document()->isModified());
    // The Error Log opened off the first marked line, which the user sees.
    QVERIFY(lineIsClearOf(editor, first.line, ErrLogForm()));
    // The wave is painted: the marked line looks different without it.
    QTextCursor line(editor->document()->findBlockByNumber(first.line));
    const QRect row = editor->cursorRect(line).adjusted(0, -2, editor->viewport()->width(), 4);
    const QImage with = editor->viewport()->grab(row).toImage();
    const QList<RichEdit::Mark> kept = editor->marks();
    editor->setMarks({});
    QVERIFY(with != editor->viewport()->grab(row).toImage());
    editor->setMarks(kept);
    QCOMPARE(underlined(editor), expected);

    // Corrected and compiled again, the marks are gone.
    editor->selectAll();
    editor->insertPlainText(QStringLiteral("public class Hello {\n}\n"));
    s.compileAgain();
    QVERIFY(underlined(editor).isEmpty());
    QVERIFY(editor->marks().isEmpty());
}

void TestMarks::marksFollowEdits()
{
    if (!haveJavac())
        QSKIP("javac is not installed");
    Session s;
    RichEdit *editor = s.compiled("public class Hello {\n    void f() {\n        int a = b1;\n"
                                  "        int c = d2;\n    }\n}\n");
    QCOMPARE(underlined(editor), (QStringList{"2:b1:red", "3:d2:red"}));
    // A line inserted above moves both; so does one removed again.
    QTextCursor c(editor->document()->findBlockByNumber(1));
    c.insertText(QStringLiteral("    // note\n"));
    QCOMPARE(underlined(editor), (QStringList{"3:b1:red", "4:d2:red"}));
    // Enter at the end of the line above a mark makes a new line, not an
    // edit of the marked one.
    c = QTextCursor(editor->document()->findBlockByNumber(2));
    c.movePosition(QTextCursor::EndOfBlock);
    c.insertText(QStringLiteral("\n"));
    QCOMPARE(underlined(editor), (QStringList{"4:b1:red", "5:d2:red"}));
    c.deletePreviousChar();
    QCOMPARE(underlined(editor), (QStringList{"3:b1:red", "4:d2:red"}));
    // Typing in a marked line drops its mark only.
    c = QTextCursor(editor->document()->findBlockByNumber(4));
    c.movePosition(QTextCursor::EndOfBlock);
    c.insertText(QStringLiteral(" "));
    QCOMPARE(underlined(editor), QStringList{"3:b1:red"});
    QVERIFY(editor->markTextOnLine(4).isEmpty());
    // Joining the marked line to the one above is an edit of it too.
    c = QTextCursor(editor->document()->findBlockByNumber(3));
    c.deletePreviousChar();
    QVERIFY(underlined(editor).isEmpty());

    // A selection over a marked span stays the selection: QPlainTextEdit
    // paints it after the extra selections, which only underline.
    s.compileAgain();
    QCOMPARE(underlined(editor), (QStringList{"2:b1:red", "3:d2:red"}));
    for (const QTextEdit::ExtraSelection &x : editor->extraSelections())
        if (x.format.underlineStyle() == QTextCharFormat::WaveUnderline)
            QVERIFY(!x.format.hasProperty(QTextFormat::BackgroundBrush) &&
                    !x.format.hasProperty(QTextFormat::ForegroundBrush));
}

void TestMarks::nextMark()
{
    if (!haveJavac())
        QSKIP("javac is not installed");
    Session s;
    RichEdit *editor = s.compiled("public class Hello {\n    void f() {\n        int a = b1;\n"
                                  "        int c = 1;\n        int e = f2;\n    }\n}\n");
    const auto caret = [editor] {
        const QTextCursor c = editor->textCursor();
        return QStringLiteral("%1:%2").arg(c.blockNumber()).arg(c.positionInBlock());
    };
    editor->setSelStart(0);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Period, Qt::ControlModifier);
    QCOMPARE(caret(), QStringLiteral("2:16"));
    QVERIFY(Form1->StatusBar1->panelText(1).startsWith(QStringLiteral("cannot find symbol")));
    QTest::keyClick(editor, Qt::Key_Period, Qt::ControlModifier);
    QCOMPARE(caret(), QStringLiteral("4:16"));
    QTest::keyClick(editor, Qt::Key_Period, Qt::ControlModifier);
    QCOMPARE(caret(), QStringLiteral("2:16"));      // round to the first again
    QCOMPARE(editor->toPlainText().count(u'.'), 0); // the key typed nothing
}

void TestMarks::liveCheck()
{
    if (!haveJavac())
        QSKIP("javac is not installed");
    OwnServer server;
    Session s;
    if (!server.install(s))
        QSKIP("the compile server was not built");
    // The first compile starts the server (and compiles with javac meanwhile).
    RichEdit *editor =
        s.compiled("public class Hello {\n    void f() {\n        int a = 1;\n    }\n}\n");
    QVERIFY(editor->marks().isEmpty());
    QVERIFY(server.waitServing());
    LiveCheck *live = Form1->liveCheck();
    QVERIFY(live->enabled());
    QSignalSpy ended(live, &LiveCheck::finished);

    // Unsaved text is checked, not the file: its error is marked, in the
    // words a compile would use.
    QTextCursor c(editor->document()->findBlockByNumber(2));
    c.movePosition(QTextCursor::EndOfBlock);
    c.insertText(QStringLiteral(" int b = zz;"));
    QVERIFY(editor->document()->isModified());
    // The server may still be warming up: it answers then, only later.
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() && ended.last().at(0).toBool(), 30000);
    QCOMPARE(underlined(editor), QStringList{"2:zz:red"});
    QVERIFY2(editor->markTextOnLine(2).startsWith(QStringLiteral("cannot find symbol (live)")),
             qPrintable(editor->markTextOnLine(2)));
    QVERIFY(!QFile::exists(s.fx.workPath(QStringLiteral("Tarn.log"))));

    // A key pressed while a check runs abandons it: nothing of it applies,
    // and the check after the next pause is of the new text.
    editor->setMarks({});
    ended.clear();
    live->checkNow(editor, Form1->document(Form1->activeIndex())->path());
    QVERIFY(live->running());
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().at(0).toBool(), false);
    QVERIFY(editor->marks().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(ended.size() == 2, 30000);
    QVERIFY(ended.last().at(0).toBool());
    QCOMPARE(underlined(editor), QStringList{"2:zz:red"});

    // A document never saved is checked too, as the file of its class.
    Form1->newDocument();
    RichEdit *fresh = Form1->activeEditor();
    ended.clear();
    fresh->insertPlainText(QStringLiteral("public class Fresh {\n    int a = yy;\n}\n"));
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty() && ended.last().at(0).toBool(), 30000);
    QCOMPARE(underlined(fresh), QStringList{"1:yy:red"});

    // Switched off, it stays off, in the preferences too.
    Form1->PageControl1->setActivePage(Form1->sheetAt(0));
    editor->setFocus();
    Form1->LiveCheck1->trigger();
    QVERIFY(!live->enabled());
    QVERIFY(!Preferences::flag(QStringLiteral("editor/liveCheck"), true));
    ended.clear();
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::qWait(LiveCheck::PauseMillis * 2);
    QVERIFY(ended.isEmpty());
}

void TestMarks::liveMarksAndServerDeath()
{
    if (!haveJavac())
        QSKIP("javac is not installed");
    OwnServer server;
    Session s;
    if (!server.install(s))
        QSKIP("the compile server was not built");
    RichEdit *editor = s.compiled("public class Hello {\n}\n");
    QVERIFY(server.waitServing());
    LiveCheck *live = Form1->liveCheck();
    QSignalSpy ended(live, &LiveCheck::finished);
    // The text as typed, never saved: the check after the pause applies.
    const auto typed = [&](const QByteArray &source) {
        ended.clear();
        editor->selectAll();
        editor->insertPlainText(QString::fromUtf8(source));
        return QTest::qWaitFor([&] { return !ended.isEmpty(); }, 30000) &&
               ended.last().at(0).toBool();
    };

    // Each broken snippet of the compile's table marks the same spans in
    // the same colours, live.
    for (const Snippet &snippet : brokenSnippets()) {
        // The server may still be warming up: it answers then, only later.
        QVERIFY2(typed(snippet.source), snippet.name);
        QVERIFY(editor->document()->isModified());
        QVERIFY2(underlined(editor) == snippet.expected,
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(snippet.name),
                                                         underlined(editor).join(u' '))));
        for (const RichEdit::Mark &m : editor->marks())
            QVERIFY2(m.text.contains(QStringLiteral(" (live)")), qPrintable(m.text));
    }
    QVERIFY(!QFile::exists(s.fx.workPath(QStringLiteral("Tarn.log"))));

    // The server dies during a check: that check brings nothing and the
    // last marks stay; the launcher starts a new server, and a later check
    // marks again.
    const QStringList last = underlined(editor);
    const int dead = server.pid();
    QVERIFY(dead > 0);
    ended.clear();
    live->checkNow(editor, Form1->document(Form1->activeIndex())->path());
    QVERIFY(live->running());
    ::kill(dead, SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 30000);
    QCOMPARE(ended.last().at(0).toBool(), false);
    QCOMPARE(underlined(editor), last);
    // Between checks too (the socket stays behind a killed server): each
    // check that finds none leaves the marks; one is started meanwhile.
    // Lines added at the end leave the marked lines as they are.
    bool marked = false;
    for (int i = 0; i < 60 && !marked; ++i) {
        ended.clear();
        QTextCursor end(editor->document());
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral("// more\n"));
        QVERIFY(QTest::qWaitFor([&] { return !ended.isEmpty(); }, 30000));
        marked = ended.last().at(0).toBool();
        QCOMPARE(underlined(editor), last);
    }
    QVERIFY(marked);
    QVERIFY(server.pid() != dead);
}

void TestMarks::liveCheckOffForLongFiles()
{
    Session s;
    const QString small = s.fx.workPath(QStringLiteral("Small.java"));
    s.fx.writeFile(small, "public class Small {\n}\n");
    const QString big = s.fx.workPath(QStringLiteral("Big.java"));
    QByteArray text = "public class Big {\n";
    while (text.count('\n') < LiveCheck::MaxLines - 1)
        text += "    // a line\n";
    text += "}\n";
    s.fx.writeFile(big, text);
    Form1->DropFiles({small});
    Form1->DropFiles({big});
    QCoreApplication::processEvents();
    const QString off = QStringLiteral("Li&ve Check (off for files of 100,000 lines or more)");
    // The item says why while the long file is the active one, and only then.
    QCOMPARE(Form1->LiveCheck1->text(), off);
    RichEdit *editor = Form1->activeEditor();
    Form1->liveCheck()->checkNow(editor, big);
    QVERIFY(!Form1->liveCheck()->running());
    Form1->PageControl1->setActivePage(Form1->sheetAt(Form1->docCount() - 2));
    QCOMPARE(Form1->LiveCheck1->text(), QStringLiteral("Li&ve Check"));
    Form1->PageControl1->setActivePage(Form1->sheetAt(Form1->docCount() - 1));
    QCOMPARE(Form1->LiveCheck1->text(), off);
    // Cut below the limit, it is checked again.
    QTextCursor c(editor->document()->findBlockByNumber(10));
    c.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 20);
    c.removeSelectedText();
    QCOMPARE(Form1->LiveCheck1->text(), QStringLiteral("Li&ve Check"));
}

QTEST_MAIN(TestMarks)
#include "tst_marks.moc"
