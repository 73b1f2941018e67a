// The program as a command: --help and --version answer on standard output
// and end, without a window and without a display; the words that name
// documents, those starting with a dash and those after "--" included; and
// quitting ends the process at once, also while a program it started
// ignores SIGTERM (that one gets its grace time from a watcher, which then
// kills it). The last test runs the program on an X server of its own and
// skips without Xvfb, xdotool or a JDK.
#include "commandline.h"
#include "xsession.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

QString program()
{
    return qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/tarn");
}

// The version the build was made with, from the project's own CMakeLists.txt.
QString projectVersion()
{
    QFile f(qEnvironmentVariable("TARN_SOURCE_DIR") + QStringLiteral("/CMakeLists.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("project\\(tarn VERSION ([0-9.]+)"))
            .match(QString::fromUtf8(f.readAll()));
    return m.captured(1);
}

// Whether the process is gone: no such process, or one that has ended and
// waits only to be reaped.
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void helpAndVersion_data();
    void helpAndVersion();
    void wordsThatNameDocuments_data();
    void wordsThatNameDocuments();
    void quitEndsTheProcessAtOnce();
};

void TestCli::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("help");    // else the version
    QTest::addColumn<bool>("display"); // offscreen; else no platform and no display at all
    for (bool display : {true, false}) {
        const char *where = display ? "offscreen" : "no display";
        QTest::addRow("--help, %s", where) << QStringList{"--help"} << true << display;
        QTest::addRow("-h, %s", where) << QStringList{"-h"} << true << display;
        QTest::addRow("--version, %s", where) << QStringList{"--version"} << false << display;
        QTest::addRow("-v, %s", where) << QStringList{"-v"} << false << display;
        QTest::addRow("a file, then --version, %s", where)
            << QStringList{"Hello.java", "--version"} << false << display;
    }
}

void TestCli::helpAndVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, help);
    QFETCH(bool, display);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (display) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        // A window would abort here: Qt finds no platform to show it on.
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
    }
    p.setProcessEnvironment(env);
    p.start(program(), arguments);
    QVERIFY2(p.waitForFinished(20000), "the program did not end");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardError(), QByteArray());
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (help) {
        QVERIFY2(out.startsWith(QStringLiteral("Usage: tarn [options] [FILE...]\n")),
                 qPrintable(out));
        for (const char *option : {"-h, --help", "-v, --version", "\"--\""})
            QVERIFY2(out.contains(QLatin1String(option)), option);
    } else {
        const QString version = projectVersion();
        QVERIFY(!version.isEmpty());
        QCOMPARE(out, QStringLiteral("tarn %1\n").arg(version));
    }
}

void TestCli::wordsThatNameDocuments_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("request");
    QTest::addColumn<QStringList>("documents");
    const int run = CommandLine::Run, help = CommandLine::Help, version = CommandLine::Version;
    QTest::newRow("none") << QStringList{} << run << QStringList{};
    QTest::newRow("--help") << QStringList{"--help"} << help << QStringList{"--help"};
    QTest::newRow("--version") << QStringList{"--version"} << version << QStringList{"--version"};
    QTest::newRow("an option after a file")
        << QStringList{"A.java", "-h"} << help << QStringList{"A.java", "-h"};
    // Not -h -e -l -l -o: one word, and no option of ours.
    QTest::newRow("a word starting with a dash")
        << QStringList{"-hello.java"} << run << QStringList{"-hello.java"};
    QTest::newRow("an unknown option")
        << QStringList{"--weird.java", "-x"} << run << QStringList{"--weird.java", "-x"};
    QTest::newRow("-- ends the options")
        << QStringList{"--", "--help", "-v"} << run << QStringList{"--help", "-v"};
    QTest::newRow("only the first -- ends them")
        << QStringList{"a", "--", "b", "--", "c"} << run << QStringList{"a", "b", "--", "c"};
    QTest::newRow("a name with a blank, unquoted")
        << QStringList{"My", "File.java"} << run << QStringList{"My", "File.java"};
}

void TestCli::wordsThatNameDocuments()
{
    QFETCH(QStringList, words);
    QFETCH(int, request);
    QFETCH(QStringList, documents);
    const CommandLine line = ParseCommandLine(QStringList{QStringLiteral("tarn")} + words);
    QCOMPARE(int(line.request), request);
    if (request == CommandLine::Run)
        QCOMPARE(line.words, documents);
}

void TestCli::quitEndsTheProcessAtOnce()
{
    XSession x;
    const QString why = x.startServer(QSize(1024, 768), false);
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    const QString javac = QStandardPaths::findExecutable(QStringLiteral("javac"));
    if (javac.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty())
        QSKIP("no JDK");

    // A program that does not end on SIGTERM, compiled so that Run Active
    // Doc runs it at once.
    QTemporaryDir work, programDir;
    const QString source = work.filePath(QStringLiteral("Stubborn.java"));
    const QString pidFile = work.filePath(QStringLiteral("stubborn.pid"));
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("public class Stubborn {\n"
                "    public static void main(String[] a) throws Exception {\n"
                "        sun.misc.Signal.handle(new sun.misc.Signal(\"TERM\"), s -> {});\n"
                "        java.nio.file.Files.writeString(java.nio.file.Path.of(\"stubborn.pid\"),\n"
                "            Long.toString(ProcessHandle.current().pid()));\n"
                "        Thread.sleep(600000);\n"
                "    }\n"
                "}\n");
    }
    QProcess compile;
    compile.setWorkingDirectory(work.path());
    compile.start(javac, {QStringLiteral("-nowarn"), QStringLiteral("-XDsuppressNotes"), source});
    QVERIFY(compile.waitForFinished(60000));
    QCOMPARE(compile.exitCode(), 0);

    QVERIFY(x.startProgram(programDir.path(), "\r\n" + QFile::encodeName(work.path()) + "\r\n0\r\n",
                           {source}));
    const QString main = x.window(QStringLiteral("TARN 1.7"));
    QVERIFY2(!main.isEmpty(), "the main window did not appear");
    QVERIFY2(x.waitFocus(main), "the main window did not take the keyboard");
    x.key(QStringLiteral("ctrl+r"));
    qint64 pid = 0;
    QTRY_VERIFY_WITH_TIMEOUT((pid =
                                  [&] {
                                      QFile f(pidFile);
                                      return f.open(QIODevice::ReadOnly) ? f.readAll().toLongLong()
                                                                         : 0;
                                  }()) > 0,
                             30000);
    const auto stop = qScopeGuard([pid] { ::kill(pid_t(pid), SIGKILL); });

    // File > Quit, from the main window.
    x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), main});
    QVERIFY2(x.waitFocus(main), "the main window did not take the keyboard");
    x.key(QStringLiteral("alt+f"));
    QTest::qWait(300);
    QElapsedTimer quit;
    quit.start();
    x.xdotool({QStringLiteral("key"), QStringLiteral("q")});
    QVERIFY2(x.program.waitForFinished(10000), "the program did not quit");
    QVERIFY2(quit.elapsed() < 1500, qPrintable(QStringLiteral("%1 ms").arg(quit.elapsed())));
    QCOMPARE(x.program.exitCode(), 0);
    // The program it started has its grace time, and then ends all the same.
    QVERIFY(!processGone(pid));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 2000 + 8000);
}

QTEST_MAIN(TestCli)
#include "tst_cli.moc"
