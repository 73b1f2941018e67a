// The compile launcher on its own, with the real JDK: its compile server gives
// javac's own text and exit code, a missing, dead, silent, busy or crashed
// server never stops a compile, foreign folders and sockets are refused,
// packages and libraries compile, and the source's encoding reaches javac.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uid_t OtherUser = 65534;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString realJavac()
{
    return QFileInfo(QStandardPaths::findExecutable(QStringLiteral("javac"))).canonicalFilePath();
}

struct Result {
    int code = -1;
    QByteArray log;      // the text of Tarn.log
    bool hasLog = false; // whether it was left at all
};

bool processGone(pid_t pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return true;
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

// A user's world of its own: runtime folder, home, settings file and a JDK
// whose javac notes each time it runs (it is the real javac behind a script),
// so a test sees whether a compile went to the server or to javac. Whatever
// server it starts is stopped at its end.
struct Sandbox {
    QTemporaryDir root;
    QString run, home, jdk, marker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The launcher that compiles: the build's, or a copy laid out elsewhere.
    QString launcher = qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/Jrun.pif");

    Sandbox()
    {
        run = root.filePath(QStringLiteral("run"));
        home = root.filePath(QStringLiteral("home"));
        jdk = root.filePath(QStringLiteral("jdk"));
        marker = root.filePath(QStringLiteral("javac ran"));
        QDir().mkpath(run);
        QDir().mkpath(home);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString javac = realJavac();
        const QString realHome = QFileInfo(javac).dir().filePath(QStringLiteral(".."));
        QDir().mkpath(jdk + QStringLiteral("/bin"));
        QDir().mkpath(jdk + QStringLiteral("/lib"));
        QFile::link(QDir(realHome).canonicalPath() + QStringLiteral("/bin/java"),
                    jdk + QStringLiteral("/bin/java"));
        QFile::link(QDir(realHome).canonicalPath() + QStringLiteral("/lib/modules"),
                    jdk + QStringLiteral("/lib/modules"));
        writeFile(jdk + QStringLiteral("/bin/javac"), "#!/bin/sh\ndate +%s%N >> '" +
                                                          QFile::encodeName(marker) + "'\nexec '" +
                                                          QFile::encodeName(javac) + "' \"$@\"\n");
        QFile::setPermissions(jdk + QStringLiteral("/bin/javac"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString cfg = root.filePath(QStringLiteral("Tarn.cfg"));
        writeFile(cfg, QFile::encodeName(jdk + QStringLiteral("/bin")) + "\r\n\r\n0\r\n");
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("TARN_CFG"), cfg);
        env.remove(QStringLiteral("TARN_COMPILE_SERVER"));
        env.remove(QStringLiteral("CLASSPATH"));
    }
    ~Sandbox() { stopServer(); }

    QString serverDir() const { return run + QStringLiteral("/tarn"); }
    QString socketPath() const { return serverDir() + QStringLiteral("/compile.sock"); }

    void stopServer()
    {
        const pid_t pid = readFile(serverDir() + QStringLiteral("/server.pid")).trimmed().toInt();
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        QElapsedTimer t;
        t.start();
        while (!processGone(pid) && t.elapsed() < 10000)
            QThread::msleep(20);
        if (!processGone(pid))
            kill(pid, SIGKILL);
    }

    bool javacRan()
    {
        const bool ran = QFile::exists(marker);
        QFile::remove(marker);
        return ran;
    }

    // When javac last started, in milliseconds of the real-time clock.
    qint64 javacStartedAt() const
    {
        const QList<QByteArray> lines = readFile(marker).trimmed().split('\n');
        return lines.last().toLongLong() / 1000000;
    }

    // The path goes to the launcher as the program gives it, split at every
    // blank, or as one argument.
    Result compile(const QString &source, const QString &cwd = QString(), bool asWords = true) const
    {
        Result r;
        const QString dir = cwd.isEmpty() ? QFileInfo(source).path() : cwd;
        const QString log = dir + QStringLiteral("/Tarn.log");
        QFile::remove(log);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir);
        p.start(launcher, asWords ? source.split(u' ') : QStringList{source});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.code = p.exitCode();
        r.hasLog = QFile::exists(log);
        r.log = readFile(log);
        QFile::remove(log);
        return r;
    }

    // Compiles from here on go to a warm server, or to javac alone.
    bool compileThrough(bool server)
    {
        if (server)
            return startServer(root.filePath(QStringLiteral("probe")));
        env.insert(QStringLiteral("TARN_COMPILE_SERVER"), QStringLiteral("off"));
        return true;
    }

    // Starts the server the way a user does, with a first compile, and waits
    // until it answers (it warms its compiler up first).
    bool startServer(const QString &probeDir)
    {
        const QString probe = probeDir + QStringLiteral("/Probe.java");
        writeFile(probe, "class Probe {}\n");
        compile(probe);
        for (int i = 0; i < 100; ++i) {
            if (QFileInfo::exists(socketPath())) {
                javacRan();
                compile(probe);
                if (!javacRan())
                    return true;
            }
            QThread::msleep(100);
        }
        return false;
    }
};

// javac as the old launcher ran it: in the source's folder, the path alone.
Result plainJavac(const QString &source, const QProcessEnvironment &env)
{
    Result r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QFileInfo(source).path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(realJavac(), {source});
    if (!p.waitForFinished(60000))
        return r;
    r.code = p.exitCode();
    r.log = p.readAll();
    r.hasLog = !r.log.isEmpty();
    return r;
}

// A jar built from sources and other files (paths relative to its root):
// true when javac and jar succeeded.
bool makeJar(const QString &work, const QString &jar,
             const QList<std::pair<QString, QByteArray>> &files)
{
    QStringList sources;
    for (const auto &[name, bytes] : files) {
        const QString dest =
            (name.endsWith(QLatin1String(".java")) ? work + QStringLiteral("/src/")
                                                   : work + QStringLiteral("/out/")) +
            name;
        writeFile(dest, bytes);
        if (name.endsWith(QLatin1String(".java")))
            sources << dest;
    }
    QProcess javac;
    javac.setProcessChannelMode(QProcess::MergedChannels);
    javac.start(realJavac(),
                QStringList{QStringLiteral("-d"), work + QStringLiteral("/out")} + sources);
    if (!javac.waitForFinished(60000) || javac.exitCode() != 0)
        return false;
    QDir().mkpath(QFileInfo(jar).path());
    QProcess pack;
    pack.setProcessChannelMode(QProcess::MergedChannels);
    pack.start(QStandardPaths::findExecutable(QStringLiteral("jar")),
               {QStringLiteral("cf"), jar, QStringLiteral("-C"), work + QStringLiteral("/out"),
                QStringLiteral(".")});
    return pack.waitForFinished(60000) && pack.exitCode() == 0;
}

// A socket bound in place (with the mode the server gives its own) and closed
// again: what a crashed server leaves.
bool makeDeadSocket(const QString &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    memcpy(a.sun_path, p.constData(), p.size() + 1);
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                    chmod(p.constData(), 0600) == 0;
    close(fd);
    return ok;
}

// A stand-in server on a socket: it never accepts, never accepts with its
// queue full, answers busy, takes the compile and dies, or takes it and falls
// silent. It counts the launchers that reached it.
class FakeServer {
public:
    enum Mode { Silent, Full, Busy, Crash, Stall };
    FakeServer(const QString &path, Mode mode) : m_mode(mode)
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        memcpy(a.sun_path, p.constData(), p.size() + 1);
        m_ok = bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
               chmod(p.constData(), 0600) == 0 && listen(m_fd, mode == Full ? 0 : 8) == 0;
        if (m_ok && mode == Full) {
            // Connections nobody takes until the next one cannot get in.
            for (int i = 0; i < 16; ++i) {
                const int c = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                m_held.push_back(c);
                if (::connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
                    break;
            }
        }
        if (m_ok && mode != Silent && mode != Full)
            m_thread = std::thread([this] { serve(); });
    }
    ~FakeServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int c : m_held)
            close(c);
        close(m_fd);
    }
    bool ok() const { return m_ok; }
    // Connections made so far (a silent server has them waiting unaccepted).
    int reached()
    {
        if (m_mode == Silent) {
            for (int c; (c = accept(m_fd, nullptr, nullptr)) >= 0;) {
                ++m_reached;
                close(c);
            }
        }
        return m_reached;
    }

private:
    void serve()
    {
        while (!m_stop) {
            const int c = accept(m_fd, nullptr, nullptr);
            if (c < 0) {
                QThread::msleep(5);
                continue;
            }
            ++m_reached;
            char buf[4096];
            fcntl(c, F_SETFL, 0);
            timeval tv{0, 50000};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            while (recv(c, buf, sizeof buf, 0) > 0) {
            }
            send(c, m_mode == Busy ? "B" : "A", 1, MSG_NOSIGNAL);
            if (m_mode == Stall)
                m_held.push_back(c);
            else
                close(c);
        }
    }
    Mode m_mode;
    std::vector<int> m_held; // connections kept open, never answered
    int m_fd = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_reached{0};
    std::thread m_thread;
};

} // namespace

class TestLauncher : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void serverMatchesJavac_data();
    void serverMatchesJavac();
    void fallback_data();
    void fallback();
    void concurrentCompiles();
    void otherLocaleGetsItsOwnServer();
    void serverLifetime_data();
    void serverLifetime();
    void serverJarFound_data();
    void serverJarFound();
    void settingsFile_data();
    void settingsFile();
    void pathAsGiven_data();
    void pathAsGiven();
    void headers_data();
    void headers();
    void silentFailures_data();
    void silentFailures();
    void refused_data();
    void refused();
    void repaired_data();
    void repaired();
    void peerOfAnotherUser();
    void packages_data();
    void packages();
    void packageNotMatchingFolder();
    void libraryWithoutPackage_data();
    void libraryWithoutPackage();
    void processorsLeftToJavac();
    void encoding_data();
    void encoding();
};

void TestLauncher::initTestCase()
{
    if (realJavac().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("jar")).isEmpty())
        QSKIP("the JDK (javac, jar) is not installed");
    if (!QFile::exists(qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/compileserver.jar")))
        QSKIP("the compile server was not built");
}

void TestLauncher::serverMatchesJavac_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("source");
    QTest::newRow("correct") << "src" << QByteArray("class Hello { int x = 1; }\n");
    QTest::newRow("errors") << "src"
                            << QByteArray(
                                   "class Hello {\n  int x = \"s\";\n  void f() { g(); }\n}\n");
    QTest::newRow("warnings and notes")
        << "src"
        << QByteArray("import java.util.*;\nclass Hello {\n  Integer i = new Integer(5);\n"
                      "  List l = new ArrayList();\n  void f() { l.add(i); }\n}\n");
    QTest::newRow("folder with blanks")
        << "my  java src" << QByteArray("class Hello {\n  int x = \"s\";\n}\n");
    // Some seconds of compiling, far longer than a server may stay silent.
    QByteArray big = "class Hello {\n";
    for (int i = 0; i < 3000; ++i)
        big += "  int m" + QByteArray::number(i) +
               "(int x) { java.util.List<String> l = new java.util.ArrayList<>(); for (int i = 0; "
               "i < x; i++) { l.add(\"a\" + i + x); } return l.stream().mapToInt(String::length)"
               ".map(v -> v * " +
               QByteArray::number(i) + ").sum(); }\n";
    QTest::newRow("long compile") << "src" << big + "}\n";
}

void TestLauncher::serverMatchesJavac()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, source);
    Sandbox box;
    const QString dir = box.root.filePath(folder);
    QVERIFY(box.startServer(box.root.filePath(QStringLiteral("probe"))));
    const QString path = dir + QStringLiteral("/Hello.java");
    writeFile(path, source);

    const Result expected = plainJavac(path, box.env);
    const QString classFile = dir + QStringLiteral("/Hello.class");
    const QFile::Permissions expectedMode = QFile::permissions(classFile);
    QVERIFY(QFile::remove(classFile) || expected.code != 0);
    box.javacRan();
    const Result got = box.compile(path);
    QVERIFY2(!box.javacRan(), "the server did not take the compile");
    QCOMPARE(got.code, expected.code);
    QCOMPARE(got.log, expected.log);
    QCOMPARE(got.hasLog, expected.hasLog);
    QCOMPARE(QFile::exists(classFile), expected.code == 0);
    // Made with the user's umask, as javac makes it.
    QCOMPARE(QFile::permissions(classFile), expectedMode);
}

void TestLauncher::fallback_data()
{
    QTest::addColumn<QString>("server"); // what holds the socket
    QTest::addColumn<bool>("startsServer");
    QTest::newRow("no server") << "none" << true;
    QTest::newRow("dead socket") << "dead" << true;
    QTest::newRow("server not answering") << "silent" << false;
    QTest::newRow("server with a full queue") << "full" << false;
    QTest::newRow("busy server") << "busy" << false;
    QTest::newRow("server dying in the compile") << "crash" << false;
    QTest::newRow("server stopping in the compile") << "stall" << false;
}

void TestLauncher::fallback()
{
    QFETCH(QString, server);
    QFETCH(bool, startsServer);
    Sandbox box;
    QVERIFY(QDir().mkpath(box.serverDir()));
    QFile::setPermissions(box.serverDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::unique_ptr<FakeServer> fake;
    if (server == QLatin1String("dead"))
        QVERIFY(makeDeadSocket(box.socketPath()));
    const QHash<QString, FakeServer::Mode> modes{{QStringLiteral("silent"), FakeServer::Silent},
                                                 {QStringLiteral("full"), FakeServer::Full},
                                                 {QStringLiteral("busy"), FakeServer::Busy},
                                                 {QStringLiteral("crash"), FakeServer::Crash},
                                                 {QStringLiteral("stall"), FakeServer::Stall}};
    if (modes.contains(server)) {
        fake = std::make_unique<FakeServer>(box.socketPath(), modes[server]);
        QVERIFY(fake->ok());
    }
    const QString path = box.root.filePath(QStringLiteral("src/Hello.java"));
    writeFile(path, "class Hello {\n  int x = \"s\";\n}\n");
    const Result expected = plainJavac(path, box.env);
    box.javacRan();

    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    const Result got = box.compile(path);
    // javac takes over within the two seconds a server may take, give or take
    // the start of a process or two.
    const qint64 delay = box.javacStartedAt() - start;
    QVERIFY(box.javacRan());
    QVERIFY2(delay < 2500, qPrintable(QStringLiteral("javac started after %1 ms").arg(delay)));
    QCOMPARE(got.code, expected.code);
    QCOMPARE(got.log, expected.log);
    if (fake && server != QLatin1String("full"))
        QCOMPARE(fake->reached(), 1);
    // A server that is there but useless is left alone; none at all gets started.
    if (startsServer) {
        fake.reset();
        for (int i = 0; i < 100 && !QFile::exists(box.serverDir() + "/server.pid"); ++i)
            QThread::msleep(100);
        QVERIFY(QFile::exists(box.serverDir() + QStringLiteral("/server.pid")));
    } else {
        QVERIFY(!QFile::exists(box.serverDir() + QStringLiteral("/server.pid")));
    }
}

// Several programs compiling at once: each log holds its own file's messages
// only, whether the server or javac took it.
void TestLauncher::concurrentCompiles()
{
    Sandbox box;
    QVERIFY(box.startServer(box.root.filePath(QStringLiteral("probe"))));
    constexpr int Count = 6;
    QList<QString> paths;
    QList<Result> expected;
    for (int i = 0; i < Count; ++i) {
        const QString path = box.root.filePath(QStringLiteral("doc %1/Doc.java").arg(i));
        QByteArray body = "class Doc {\n";
        for (int k = 0; k <= i; ++k)
            body += "  int f" + QByteArray::number(k) + " = \"" + QByteArray::number(i) + "\";\n";
        writeFile(path, body + "}\n");
        paths << path;
        expected << plainJavac(path, box.env);
    }
    std::vector<std::unique_ptr<QProcess>> procs;
    for (const QString &path : paths) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(box.env);
        p->setWorkingDirectory(QFileInfo(path).path());
        p->start(qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/Jrun.pif"),
                 path.split(u' '));
        procs.push_back(std::move(p));
    }
    for (int i = 0; i < Count; ++i) {
        QVERIFY(procs[i]->waitForFinished(60000));
        QCOMPARE(procs[i]->exitCode(), expected[i].code);
        QCOMPARE(readFile(QFileInfo(paths[i]).path() + QStringLiteral("/Tarn.log")),
                 expected[i].log);
    }
}

// The server speaks the language and encoding of the locale it started in; a
// compile in another locale goes to javac, and the next one to a new server.
void TestLauncher::otherLocaleGetsItsOwnServer()
{
    Sandbox box;
    box.env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QVERIFY(box.startServer(box.root.filePath(QStringLiteral("probe"))));
    const pid_t first = readFile(box.serverDir() + QStringLiteral("/server.pid")).trimmed().toInt();
    box.env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    const QString path = box.root.filePath(QStringLiteral("src/Hello.java"));
    writeFile(path, "class Hello {\n  String s = 1;\n}\n");
    const Result expected = plainJavac(path, box.env);
    box.javacRan();
    const Result got = box.compile(path);
    QVERIFY(box.javacRan());
    QCOMPARE(got.log, expected.log);
    for (int i = 0; i < 100 && !processGone(first); ++i)
        QThread::msleep(50);
    QVERIFY(processGone(first));
    QVERIFY(box.startServer(box.root.filePath(QStringLiteral("probe"))));
    const Result again = box.compile(path);
    QVERIFY(!box.javacRan());
    QCOMPARE(again.log, expected.log);
}

void TestLauncher::serverLifetime_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("idle") << "idle";
    QTest::newRow("socket removed") << "socket removed";
    QTest::newRow("socket taken by another server") << "socket replaced";
    QTest::newRow("JDK changed on disk") << "jdk changed";
}

// A JDK of its own in `dir`: links to the real one's files, but copies of the
// files through which the JVM finds its home, so that its home is `dir`.
// Returns its java, or nothing.
QString jdkOfItsOwn(const QString &dir)
{
    const QString real =
        QFileInfo(realJavac()).dir().absoluteFilePath(QStringLiteral("..")); // the JDK's home
    const QString home = QDir(real).canonicalPath();
    const auto mirror = [](const QString &from, const QString &to) {
        QDir().mkpath(to);
        for (const QFileInfo &f : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QFile::link(f.canonicalFilePath(), to + u'/' + f.fileName());
    };
    mirror(home, dir);
    for (const char *sub : {"bin", "lib", "lib/server"}) {
        QFile::remove(dir + u'/' + QLatin1String(sub));
        mirror(home + u'/' + QLatin1String(sub), dir + u'/' + QLatin1String(sub));
    }
    for (const char *file : {"bin/java", "lib/libjli.so", "lib/server/libjvm.so"}) {
        QFile::remove(dir + u'/' + QLatin1String(file));
        if (!QFile::copy(home + u'/' + QLatin1String(file), dir + u'/' + QLatin1String(file)))
            return {};
    }
    QFile::setPermissions(dir + QStringLiteral("/bin/java"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir + QStringLiteral("/bin/java");
}

// A server never stays behind for nothing: it ends when idle for its time,
// when its socket is gone or has become another's, and when its JDK changes.
void TestLauncher::serverLifetime()
{
    QFETCH(QString, ending);
    Sandbox box;
    QVERIFY(QDir().mkpath(box.serverDir()));
    QFile::setPermissions(box.serverDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString java = QFileInfo(realJavac()).dir().filePath(QStringLiteral("java"));
    const QString ownJdk = box.root.filePath(QStringLiteral("own jdk"));
    if (ending == QLatin1String("jdk changed")) {
        java = jdkOfItsOwn(ownJdk);
        QVERIFY(!java.isEmpty());
    }
    QProcess server;
    server.start(java, {QStringLiteral("-cp"),
                        qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/compileserver.jar"),
                        QStringLiteral("tarn.compileserver.CompileServer"), box.serverDir(),
                        QStringLiteral("key"), ending == QLatin1String("idle") ? "1" : "600"});
    QVERIFY(server.waitForStarted());
    for (int i = 0; i < 200 && !QFile::exists(box.serverDir() + "/server.pid"); ++i)
        QThread::msleep(50);
    QVERIFY(QFile::exists(box.serverDir() + QStringLiteral("/server.pid")));
    if (ending == QLatin1String("socket removed"))
        QVERIFY(QFile::remove(box.socketPath()));
    if (ending == QLatin1String("socket replaced")) {
        QVERIFY(QFile::remove(box.socketPath()));
        QVERIFY(makeDeadSocket(box.socketPath()));
    }
    if (ending == QLatin1String("jdk changed")) {
        // Still serving until then (it would end when it is not its own JDK).
        QThread::msleep(3000);
        QCOMPARE(server.state(), QProcess::Running);
        // A new javac in place of the old, as an upgrade leaves it.
        const QString javac = ownJdk + QStringLiteral("/bin/javac");
        QVERIFY(QFile::remove(javac));
        QVERIFY(QFile::copy(realJavac(), javac));
    }
    QVERIFY(server.waitForFinished(20000));
    QCOMPARE(server.exitCode(), 0);
    // Its own socket goes with it; another's stays.
    QCOMPARE(QFile::exists(box.socketPath()), ending == QLatin1String("socket replaced"));
}

void TestLauncher::serverJarFound_data()
{
    QTest::addColumn<QString>("launcherDir"); // relative to a prefix of its own
    QTest::addColumn<QString>("jarDir");
    QTest::newRow("portable copy, the jar beside it") << "bin"
                                                      << "bin";
    QTest::newRow("installed, the jar in share/tarn") << "lib/tarn"
                                                      << "share/tarn";
    QTest::newRow("installed, the jar beside it") << "lib/tarn"
                                                  << "lib/tarn";
}

// A copy of the launcher starts the server from the jar where its layout
// keeps it: beside itself, or in <prefix>/share/tarn for <prefix>/lib/tarn.
void TestLauncher::serverJarFound()
{
    QFETCH(QString, launcherDir);
    QFETCH(QString, jarDir);
    Sandbox box;
    const QString prefix = box.root.filePath(QStringLiteral("prefix"));
    const QString own = prefix + u'/' + launcherDir;
    QVERIFY(QDir().mkpath(own));
    QVERIFY(QDir().mkpath(prefix + QStringLiteral("/bin")));
    QVERIFY(QDir().mkpath(prefix + u'/' + jarDir));
    box.launcher = own + QStringLiteral("/Jrun.pif");
    QVERIFY(QFile::copy(qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/Jrun.pif"),
                        box.launcher));
    QVERIFY(QFile::setPermissions(box.launcher,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString jar = prefix + u'/' + jarDir + QStringLiteral("/compileserver.jar");
    QVERIFY(QFile::copy(qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/compileserver.jar"),
                        jar));
    QVERIFY(box.startServer(box.root.filePath(QStringLiteral("probe"))));
    const pid_t pid = readFile(box.serverDir() + QStringLiteral("/server.pid")).trimmed().toInt();
    QVERIFY(pid > 0);
    const QList<QByteArray> args =
        readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
    QVERIFY2(args.contains(QFile::encodeName(jar)), args.join(' ').constData());
}

void TestLauncher::settingsFile_data()
{
    QTest::addColumn<bool>("named");     // TARN_CFG names a file
    QTest::addColumn<bool>("besideOwn"); // a Tarn.cfg beside the launcher
    QTest::addColumn<bool>("writable");  // the launcher's folder can be written
    QTest::addColumn<bool>("installed"); // the launcher in lib/tarn, the program in bin
    QTest::addColumn<QString>("used");   // whose executables location is used
    QTest::newRow("named by the program") << true << true << true << false << "named";
    QTest::newRow("beside the launcher") << false << true << true << false << "beside";
    QTest::newRow("beside, in a read-only folder") << false << true << false << false << "beside";
    QTest::newRow("none beside, folder writable") << false << false << true << false << "path";
    QTest::newRow("none beside, read-only folder") << false << false << false << false << "user";
    QTest::newRow("installed, named by the program") << true << true << false << true << "named";
    QTest::newRow("installed, beside the program") << false << true << false << true << "beside";
    QTest::newRow("installed, none beside the program")
        << false << false << false << true << "user";
    // The folder of an installed program is everyone's, even where one may write it.
    QTest::newRow("installed, none beside, folder writable")
        << false << false << true << true << "user";
}

// Where the launcher finds the executables location, each setting naming a
// folder with a javac of its own.
void TestLauncher::settingsFile()
{
    QFETCH(bool, named);
    QFETCH(bool, besideOwn);
    QFETCH(bool, writable);
    QFETCH(bool, installed);
    QFETCH(QString, used);
    // Root may write into any folder: the launcher then runs as another user.
    const bool asOther = !writable && geteuid() == 0;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (asOther && setpriv.isEmpty())
        QSKIP("setpriv is needed to run the launcher as another user");
    Sandbox box;
    box.env.insert(QStringLiteral("TARN_COMPILE_SERVER"), QStringLiteral("off"));
    const QString tools = box.root.filePath(QStringLiteral("tools"));
    for (const char *name : {"named", "beside", "path", "user"}) {
        const QString javac = tools + u'/' + QLatin1String(name) + QStringLiteral("/javac");
        writeFile(javac, QByteArray("#!/bin/sh\necho ") + name + "\n");
        QFile::setPermissions(javac, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadOther | QFile::ExeOther);
    }
    const auto settings = [&](const QString &file, const char *name) {
        writeFile(file, QFile::encodeName(tools + u'/' + QLatin1String(name)) + "\r\n\r\n0\r\n");
    };
    // The program's folder (which holds the launcher too, unless installed).
    const QString prefix = box.root.filePath(QStringLiteral("usr"));
    const QString bin = installed ? prefix + QStringLiteral("/bin") : box.root.filePath("bin");
    const QString own = installed ? prefix + QStringLiteral("/lib/tarn") : bin;
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(own));
    const auto executable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::copy(qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/Jrun.pif"),
                        own + QStringLiteral("/Jrun.pif")));
    QFile::setPermissions(own + QStringLiteral("/Jrun.pif"), executable);
    if (installed) {
        writeFile(bin + QStringLiteral("/tarn"), "#!/bin/sh\n");
        QFile::setPermissions(bin + QStringLiteral("/tarn"), executable);
    }
    if (besideOwn)
        settings(bin + QStringLiteral("/Tarn.cfg"), "beside");
    settings(box.home + QStringLiteral("/.config/tarn/Tarn.cfg"), "user");
    if (named)
        settings(box.root.filePath(QStringLiteral("named.cfg")), "named");
    if (named)
        box.env.insert(QStringLiteral("TARN_CFG"), box.root.filePath(QStringLiteral("named.cfg")));
    else
        box.env.remove(QStringLiteral("TARN_CFG"));
    box.env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    box.env.insert(QStringLiteral("PATH"), tools + QStringLiteral("/path:/usr/bin:/bin"));
    const QString work = box.root.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    if (!writable)
        QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner);
    QStringList args{work + QStringLiteral("/A.java")};
    QString program = own + QStringLiteral("/Jrun.pif");
    if (asOther) {
        // Everything the other user must reach is opened up for it.
        QStringList open{box.root.path(),
                         bin,
                         box.home,
                         box.home + "/.config",
                         box.home + "/.config/tarn",
                         tools};
        if (installed)
            open << prefix << prefix + QStringLiteral("/lib") << own;
        for (const QString &d : open)
            QCOMPARE(chmod(QFile::encodeName(d).constData(), d == bin ? 0555 : 0755), 0);
        for (const char *name : {"named", "beside", "path", "user"})
            chmod(QFile::encodeName(tools + u'/' + QLatin1String(name)).constData(), 0755);
        QCOMPARE(chmod(QFile::encodeName(work).constData(), 0777), 0);
        args.prepend(program);
        args = QStringList{QStringLiteral("--reuid=%1").arg(OtherUser),
                           QStringLiteral("--regid=%1").arg(OtherUser),
                           QStringLiteral("--clear-groups"), QStringLiteral("--")} +
               args;
        program = setpriv;
    }
    QProcess p;
    p.setProcessEnvironment(box.env);
    p.setWorkingDirectory(work);
    p.start(program, args);
    QVERIFY(p.waitForFinished(30000));
    QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(readFile(work + QStringLiteral("/Tarn.log")), used.toUtf8() + '\n');
}

void TestLauncher::pathAsGiven_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("asWords");
    QTest::newRow("two blanks, one argument") << "my  java src" << false;
    QTest::newRow("two blanks, split into words") << "my  java src" << true;
    QTest::newRow("blanks at both ends, one argument") << " src " << false;
}

// One argument is the path, blanks and all; words are joined back with
// single blanks, so the program's split gives the same path.
void TestLauncher::pathAsGiven()
{
    QFETCH(QString, folder);
    QFETCH(bool, asWords);
    Sandbox box;
    QVERIFY(box.compileThrough(false));
    const QString dir = box.root.filePath(folder);
    writeFile(dir + QStringLiteral("/Hello.java"), "class Hello {}\n");
    const Result got = box.compile(dir + QStringLiteral("/Hello.java"), QString(), asWords);
    QVERIFY2(!got.hasLog, got.log.constData());
    QCOMPARE(got.code, 0);
    QVERIFY(QFile::exists(dir + QStringLiteral("/Hello.class")));
}

void TestLauncher::headers_data()
{
    QTest::addColumn<QString>("file"); // in the package's folder src/a/b
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<bool>("compiles"); // else javac reports an error
    QTest::addColumn<bool>("server");
    const QByteArray charLiteral = "@A(c = '\"') package a.b;\n";
    const QByteArray cut = "@A(\"\\";
    QTest::newRow("character literal with a quote, javac")
        << "package-info.java" << charLiteral << true << false;
    QTest::newRow("character literal with a quote, server")
        << "package-info.java" << charLiteral << true << true;
    QTest::newRow("cut after a backslash, javac") << "package-info.java" << cut << false << false;
    QTest::newRow("cut after a backslash, server") << "package-info.java" << cut << false << true;
    QTest::newRow("text block before the package")
        << "package-info.java" << QByteArray("@A(s = \"\"\"\n  ) \" '\n  \"\"\")\npackage a.b;\n")
        << true << false;
    QTest::newRow("CR-only line ends")
        << "Use.java" << QByteArray("// uses a helper\rpackage a.b;\rclass Use { Helper h; }\r")
        << true << false;
    QTest::newRow("unicode escape")
        << "Use.java" << QByteArray("\\u0070ackage a.b;\nclass Use { Helper h; }\n") << true
        << false;
}

// Sources whose start is unusual: the package is read as javac reads it (the
// classes beside it are found on the source path only then), and a source
// javac rejects gets javac's messages; the log is never empty after a
// failure.
void TestLauncher::headers()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, source);
    QFETCH(bool, compiles);
    QFETCH(bool, server);
    Sandbox box;
    QVERIFY(box.compileThrough(server));
    const QString dir = box.root.filePath(QStringLiteral("src/a/b"));
    writeFile(
        dir + QStringLiteral("/A.java"),
        "package a.b;\npublic @interface A { char c() default ' '; String s() default \"\"; }\n");
    writeFile(dir + QStringLiteral("/Helper.java"), "package a.b;\nclass Helper {}\n");
    writeFile(dir + u'/' + file, source);
    box.javacRan();
    const Result got = box.compile(dir + u'/' + file);
    QCOMPARE(box.javacRan(), !server);
    QVERIFY2(!got.log.contains("Jrun.pif"), got.log.constData());
    QCOMPARE(got.code == 0, compiles);
    QCOMPARE(got.hasLog, !compiles);
    if (compiles)
        QVERIFY(QFile::exists(dir + u'/' + file.chopped(5) + QStringLiteral(".class")));
    else
        QVERIFY2(got.log.contains(": error: "), got.log.constData());
}

void TestLauncher::silentFailures_data()
{
    QTest::addColumn<QByteArray>("javac"); // what the stand-in javac does
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("log");
    QTest::newRow("fails without a word")
        << QByteArray("exit 3") << 3
        << QByteArray("Jrun.pif: the compiler ended with exit code 3 and no message.\n");
    QTest::newRow("killed") << QByteArray("kill -9 $$") << 137
                            << QByteArray(" was ended by signal 9 (Killed).\n");
}

// A compile that fails without a message still leaves one in the log, so
// the program never shows nothing after a failure.
void TestLauncher::silentFailures()
{
    QFETCH(QByteArray, javac);
    QFETCH(int, code);
    QFETCH(QByteArray, log);
    Sandbox box;
    QVERIFY(box.compileThrough(false));
    const QString tool = box.jdk + QStringLiteral("/bin/javac");
    QFile::remove(tool);
    writeFile(tool, "#!/bin/sh\n" + javac + "\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = box.root.filePath(QStringLiteral("src/Hello.java"));
    writeFile(path, "class Hello {}\n");
    const Result got = box.compile(path);
    QCOMPARE(got.code, code);
    QVERIFY2(got.log.endsWith(log), got.log.constData());
}

void TestLauncher::refused_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("folder of another user") << "folder owner";
    QTest::newRow("folder is a link") << "folder link";
    QTest::newRow("runtime folder open to others, home folder used") << "runtime mode";
}

// A server folder that is not the user's own real folder is never used nor
// changed, even when it is open to others: javac compiles.
void TestLauncher::refused()
{
    QFETCH(QString, what);
    if (geteuid() != 0 && what.contains(QLatin1String("owner")))
        QSKIP("giving a file to another user needs root");
    Sandbox box;
    // A link points to a folder of the user's elsewhere.
    const QString real =
        what == QLatin1String("folder link") ? box.root.filePath("elsewhere") : box.serverDir();
    QVERIFY(QDir().mkpath(real));
    if (real != box.serverDir())
        QVERIFY(QFile::link(real, box.serverDir()));
    const QByteArray dir = QFile::encodeName(real);
    const mode_t mode = what == QLatin1String("runtime mode") ? 0700 : 0777;
    QCOMPARE(chmod(dir.constData(), mode), 0);
    FakeServer fake(box.socketPath(), FakeServer::Silent);
    QVERIFY(fake.ok());
    if (what == QLatin1String("folder owner"))
        QCOMPARE(chown(dir.constData(), OtherUser, OtherUser), 0);
    if (what == QLatin1String("runtime mode")) {
        // Then the private folder in the home is the place, made by the launcher.
        QCOMPARE(chmod(QFile::encodeName(box.run).constData(), 0755), 0);
    }
    const QString path = box.root.filePath(QStringLiteral("src/Hello.java"));
    writeFile(path, "class Hello {}\n");
    const Result got = box.compile(path);
    QCOMPARE(got.code, 0);
    QVERIFY(box.javacRan());
    QCOMPARE(fake.reached(), 0);
    struct stat st;
    QCOMPARE(lstat(dir.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), int(mode));
    if (what == QLatin1String("runtime mode")) {
        const QString own = box.home + QStringLiteral("/.cache/tarn-") + QString::number(geteuid());
        QCOMPARE(lstat(QFile::encodeName(own).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        // The server started there; stop it.
        for (int i = 0; i < 100 && !QFile::exists(own + "/server.pid"); ++i)
            QThread::msleep(100);
        const pid_t pid = readFile(own + QStringLiteral("/server.pid")).trimmed().toInt();
        QVERIFY(pid > 0);
        kill(pid, SIGTERM);
        for (int i = 0; i < 200 && !processGone(pid); ++i)
            QThread::msleep(50);
    }
}

void TestLauncher::repaired_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("folder open to others") << "folder 0777";
    QTest::newRow("folder others may read") << "folder 0755";
    QTest::newRow("socket of an ended server, open to others") << "dead socket mode";
    QTest::newRow("socket open to others") << "socket mode";
    QTest::newRow("socket of another user") << "socket owner";
    QTest::newRow("warm-up folder of an ended server") << "warm-up folder";
}

// The user's own server folder opened to others is made private again, and
// a socket there that may not be used is never connected to: a server
// starts and replaces it, and the next compile is the server's. What an
// ended server left goes.
void TestLauncher::repaired()
{
    QFETCH(QString, what);
    if (geteuid() != 0 && what.contains(QLatin1String("owner")))
        QSKIP("giving a file to another user needs root");
    Sandbox box;
    QVERIFY(QDir().mkpath(box.serverDir()));
    const QByteArray dir = QFile::encodeName(box.serverDir());
    const mode_t mode = what == QLatin1String("folder 0777")   ? 0777
                        : what == QLatin1String("folder 0755") ? 0755
                                                               : 0700;
    QCOMPARE(chmod(dir.constData(), mode), 0);
    const QByteArray sock = QFile::encodeName(box.socketPath());
    std::unique_ptr<FakeServer> fake;
    if (what == QLatin1String("dead socket mode")) {
        QVERIFY(makeDeadSocket(box.socketPath()));
        QCOMPARE(chmod(sock.constData(), 0777), 0);
    }
    if (what.startsWith(QLatin1String("socket"))) {
        fake = std::make_unique<FakeServer>(box.socketPath(), FakeServer::Silent);
        QVERIFY(fake->ok());
    }
    if (what == QLatin1String("socket mode"))
        QCOMPARE(chmod(sock.constData(), 0666), 0);
    if (what == QLatin1String("socket owner"))
        QCOMPARE(lchown(sock.constData(), OtherUser, OtherUser), 0);
    const QString warm = box.serverDir() + QStringLiteral("/warm12345");
    if (what == QLatin1String("warm-up folder"))
        writeFile(warm + "/Warm.java", "class Warm {}\n");

    const QString path = box.root.filePath(QStringLiteral("src/Hello.java"));
    writeFile(path, "class Hello {}\n");
    const Result got = box.compile(path);
    QCOMPARE(got.code, 0);
    QVERIFY(box.javacRan());
    struct stat st;
    QCOMPARE(lstat(dir.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QVERIFY(box.startServer(box.root.filePath(QStringLiteral("probe"))));
    box.javacRan();
    QCOMPARE(box.compile(path).code, 0);
    QVERIFY(!box.javacRan());
    if (fake)
        QCOMPARE(fake->reached(), 0);
    QVERIFY(!QFileInfo::exists(warm));
}

// The server's own check: a process of another user that reaches the socket
// (here the folder and socket are opened up on purpose) gets no answer at all,
// where the same user's malformed request gets a refusal.
void TestLauncher::peerOfAnotherUser()
{
    if (geteuid() != 0)
        QSKIP("running a client as another user needs root");
    Sandbox box;
    QVERIFY(box.startServer(box.root.filePath(QStringLiteral("probe"))));
    QCOMPARE(chmod(QFile::encodeName(box.root.path()).constData(), 0711), 0);
    QCOMPARE(chmod(QFile::encodeName(box.run).constData(), 0711), 0);
    QCOMPARE(chmod(QFile::encodeName(box.serverDir()).constData(), 0711), 0);
    QCOMPARE(chmod(QFile::encodeName(box.socketPath()).constData(), 0777), 0);
    const QByteArray sock = QFile::encodeName(box.socketPath());
    const QByteArray request = "NOT-A-COMPILE-X\n";

    const auto ask = [&](bool other) {
        int pipefd[2];
        if (pipe(pipefd) != 0)
            return QByteArray("pipe");
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipefd[0]);
            if (other && (setgid(OtherUser) != 0 || setuid(OtherUser) != 0))
                _exit(2);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            memcpy(a.sun_path, sock.constData(), sock.size() + 1);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                (void)!write(pipefd[1], "no connect", 10);
                _exit(1);
            }
            (void)!write(fd, request.constData(), request.size());
            char c;
            const ssize_t n = read(fd, &c, 1);
            (void)!write(pipefd[1], n == 1 ? &c : "-", 1);
            _exit(0);
        }
        close(pipefd[1]);
        char buf[16];
        const ssize_t n = read(pipefd[0], buf, sizeof buf);
        close(pipefd[0]);
        waitpid(pid, nullptr, 0);
        return QByteArray(buf, n > 0 ? int(n) : 0);
    };
    QCOMPARE(ask(false), QByteArray("E"));
    QCOMPARE(ask(true), QByteArray("-"));
}

void TestLauncher::packages_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("javac") << false;
    QTest::newRow("server") << true;
}

// Three packages under one root and a library jar beside it: the main class
// compiles with everything it needs, each class file beside its source.
void TestLauncher::packages()
{
    QFETCH(bool, server);
    Sandbox box;
    QVERIFY(box.compileThrough(server));
    const QString project = box.root.filePath(QStringLiteral("my project"));
    const QString src = project + QStringLiteral("/src");

    // The library, built into lib/greet.jar beside the source root.
    const QString libSrc = box.root.filePath(QStringLiteral("greetsrc"));
    writeFile(libSrc + QStringLiteral("/greet/Greeter.java"),
              "package greet;\npublic class Greeter {\n"
              "  public static String hello(String s) { return \"Hello, \" + s; }\n}\n");
    QProcess javac;
    javac.setProcessChannelMode(QProcess::MergedChannels);
    javac.start(realJavac(), {QStringLiteral("-d"), libSrc + QStringLiteral("/out"),
                              libSrc + QStringLiteral("/greet/Greeter.java")});
    QVERIFY(javac.waitForFinished(60000));
    QCOMPARE(javac.exitCode(), 0);
    QVERIFY(QDir().mkpath(project + QStringLiteral("/lib")));
    QProcess jar;
    jar.setProcessChannelMode(QProcess::MergedChannels);
    jar.start(QStandardPaths::findExecutable(QStringLiteral("jar")),
              {QStringLiteral("cf"), project + QStringLiteral("/lib/greet.jar"),
               QStringLiteral("-C"), libSrc + QStringLiteral("/out"), QStringLiteral(".")});
    QVERIFY(jar.waitForFinished(60000));
    QCOMPARE(jar.exitCode(), 0);

    writeFile(src + QStringLiteral("/app/Main.java"),
              "/* The program. */\npackage app;\n\n"
              "import greet.Greeter;\nimport util.Strings;\n\n"
              "public class Main {\n  public static void main(String[] a) {\n"
              "    System.out.println(Greeter.hello(Strings.shout(Helper.name())));\n  }\n}\n");
    writeFile(src + QStringLiteral("/app/Helper.java"),
              "package app;\nclass Helper { static String name() { return \"world\"; } }\n");
    writeFile(
        src + QStringLiteral("/util/Strings.java"),
        "package util;\nimport text.Marks;\n"
        "public class Strings {\n"
        "  public static String shout(String s) { return s.toUpperCase() + Marks.BANG; }\n}\n");
    writeFile(src + QStringLiteral("/text/Marks.java"),
              "package text;\npublic class Marks { public static final String BANG = \"!\"; }\n");

    box.javacRan();
    const Result got = box.compile(src + QStringLiteral("/app/Main.java"));
    QCOMPARE(box.javacRan(), !server);
    QVERIFY2(!got.hasLog, got.log.constData());
    QCOMPARE(got.code, 0);
    for (const char *cls : {"app/Main", "app/Helper", "util/Strings", "text/Marks"})
        QVERIFY2(QFile::exists(src + u'/' + QLatin1String(cls) + QStringLiteral(".class")), cls);
    QCOMPARE(QDir(src + QStringLiteral("/app")).entryList(QDir::Files).size(), 4);

    QProcess run;
    run.start(QFileInfo(realJavac()).dir().filePath(QStringLiteral("java")),
              {QStringLiteral("-cp"), src + u':' + project + QStringLiteral("/lib/greet.jar"),
               QStringLiteral("app.Main")});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.readAllStandardOutput(), QByteArray("Hello, WORLD!\n"));
}

// A folder that does not end with the package's folders compiles as before,
// and javac's own message stands.
void TestLauncher::packageNotMatchingFolder()
{
    Sandbox box;
    box.env.insert(QStringLiteral("TARN_COMPILE_SERVER"), QStringLiteral("off"));
    const QString src = box.root.filePath(QStringLiteral("src"));
    writeFile(
        src + QStringLiteral("/util/Strings.java"),
        "package util;\npublic class Strings { public static String s() { return \"\"; } }\n");
    const QString path = src + QStringLiteral("/wrong/Main.java");
    writeFile(path, "package app;\nimport util.Strings;\nclass Main { String s = Strings.s(); }\n");
    const Result expected = plainJavac(path, box.env);
    QVERIFY(expected.log.contains("package util does not exist"));
    const Result got = box.compile(path);
    QCOMPARE(got.code, expected.code);
    QCOMPARE(got.log, expected.log);
}

void TestLauncher::libraryWithoutPackage_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("javac") << false;
    QTest::newRow("server") << true;
}

// A class without a package beside a lib folder (a course library) compiles
// against its jars, as its class then runs with them.
void TestLauncher::libraryWithoutPackage()
{
    QFETCH(bool, server);
    Sandbox box;
    QVERIFY(box.compileThrough(server));
    const QString dir = box.root.filePath(QStringLiteral("week 3"));
    QVERIFY(makeJar(
        box.root.filePath(QStringLiteral("course")), dir + QStringLiteral("/lib/course.jar"),
        {{QStringLiteral("course/Turtle.java"),
          "package course;\npublic class Turtle { public static int steps() { return 3; } }\n"}}));
    writeFile(dir + QStringLiteral("/Walk.java"),
              "import course.Turtle;\nclass Walk { int n = Turtle.steps(); }\n");
    box.javacRan();
    const Result got = box.compile(dir + QStringLiteral("/Walk.java"));
    QCOMPARE(box.javacRan(), !server);
    QVERIFY2(!got.hasLog, got.log.constData());
    QCOMPARE(got.code, 0);
    QVERIFY(QFile::exists(dir + QStringLiteral("/Walk.class")));
}

// Annotation processors that javac finds on the class path run in a javac of
// their own, in the source's folder, not inside the server.
void TestLauncher::processorsLeftToJavac()
{
    Sandbox box;
    QVERIFY(box.startServer(box.root.filePath(QStringLiteral("probe"))));
    const QString dir = box.root.filePath(QStringLiteral("app"));
    QVERIFY(makeJar(
        box.root.filePath(QStringLiteral("proc")), dir + QStringLiteral("/lib/noter.jar"),
        {{QStringLiteral("proc/Noter.java"),
          "package proc;\nimport java.util.Set;\nimport javax.annotation.processing.*;\n"
          "import javax.lang.model.SourceVersion;\nimport javax.lang.model.element.TypeElement;\n"
          "@SupportedAnnotationTypes(\"*\")\npublic class Noter extends AbstractProcessor {\n"
          "  boolean done;\n"
          "  public SourceVersion getSupportedSourceVersion() { return "
          "SourceVersion.latestSupported(); }\n"
          "  public boolean process(Set<? extends TypeElement> a, RoundEnvironment r) {\n"
          "    if (done) return false;\n    done = true;\n"
          "    try { java.nio.file.Files.writeString(java.nio.file.Path.of(\"processed\"), \"x\"); "
          "}\n"
          "    catch (java.io.IOException e) { throw new RuntimeException(e); }\n"
          "    processingEnv.getMessager().printMessage(javax.tools.Diagnostic.Kind.NOTE, "
          "\"noted\");\n"
          "    return false;\n  }\n}\n"},
         {QStringLiteral("META-INF/services/javax.annotation.processing.Processor"),
          "proc.Noter\n"}}));
    writeFile(dir + QStringLiteral("/Hello.java"), "class Hello {}\n");
    box.javacRan();
    const Result got = box.compile(dir + QStringLiteral("/Hello.java"));
    QVERIFY(box.javacRan());
    QCOMPARE(got.code, 0);
    QCOMPARE(got.log, QByteArray("Note: noted\n"));
    QVERIFY(QFile::exists(dir + QStringLiteral("/processed")));
}

void TestLauncher::encoding_data()
{
    QTest::addColumn<QByteArray>("literal");  // the string's bytes in the source file
    QTest::addColumn<QByteArray>("expected"); // the editor's text of it, in UTF-8
    QTest::addColumn<bool>("server");
    const QByteArray utf8 = "caf\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad";
    const QByteArray cp1252 = "caf\xe9 \x80 \x93\x94";
    const QByteArray cp1252InUtf8 = "caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x9c\xe2\x80\x9d";
    QTest::newRow("UTF-8, javac") << utf8 << utf8 << false;
    QTest::newRow("UTF-8, server") << utf8 << utf8 << true;
    QTest::newRow("Windows-1252, javac") << cp1252 << cp1252InUtf8 << false;
    QTest::newRow("Windows-1252, server") << cp1252 << cp1252InUtf8 << true;
}

// Under the C locale javac would read both as ASCII; the class files must
// hold the text the editor shows.
void TestLauncher::encoding()
{
    QFETCH(QByteArray, literal);
    QFETCH(QByteArray, expected);
    QFETCH(bool, server);
    Sandbox box;
    box.env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    box.env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    QVERIFY(box.compileThrough(server));
    const QString dir = box.root.filePath(QStringLiteral("src"));
    writeFile(dir + QStringLiteral("/Text.java"),
              "import java.nio.file.*;\nclass Text {\n  public static void main(String[] a) throws "
              "Exception {\n    Files.write(Path.of(\"out.bin\"), \"" +
                  literal + "\".getBytes(\"UTF-8\"));\n  }\n}\n");
    box.javacRan();
    const Result got = box.compile(dir + QStringLiteral("/Text.java"));
    QCOMPARE(box.javacRan(), !server);
    QCOMPARE(got.code, 0);
    QVERIFY2(!got.hasLog, got.log.constData());
    QProcess run;
    run.setProcessEnvironment(box.env);
    run.setWorkingDirectory(dir);
    run.start(QFileInfo(realJavac()).dir().filePath(QStringLiteral("java")),
              {QStringLiteral("-cp"), dir, QStringLiteral("Text")});
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(readFile(dir + QStringLiteral("/out.bin")), expected);
}

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
