// The Compile command, its launcher, the Error Log window and the jump from a
// compiler message to the source line it names.
#include "formsfixture.h"

#include <QDateTime>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTimer>

namespace {

constexpr QFile::Permissions Executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther;

// The folder of path must exist already, since QFile creates files but no folders; callers run
// mkpath first where they need it. A failing QVERIFY here returns from this helper only: the test
// is marked as failed, yet the caller carries on. The file is closed before its permissions
// change, so the bytes are written out and no open write handle hinders starting it as a program.
void writeText(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
    f.close();
    if (executable)
        QVERIFY(f.setPermissions(Executable));
}

// A file that is missing or cannot be opened gives the same empty array as an empty file. Tests
// that must tell these apart ask QFile::exists as well.
QByteArray readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// TARN_BIN_DIR has to be set in the environment of the test run. Unset, it reads as an empty
// string, the path becomes /Jrun.pif, and the copy made from it fails the test with that path as
// the message.
QString realLauncher()
{
    return qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/Jrun.pif");
}

// The windows, started and shown, with the current directory a temporary
// folder of its own.
struct Session {
    // The default settings are written before the windows start, and the constructor waits until
    // the main window is exposed, because the tests go on to use mouse positions and visible rows
    // that mean little before then.
    Session()
    {
        fx.writeDefaultSettings();
        fx.start(true);
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        // Start-up takes the test's own command-line arguments for a document
        // to open; what it reported about them is no concern here.
        fx.dialogs.messages.clear();
    }
    // Both installers write to this one path, so whichever ran last decides what Compile starts. A
    // test that calls neither begins without a launcher from this struct.
    QString launcherPath() const { return fx.exeDir.filePath(QStringLiteral("Jrun.pif")); }
    void installRealLauncher()
    {
        // QFile::copy refuses to overwrite, so an earlier launcher has to go first. The result is
        // ignored because there may be nothing to remove.
        QFile::remove(launcherPath());
        QVERIFY2(QFile::copy(realLauncher(), launcherPath()), qPrintable(realLauncher()));
        QVERIFY(QFile::setPermissions(launcherPath(), Executable));
    }
    // A launcher that records how it was started: its argument count, its
    // current directory, the joined arguments and the document as it was on
    // disk then; it waits a little so that the status text can be seen.
    QString installRecordingLauncher(const QByteArray &logText = QByteArray())
    {
        const QString record = fx.exeDir.filePath(QStringLiteral("record"));
        QByteArray script = "#!/bin/sh\n"
                            "r=\"${0%/*}/record\"\n"
                            "printf '%s\\n' \"$#\" > \"$r\"\n"
                            "pwd -P >> \"$r\"\n"
                            "printf '%s\\n' \"$*\" >> \"$r\"\n"
                            "cat -- \"$*\" >> \"$r\" 2>/dev/null\n"
                            "sleep 0.3\n";
        // The text is pasted between single quotes in the shell script, so it may hold line breaks
        // but no single quote. Tarn.log is a relative name and lands in the directory the launcher
        // was started in. With an empty logText the script writes no log at all, which stands for
        // a compile without messages.
        if (!logText.isEmpty())
            script += "printf '%s\\n' '" + logText + "' > Tarn.log\n";
        writeText(launcherPath(), script, true);
        return record;
    }
    // Opens a document the way a dropped file does; returns its slot.
    int open(const QString &path)
    {
        Form1->DropFiles({path});
        // Lay the new page out now, as the event loop would before any press.
        QCoreApplication::processEvents();
        // The slot is taken to be the last one, which holds only if the drop added a page at the
        // end. A file that failed to open would give the index of some other document, or -1 when
        // none is open.
        return Form1->docCount() - 1;
    }
    // Worked out anew at each call, so the result follows a later QDir::setCurrent.
    QString logPath() const { return QDir::current().absoluteFilePath(QStringLiteral("Tarn.log")); }

    FormsFixture fx;
};

// Callers check the results directly after this returns, so they count on the launcher having
// finished and its log having been read by then.
void compile()
{
    Application::guarded([] { Form1->compileActiveDocument(); });
}

// A press with the mouse on a line of the Error Log's view.
void pressLogLine(int line)
{
    RichEdit *view = ErrLogForm()->RichEdit1;
    // A view scrolled to the right would put the start of the line left of the viewport, and the
    // click would miss it. There is no vertical scrolling here, so line, counted from 0, must
    // already be in view.
    view->horizontalScrollBar()->setValue(0);
    const QRect r = view->cursorRect(QTextCursor(view->document()->findBlockByNumber(line)));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 2, r.center().y()));
}

// Whether the line of the editor's selection is inside its view and not
// covered by the window cover.
bool lineIsClearOf(RichEdit *editor, QWidget *cover)
{
    // textCursor() returns a copy, so moving it to the start of the selection leaves the editor's
    // own selection alone.
    QTextCursor c = editor->textCursor();
    c.setPosition(c.selectionStart());
    const QRect r = editor->cursorRect(c);
    QWidget *view = editor->viewport();
    // The row is widened to the whole viewport and turned into screen coordinates, because the
    // cover is another window and its frameGeometry() is in screen coordinates too. A cover over
    // any part of the row, even right of the text, thus counts as hiding it.
    const QRect line(view->mapToGlobal(QPoint(0, r.top())), QSize(view->width(), r.height()));
    const QRect shown(view->mapToGlobal(QPoint(0, 0)), view->size());
    return shown.contains(line) && !line.intersects(cover->frameGeometry());
}

int firstVisibleLine(RichEdit *editor)
{
    // Without word wrap every line is one row of the scroll bar.
    return editor->verticalScrollBar()->value();
}

// Line n reads "// line n", counted from 1. The last line also ends in a line break, so an editor
// shows one more, empty line: a count of 200 gives 201 lines, and 202 is the first number beyond
// the end.
QByteArray numberedLines(int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "// line " + QByteArray::number(i) + '\n';
    return text;
}

} // namespace

// Qt Test calls the private slots as test functions and runs a test once for each row that the
// slot of the same name plus _data adds. Every test except launcherFindsJavac builds its own
// Session, and Form1 and the Error Log are used only while that Session lives, so no document or
// log is meant to pass from one row to the next.
class TestCompile : public QObject {
    Q_OBJECT
private slots:
    void javacEndToEnd_data();
    void javacEndToEnd();
    void launcherFindsJavac_data();
    void launcherFindsJavac();
    void commandLine_data();
    void commandLine();
    void savesFirst_data();
    void savesFirst();
    void launcherCannotStart_data();
    void launcherCannotStart();
    void jump_data();
    void jump();
    void noLogShowsNothing_data();
    void noLogShowsNothing();
    void logWindow();
    void statusAfterCompile_data();
    void statusAfterCompile();
    void runActiveDocument_data();
    void runActiveDocument();
    void runActiveRefuses();
};

// ---- with the real launcher and javac -----------------------------------------

void TestCompile::javacEndToEnd_data()
{
    // Each value is a single folder name without a slash. The double and trailing blanks show
    // whether the path is put together again exactly, and the last row whether a shell on the way
    // expands or splits it.
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << QStringLiteral("src");
    QTest::newRow("blank") << QStringLiteral("my src");
    QTest::newRow("two blanks") << QStringLiteral("my  src ");
    QTest::newRow("quotes") << QStringLiteral("it's \"q\"");
    QTest::newRow("shell characters") << QStringLiteral("$HOME `id`;*|&\\");
}

void TestCompile::javacEndToEnd()
{
    QFETCH(QString, folder);
    if (QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty())
        QSKIP("javac is not installed");
    // Options taken from these make javac say so on every run, in the log.
    qunsetenv("JAVA_TOOL_OPTIONS");
    // Both variables are removed from the test process itself, since the launcher and javac
    // inherit its environment. They stay unset for the tests that follow.
    qunsetenv("_JAVA_OPTIONS");
    Session s;
    s.installRealLauncher();
    const QString dir = s.fx.workPath(folder);
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/Hello.java");
    const QString offending = QStringLiteral("        int x = 1");
    writeText(path, "public class Hello {\n"
                    "    public static void main(String[] args) {\n" +
                        offending.toUtf8() +
                        "\n"
                        "    }\n"
                        "}\n");
    const int doc = s.open(path);
    RichEdit *editor = Form1->editorAt(doc);

    compile();
    QVERIFY2(s.fx.dialogs.messages.isEmpty(), qPrintable(s.fx.dialogs.texts().join(u'|')));
    QVERIFY(ErrLogForm()->isVisible());
    QVERIFY(Form1->displayState().ErrLogShown);
    // The log file is gone once it has been read into the window, so a later compile cannot show
    // it again.
    QVERIFY(!QFile::exists(s.logPath()));
    const QString log = ErrLogForm()->RichEdit1->toPlainText();
    int message = -1;
    // The message is searched for, not assumed to be the first line, since javac may print
    // something before it. The loop stops at the first match, and message stays -1 if there is
    // none.
    for (int i = 0; i < ErrLogForm()->RichEdit1->Lines.Count() && message < 0; ++i)
        if (ErrLogForm()->RichEdit1->Lines[i].startsWith(path + QStringLiteral(":3:")))
            message = i;
    QVERIFY2(message >= 0, qPrintable(log));
    // javac echoes the source line under its message, so the selection is that line.
    QCOMPARE(ErrLogForm()->RichEdit1->Lines[message + 1], offending);

    pressLogLine(message);
    QVERIFY(s.fx.dialogs.messages.isEmpty());
    QCOMPARE(editor->SelStart(), editor->lineIndex(2));
    QCOMPARE(editor->textCursor().selectedText(), offending);
    // Focus may arrive only after further events, so the check is repeated for a while.
    QTRY_VERIFY(editor->hasFocus());

    // The user corrects the line; Compile saves it before compiling.
    QTextCursor c(editor->document()->findBlockByNumber(2));
    // The text goes in through a cursor on the document, which marks it as modified without moving
    // the editor's own cursor.
    c.movePosition(QTextCursor::EndOfBlock);
    c.insertText(QStringLiteral(";"));
    QVERIFY(Form1->isModified(doc));
    compile();
    QVERIFY(s.fx.dialogs.messages.isEmpty());
    // The window was open from the first compile, so this also proves that a compile without
    // messages hides an Error Log already showing.
    QVERIFY(!ErrLogForm()->isVisible());
    QVERIFY(!Form1->displayState().ErrLogShown);
    QVERIFY(!QFile::exists(s.logPath()));
    QVERIFY(QFile::exists(dir + QStringLiteral("/Hello.class")));
    QVERIFY(!Form1->isModified(doc));
    QVERIFY(readText(path).contains("int x = 1;"));
    // A clean compile says so.
    QVERIFY2(Form1->StatusBar1->panelText(1).startsWith(
                 QStringLiteral("Compiled Hello.java: no errors (")),
             qPrintable(Form1->StatusBar1->panelText(1)));
}

// The launcher on its own, with stand-in compilers that report what they got.
void TestCompile::launcherFindsJavac_data()
{
    QTest::addColumn<QString>("setting"); // what line 1 of Tarn.cfg names
    QTest::addColumn<bool>("javacOnPath");
    QTest::addColumn<QString>("log"); // "" for no log left
    QTest::addColumn<int>("exitCode");

    QTest::newRow("settings folder") << "loud" << true << "settings javac" << 3;
    QTest::newRow("settings folder, silent javac") << "quiet" << true << "" << 0;
    QTest::newRow("settings folder without javac") << "empty" << true << "path javac" << 4;
    QTest::newRow("settings folder with a folder named javac")
        << "javac folder" << true << "path javac" << 4;
    QTest::newRow("settings folder with javac only in bin") << "home" << true << "path javac" << 4;
    QTest::newRow("no settings line") << "" << true << "path javac" << 4;
    QTest::newRow("no javac anywhere") << "empty" << false << "No javac" << 127;
}

void TestCompile::launcherFindsJavac()
{
    QFETCH(QString, setting);
    QFETCH(bool, javacOnPath);
    QFETCH(QString, log);
    QFETCH(int, exitCode);

    QTemporaryDir bin, tools, work;
    const QString launcher = bin.filePath(QStringLiteral("Jrun.pif"));
    QVERIFY(QFile::copy(realLauncher(), launcher));
    QVERIFY(QFile::setPermissions(launcher, Executable));
    // Each stand-in prints its name and its arguments, one bracketed each.
    const auto fakeJavac = [&](const QString &folder, const QByteArray &name, int code) {
        QVERIFY(QDir().mkpath(folder));
        // The shell's printf repeats its format for each argument. Called as path with a and b,
        // the script prints "path javac 2:[a][b]", so a path that was split shows both in the
        // count and in the brackets. An empty name gives a script that prints nothing and only
        // exits.
        const QByteArray body =
            name.isEmpty() ? QByteArray()
                           : "printf '" + name + " javac %s:' \"$#\"\nprintf '[%s]' \"$@\"\necho\n";
        writeText(folder + QStringLiteral("/javac"),
                  "#!/bin/sh\n" + body + "exit " + QByteArray::number(code) + "\n", true);
    };
    fakeJavac(tools.filePath(QStringLiteral("loud")), "settings", 3);
    fakeJavac(tools.filePath(QStringLiteral("quiet")), QByteArray(), 0);
    fakeJavac(tools.filePath(QStringLiteral("path")), "path", 4);
    fakeJavac(tools.filePath(QStringLiteral("home/bin")), "bin", 5);
    QVERIFY(QDir().mkpath(tools.filePath(QStringLiteral("empty"))));
    // A folder normally carries the execute bit too, so a launcher that tested only that bit would
    // take this one for the compiler.
    QVERIFY(QDir().mkpath(tools.filePath(QStringLiteral("javac folder/javac"))));
    const QString location = setting.isEmpty() ? QString() : tools.filePath(setting);
    writeText(bin.filePath(QStringLiteral("Tarn.cfg")),
              QFile::encodeName(location) + "\r\n\r\n0\r\n");

    // Blanks, quotes and shell characters: the path must reach javac whole.
    const QString source = work.filePath(QStringLiteral("a  b/$HOME `id` 'q' \"*\".java"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), javacOnPath ? tools.filePath(QStringLiteral("path")) + u':' +
                                                         env.value(QStringLiteral("PATH"))
                                                   : tools.filePath(QStringLiteral("empty")));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work.path());
    // Splitting at every blank keeps empty parts: "a  b" becomes "a", "" and "b", which joined
    // with single blanks gives "a  b" again. The launcher has to do that joining, as the expected
    // log shows javac receiving one argument.
    p.start(launcher, source.split(u' '));
    QVERIFY(p.waitForFinished(60000));
    // The exit code means something only if the process ended by itself, so this is checked first.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);

    const QString logPath = work.filePath(QStringLiteral("Tarn.log"));
    if (log.isEmpty()) {
        QVERIFY(!QFile::exists(logPath));
    } else if (log == QLatin1String("No javac")) {
        // Only the start of the message and its single line break are fixed; the rest of the
        // wording is free to change.
        const QString text = QString::fromUtf8(readText(logPath));
        QVERIFY2(text.startsWith(log) && text.count(u'\n') == 1, qPrintable(text));
    } else {
        QCOMPARE(QString::fromUtf8(readText(logPath)),
                 log + QStringLiteral(" 1:[") + source + "]\n");
    }
}

// ---- the command line, with a launcher that records how it was started ----------

void TestCompile::commandLine_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("no blank") << QStringLiteral("src");
    QTest::newRow("blanks, one double") << QStringLiteral("my  java src");
    // The two folder names come to 7 * 19 = 133 and 60 * 2 = 120 characters. With the slash
    // between them and /Hello.java that is 265, past 255 even before the work folder is added,
    // while each single name stays under the 255 bytes that common file systems allow.
    QTest::newRow("longer than 255") << QString(QStringLiteral("a long folder name ")).repeated(7) +
                                            u'/' + QString(QStringLiteral("b ")).repeated(60);
}

void TestCompile::commandLine()
{
    QFETCH(QString, folder);
    Session s;
    const QString record = s.installRecordingLauncher();
    const QString dir = s.fx.workPath(folder);
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/Hello.java");
    writeText(path, "class Hello {}\n");
    s.open(path);
    // The current directory is neither the launcher's nor the document's folder.
    QVERIFY(QDir::setCurrent(s.fx.work->path()));
    const QString cwd = QDir::currentPath();

    // The timer can fire only while events are handled, so a compile that blocked the event loop
    // would leave this list empty. The launcher's wait of 0.3 seconds is long against the 5 ms
    // interval. Each distinct text is kept once, and the comparison below accepts no text besides
    // the "Compiling" one.
    QStringList statusSeen;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, [&] {
        const QString t = Form1->StatusBar1->panelText(1);
        if (!t.isEmpty() && !statusSeen.contains(t))
            statusSeen << t;
    });
    poll.start();
    compile();
    poll.stop();

    QVERIFY(s.fx.dialogs.messages.isEmpty());
    QCOMPARE(Form1->OpenDialog1.InitialDir, cwd);
    // The launcher gets the path as its one argument, blanks and all, and
    // runs in the current directory.
    const QStringList got = QString::fromUtf8(readText(record)).split(u'\n');
    QVERIFY2(got.size() >= 3, qPrintable(got.join(u'|')));
    QCOMPARE(got[0].toInt(), 1);
    // The script wrote its directory with links resolved, so the expected path is made canonical
    // as well; a temporary folder reached through a link would differ otherwise.
    QCOMPARE(got[1], QFileInfo(cwd).canonicalFilePath());
    QCOMPARE(got[2], path);
    QCOMPARE(statusSeen, QStringList{QStringLiteral("Compiling: ") + path});
    QVERIFY(Form1->StatusBar1->panelText(1).startsWith(
        QStringLiteral("Compiled Hello.java: no errors")));
    // The launcher left no log: nothing is shown.
    QVERIFY(!ErrLogForm()->isVisible());
    QVERIFY(!Form1->displayState().ErrLogShown);
}

void TestCompile::savesFirst_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("launched");
    QTest::addColumn<QByteArray>("onDisk"); // the document's file afterwards

    // The "unmodified" row changes the file behind the editor's back, so a needless save would put
    // the old text back and be noticed. The two rows without a launch return before onDisk is
    // compared, so they leave it empty.
    QTest::newRow("no document") << "none" << false << QByteArray();
    QTest::newRow("unmodified: not saved")
        << "unmodified" << true << QByteArray("changed outside\n");
    QTest::newRow("modified: saved before the launch")
        << "modified" << true << QByteArray("class Hello {}\n// typed\n");
    QTest::newRow("save fails: no launch") << "save fails" << false << QByteArray();
}

void TestCompile::savesFirst()
{
    QFETCH(QString, setup);
    QFETCH(bool, launched);
    QFETCH(QByteArray, onDisk);
    Session s;
    const QString record = s.installRecordingLauncher("from the launcher");
    const QString dir = s.fx.workPath(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/Hello.java");
    writeText(path, "class Hello {}\n");
    // A marker text: if it is still there after Compile with no document open, the command did not
    // touch this panel.
    Form1->StatusBar1->setPanelText(1, QStringLiteral("before"));

    if (setup != QLatin1String("none")) {
        const int doc = s.open(path);
        if (setup == QLatin1String("unmodified")) {
            writeText(path, onDisk);
        } else {
            QTextCursor c(Form1->editorAt(doc)->document());
            c.movePosition(QTextCursor::End);
            c.insertText(QStringLiteral("// typed\n"));
            QVERIFY(Form1->isModified(doc));
            // Removing the whole folder leaves the save no place to write to, while the document
            // stays open and modified.
            if (setup == QLatin1String("save fails"))
                QVERIFY(QDir(dir).removeRecursively());
        }
        Form1->StatusBar1->setPanelText(1, QStringLiteral("before"));
    }
    compile();

    QCOMPARE(QFile::exists(record), launched);
    if (setup == QLatin1String("none")) {
        QVERIFY(s.fx.dialogs.messages.isEmpty());
        QCOMPARE(Form1->StatusBar1->panelText(1), QStringLiteral("before"));
        return;
    }
    if (setup == QLatin1String("save fails")) {
        QCOMPARE(s.fx.dialogs.messages.size(), 1);
        QCOMPARE(s.fx.dialogs.messages[0].kind, MsgKind::Error);
        QVERIFY(!ErrLogForm()->isVisible());
        return;
    }
    QVERIFY(s.fx.dialogs.messages.isEmpty());
    // Saved with the editor's line breaks; compared line by line.
    const QByteArray disk = readText(path).replace("\r\n", "\n");
    QCOMPARE(disk, onDisk);
    // What the launcher found on disk when it started.
    QVERIFY(readText(record).replace("\r\n", "\n").endsWith(onDisk));
    QVERIFY(ErrLogForm()->isVisible());
    QCOMPARE(ErrLogForm()->RichEdit1->Lines[0], QStringLiteral("from the launcher"));
}

void TestCompile::launcherCannotStart_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("missing") << false;
    QTest::newRow("not executable") << true;
}

void TestCompile::launcherCannotStart()
{
    QFETCH(bool, present);
    Session s;
    // Written without the run bits, so starting it must fail. If it ran after all, it would
    // replace the stale log with "never", and the check of that file at the end would catch it.
    if (present)
        writeText(s.launcherPath(), "#!/bin/sh\necho never > Tarn.log\n");
    const QString path = s.fx.workPath(QStringLiteral("Hello.java"));
    writeText(path, "class Hello {}\n");
    s.open(path);
    // The Error Log is showing, and an old log lies in the current directory.
    writeText(s.logPath(), "an earlier message\n");
    Form1->ReadLog();
    QVERIFY(ErrLogForm()->isVisible() && Form1->displayState().ErrLogShown);
    // ReadLog has removed the first log, so a second one is laid out. It must survive the failed
    // compile unread, or old messages would pass for new ones.
    writeText(s.logPath(), "a stale log\n");

    compile();
    QCOMPARE(s.fx.dialogs.texts(), QStringList{QStringLiteral("Compile Failed !")});
    QVERIFY(!ErrLogForm()->isVisible());
    QVERIFY(!Form1->displayState().ErrLogShown);
    QCOMPARE(readText(s.logPath()), QByteArray("a stale log\n"));
    QCOMPARE(Form1->StatusBar1->panelText(1), QString());
}

// ---- the jump from a message line -------------------------------------------------

void TestCompile::jump_data()
{
    // The columns up to nextLength build the log, the others say what a press on its first line
    // must do. When jumpsInto is empty, both editors have to stay as they were.
    QTest::addColumn<QString>("names");     // A, B (both open), C (not open), A~ (A's path + "~")
    QTest::addColumn<QString>("tail");      // the message after the path and its ':'
    QTest::addColumn<int>("nextLength");    // the next log line's length; -1: none
    QTest::addColumn<QString>("jumpsInto"); // "" when nothing happens
    QTest::addColumn<int>("line");          // the line whose start is selected; 0: no selection
    QTest::addColumn<int>("length");
    QTest::addColumn<int>(
        "top"); // >0: the line shown clear of the log; 0: scrolled as far as it goes
    QTest::addColumn<QString>("error");

    const QString none;
    QTest::newRow("12") << "A"
                        << "12: error: x" << 9 << "A" << 12 << 9 << 12 << none;
    // The line number ends at the first colon, so the column after it plays no part.
    QTest::newRow("line and column") << "A"
                                     << "7:5: error" << 4 << "A" << 7 << 4 << 7 << none;
    QTest::newRow("first line") << "A"
                                << "1: x" << 3 << "A" << 1 << 3 << 1 << none;
    QTest::newRow("leading zeros") << "A"
                                   << "0012: x" << 9 << "A" << 12 << 9 << 12 << none;
    QTest::newRow("0") << "A"
                       << "0: x" << 9 << "" << 0 << 0 << 0 << none;
    QTest::newRow("empty") << "A"
                           << ": x" << 9 << "" << 0 << 0 << 0 << none;
    // This number does nothing at all, whereas 100000 and 202 still go to the document and scroll
    // it to its end without a selection.
    QTest::newRow("99999") << "A"
                           << "99999: x" << 9 << "" << 0 << 0 << 0 << none;
    QTest::newRow("100000: beyond the end") << "A"
                                            << "100000: x" << 9 << "A" << 0 << 0 << 0 << none;
    QTest::newRow("just beyond the end") << "A"
                                         << "202: x" << 9 << "A" << 0 << 0 << 0 << none;
    QTest::newRow("near the end") << "A"
                                  << "195: x" << 9 << "A" << 195 << 9 << 0 << none;
    QTest::newRow("leading blank") << "A"
                                   << " 12: x" << 9 << "" << 0 << 0 << 0 << none;
    QTest::newRow("minus") << "A"
                           << "-12: x" << 9 << "" << 0 << 0 << 0 << none;
    // Digits followed by a letter end in an error message, unlike the blank and the minus, which
    // are passed over silently.
    QTest::newRow("12a") << "A"
                         << "12a: x" << 9 << "" << 0 << 0 << 0
                         << "'12a' is not a valid integer value.";
    QTest::newRow("last log line") << "A"
                                   << "12: x" << -1 << "A" << 12 << 0 << 12 << none;
    QTest::newRow("long next line") << "A"
                                    << "12: x" << 1000 << "A" << 12 << 1000 << 12 << none;
    QTest::newRow("other document") << "B"
                                    << "12: x" << 9 << "B" << 12 << 9 << 12 << none;
    QTest::newRow("document not open") << "C"
                                       << "12: x" << 9 << "" << 0 << 0 << 0 << none;
    // The path of A is the beginning of this one, so a comparison of beginnings alone would
    // wrongly jump into A. The test writes this file to disk too, which shows that existing is not
    // enough: the document has to be open.
    QTest::newRow("longer path") << "A~"
                                 << "12: x" << 9 << "" << 0 << 0 << 0 << none;
}

void TestCompile::jump()
{
    QFETCH(QString, names);
    QFETCH(QString, tail);
    QFETCH(int, nextLength);
    QFETCH(QString, jumpsInto);
    QFETCH(int, line);
    QFETCH(int, length);
    QFETCH(int, top);
    QFETCH(QString, error);

    Session s;
    const QString a = s.fx.workPath(QStringLiteral("A.java"));
    const QString b = s.fx.workPath(QStringLiteral("B.java"));
    writeText(a, numberedLines(200));
    writeText(b, numberedLines(200));
    writeText(a + u'~', numberedLines(200));
    QCOMPARE(s.open(a), 0);
    QCOMPARE(s.open(b), 1);
    // A is brought to the front so that the "B" row has to switch pages, and so that rows without
    // a jump can expect page 0 to stay active.
    Form1->PageControl1->setActivePage(Form1->sheetAt(0));
    QCoreApplication::processEvents(); // lays the page out, as before any press
    RichEdit *const editors[2] = {Form1->editorAt(0), Form1->editorAt(1)};
    for (RichEdit *e : editors) {
        e->setSel(e->lineIndex(2), e->lineIndex(2) + 2);
        e->verticalScrollBar()->setValue(0);
    }
    const QString named = names == QLatin1String("A")   ? a
                          : names == QLatin1String("B") ? b
                          : names == QLatin1String("C") ? s.fx.workPath(QStringLiteral("C.java"))
                                                        : a + u'~';
    // For A with "12: x" and 9, the log is the path of A, ":12: x", a line break, nine letters x
    // and another line break. With -1 there is no second line at all, which differs from an empty
    // one.
    QString log = named + u':' + tail + u'\n';
    if (nextLength >= 0)
        log += QString(nextLength, u'x') + u'\n';
    writeText(s.logPath(), log.toUtf8());
    Form1->ReadLog();
    QVERIFY(ErrLogForm()->isVisible());

    pressLogLine(0);

    QCOMPARE(s.fx.dialogs.texts(), error.isEmpty() ? QStringList() : QStringList{error});
    const int target = jumpsInto == QLatin1String("B") ? 1 : 0;
    QCOMPARE(Form1->activeIndex(), target);
    for (int i = 0; i < 2; ++i) {
        RichEdit *e = editors[i];
        if (jumpsInto.isEmpty() || i != target) {
            // Untouched.
            QCOMPARE(e->SelStart(), e->lineIndex(2));
            QCOMPARE(e->SelLength(), 2);
            QCOMPARE(firstVisibleLine(e), 0);
            continue;
        }
        if (line > 0) {
            QCOMPARE(e->SelStart(), e->lineIndex(line - 1));
            QCOMPARE(e->SelLength(), length);
        } else {
            QCOMPARE(e->SelLength(), 0);
        }
        const int max = e->verticalScrollBar()->maximum();
        if (top > 0) {
            // The line is on the screen, and not under the Error Log.
            QVERIFY2(top - 1 <= max, "the editor shows the whole document");
            QVERIFY(lineIsClearOf(e, ErrLogForm()));
        } else {
            QVERIFY(max > 0 && max < 190);
            QCOMPARE(firstVisibleLine(e), max);
        }
        QTRY_VERIFY(e->hasFocus());
    }
}

void TestCompile::statusAfterCompile_data()
{
    // The counts in the status text come from javac's closing lines, not from counting messages:
    // "warnings only" holds a single message but must say 3 warnings. The opening bracket at the
    // end of each expected text keeps "1 error" from matching "1 errors".
    QTest::addColumn<QByteArray>("log"); // what the launcher leaves in Tarn.log
    QTest::addColumn<QString>("said");   // the status text up to its time
    QTest::addColumn<bool>("shown");     // the Error Log is shown
    QTest::newRow("clean") << QByteArray() << "Compiled Hello.java: no errors (" << false;
    QTest::newRow("one error")
        << QByteArray("Hello.java:1: error: semicolon expected\nclass Hello {\n   ^\n1 error")
        << "Compiled Hello.java: 1 error (" << true;
    QTest::newRow("errors and warnings")
        << QByteArray("Hello.java:1: warning: x\nHello.java:2: error: y\nHello.java:3: error: "
                      "z\n2 errors\n1 warning")
        << "Compiled Hello.java: 2 errors, 1 warning (" << true;
    QTest::newRow("warnings only") << QByteArray("Hello.java:1: warning: x\n3 warnings")
                                   << "Compiled Hello.java: no errors, 3 warnings (" << true;
    QTest::newRow("no count line")
        << QByteArray("javac: not found") << "Compiled Hello.java: see the Error Log (" << true;
}

void TestCompile::statusAfterCompile()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, said);
    QFETCH(bool, shown);
    Session s;
    s.installRecordingLauncher(log);
    const QString path = s.fx.workPath(QStringLiteral("Hello.java"));
    writeText(path, "class Hello {}\n");
    s.open(path);
    // Said again at every compile, each with the time it took.
    for (int round = 0; round < 2; ++round) {
        Form1->StatusBar1->setPanelText(1, QString());
        compile();
        const QString text = Form1->StatusBar1->panelText(1);
        QVERIFY2(text.startsWith(said) && text.endsWith(QStringLiteral("ms)")), qPrintable(text));
        QCOMPARE(ErrLogForm()->isVisible(), shown);
    }
}

void TestCompile::runActiveDocument_data()
{
    // The "stale" and "unchanged" rows differ only in the age of the class file, so they pin down
    // that a run compiles again when the class is older than its source.
    QTest::addColumn<QString>("state"); // of the document when Ctrl+R is pressed
    QTest::addColumn<bool>("compiles");
    QTest::addColumn<bool>("runs");
    QTest::newRow("new, never saved") << "fresh" << true << true;
    QTest::newRow("modified") << "modified" << true << true;
    QTest::newRow("unchanged, class current") << "unchanged" << false << true;
    QTest::newRow("unchanged, class older") << "stale" << true << true;
    QTest::newRow("compile errors") << "broken" << true << false;
    QTest::newRow("Save As cancelled") << "cancelled" << false << false;
}

void TestCompile::runActiveDocument()
{
    QFETCH(QString, state);
    QFETCH(bool, compiles);
    QFETCH(bool, runs);
    if (QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty())
        QSKIP("javac is not installed");
    qunsetenv("JAVA_TOOL_OPTIONS");
    qunsetenv("_JAVA_OPTIONS");
    // When this variable is set, java and javac search it for classes in place of the current
    // directory, so a value from outside could change which Hello is found.
    qunsetenv("CLASSPATH");
    Session s;
    s.installRealLauncher();
    const QString path = s.fx.workPath(QStringLiteral("Hello.java"));
    const QString cls = s.fx.workPath(QStringLiteral("Hello.class"));
    const QByteArray good =
        "public class Hello {\n"
        "    public static void main(String[] a) { System.out.println(\"hi\" + 6 * 7); }\n"
        "}\n";
    if (state == QLatin1String("fresh") || state == QLatin1String("cancelled")) {
        // Line breaks are typed as blanks, which puts the program on one line; it has no //
        // comment that would swallow the rest. The answer to the file dialog is set up now because
        // the dialog opens during the run command.
        Form1->newDocument();
        QTest::keyClicks(Form1->editorAt(0), QString::fromUtf8(good).replace(u'\n', u' '));
        if (state == QLatin1String("fresh"))
            s.fx.dialogs.chooseFile(path, 1);
        else
            s.fx.dialogs.cancelFile();
    } else {
        writeText(path, state == QLatin1String("broken")
                            ? QByteArray("public class Hello { int x }\n")
                            : good);
        s.open(path);
        if (state == QLatin1String("unchanged") || state == QLatin1String("stale")) {
            compile();
            QVERIFY(QFile::exists(cls));
            // An hour older than its source: made before the last save.
            if (state == QLatin1String("stale")) {
                // QFile can set a file time only while the file is open, which is why it is opened
                // although nothing is written.
                QFile f(cls);
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(QFileInfo(path).lastModified().addSecs(-3600),
                                      QFileDevice::FileModificationTime));
            }
        } else if (state == QLatin1String("modified")) {
            Form1->editorAt(0)->moveCursor(QTextCursor::End);
            QTest::keyClicks(Form1->editorAt(0), QStringLiteral("// typed"));
        }
    }
    // For a missing class file this is an invalid time, so a class created by the run counts as a
    // change as well.
    const QDateTime classBefore = QFileInfo(cls).lastModified();
    const auto before = Form1->findChildren<RunWindow *>();
    Form1->StatusBar1->setPanelText(1, QString());
    Application::guarded([] { Form1->runActiveDocument(); });

    if (state == QLatin1String("cancelled")) {
        QCOMPARE(Form1->isUntitled(0), true);
        QVERIFY(!QFile::exists(path));
    }
    // Two signs are needed. A failed compile leaves no new class, so only the status text tells of
    // it, while a changed time shows a rebuilt class whatever the panel says by then. The panel
    // was emptied before the run, so a text left by the earlier compile() cannot count.
    const bool compiled = QFileInfo(cls).lastModified() != classBefore ||
                          Form1->StatusBar1->panelText(1).startsWith(QStringLiteral("Compiled"));
    QCOMPARE(compiled, compiles);
    QCOMPARE(ErrLogForm()->isVisible(), state == QLatin1String("broken"));
    RunWindow *w = nullptr;
    // The new window is the one not in the list taken before the run.
    for (RunWindow *r : Form1->findChildren<RunWindow *>())
        if (!before.contains(r))
            w = r;
    QCOMPARE(w != nullptr, runs);
    // 6 * 7 is worked out before it is joined to "hi", so the program prints hi42. That text does
    // not occur in the source, so it can only come from the program having run. The long limit
    // allows for a slow start of java.
    if (w)
        QTRY_VERIFY_WITH_TIMEOUT(w->outputText().contains(QStringLiteral("hi42")), 20000);
    QVERIFY2(s.fx.dialogs.messages.isEmpty(), qPrintable(s.fx.dialogs.texts().join(u'|')));
}

void TestCompile::runActiveRefuses()
{
    // Nothing open, or a document that is neither a source nor a page: said
    // in the status bar, nothing saved or started.
    Session s;
    Application::guarded([] { Form1->runActiveDocument(); });
    QCOMPARE(Form1->StatusBar1->panelText(1),
             QStringLiteral("Nothing to run: no document is open"));
    const QString notes = s.fx.workPath(QStringLiteral("notes.txt"));
    writeText(notes, "text\n");
    s.open(notes);
    QCOMPARE(Form1->docCount(), 1);
    Application::guarded([] { Form1->runActiveDocument(); });
    QCOMPARE(Form1->StatusBar1->panelText(1),
             QStringLiteral("Run Active Doc runs .java and .html documents, not notes.txt"));
    QVERIFY(Form1->findChildren<RunWindow *>().isEmpty());
    QVERIFY(s.fx.dialogs.messages.isEmpty());
}

// ---- the Error Log window -----------------------------------------------------------

void TestCompile::noLogShowsNothing_data()
{
    QTest::addColumn<bool>("emptyLog");
    QTest::newRow("no log") << false;
    QTest::newRow("empty log") << true;
}

void TestCompile::noLogShowsNothing()
{
    QFETCH(bool, emptyLog);
    Session s;
    if (emptyLog)
        writeText(s.logPath(), QByteArray());
    // ReadLog is called directly, without a compile, so the outcome depends on the log file alone.
    Form1->ReadLog();
    QVERIFY(!ErrLogForm()->isVisible());
    QVERIFY(!Form1->displayState().ErrLogShown);
    // An empty log is not read, so it stays.
    QCOMPARE(QFile::exists(s.logPath()), emptyLog);
}

void TestCompile::logWindow()
{
    Session s;
    const QString path = s.fx.workPath(QStringLiteral("A.java"));
    writeText(path, numberedLines(20));
    s.open(path);
    writeText(s.logPath(), (path + QStringLiteral(":4: error: x\nnext\n")).toUtf8());
    Form1->ReadLog();
    QVERIFY(ErrLogForm()->isVisible());
    QVERIFY(Form1->displayState().ErrLogShown);
    QVERIFY(!QFile::exists(s.logPath()));
    QCOMPARE(ErrLogForm()->RichEdit1->Lines[1], QStringLiteral("next"));
    QCOMPARE(ErrLogForm()->frameGeometry().topLeft(),
             QPoint(Form1->Left() + 14, Form1->Top() + 140));

    ErrLogForm()->resize(500, 300);
    // The view fills the window's outer size less 14 by 34 pixels: an outer size of 500 by 300
    // gives 486 by 266. Resizing takes effect through events, hence the repeated check.
    QTRY_COMPARE(ErrLogForm()->RichEdit1->size(),
                 ErrLogForm()->frameGeometry().size() - QSize(14, 34));

    // Only Esc closes the window, and it is consumed.
    int key = 'a';
    ErrLogForm()->FormKeyPress(Form4, key);
    QCOMPARE(key, int('a'));
    QVERIFY(ErrLogForm()->isVisible());
    // 27 is the character code of Esc. The key is passed by reference, and the handler sets it to
    // 0 to mark it as used, whereas the 'a' above came back unchanged.
    key = 27;
    ErrLogForm()->FormKeyPress(Form4, key);
    QCOMPARE(key, 0);
    QVERIFY(!ErrLogForm()->isVisible());
    QVERIFY(!Form1->displayState().ErrLogShown);

    // After a jump, with every document closed since, Esc only closes.
    writeText(s.logPath(), (path + QStringLiteral(":4: error: x\nnext\n")).toUtf8());
    Form1->ReadLog();
    pressLogLine(0);
    QCOMPARE(Form1->editorAt(0)->SelStart(), Form1->editorAt(0)->lineIndex(3));
    // The Error Log stays open while the document it jumped into goes away, so closing it
    // afterwards must not depend on that editor.
    QVERIFY(Form1->closeAllDocuments());
    QCOMPARE(Form1->docCount(), 0);
    // Sent to the text view, which holds the focus in real use, so this also checks that the key
    // gets from there to the window.
    QTest::keyClick(ErrLogForm()->RichEdit1, Qt::Key_Escape);
    QVERIFY(!ErrLogForm()->isVisible());
    QVERIFY(!Form1->displayState().ErrLogShown);
    QVERIFY(s.fx.dialogs.messages.isEmpty());
}

// Supplies main() with a QApplication and runs the class. The moc output is included below because
// a class with Q_OBJECT is defined in this .cpp file and not in a header.
QTEST_MAIN(TestCompile)
#include "tst_compile.moc"
