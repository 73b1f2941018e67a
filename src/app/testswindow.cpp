/*
 * Finds the JUnit tests that belong to a Java source, runs them in a separate Java process and
 * shows the results as a tree with a coloured bar and a details pane. TestTargetFor turns a source
 * into a TestTarget, which runTests stores and startRun sends to the TestEngine as one JSON line.
 * The engine answers with token-marked lines that readEvents passes to onEvent, which fills
 * m_nodes, the store behind tree, bar and details. A run ends once, in endRun, whether by a "done"
 * event, the user's stop or the death of the process; showProblem takes its place when a run
 * cannot begin. Runs are numbered, because one engine process serves several of them.
 */
#include "testswindow.h"

#include "application.h"
#include "engineframes.h"
#include "javasource.h"
#include "jdktools.h"
#include "main.h"
#include "runrules.h"
#include "textfile.h"

#include <QCloseEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QShortcut>
#include <QSplitter>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// ---- what to run -------------------------------------------------------------------

bool HasJUnit(const QStringList &classPath)
{
    // An entry counts only when it is a plain file whose name begins with "junit", such as
    // junit-jupiter-api.jar; a folder of that name does not make JUnit present.
    for (const QString &entry : classPath)
        if (QFileInfo(entry).fileName().startsWith(QLatin1String("junit")) &&
            QFileInfo(entry).isFile())
            return true;
    return false;
}

bool HoldsTests(const QString &source)
{
    // Matches the short form (@Test) and the qualified ones (@org.junit.Test,
    // @org.junit.jupiter.api.Test). The closing \b turns away longer names: @TestInstance and
    // @Tests do not match. The expression is static, so a scan of thousands of files compiles it
    // once.
    static const QRegularExpression mark(
        QStringLiteral(R"(@(?:org\.junit\.(?:jupiter\.api\.|jupiter\.params\.)?)?)"
                       R"((?:Test|ParameterizedTest|RepeatedTest|TestFactory|TestTemplate)\b)"));
    // A bare @Test may belong to another framework, so the source must also import JUnit or name
    // it in full at the annotation.
    if (!javasource::importsJUnit(source.toStdString()) &&
        !source.contains(QLatin1String("@org.junit.")))
        return false;
    return mark.match(source).hasMatch();
}

namespace {

// The javasource functions work on std::string; paths cross over in the file system's encoding, so
// that a name read from disk leads back to the same file.
QString fromStd(const std::string &s)
{
    return QFile::decodeName(QByteArray::fromStdString(s));
}

std::string toStd(const QString &s)
{
    return QFile::encodeName(s).toStdString();
}

// The class a test source declares by its name: package and file name.
QString classOfSource(const QString &path, const QString &source)
{
    // For FooTest.java with package a.b this gives a.b.FooTest, the name under which Java loads
    // the class. Without a package it is the file name alone.
    const QString package = fromStd(javasource::packageOf(source.toStdString()));
    const QString base = QFileInfo(path).completeBaseName();
    return package.isEmpty() ? base : package + u'.' + base;
}

QString decodedFile(const QString &path)
{
    // A file over 2 MiB, or one that cannot be opened, gives an empty text and not an error.
    QFile f(path);
    if (f.size() > 2 * 1024 * 1024 || !f.open(QIODevice::ReadOnly))
        return {};
    return TextFile::decode(f.readAll()).text;
}

} // namespace

// Works out root, class path and classes for a source. A source with tests of its own gives just
// its own class; any other source stands for its whole tree, which is searched for compiled tests.
// When the search finds none, problem is set, and startRun shows that text and does not start the
// engine.
TestTarget TestTargetFor(const QString &sourcePath, const QString &source)
{
    TestTarget t;
    const QString folder = QFileInfo(sourcePath).absolutePath();
    const std::string package = javasource::packageOf(source.toStdString());
    std::string root = javasource::sourceRoot(toStd(folder), package);
    // When no source root can be told from folder and package, the source's own folder serves as
    // the root.
    if (root.empty())
        root = toStd(folder);
    t.root = fromStd(root);
    // Empty parts are dropped because Java reads an empty class path entry as the current folder.
    t.classPath = fromStd(javasource::classPath(root)).split(u':', Qt::SkipEmptyParts);
    for (const std::string &jar : javasource::junitJars(root))
        t.classPath << fromStd(jar);

    // The open source decides alone here: the other files are not looked at, and its class file is
    // not compared with it as those of the search below are.
    if (HoldsTests(source)) {
        t.classes << classOfSource(sourcePath, source);
        return t;
    }
    // Every test source under the root whose class file is there and up to
    // date; a very large tree is looked at only in part.
    QDirIterator it(t.root, {QStringLiteral("*.java")}, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories);
    // Counts each .java file visited, with or without tests, so the limit bounds the files read
    // and not the tests found.
    int looked = 0;
    QStringList stale;
    while (it.hasNext() && ++looked <= 5000) {
        const QString path = it.next();
        const QFileInfo fi = it.fileInfo();
        const QString text = decodedFile(path);
        if (!HoldsTests(text))
            continue;
        // Only sources whose folders match their package belong to the root.
        const std::string p = javasource::packageOf(text.toStdString());
        // Example: /src/a/b/T.java with package a.b has the root /src and is kept when that is
        // t.root. The class name built from the package is only found by Java when the folders
        // agree with it.
        if (fromStd(javasource::sourceRoot(toStd(fi.absolutePath()), p)) != t.root)
            continue;
        const QFileInfo cls(fi.absolutePath() + u'/' + fi.completeBaseName() +
                            QStringLiteral(".class"));
        // Equal times count as up to date; only a class file older than its source is stale. A
        // missing class file is treated the same way and named in the notes.
        if (!cls.isFile() || cls.lastModified() < fi.lastModified())
            stale << QDir(t.root).relativeFilePath(path);
        else
            t.classes << classOfSource(path, text);
    }
    // QDirIterator promises no order, so sorting keeps the run and its notes in the same order
    // from one time to the next.
    t.classes.sort();
    stale.sort();
    for (const QString &s : stale)
        t.notes << QStringLiteral("%1 was left out: it has not been compiled since it changed. "
                                  "Open it and compile it (F7) to run its tests.")
                       .arg(s);
    if (t.classes.isEmpty())
        t.problem = QStringLiteral("No tests to run: %1 holds no test (a method marked @Test), and "
                                   "no compiled test class was found under %2.")
                        .arg(QFileInfo(sourcePath).fileName(), QDir::toNativeSeparators(t.root));
    return t;
}

// ---- the engine process ------------------------------------------------------------

TestEngine::TestEngine(QObject *parent) : QObject(parent)
{
    // The engine and whatever its tests start share a process group of their
    // own, so that ending the group ends them all; and it dies with Tarn.
    m_process.setChildProcessModifier([] {
        // Runs in the child between fork and exec. With zeros the child becomes leader of a new
        // group whose number is its own process id, which is what lets stop() signal the group as
        // -pid.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &TestEngine::readEvents);
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] {
        // Only the last 4096 bytes are kept, since the text serves just to explain an unexpected
        // end and a talkative test could write without limit.
        m_errorTail += m_process.readAllStandardError();
        if (m_errorTail.size() > 4096)
            m_errorTail = m_errorTail.right(4096);
    });
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // Output still in the pipe is read before the end is reported. A "done" event among it
        // then closes the run normally, and onEnded finds nothing running instead of blaming a
        // test.
        readEvents();
        // An end that stop() asked for is not announced; TestsWindow::stop closes the run itself.
        if (m_stopping)
            return;
        QString how = status == QProcess::CrashExit ? QStringLiteral("it was ended by a signal")
                                                    : QStringLiteral("exit code %1").arg(code);
        // The security manager's notice is no reason.
        QStringList tail;
        for (const QString &line : QString::fromUtf8(m_errorTail).split(u'\n'))
            if (!line.startsWith(QLatin1String("WARNING:")) && !line.trimmed().isEmpty())
                tail << line;
        // At most the last five lines are quoted: of eight, mid(3) leaves the fourth to the
        // eighth.
        if (!tail.isEmpty())
            how += QStringLiteral(": ") + tail.mid(qMax(0, int(tail.size()) - 5)).join(u'\n');
        emit ended(how);
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // QProcess sends no finished signal for a program that never started, so that case is
        // reported here. Other errors are left to the finished handler.
        if (e == QProcess::FailedToStart && !m_stopping)
            emit ended(m_process.errorString());
    });
}

TestEngine::~TestEngine()
{
    disconnect(this);
    // stop() sets m_stopping and waits for the process, so that its end is dealt with while the
    // members it touches still exist.
    stop();
}

// Starts a fresh process and gives it its token. The state of an earlier process is cleared first:
// m_stopping would otherwise silence the new one's end, and old pending bytes would run into its
// first line. The caller must have stopped any earlier process, as ensureEngine does. Blocks for
// up to ten seconds while the program starts.
bool TestEngine::start(const QString &java, const QString &jar, const QString &folder,
                       QString *error)
{
    m_stopping = false;
    m_pending.clear();
    m_errorTail.clear();
    m_java = java;
    m_folder = folder;
    m_process.setProgram(java);
    QStringList args = JavaOutputOptions();
    args << QStringLiteral("-XX:+UseSerialGC") << QStringLiteral("-jar") << jar;
    m_process.setArguments(args);
    m_process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With -jar, java takes no notice of CLASSPATH itself, but the programs that tests start would
    // inherit the variable.
    env.remove(QStringLiteral("CLASSPATH"));
    m_process.setProcessEnvironment(env);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        if (error)
            *error = m_process.errorString();
        return false;
    }
    // A token of this run: the engine's event lines begin with it.
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    // Four 32-bit numbers are 16 bytes, hence 32 hex digits. Text that a test prints, even a JSON
    // object, does not begin with them and so is not mistaken for an event.
    m_token = QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex();
    // The token has to be the first line on the engine's input, before any request.
    m_process.write(m_token + '\n');
    return true;
}

void TestEngine::send(const QJsonObject &request)
{
    // Compact JSON holds no line breaks, so one request is exactly one line. With no process
    // running the request is dropped without a word; callers go through ensureEngine first.
    if (isRunning())
        m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
}

void TestEngine::readEvents()
{
    // Written by a test past the caught System.out: stray output.
    m_pending += m_process.readAllStandardOutput();
    // A read can end in the middle of a line, so the bytes are gathered in m_pending before they
    // are taken apart.
    TakeEngineLines(
        m_pending, m_token,
        [this](const QJsonObject &o) {
            // An object without a text under "event" is ignored.
            if (o.value(QStringLiteral("event")).isString())
                emit event(o);
        },
        [this](const QString &text) { emit stray(text); });
}

// Ends the process in steps: its input is closed and the group gets SIGTERM, then SIGKILL if it is
// still there after StopGraceMs. Blocks meanwhile, and signals for the last output may be emitted
// from inside the waits. Does nothing when no process is running.
void TestEngine::stop()
{
    if (!isRunning())
        return;
    // Must be set before the waits below, since the finished handler runs inside them and looks at
    // it.
    m_stopping = true;
    // Taken now, because QProcess gives 0 once the process has ended and the group is signalled
    // again after that.
    const pid_t pid = pid_t(m_process.processId());
    m_process.closeWriteChannel();
    // The test matters: kill with -0 would signal the group Tarn itself is in.
    if (pid > 0)
        ::kill(-pid, SIGTERM);
    if (!m_process.waitForFinished(StopGraceMs)) {
        if (pid > 0)
            ::kill(-pid, SIGKILL);
        m_process.waitForFinished(2000);
    }
    // What the engine's tests started and left behind in the group goes too.
    if (pid > 0)
        ::kill(-pid, SIGKILL);
}

// ---- the window --------------------------------------------------------------------

namespace {

enum Column { NameColumn, ResultColumn, TimeColumn };

QColor statusColour(const QString &status)
{
    if (status == QLatin1String("passed"))
        return QColor(0, 128, 0);
    if (status == QLatin1String("failed"))
        return QColor(192, 0, 0);
    if (status == QLatin1String("aborted"))
        return QColor(176, 96, 0);
    if (status == QLatin1String("running"))
        return QColor(0, 64, 160);
    // Grey is for what has no result of its own to judge: skipped, or no status yet.
    return QColor(110, 110, 110);
}

// Orders the statuses by how much they matter to a class that shows the worst of its tests.
// Skipped and empty share 0, so they never displace another status.
int statusRank(const QString &status)
{
    if (status == QLatin1String("failed"))
        return 4;
    if (status == QLatin1String("aborted"))
        return 3;
    if (status == QLatin1String("running"))
        return 2;
    if (status == QLatin1String("passed"))
        return 1;
    return 0;
}

// Negative means that no time is known and gives an empty text. 999 gives "999 ms" and 1234 gives
// "1.23 s".
QString timeText(qint64 ms)
{
    if (ms < 0)
        return {};
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 2);
}

} // namespace

TestsWindow::TestsWindow(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("TestsWindow"));
    setWindowTitle(QStringLiteral("Tests"));

    Bar = new QLabel(this);
    Bar->setObjectName(QStringLiteral("Bar"));
    Bar->setMinimumHeight(28);
    Bar->setMargin(4);
    // The label paints its palette's Window colour only with this on; updateBar shows red and
    // green that way.
    Bar->setAutoFillBackground(true);
    QFont bold = Bar->font();
    bold.setBold(true);
    Bar->setFont(bold);

    Tree = new QTreeWidget(this);
    Tree->setObjectName(QStringLiteral("Tree"));
    Tree->setColumnCount(3);
    Tree->setHeaderLabels(
        {QStringLiteral("Test"), QStringLiteral("Result"), QStringLiteral("Time")});
    Tree->header()->setStretchLastSection(false);
    Tree->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    Tree->header()->setSectionResizeMode(ResultColumn, QHeaderView::ResizeToContents);
    Tree->header()->setSectionResizeMode(TimeColumn, QHeaderView::ResizeToContents);
    // Lets the view take one row's height for the others, which keeps a tree of many tests quick.
    Tree->setUniformRowHeights(true);

    Details = new QPlainTextEdit(this);
    Details->setObjectName(QStringLiteral("Details"));
    Details->setReadOnly(true);
    Details->setUndoRedoEnabled(false);
    Details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Details->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Details->setMaximumBlockCount(20000);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(Tree);
    split->addWidget(Details);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    RunAgainButton = new QPushButton(QStringLiteral("Run Again"), this);
    RunAgainButton->setObjectName(QStringLiteral("RunAgainButton"));
    RunFailedButton = new QPushButton(QStringLiteral("Run Failed Only"), this);
    RunFailedButton->setObjectName(QStringLiteral("RunFailedButton"));
    StopButton = new QPushButton(QStringLiteral("Stop"), this);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    for (QPushButton *b : {RunAgainButton, RunFailedButton, StopButton})
        b->setAutoDefault(false);

    auto *row = new QHBoxLayout;
    row->addWidget(RunAgainButton);
    row->addWidget(RunFailedButton);
    row->addStretch(1);
    row->addWidget(StopButton);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->addWidget(Bar);
    column->addWidget(split, 1);
    column->addLayout(row);

    connect(RunAgainButton, &QPushButton::clicked, this,
            [this] { Application::guarded([this] { runAgain(); }); });
    connect(RunFailedButton, &QPushButton::clicked, this,
            [this] { Application::guarded([this] { runFailedOnly(); }); });
    connect(StopButton, &QPushButton::clicked, this,
            [this] { Application::guarded([this] { stop(); }); });
    // Ctrl+T here runs the active document's tests as in the main window.
    auto *again = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    connect(again, &QShortcut::activated, this, [this] {
        if (TForm1 *main = mainWindow())
            Application::guarded([main] { main->Test1Click(nullptr); });
    });
    // Also fires when the selection goes away, as on clearing the tree; showDetails then turns to
    // the run as a whole.
    connect(Tree, &QTreeWidget::currentItemChanged, this, [this] { showDetails(); });
    connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        Application::guarded([this, item] { jumpTo(item); });
    });
    connect(&m_engine, &TestEngine::event, this, &TestsWindow::onEvent);
    connect(&m_engine, &TestEngine::ended, this, &TestsWindow::onEnded);
    connect(&m_engine, &TestEngine::stray, this, [this](const QString &text) {
        // Bytes a test wrote straight to the engine's output file.
        const QString id = runningTest();
        // The line carries no id, so it is credited to whatever started last, or to the run when
        // nothing is going on.
        if (Node *n = id.isEmpty() ? nullptr : &m_nodes[id])
            n->output += text;
        else
            m_runOutput += text;
        showDetails();
    });

    resize(520, 640);
    updateBar();
    RunAgainButton->setEnabled(false);
    RunFailedButton->setEnabled(false);
    StopButton->setEnabled(false);
}

TestsWindow::~TestsWindow()
{
    // stop() can still deliver events and output while it waits; cut off first, they do not update
    // a window that is being destroyed.
    m_engine.disconnect(this);
    m_engine.stop();
}

void TestsWindow::place()
{
    // Beside the main window where the screen has room for it, else at the
    // screen's right edge over the main window's right part; always whole
    // on the screen, frame included.
    const QSize screen = Application::screenSize();
    QWidget *owner = parentWidget();
    const QRect main = owner ? owner->frameGeometry() : QRect();
    const int frameW = owner ? qMax(0, owner->frameGeometry().width() - owner->width()) : 0;
    const int frameH = owner ? qMax(0, owner->frameGeometry().height() - owner->height()) : 0;
    // A frame not known yet (a window manager adds it on showing) is guessed.
    const int fw = frameW > 0 ? frameW : 8;
    const int fh = frameH > 0 ? frameH : 32;
    // Example: on a 1920 by 1080 screen with a main window framed at 100,50, 1200 wide and 800
    // high, and a frame of 8 and 32, w is 500 and h is 800 - 32 = 768. 1300 + 500 + 8 = 1808 fits,
    // so x is 1300. With a main window 1500 wide the sum is 2108, and x becomes 1920 - 500 - 8 =
    // 1412.
    const int w = qMin(500, screen.width() / 2);
    const int h = qMin(qMax(main.height(), 560), screen.height()) - fh;
    int x = main.isValid() && main.right() + 1 + w + fw <= screen.width() ? main.right() + 1
                                                                          : screen.width() - w - fw;
    int y = main.isValid() ? main.top() : 0;
    // Moves the window up when it would hang over the bottom edge; the inner qMax keeps the upper
    // bound from going below zero.
    y = qBound(0, y, qMax(0, screen.height() - h - fh));
    x = qMax(0, x);
    resize(w, h);
    move(x, y);
}

void TestsWindow::runTests(const TestTarget &target)
{
    // The first run shows the window; later ones leave the focus where it
    // is (in the editor, most likely), so that the user can go on typing.
    const bool first = !isVisible();
    // Placed once only, so a window the user has moved or resized stays as it is on later runs.
    if (!m_placed) {
        place();
        m_placed = true;
    }
    show();
    raise();
    // True whenever the window was hidden, so also on the first run after the user closed it.
    if (first)
        activateWindow();
    // The old run is ended while m_target is still its own, because endRun shows that target's
    // notes.
    if (m_running)
        stop();
    m_target = target;
    startRun({});
}

// Repeats the whole stored target, also after a run of failed tests only. The sources are not
// searched again, so the class list is the one from the last runTests. An empty root means that
// there was no target yet.
void TestsWindow::runAgain()
{
    if (m_target.root.isEmpty())
        return;
    if (m_running)
        stop();
    startRun({});
}

void TestsWindow::runFailedOnly()
{
    // A class often shows "failed" only because updateItem passed a test's result up to it. It is
    // asked for by id only with a message or trace of its own; otherwise the whole class would run
    // again for one failed test.
    QStringList ids;
    for (const Node &n : std::as_const(m_nodes))
        if ((n.status == QLatin1String("failed") || n.status == QLatin1String("aborted")) &&
            (n.test || !n.message.isEmpty() || !n.trace.isEmpty()))
            ids << n.id;
    // Leaves before stop(), so a run in progress goes on when nothing has failed so far.
    if (ids.isEmpty())
        return;
    if (m_running)
        stop();
    ids.sort();
    startRun(ids);
}

void TestsWindow::stop()
{
    if (!m_running)
        return;
    // The engine's last events may arrive during this call, "done" among them. The run is then
    // already closed, and endRun below returns at once.
    m_engine.stop();
    endRun(QStringLiteral("Stopped."));
}

void TestsWindow::closeEvent(QCloseEvent *e)
{
    // Nothing of the tests outlives the window.
    if (m_running)
        stop();
    // Also ends an engine that sits idle after a run or a prepare; ensureEngine starts another
    // when the next run needs it.
    m_engine.stop();
    e->accept();
}

// Starts the engine ahead of a run and hands it the class path. An engine already running for this
// root gets no second request. A failure is not shown here: startRun meets it again and reports
// it.
void TestsWindow::prepare(const TestTarget &target)
{
    if (m_running || !HasJUnit(target.classPath))
        return;
    QString problem;
    bool wasRunning = false;
    if (ensureEngine(target.root, &problem, &wasRunning) && !wasRunning)
        m_engine.send(
            {{QStringLiteral("op"), QStringLiteral("prepare")},
             {QStringLiteral("classPath"), QJsonArray::fromStringList(target.classPath)}});
}

// Leaves an engine running in the given root, reusing the present one when both its java and its
// folder are the same. Each false return fills *problem. *wasRunning is only ever set to true, so
// the caller must begin with false, and it may be null.
bool TestsWindow::ensureEngine(const QString &root, QString *problem, bool *wasRunning)
{
    const QString java = FindJdkTool(
        QStringLiteral("java"), (mainWindow() ? mainWindow()->executablesLocation() : QString()));
    if (java.isEmpty()) {
        *problem = QStringLiteral("No Java found: the tests need a JDK. Set its executables "
                                  "location in Paths (F10), or put java on the PATH.");
        return false;
    }
    // The engine runs in the source root, as the tests expect files there.
    if (m_engine.isRunning() && m_engine.java() == java && m_engine.folder() == root) {
        if (wasRunning)
            *wasRunning = true;
        return true;
    }
    // A process keeps the working folder and java it was started with, so another root or JDK
    // needs a new one.
    m_engine.stop();
    const QString jar = Application::runtimeFile(QStringLiteral("testengine.jar"));
    if (!QFileInfo(jar).isFile()) {
        *problem = QStringLiteral("The test engine %1 is missing: it is built when JUnit 5 is "
                                  "installed (apt-get install junit5) and Tarn is built again.")
                       .arg(QDir::toNativeSeparators(jar));
        return false;
    }
    QString error;
    if (!m_engine.start(java, jar, root, &error)) {
        *problem = QStringLiteral("The test engine could not start %1: %2").arg(java, error);
        return false;
    }
    return true;
}

// Clears the last run's results and asks the engine for a new run: of the target's classes when
// ids is empty, else of just those ids. Callers end a running run first. Ways out before the
// request go through showProblem, so runFinished is emitted for them too.
void TestsWindow::startRun(const QStringList &ids)
{
    // The maps go before the tree: clearing the tree can call showDetails, which must not find
    // results of the old run.
    m_nodes.clear();
    m_itemIds.clear();
    m_started.clear();
    Tree->clear();
    // After the tree for the same reason, since showDetails may just have written the old end
    // note.
    Details->clear();
    m_runOutput.clear();
    m_tests = m_failed = m_skipped = m_aborted = m_planned = 0;
    m_totalMs = -1;
    m_endNote.clear();
    m_ids = ids;
    RunFailedButton->setEnabled(false);
    RunAgainButton->setEnabled(!m_target.root.isEmpty());
    setWindowTitle(QStringLiteral("Tests \u2014 ") + QDir::toNativeSeparators(m_target.root));

    if (!m_target.problem.isEmpty()) {
        showProblem(m_target.problem);
        return;
    }
    // Without JUnit on the class path nothing can run; say what to install.
    if (!HasJUnit(m_target.classPath)) {
        showProblem(QStringLiteral("JUnit 5 is not installed: apt-get install junit5"));
        return;
    }
    QString problem;
    // m_running is still false here, so when the program cannot start, the engine's ended signal
    // is ignored by onEnded and the failure is shown once, from problem.
    if (!ensureEngine(m_target.root, &problem)) {
        showProblem(problem);
        return;
    }
    // onEvent compares this number with the one in each event, so late events of an earlier run in
    // the same process are dropped.
    ++m_run;
    QJsonObject request{
        {QStringLiteral("op"), QStringLiteral("run")},
        {QStringLiteral("run"), m_run},
        {QStringLiteral("classPath"), QJsonArray::fromStringList(m_target.classPath)}};
    if (ids.isEmpty())
        request.insert(QStringLiteral("classes"), QJsonArray::fromStringList(m_target.classes));
    else
        request.insert(QStringLiteral("ids"), QJsonArray::fromStringList(ids));
    m_running = true;
    StopButton->setEnabled(true);
    updateBar();
    m_engine.send(request);
}

// Stands in for a run that could not begin. With no nodes and an end note, updateBar shows the
// text on red. runFinished is emitted so that whoever waits for the run is not left waiting.
void TestsWindow::showProblem(const QString &text)
{
    m_endNote = text;
    m_running = false;
    StopButton->setEnabled(false);
    updateBar();
    Details->setPlainText(text + QStringLiteral("\n\n") + m_target.notes.join(u'\n'));
    emit runFinished();
}

QString TestsWindow::runningTest() const
{
    // Ids stand in the order they started, so the last is the innermost: the test while one runs,
    // and its class before, between and after its tests. Despite the name the result may therefore
    // be a class.
    return m_started.isEmpty() ? QString() : m_started.last();
}

const TestsWindow::Node *TestsWindow::node(const QString &id) const
{
    // constFind, unlike operator[], does not insert a node for an unknown id.
    const auto it = m_nodes.constFind(id);
    return it == m_nodes.constEnd() ? nullptr : &it.value();
}

QTreeWidgetItem *TestsWindow::itemFor(const QString &uniqueId) const
{
    const Node *n = node(uniqueId);
    return n ? n->item : nullptr;
}

QTreeWidgetItem *TestsWindow::findItem(const QString &name) const
{
    const auto found = Tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, NameColumn);
    // Names need not be unique; of several matches the first is given.
    return found.isEmpty() ? nullptr : found.first();
}

// Adds one test or container to m_nodes and the tree. A parent has to be added before its
// children, because an unknown parent puts the child at the top level.
void TestsWindow::addNode(const QJsonObject &o)
{
    Node n;
    n.id = o.value(QStringLiteral("id")).toString();
    n.parent = o.value(QStringLiteral("parent")).toString();
    n.name = o.value(QStringLiteral("name")).toString();
    n.test = o.value(QStringLiteral("test")).toBool();
    n.className = o.value(QStringLiteral("class")).toString();
    n.method = o.value(QStringLiteral("method")).toString();
    // An id already known is left alone, so that a repeated node neither loses its results nor
    // counts twice in m_planned.
    if (n.id.isEmpty() || m_nodes.contains(n.id))
        return;
    // The engines (JUnit Jupiter, JUnit Vintage) are not shown: their
    // classes stand at the top.
    if (!n.parent.isEmpty()) {
        // An engine's node has no item, so its classes find no parent item here and go straight
        // into the tree.
        const Node *p = node(n.parent);
        QTreeWidgetItem *parentItem = p ? p->item : nullptr;
        n.item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(Tree);
        n.item->setText(NameColumn, n.name);
        n.item->setToolTip(NameColumn, n.name);
        m_itemIds.insert(n.item, n.id);
        if (!n.test)
            n.item->setExpanded(true);
    }
    // Tests added during the run count as well, so the total in "Running: 3 of 10 tests" can grow.
    if (n.test)
        ++m_planned;
    m_nodes.insert(n.id, n);
}

void TestsWindow::updateItem(const Node &n)
{
    if (!n.item)
        return;
    QString result = n.status;
    if (n.status == QLatin1String("running"))
        result = QStringLiteral("running\u2026");
    n.item->setText(ResultColumn, result);
    n.item->setForeground(ResultColumn, statusColour(n.status));
    n.item->setText(TimeColumn, timeText(n.ms));
    // A class shows the worst of its tests: a failure below is seen when it is folded.
    for (QTreeWidgetItem *up = n.item->parent(); up; up = up->parent()) {
        const QString upId = m_itemIds.value(up);
        Node &p = m_nodes[upId];
        // Example: a running class (2) is not changed by a passed test (1) but turns to failed (4)
        // at the first failure, and later passes leave it so. A test's own "running" is not handed
        // up.
        if (statusRank(n.status) > statusRank(p.status) && n.status != QLatin1String("running")) {
            p.status = n.status;
            up->setText(ResultColumn, p.status);
            up->setForeground(ResultColumn, statusColour(p.status));
        }
    }
}

// Records a result, takes the node off the running list and counts it. The counting looks at
// message and trace, so callers fill these in first.
void TestsWindow::finishNode(Node &n, const QString &status)
{
    // A class keeps the worst result of its tests when it passed itself.
    if (n.test || n.status == QLatin1String("running") ||
        statusRank(status) >= statusRank(n.status))
        n.status = status;
    m_started.removeAll(n.id);
    if (n.test || status == QLatin1String("failed") || status == QLatin1String("aborted")) {
        // A class counts when it failed itself (a @BeforeAll that threw, say).
        if (n.test || !n.message.isEmpty() || !n.trace.isEmpty()) {
            ++m_tests;
            if (status == QLatin1String("failed"))
                ++m_failed;
            else if (status == QLatin1String("aborted"))
                ++m_aborted;
            else if (status == QLatin1String("skipped"))
                ++m_skipped;
        }
    }
    updateItem(n);
}

// Applies one event of the engine to the nodes, the counts and the display. An event of another
// run, or one that comes after the run has ended, changes nothing.
void TestsWindow::onEvent(const QJsonObject &e)
{
    const QString event = e.value(QStringLiteral("event")).toString();
    const qint64 run = e.value(QStringLiteral("run")).toInteger();
    if (event == QLatin1String("ready"))
        return;
    if (run != m_run || !m_running)
        return;
    const QString id = e.value(QStringLiteral("id")).toString();
    if (event == QLatin1String("plan")) {
        for (const QJsonValue &v : e.value(QStringLiteral("nodes")).toArray())
            addNode(v.toObject());
        updateBar();
    } else if (event == QLatin1String("added")) {
        addNode(e.value(QStringLiteral("node")).toObject());
    } else if (event == QLatin1String("started")) {
        Node &n = m_nodes[id];
        n.status = QStringLiteral("running");
        m_started << id;
        updateItem(n);
        // Follows the running test only while nothing is selected, so the tree does not move under
        // a user who is reading a result.
        if (n.test && n.item && !Tree->currentItem())
            Tree->scrollToItem(n.item);
    } else if (event == QLatin1String("skipped")) {
        Node &n = m_nodes[id];
        n.reason = e.value(QStringLiteral("reason")).toString();
        if (n.test) {
            finishNode(n, QStringLiteral("skipped"));
        } else {
            // A skipped class: its tests are skipped with it.
            n.status = QStringLiteral("skipped");
            updateItem(n);
            // A skipped class brings no events for the tests in it. Each node's parents are
            // therefore followed upwards, through nested classes too, and tests below that have no
            // status yet are counted as skipped with the class's reason. A skipped class with two
            // tests adds two to the count.
            for (Node &c : m_nodes) {
                bool below = false;
                for (const Node *p = &c; p && !p->parent.isEmpty(); p = node(p->parent))
                    if (p->parent == id) {
                        below = true;
                        break;
                    }
                if (below && c.test && c.status.isEmpty()) {
                    c.reason = n.reason;
                    finishNode(c, QStringLiteral("skipped"));
                }
            }
        }
        updateBar();
    } else if (event == QLatin1String("finished")) {
        Node &n = m_nodes[id];
        // A missing time becomes -1, which timeText leaves blank.
        n.ms = e.value(QStringLiteral("ms")).toInteger(-1);
        n.message = e.value(QStringLiteral("message")).toString();
        n.type = e.value(QStringLiteral("type")).toString();
        n.expected = e.value(QStringLiteral("expected")).toString();
        n.actual = e.value(QStringLiteral("actual")).toString();
        n.trace.clear();
        for (const QJsonValue &v : e.value(QStringLiteral("trace")).toArray())
            n.trace << v.toString();
        n.frameClass = e.value(QStringLiteral("class")).toString();
        n.frameFile = e.value(QStringLiteral("file")).toString();
        n.frameLine = e.value(QStringLiteral("line")).toInt();
        const bool hasExpected = e.contains(QStringLiteral("expected"));
        if (!hasExpected)
            n.expected.clear();
        // Comes after message and trace are set, because finishNode uses them to tell a class that
        // failed itself from one that only shows a test's failure.
        finishNode(n, e.value(QStringLiteral("status")).toString());
        updateBar();
        if (n.item && Tree->currentItem() == n.item)
            showDetails();
    } else if (event == QLatin1String("output")) {
        const QString text = e.value(QStringLiteral("text")).toString();
        if (Node *n = id.isEmpty() ? nullptr : &m_nodes[id])
            n->output += text;
        else
            m_runOutput += text;
        QTreeWidgetItem *current = Tree->currentItem();
        // The details are rebuilt only when this text belongs to what they show: the run's output
        // with nothing selected, or the selected node's.
        if ((!current && id.isEmpty()) || (current && m_itemIds.value(current) == id))
            showDetails();
    } else if (event == QLatin1String("error")) {
        // Only kept for now; the run goes on until "done" or the end of the process, and endRun
        // leaves this note in place when it has none of its own.
        m_endNote = e.value(QStringLiteral("message")).toString();
    } else if (event == QLatin1String("done")) {
        m_totalMs = e.value(QStringLiteral("ms")).toInteger(-1);
        endRun(QString());
    }
}

void TestsWindow::onEnded(const QString &how)
{
    // An idle engine that ends is no news: ensureEngine sees that it is gone and starts a new one
    // for the next run.
    if (!m_running)
        return;
    // The engine went in the middle of a run: the test that was running
    // ended it (System.exit where nothing can catch it), or it crashed.
    const QString id = runningTest();
    QString note = QStringLiteral("The tests' Java process ended (%1).").arg(how);
    if (Node *n = id.isEmpty() ? nullptr : &m_nodes[id]) {
        // Set before finishNode, so that a class which was running outside its tests, in a
        // @BeforeAll for instance, is counted as aborted too.
        n->message = QStringLiteral("The test ended the Java process that ran it (%1), for "
                                    "example with System.exit.")
                         .arg(how);
        finishNode(*n, QStringLiteral("aborted"));
    }
    endRun(note);
}

// The one place where a started run is closed. The first call wins: when the engine's end and a
// stop come together, the later one finds m_running false and changes neither counts nor note.
void TestsWindow::endRun(const QString &note)
{
    if (!m_running)
        return;
    m_running = false;
    if (!note.isEmpty())
        m_endNote = note;
    // What was still running when the run ended was stopped.
    for (const QString &id : QStringList(m_started)) {
        Node &n = m_nodes[id];
        if (n.test) {
            if (n.message.isEmpty())
                n.message = QStringLiteral("Stopped while it ran.");
            finishNode(n, QStringLiteral("aborted"));
        } else {
            m_started.removeAll(id);
            // A class that was merely running loses its status; one that already shows a test's
            // failure keeps it.
            if (n.status == QLatin1String("running"))
                n.status.clear();
            updateItem(n);
        }
    }
    m_started.clear();
    // Tests that never started are marked as not run.
    for (Node &n : m_nodes)
        if (n.test && n.status.isEmpty() && n.item)
            n.item->setText(ResultColumn, QStringLiteral("not run"));
    StopButton->setEnabled(false);
    RunAgainButton->setEnabled(true);
    RunFailedButton->setEnabled(m_failed + m_aborted > 0);
    updateBar();
    // The first failure is selected, so that its details show at once.
    if (!Tree->currentItem()) {
        for (QTreeWidgetItemIterator it(Tree); *it; ++it) {
            const Node *n = node(m_itemIds.value(*it));
            if (n && n->test &&
                (n->status == QLatin1String("failed") || n->status == QLatin1String("aborted"))) {
                Tree->setCurrentItem(*it);
                break;
            }
        }
    }
    // Needed even when nothing was selected above, since the end note and the messages of stopped
    // tests are new.
    showDetails();
    emit runFinished();
}

// Builds the bar's text and colour from the counts. It is grey only before the first run, green
// while or when nothing has failed, and red otherwise. Aborted tests are added to the failures
// during the run and listed apart afterwards.
void TestsWindow::updateBar()
{
    QString text;
    bool green = false;
    bool neutral = false;
    const auto plural = [](int n, const char *one, const char *many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    if (m_running) {
        text = QStringLiteral("Running: %1 of %2")
                   .arg(m_tests)
                   .arg(plural(m_planned, "test", "tests"));
        if (m_failed + m_aborted > 0)
            text += QStringLiteral(", %1 failed").arg(m_failed + m_aborted);
        green = m_failed + m_aborted == 0;
    } else if (m_tests == 0 && m_nodes.isEmpty()) {
        text = m_endNote.isEmpty() ? QStringLiteral("No tests run yet.") : m_endNote;
        neutral = m_endNote.isEmpty();
    } else {
        text = QStringLiteral("%1, %2 failed, %3 skipped")
                   .arg(plural(m_tests, "test", "tests"))
                   .arg(m_failed)
                   .arg(m_skipped);
        if (m_aborted)
            text += QStringLiteral(", %1 aborted").arg(m_aborted);
        if (m_totalMs >= 0)
            text += QStringLiteral(" \u2014 ") + timeText(m_totalMs);
        if (!m_endNote.isEmpty())
            text += u' ' + m_endNote;
        // Five tests with two skipped are green. A run that counted no test, or one that ended
        // with a note such as "Stopped.", is not, even without a failure.
        green = m_failed + m_aborted == 0 && m_endNote.isEmpty() && m_tests > 0;
    }
    Bar->setText(text);
    Bar->setToolTip(text);
    Bar->setWordWrap(true);
    QPalette p = Bar->palette();
    const QColor back = neutral ? palette().color(QPalette::Window)
                        : green ? QColor(60, 160, 60)
                                : QColor(200, 50, 50);
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::WindowText, neutral ? palette().color(QPalette::WindowText) : Qt::white);
    Bar->setPalette(p);
    Bar->setProperty("green", !neutral && green);
}

// Writes the whole text anew from the selected node, or from the run's notes and output when
// nothing is selected.
void TestsWindow::showDetails()
{
    QTreeWidgetItem *item = Tree->currentItem();
    const Node *n = item ? node(m_itemIds.value(item)) : nullptr;
    QStringList lines;
    if (!n) {
        if (!m_endNote.isEmpty())
            lines << m_endNote;
        lines << m_target.notes;
        if (!m_runOutput.isEmpty())
            lines << QStringLiteral("Output:") << m_runOutput;
        if (lines.isEmpty() && !m_nodes.isEmpty())
            lines << QStringLiteral("Select a test to see its result and output; a double-click "
                                    "on a failure shows its line in the source.");
    } else {
        QString head = n->name;
        if (!n->status.isEmpty())
            head += QStringLiteral(": ") + n->status;
        if (n->ms >= 0)
            head += QStringLiteral(" (") + timeText(n->ms) + u')';
        lines << head;
        if (!n->reason.isEmpty())
            lines << QStringLiteral("Reason: ") + n->reason;
        if (!n->message.isEmpty())
            lines << n->message;
        // Both lines appear when either has text, so that an empty string compared with "x" still
        // shows as a pair.
        if (!n->expected.isEmpty() || !n->actual.isEmpty()) {
            lines << QStringLiteral("Expected: ") + n->expected;
            lines << QStringLiteral("Actual:   ") + n->actual;
        }
        if (!n->trace.isEmpty()) {
            lines << QString();
            for (const QString &t : n->trace)
                lines << QString(t).replace(u'\t', QLatin1String("    "));
        }
        if (!n->output.isEmpty())
            lines << QString() << QStringLiteral("Output:") << n->output;
    }
    QString text = lines.join(u'\n');
    // Setting the same text again would throw away the user's scroll position and selection, and
    // this is called for each piece of output.
    if (Details->toPlainText() != text)
        Details->setPlainText(text);
}

// Finds the source file of a failure's frame, or gives an empty path. *line is written only when a
// file is found.
QString TestsWindow::failurePath(QTreeWidgetItem *item, int *line) const
{
    const Node *n = item ? node(m_itemIds.value(item)) : nullptr;
    if (!n || n->frameFile.isEmpty() || n->frameLine <= 0)
        return {};
    // The file of the frame's class: its package's folders under a folder
    // of the class path (the root, where the compile left the class).
    const QString cls = n->frameClass;
    // For a.b.FooTest$Inner in FooTest.java the path becomes a/b/FooTest.java: the file name comes
    // from the frame, so a nested class needs no special care. Without a dot the file is sought
    // directly in the folder.
    const int dot = int(cls.lastIndexOf(u'.'));
    const QString packagePath = dot < 0 ? QString() : cls.left(dot).replace(u'.', u'/') + u'/';
    // The first folder that holds the file wins; jars on the class path are passed over.
    for (const QString &entry : m_target.classPath) {
        const QString candidate = entry + u'/' + packagePath + n->frameFile;
        if (QFileInfo(entry).isDir() && QFileInfo(candidate).isFile()) {
            *line = n->frameLine;
            return QFileInfo(candidate).absoluteFilePath();
        }
    }
    return {};
}

// False means that there is nothing to show: a node without a known source line, a file not found,
// or no main window.
bool TestsWindow::jumpTo(QTreeWidgetItem *item)
{
    int line = 0;
    const QString path = failurePath(item, &line);
    if (path.isEmpty() || !mainWindow())
        return false;
    return mainWindow()->showLine(path, line);
}

TForm1 *TestsWindow::mainWindow() const
{
    // Null when the window has no owner or one of another type, so callers test the result.
    return qobject_cast<TForm1 *>(parentWidget());
}
