// The Java shell window with the real engine and the real JDK: where the
// window stands, snippets and what the transcript shows for them, the user's
// own classes reloaded after a compile, stopping an endless loop, output that
// looks like the engine's answers, and what snippets start ending with the
// engine.
#include "formsfixture.h"
#include "shell.h"

#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTextBlock>
#include <QtTest>

namespace {
const QColor errorColour(176, 0, 0);

QString javaTool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}
} // namespace

class TestShell : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void placement_data();
    void placement();
    void snippets_data();
    void snippets();
    void outputLikeAnswers();
    void endlessLoopStopped();
    void keys();
    void classesReloaded_data();
    void classesReloaded();
    void snippetChildrenEnd();
    void engineCannotRun_data();
    void engineCannotRun();
    void classPathOfSource_data();
    void classPathOfSource();

private:
    // Types the text into the input box and presses Enter (or Tab, for a
    // text ending in a tab), then waits for the engine's answer.
    bool enter(const QString &text);
    // The transcript's lines from the given line on.
    QStringList linesFrom(int first) const;
    bool lineInErrorColour(int line) const;
    QString markedText(int first) const;
    void startShell();

    std::unique_ptr<FormsFixture> fx;
    QPointer<ShellWindow> shell;
    bool haveJdk = false;
};

void TestShell::initTestCase()
{
    haveJdk = !javaTool("java").isEmpty() && !javaTool("javac").isEmpty() &&
              QFileInfo::exists(qEnvironmentVariable("TARN_BIN_DIR") +
                                QStringLiteral("/shellengine.jar"));
}

void TestShell::startShell()
{
    // One window and engine for the whole suite, made on first need.
    if (shell)
        return;
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    QVERIFY(QFile::copy(qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/shellengine.jar"),
                        fx->exeDir.filePath(QStringLiteral("shellengine.jar"))));
    fx->start();
    Form1->showJavaShell();
    shell = Form1->ownWindows().ShellWindow1;
    QVERIFY(shell);
    QSignalSpy ready(shell, &ShellWindow::answered);
    QVERIFY(ready.wait(30000));
    QVERIFY(shell->isReady());
    qInfo("engine start to first state: %lld ms", shell->startMs());
}

void TestShell::cleanupTestCase()
{
    fx.reset();
}

void TestShell::cleanup()
{
    if (shell)
        shell->Input->clear();
}

void TestShell::placement_data()
{
    QTest::addColumn<QSize>("screen");
    for (const QSize s : {QSize(1920, 1080), QSize(1280, 1024), QSize(1024, 768), QSize(800, 600)})
        QTest::addRow("%dx%d", s.width(), s.height()) << s;
}

void TestShell::placement()
{
    // Whole on the screen, the input box, Stop and the status line
    // included, and clear of the main window's title, menu bar and toolbar.
    QFETCH(QSize, screen);
    FormsFixture local(screen);
    local.writeDefaultSettings();
    local.start(true);
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    Form1->JavaShell1Click(nullptr);
    ShellWindow *w = Form1->ownWindows().ShellWindow1;
    QVERIFY(w && w->isVisible());
    const QRect r = w->frameGeometry();
    const int toolbarBottom =
        Form1->Panel1->mapToGlobal(QPoint(0, Form1->Panel1->height() - 1)).y();
    const QRect rows(Form1->frameGeometry().topLeft(),
                     QPoint(Form1->frameGeometry().right(), toolbarBottom));
    const QString where =
        QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    QVERIFY2(QRect(QPoint(0, 0), screen).contains(r), qPrintable(where));
    QVERIFY2(!r.intersects(rows), qPrintable(where));
    for (QWidget *part : {static_cast<QWidget *>(w->Input), static_cast<QWidget *>(w->StopButton),
                          static_cast<QWidget *>(w->StatusLabel)})
        QVERIFY(w->rect().contains(QRect(part->mapTo(w, QPoint(0, 0)), part->size())));
}

bool TestShell::enter(const QString &text)
{
    QSignalSpy answered(shell, &ShellWindow::answered);
    const bool tab = text.endsWith(u'\t');
    QTest::keyClicks(shell->Input, tab ? text.chopped(1) : text);
    QTest::keyClick(shell->Input, tab ? Qt::Key_Tab : Qt::Key_Return);
    return answered.wait(20000);
}

QStringList TestShell::linesFrom(int first) const
{
    QStringList out;
    for (QTextBlock b = shell->Transcript->document()->findBlockByNumber(first); b.isValid();
         b = b.next())
        out << b.text();
    return out;
}

bool TestShell::lineInErrorColour(int line) const
{
    const QTextBlock b = shell->Transcript->document()->findBlockByNumber(line);
    for (auto it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().foreground().color() != errorColour)
            return false;
    return b.length() > 1;
}

QString TestShell::markedText(int first) const
{
    QString marked;
    for (QTextBlock b = shell->Transcript->document()->findBlockByNumber(first); b.isValid();
         b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().underlineStyle() == QTextCharFormat::WaveUnderline)
                marked += it.fragment().text();
    return marked;
}

void TestShell::snippets_data()
{
    // inputs: each typed and ended with Enter (with Tab when it ends in a tab).
    // lines: patterns the new transcript lines must match in this order (other
    // lines may come between); "!" first: the line is in the error colour.
    // absent: a pattern no new line may match. marked: the text marked as
    // the offending part. input: the input box afterwards.
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("absent");
    QTest::addColumn<QString>("marked");
    QTest::addColumn<QString>("input");

    QTest::newRow("expression") << QStringList{"Math.sqrt(2)"}
                                << QStringList{R"(^> Math\.sqrt\(2\)$)",
                                               R"(^\$\d+ ==> 1\.4142135623730951$)",
                                               R"(^\|  created scratch variable \$\d+ : double$)"}
                                << ""
                                << ""
                                << "";
    QTest::newRow("variable") << QStringList{"int count = 6 * 7"}
                              << QStringList{"^count ==> 42$",
                                             R"(^\|  created variable count : int$)"}
                              << ""
                              << ""
                              << "";
    QTest::newRow("method defined and called")
        << QStringList{"int twice(int n) { return 2 * n; }", "twice(21)"}
        << QStringList{R"(^\|  created method twice\(int\)$)", R"(^> twice\(21\)$)",
                       R"(^\$\d+ ==> 42$)"}
        << ""
        << ""
        << "";
    QTest::newRow("printed")
        << QStringList{"System.out.println(\"hello\"); System.err.println(\"oops\")"}
        << QStringList{"^hello$", "!^oops$"} << ""
        << ""
        << "";
    QTest::newRow("compile error")
        << QStringList{"foo + 1"}
        << QStringList{R"(!^\|  Error:$)", R"(!^\|  cannot find symbol$)", R"(^\|  foo \+ 1$)",
                       R"(!^\|  \^-\^$)"}
        << "location: class"
        << "foo"
        << "";
    QTest::newRow("exception cut to the user's frames")
        << QStringList{"int divide(int a, int b) { return a / b; }", "divide(1, 0)"}
        << QStringList{R"(!^\|  Exception java\.lang\.ArithmeticException: / by zero$)",
                       R"(!^\|        at divide \(#\d+:1\)$)", R"(!^\|        at \(#\d+:1\)$)"}
        << R"(jdk\.jshell|reflect|ExecutionControl|Thread\.run|==>)"
        << ""
        << "";
    QTest::newRow("block continued on a second line")
        << QStringList{"int sum(int a, int b) {", "return a + b; }", "sum(2, 3)"}
        << QStringList{R"(^> int sum\(int a, int b\) \{$)", R"(^  return a \+ b; \}$)",
                       R"(^\|  created method sum\(int,int\)$)", R"(^\$\d+ ==> 5$)"}
        << ""
        << ""
        << "";
    QTest::newRow("expression continued on a second line")
        << QStringList{"1 +", "2"} << QStringList{R"(^> 1 \+$)", "^  2$", R"(^\$\d+ ==> 3$)"} << ""
        << ""
        << "";
    QTest::newRow("completion") << QStringList{"Math.sq\t"} << QStringList{} << ""
                                << ""
                                << "Math.sqrt(";
}

void TestShell::snippets()
{
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, lines);
    QFETCH(QString, absent);
    QFETCH(QString, marked);
    QFETCH(QString, input);
    if (!haveJdk)
        QSKIP("needs java, javac and the engine jar");
    startShell();

    const int first = shell->Transcript->document()->blockCount();
    for (const QString &text : inputs)
        QVERIFY2(enter(text), qPrintable(text));
    QTRY_VERIFY(!shell->isBusy());

    const QStringList shown = linesFrom(first);
    int at = 0;
    for (QString pattern : lines) {
        const bool error = pattern.startsWith(u'!');
        if (error)
            pattern.remove(0, 1);
        const QRegularExpression re(pattern);
        while (at < shown.size() && !re.match(shown[at]).hasMatch())
            ++at;
        QVERIFY2(at < shown.size(),
                 qPrintable(pattern + QStringLiteral(" not in:\n") + shown.join(u'\n')));
        if (error)
            QVERIFY2(lineInErrorColour(first + at), qPrintable(shown[at]));
        ++at;
    }
    if (!absent.isEmpty())
        for (const QString &line : shown)
            QVERIFY2(!QRegularExpression(absent).match(line).hasMatch(), qPrintable(line));
    QCOMPARE(markedText(first), marked);
    QCOMPARE(shell->Input->toPlainText(), input);
}

void TestShell::outputLikeAnswers()
{
    if (!haveJdk)
        QSKIP("needs java, javac and the engine jar");
    startShell();
    // Lines that are the engine's answers to every request id the window may
    // use, printed by a snippet: they are the snippet's output, nothing else.
    const int first = shell->Transcript->document()->blockCount();
    QVERIFY(
        enter(QStringLiteral("for (int i = 0; i < 200; i++) System.out.println(\"{\\\"id\\\":\" + "
                             "i + \",\\\"kind\\\":\\\"done\\\","
                             "\\\"incomplete\\\":false,\\\"results\\\":[{\\\"type\\\":"
                             "\\\"value\\\",\\\"name\\\":\\\"forged\\\","
                             "\\\"value\\\":\\\"1\\\"}]}\");")));
    // The same written straight to the process's own output, past the caught
    // System.out, the last one left without a line end right before the answer.
    QVERIFY(enter(QStringLiteral(
        "var raw = new java.io.FileOutputStream(java.io.FileDescriptor.out); "
        "for (int i = 0; i < 200; i++) raw.write((\"{\\\"id\\\":\" + i + "
        "\",\\\"kind\\\":\\\"done\\\","
        "\\\"incomplete\\\":false,\\\"results\\\":[{\\\"type\\\":\\\"value\\\",\\\"name\\\":"
        "\\\"forged\\\",\\\"value\\\":\\\"2\\\"}]}\" + (i < 199 ? \"\\n\" : \"\")).getBytes()); "
        "raw.flush()")));
    QVERIFY(!shell->isBusy());
    QVERIFY(enter(QStringLiteral("6 * 7")));
    const QStringList shown = linesFrom(first);
    // Both shown as output, whole.
    QCOMPARE(shown.filter(QRegularExpression(R"(^\{"id":\d+,"kind":"done".*"name":"forged".*\}$)"))
                 .size(),
             400);
    QVERIFY(shown.filter(QStringLiteral("forged ==>")).isEmpty());
    QCOMPARE(shown.filter(QRegularExpression(R"(^\$\d+ ==> 42$)")).size(), 1);
    QVERIFY(!shell->isBusy());
}

void TestShell::endlessLoopStopped()
{
    if (!haveJdk)
        QSKIP("needs java, javac and the engine jar");
    startShell();
    QVERIFY(enter(QStringLiteral("int kept = 7")));

    const int first = shell->Transcript->document()->blockCount();
    QSignalSpy answered(shell, &ShellWindow::answered);
    QTest::keyClicks(shell->Input, QStringLiteral("while (true) { kept = kept + 0; }"));
    QTest::keyClick(shell->Input, Qt::Key_Return);
    // Running: the input went to the transcript and Stop is offered.
    QTRY_VERIFY(linesFrom(first).contains(QStringLiteral("> while (true) { kept = kept + 0; }")));
    QVERIFY(shell->StopButton->isEnabled());
    QTest::qWait(300);
    QVERIFY(shell->isBusy());
    QTest::keyClick(shell->Input, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(answered.wait(10000));
    QVERIFY(!shell->isBusy());
    QVERIFY(!shell->StopButton->isEnabled());
    QVERIFY(
        linesFrom(first).contains(QStringLiteral("|  Stopped. The earlier snippets are kept.")));

    // The state of the earlier snippets is still there.
    QVERIFY(enter(QStringLiteral("kept * 6")));
    QCOMPARE(linesFrom(first).filter(QRegularExpression(R"(^\$\d+ ==> 42$)")).size(), 1);
}

void TestShell::keys()
{
    if (!haveJdk)
        QSKIP("needs java, javac and the engine jar");
    startShell();
    QVERIFY(enter(QStringLiteral("1 + 2")));
    QVERIFY(enter(QStringLiteral("int block() {")));
    QVERIFY(enter(QStringLiteral("return 4; }")));
    QVERIFY(enter(QStringLiteral("3 + 4")));

    // Up and Down walk this run's history and come back to the draft; a
    // snippet of several lines is one entry, in which Up and Down first move
    // between its lines.
    QTest::keyClicks(shell->Input, QStringLiteral("draft"));
    const QString block = QStringLiteral("int block() {\nreturn 4; }");
    const struct {
        Qt::Key key;
        QString input;
        int line;
    } steps[] = {{Qt::Key_Up, "3 + 4", 0},   {Qt::Key_Up, block, 1},    {Qt::Key_Up, block, 0},
                 {Qt::Key_Up, "1 + 2", 0},   {Qt::Key_Down, block, 1},  {Qt::Key_Down, "3 + 4", 0},
                 {Qt::Key_Down, "draft", 0}, {Qt::Key_Down, "draft", 0}};
    for (const auto &step : steps) {
        QTest::keyClick(shell->Input, step.key);
        QCOMPARE(shell->Input->toPlainText(), step.input);
        QCOMPARE(shell->Input->textCursor().blockNumber(), step.line);
    }

    // Typed on before the answer came: an Enter that starts a new line starts
    // it where it was pressed, and after a whole snippet what came after the
    // Enter stays for the next one.
    shell->Input->clear();
    QSignalSpy typedOn(shell, &ShellWindow::answered);
    QTest::keyClicks(shell->Input, QStringLiteral("int later() {"));
    QTest::keyClick(shell->Input, Qt::Key_Return);
    QTest::keyClicks(shell->Input, QStringLiteral("return 1; }"));
    QVERIFY(typedOn.wait(20000));
    QCOMPARE(shell->Input->toPlainText(), QStringLiteral("int later() {\nreturn 1; }"));
    QTest::keyClick(shell->Input, Qt::Key_Return);
    QTest::keyClicks(shell->Input, QStringLiteral("later()"));
    QVERIFY(typedOn.wait(20000));
    QTRY_VERIFY(!shell->isBusy());
    QCOMPARE(shell->Input->toPlainText(), QStringLiteral("later()"));
    QTest::keyClick(shell->Input, Qt::Key_Return);
    QVERIFY(typedOn.wait(20000));
    QVERIFY(shell->Input->toPlainText().isEmpty());

    // Ctrl+Enter evaluates what is there even when it is not a whole snippet.
    shell->Input->clear();
    const int first = shell->Transcript->document()->blockCount();
    QSignalSpy answered(shell, &ShellWindow::answered);
    QTest::keyClicks(shell->Input, QStringLiteral("int unfinished() {"));
    QTest::keyClick(shell->Input, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(answered.wait(20000));
    QVERIFY(shell->Input->toPlainText().isEmpty());
    const QStringList shown = linesFrom(first);
    QVERIFY2(shown.contains(QStringLiteral("> int unfinished() {")), qPrintable(shown.join(u'\n')));
    QVERIFY2(shown.contains(QStringLiteral("|  Error:")), qPrintable(shown.join(u'\n')));
}

void TestShell::classesReloaded_data()
{
    // folder: where the source is, under the work folder; package: its
    // package; root: the class path's first folder.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("root");
    QTest::newRow("in a package") << "src/demo"
                                  << "demo"
                                  << "src";
    // The snippets cannot name a class of the unnamed package: it is declared
    // from its source, and said so.
    QTest::newRow("unnamed package") << "proj"
                                     << ""
                                     << "proj";
}

void TestShell::classesReloaded()
{
    QFETCH(QString, folder);
    QFETCH(QString, package);
    QFETCH(QString, root);
    if (!haveJdk)
        QSKIP("needs java, javac and the engine jar");
    fx.reset(); // one set of windows at a time
    qunsetenv("JAVA_TOOL_OPTIONS");
    qunsetenv("_JAVA_OPTIONS");
    // Compiled with F7 through the real launcher.
    FormsFixture local;
    local.writeDefaultSettings();
    for (const char *name : {"shellengine.jar", "Jrun.pif"})
        QVERIFY(QFile::copy(qEnvironmentVariable("TARN_BIN_DIR") + u'/' + QLatin1String(name),
                            local.exeDir.filePath(QLatin1String(name))));
    QVERIFY(QFile::setPermissions(local.exeDir.filePath(QStringLiteral("Jrun.pif")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QDir(local.work->path()).mkpath(folder);
    const QString source = local.workPath(folder + QStringLiteral("/Counter.java"));
    local.writeFile(source,
                    (package.isEmpty() ? QByteArray() : "package " + package.toUtf8() + ";\n") +
                        "public class Counter {\n    private int n;\n"
                        "    public int inc() { n += 1; return n; }\n}\n");
    // A source of the same folder that was never compiled is left alone.
    local.writeFile(local.workPath(folder + QStringLiteral("/Draft.java")),
                    "class Draft { broken }\n");
    local.start();
    Form1->DropFiles({source});
    QCOMPARE(Form1->docCount(), 1);
    const QString classFile = local.workPath(folder + QStringLiteral("/Counter.class"));
    Form1->Compile2->trigger();
    QVERIFY2(QFileInfo::exists(classFile), qPrintable(local.dialogs.texts().join(u'|')));

    const QString counter =
        package.isEmpty() ? QStringLiteral("Counter") : package + QStringLiteral(".Counter");
    const auto shows = [&](int from, const QString &pattern) {
        return !linesFrom(from).filter(QRegularExpression(pattern)).isEmpty();
    };
    Form1->showJavaShell();
    shell = Form1->ownWindows().ShellWindow1;
    QSignalSpy ready(shell, &ShellWindow::answered);
    QVERIFY2(ready.wait(30000), qPrintable(shell->Transcript->toPlainText()));
    QCOMPARE(shell->classPath().section(u':', 0, 0), local.workPath(root));
    QCOMPARE(shows(0, "declared from their sources"), package.isEmpty());
    QCOMPARE(shows(0, R"(^\|  created class Counter$)"), package.isEmpty());
    QVERIFY(!shows(0, "Draft|Error"));

    const int first = shell->Transcript->document()->blockCount();
    QVERIFY(enter(QStringLiteral("int before = 5")));
    QVERIFY(enter(counter + QStringLiteral(" c = new ") + counter +
                  QStringLiteral("(); c.inc(); c.inc()")));
    QVERIFY2(shows(first, R"(^\$\d+ ==> 2$)"), qPrintable(linesFrom(first).join(u'\n')));
    shell->checkClasses();
    QVERIFY(shell->ReloadButton->isHidden());

    // Changed in the editor and compiled again with F7: a reload is offered,
    // and only taken when asked for.
    QTest::qWait(20); // a later modification time than the state's start
    RichEdit *editor = Form1->editorAt(0);
    QTextCursor c = editor->document()->find(QStringLiteral("n += 1;"));
    QVERIFY(!c.isNull());
    c.insertText(QStringLiteral("n += 10;"));
    const QDateTime compiledBefore = QFileInfo(classFile).lastModified();
    Form1->Compile2->trigger();
    QVERIFY(QFileInfo(classFile).lastModified() > compiledBefore);
    QVERIFY(!shell->ReloadButton->isHidden());
    const int unchanged = shell->Transcript->document()->blockCount();
    QVERIFY(enter(QStringLiteral("new ") + counter + QStringLiteral("().inc()")));
    QVERIFY(shows(unchanged, R"(^\$\d+ ==> 1$)"));

    QSignalSpy reset(shell, &ShellWindow::answered);
    QTest::mouseClick(shell->ReloadButton, Qt::LeftButton);
    QVERIFY(reset.wait(30000));
    QVERIFY(shell->ReloadButton->isHidden());
    const int after = shell->Transcript->document()->blockCount();
    QVERIFY(enter(QStringLiteral("new ") + counter + QStringLiteral("().inc()")));
    QVERIFY2(shows(after, R"(^\$\d+ ==> 10$)"), qPrintable(linesFrom(after).join(u'\n')));
    // Nothing of the earlier state was run again.
    QVERIFY(enter(QStringLiteral("before")));
    QVERIFY(linesFrom(after).contains(QStringLiteral("|  cannot find symbol")));

    const qint64 pid = shell->engine()->processId();
    QVERIFY(pid > 0);
    shell = nullptr;
    DestroyForms();
    // The engine ended with the main window.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1/cmdline").arg(pid)) ||
            !QFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).open(QIODevice::ReadOnly) ||
            !QFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).readAll().contains("shellengine"));
}

void TestShell::snippetChildrenEnd()
{
    // A program a snippet started ends with the engine, when Tarn quits.
    if (!haveJdk)
        QSKIP("needs java and the engine jar");
    startShell();
    QTemporaryDir dir;
    QVERIFY(QFile::link(javaTool("sleep"), dir.filePath(QStringLiteral("napper"))));
    const QByteArray marker = QFile::encodeName(dir.path());
    QVERIFY(enter(QStringLiteral("new ProcessBuilder(\"%1\", \"1000\").start().isAlive()")
                      .arg(dir.filePath(QStringLiteral("napper")))));
    const auto running = [&] {
        int n = 0;
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (pid.front().isDigit() && f.open(QIODevice::ReadOnly) &&
                f.readAll().contains(marker))
                ++n;
        }
        return n;
    };
    QCOMPARE(running(), 1);
    fx.reset(); // the windows go, as at Quit
    shell = nullptr;
    QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 5000);
}

void TestShell::engineCannotRun_data()
{
    // javaScript: the "java" put in the executables location (none when
    // empty, with nothing on PATH either); said: what the window must say.
    QTest::addColumn<QByteArray>("javaScript");
    QTest::addColumn<QString>("said");
    QTest::newRow("no Java anywhere") << QByteArray() << "No Java found";
    // A Java runtime without the JDK's shell module, as a JRE is.
    QTest::newRow("Java without jdk.jshell")
        << QByteArray("#!/bin/sh\nexec '" + QFile::encodeName(javaTool("java")) +
                      "' --limit-modules java.base \"$@\"\n")
        << "has no jdk.jshell module; the shell needs a full JDK.";
}

void TestShell::engineCannotRun()
{
    QFETCH(QByteArray, javaScript);
    QFETCH(QString, said);
    if (!javaScript.isEmpty() && !haveJdk)
        QSKIP("needs java and the engine jar");
    // The window still opens at once, with Ctrl+J, and says why it cannot run
    // snippets.
    fx.reset();
    shell = nullptr;
    const QByteArray savedPath = qgetenv("PATH");
    QTemporaryDir tools;
    qputenv("PATH", QFile::encodeName(tools.path()));
    {
        FormsFixture local;
        local.writeDefaultSettings();
        if (!javaScript.isEmpty()) {
            QVERIFY(QFile::copy(qEnvironmentVariable("TARN_BIN_DIR") +
                                    QStringLiteral("/shellengine.jar"),
                                local.exeDir.filePath(QStringLiteral("shellengine.jar"))));
            local.writeFile(QDir(tools.path()).filePath(QStringLiteral("java")), javaScript);
            QVERIFY(QFile::setPermissions(QDir(tools.path()).filePath(QStringLiteral("java")),
                                          QFile::ReadOwner | QFile::ExeOwner));
        }
        local.start();
        Form2->Edit1->setText(tools.path());
        Form1->show();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QElapsedTimer opened;
        opened.start();
        QTest::keyClick(Form1, Qt::Key_J, Qt::ControlModifier);
        QVERIFY(Form1->ownWindows().ShellWindow1);
        QVERIFY(Form1->ownWindows().ShellWindow1->isVisible());
        QVERIFY(opened.elapsed() < 1000);
        QCOMPARE(Form1->ownWindows().ShellWindow1->windowTitle(), QStringLiteral("Java Shell"));
        QTRY_VERIFY2_WITH_TIMEOUT(
            Form1->ownWindows().ShellWindow1->Transcript->toPlainText().contains(said),
            qPrintable(Form1->ownWindows().ShellWindow1->Transcript->toPlainText()), 20000);
        QVERIFY(!Form1->ownWindows().ShellWindow1->isReady());
        // A snippet typed now is not taken for run, and that Java is not
        // started again (the one that answered may still be ending).
        const qint64 ending = Form1->ownWindows().ShellWindow1->engine()->processId();
        QTest::keyClicks(Form1->ownWindows().ShellWindow1->Input, QStringLiteral("1 + 1"));
        QTest::keyClick(Form1->ownWindows().ShellWindow1->Input, Qt::Key_Return);
        QVERIFY(!Form1->ownWindows().ShellWindow1->engine()->isRunning() ||
                Form1->ownWindows().ShellWindow1->engine()->processId() == ending);
        QCOMPARE(Form1->ownWindows().ShellWindow1->Transcript->toPlainText().count(said), 2);
        QTest::qWait(200);
        QVERIFY(!Form1->ownWindows().ShellWindow1->isBusy());
        QVERIFY(!Form1->ownWindows().ShellWindow1->Transcript->toPlainText().contains(
            QStringLiteral("==>")));
    }
    qputenv("PATH", savedPath);
}

void TestShell::classPathOfSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("inPackage"); // the root is above a/b, else the folder itself
    QTest::newRow("character literal with a quote")
        << QStringLiteral("@A(c = '\"') package a.b;") << true;
    QTest::newRow("cut after a backslash") << QStringLiteral("@A(\"\\") << false;
    QTest::newRow("unicode escape") << QStringLiteral("\\u0070ackage a.b;") << true;
    QTest::newRow("no package") << QStringLiteral("class X {}") << false;
}

// The shell's class path for the active document comes from the package the
// shared reader finds, for any text (the reader once threw on some, and the
// shell showed the raw error).
void TestShell::classPathOfSource()
{
    QFETCH(QString, source);
    QFETCH(bool, inPackage);
    const QString root = QStringLiteral("/nowhere/src");
    const QString folder = root + QStringLiteral("/a/b");
    const QString path = ShellWindow::classPathFor(folder + QStringLiteral("/X.java"), source);
    QCOMPARE(path.section(u':', 0, 0), inPackage ? root : folder);
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
