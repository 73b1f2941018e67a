/*
 * Runs Java snippets in a separate Java process and shows the conversation in a window.
 * ShellEngine writes each request as one line of JSON to the process and splits what comes back
 * into answers and stray text; ShellInput turns keys into calls on ShellWindow, which keeps the
 * ids of its latest reset, snippet and completion and matches answers against them. An engine is
 * started and then reset, and the reset's answer makes it ready, though a snippet may be sent
 * before that. A sent snippet stays in the input box until the engine shows it has taken it,
 * because an incomplete one goes on being edited there. When the process ends, onEnded returns the
 * window to idle and the next snippet starts another.
 */
#include "shell.h"

#include "application.h"
#include "engineframes.h"
#include "javasource.h"
#include "jdktools.h"
#include "main.h"
#include "textfile.h"
#include "windowplace.h"
#include "xplorbtn.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

// ---- the engine process ----------------------------------------------------------

ShellEngine::ShellEngine(QObject *parent) : QObject(parent)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &ShellEngine::readAnswers);
    // Keeps the last 4096 bytes of the error output, to be quoted in the message when the process
    // ends. Trimming on each read keeps a talkative process from filling memory.
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] {
        m_errorTail += m_process.readAllStandardError();
        if (m_errorTail.size() > 4096)
            m_errorTail = m_errorTail.right(4096);
    });
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // Answers still in the pipe are delivered before ended goes out; afterwards the window has
        // forgotten the ids they belong to.
        readAnswers();
        if (m_shuttingDown)
            return;
        QString how = status == QProcess::CrashExit ? QStringLiteral("it was ended")
                                                    : QStringLiteral("exit code %1").arg(code);
        const QString tail = QString::fromUtf8(m_errorTail).trimmed();
        if (!tail.isEmpty())
            how += QStringLiteral(": ") + tail;
        // Cleared once quoted, so that the next engine's end does not repeat this one's errors.
        m_errorTail.clear();
        emit ended(how);
    });
    // QProcess sends no finished signal for a program that never started, so that case is reported
    // here. A crash also raises errorOccurred, but it comes through finished and would otherwise
    // be announced twice.
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart && !m_shuttingDown)
            emit ended(m_process.errorString());
    });
}

ShellEngine::~ShellEngine()
{
    shutdown();
}

// Blocks for up to ten seconds. True means that the process runs and has been given its token, not
// that it can take snippets yet: that is known when the reset sent by the window is answered. On
// failure the reason goes to error, which may be null.
bool ShellEngine::start(const QString &java, const QString &jar, const QString &folder,
                        QString *error)
{
    // The flag stays set after a shutdown, and a new engine's end would go unreported if it were
    // not cleared here. Bytes left in m_pending from a former engine would likewise be glued to
    // the first line of this one.
    m_shuttingDown = false;
    m_pending.clear();
    m_errorTail.clear();
    // What snippets of a former engine started and left running ends first.
    if (m_process.groupAlive())
        m_process.endAndWait();
    m_process.setProgram(java);
    // A small collector: the engine's work is short compiles, and its start counts.
    m_process.setArguments({QStringLiteral("-XX:+UseSerialGC"), QStringLiteral("-jar"), jar});
    // The folder comes from the class path, which can name a jar or a folder that is gone; a
    // process cannot be started in a directory that does not exist.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        m_process.setWorkingDirectory(folder);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        if (error)
            *error = m_process.errorString();
        return false;
    }
    // A token of this run, the engine's first line of input: its answers
    // begin with it, and no line without it is taken for one.
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    // Four 32-bit numbers are 16 bytes, written as 32 hex digits, so the token cannot contain the
    // line end that closes it.
    m_token = QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex();
    m_process.write(m_token + '\n');
    return true;
}

// Returns the id by which the caller recognises the answer. The fields are taken by value because
// id and op are added to them, replacing fields of the same names. JSON writes a line break inside
// a string as an escape, so a snippet of several lines still travels as one line.
qint64 ShellEngine::request(const QString &op, QJsonObject fields)
{
    const qint64 id = m_nextId++;
    fields.insert(QStringLiteral("id"), id);
    fields.insert(QStringLiteral("op"), op);
    QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    line += '\n';
    // Without a running process the line is dropped, yet an id is returned that no answer will
    // ever carry. Callers that go on to wait for an answer must therefore have an engine first, as
    // submit does through ensureEngine.
    if (isRunning())
        m_process.write(line);
    return id;
}

// Called whenever output arrives and once more when the process has finished. A read can end in
// the middle of a line, so the bytes are gathered in m_pending rather than split read by read.
void ShellEngine::readAnswers()
{
    // Bytes a snippet wrote straight to the process's output, past the
    // caught System.out, are stray output.
    m_pending += m_process.readAllStandardOutput();
    TakeEngineLines(
        m_pending, m_token,
        [this](const QJsonObject &a) {
            // An object without a numeric id and a text kind is dropped here, so onAnswer can use
            // both without checking.
            if (a.value(QStringLiteral("id")).isDouble() &&
                a.value(QStringLiteral("kind")).isString())
                emit answer(a);
        },
        [this](const QString &text) { emit stray(text); });
}

// Ends the engine without announcing it: closing its input asks it to leave, and after 100 ms the
// whole process group is killed, with up to two seconds more for it to go. Answers that arrive
// during the wait are still emitted, which is why the window disconnects itself first.
void ShellEngine::shutdown()
{
    if (!isRunning()) {
        m_process.endAndWait(); // what snippets left running, if anything
        return;
    }
    // Must be set before the input is closed, since the finished handler can run inside the waits
    // below.
    m_shuttingDown = true;
    m_process.closeWriteChannel();
    // The engine ends on the end of its input, in milliseconds once it has
    // started; one still starting, or busy in native code, is not waited for
    // (this runs when Tarn quits).
    if (!m_process.waitForFinished(100)) {
        m_process.killGroup();
        m_process.waitForFinished(2000);
    }
    // What snippets started ends with the engine.
    m_process.endAndWait();
}

// Unlike shutdown, this leaves m_shuttingDown alone, so ended is emitted and the window resets
// itself. That can happen inside waitForFinished, before this method returns.
void ShellEngine::kill()
{
    if (isRunning()) {
        m_process.killGroup();
        m_process.waitForFinished(2000);
    }
    m_process.endAndWait();
}

// ---- the input box ---------------------------------------------------------------

ShellInput::ShellInput(ShellWindow *window) : QPlainTextEdit(window), m_window(window) {}

// A case that returns has used up the key; one that breaks leaves it to the normal editing below.
// Shift+Enter thus adds a line, and Up or Down inside a text of several lines moves the cursor.
void ShellInput::keyPressEvent(QKeyEvent *e)
{
    // The mask leaves out the keypad modifier, so that Enter on the number pad compares equal to
    // no modifier and submits as well.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                         Qt::AltModifier | Qt::MetaModifier);
    const QTextCursor c = textCursor();
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier || mods == Qt::ControlModifier) {
            m_window->submit(mods == Qt::ControlModifier);
            return;
        }
        break;
    case Qt::Key_Up:
        // A block is a whole line of the text, however many rows it wraps to. In an input of one
        // line both conditions hold, and Up and Down walk the history from anywhere in it.
        if (mods == Qt::NoModifier && c.block() == document()->firstBlock()) {
            m_window->historyUp();
            return;
        }
        break;
    case Qt::Key_Down:
        if (mods == Qt::NoModifier && c.block() == document()->lastBlock()) {
            m_window->historyDown();
            return;
        }
        break;
    case Qt::Key_Tab:
        if (mods == Qt::NoModifier) {
            m_window->completeInput();
            return;
        }
        break;
    case Qt::Key_C:
        // Ctrl+C stops a running snippet; otherwise it copies as usual.
        if (mods == Qt::ControlModifier && m_window->isBusy()) {
            m_window->stopSnippet();
            return;
        }
        break;
    default:
        break;
    }
    QPlainTextEdit::keyPressEvent(e);
}

// ---- the window ------------------------------------------------------------------

namespace {

// The tone is the Tone value cast to int and indexes the table without a check, so the table must
// keep the order of that enum and grow with it. Index 5 is Note, the one in italics.
QTextCharFormat toneFormat(int tone)
{
    // Input, Value, Info, Output, Error, Note
    static const QColor colours[] = {QColor(0, 0, 160), QColor(0, 0, 0),   QColor(96, 96, 96),
                                     QColor(0, 0, 0),   QColor(176, 0, 0), QColor(96, 96, 96)};
    QTextCharFormat f;
    f.setForeground(colours[tone]);
    if (tone == 5)
        f.setFontItalic(true);
    return f;
}

// The longest start shared by all the items, case-sensitive. For println, print and printf it
// begins as println, is cut to print by the second item and stays so at the third. One item gives
// that item, none gives an empty text.
QString commonPrefix(const QStringList &items)
{
    if (items.isEmpty())
        return {};
    QString p = items.first();
    for (const QString &s : items) {
        qsizetype n = 0;
        while (n < p.size() && n < s.size() && p[n] == s[n])
            ++n;
        p.truncate(n);
    }
    return p;
}

} // namespace

ShellWindow::ShellWindow(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("ShellWindow"));
    setWindowTitle(QStringLiteral("Java Shell"));
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    Transcript = new QPlainTextEdit(this);
    Transcript->setObjectName(QStringLiteral("Transcript"));
    Transcript->setReadOnly(true);
    Transcript->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Transcript->setUndoRedoEnabled(false);
    // Past 20000 lines the document drops its oldest ones, so a snippet that prints in an endless
    // loop does not add lines without limit.
    Transcript->setMaximumBlockCount(20000);
    Transcript->setFont(mono);
    Transcript->setFocusPolicy(Qt::ClickFocus);
    // The transcript would handle Ctrl+C as a copy by itself; the filter sees the key first and
    // can make it a stop.
    Transcript->installEventFilter(this);

    Input = new ShellInput(this);
    Input->setObjectName(QStringLiteral("Input"));
    Input->setFont(mono);
    // With this off, Tab reaches ShellInput::keyPressEvent and completes, instead of moving the
    // focus to another widget.
    Input->setTabChangesFocus(false);
    // Room for four lines and 12 pixels more: a line spacing of 17 gives a height of 80.
    Input->setFixedHeight(QFontMetrics(mono).lineSpacing() * 4 + 12);

    StatusLabel = new QLabel(this);
    ReloadButton = new QPushButton(QStringLiteral("Reload classes"), this);
    ReloadButton->setObjectName(QStringLiteral("ReloadButton"));
    ReloadButton->setToolTip(
        QStringLiteral("Start a fresh evaluation state with the classes compiled since"));
    ReloadButton->hide();
    StopButton = new QPushButton(QStringLiteral("Stop"), this);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    StopButton->setToolTip(QStringLiteral("Stop the running snippet  Ctrl+C"));
    StopButton->setEnabled(false);
    // A click on a button leaves the keyboard focus where it was, so typing can go on in the input
    // box.
    for (QPushButton *b : {ReloadButton, StopButton})
        b->setFocusPolicy(Qt::NoFocus);

    auto *row = new QHBoxLayout;
    row->addWidget(StatusLabel, 1);
    row->addWidget(ReloadButton);
    row->addWidget(StopButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(Transcript, 1);
    layout->addWidget(Input);
    layout->addLayout(row);
    resize(700, 480);

    connect(StopButton, &QPushButton::clicked, this, [this] { stopSnippet(); });
    connect(ReloadButton, &QPushButton::clicked, this, [this] { reloadClasses(); });
    connect(&m_engine, &ShellEngine::answer, this, &ShellWindow::onAnswer);
    connect(&m_engine, &ShellEngine::ended, this, &ShellWindow::onEnded);
    // Raw output can overtake the engine's own report that the snippet runs. The echo is then made
    // here, so that the output stands below the snippet that wrote it.
    connect(&m_engine, &ShellEngine::stray, this, [this](const QString &text) {
        if (isBusy() && !m_echoed)
            echoInput();
        appendOutput(text, Tone::Output);
    });
    // Started for three seconds by stopSnippet and cancelled by setBusy(0) when the snippet ends
    // in time.
    m_stopTimer.setSingleShot(true);
    connect(&m_stopTimer, &QTimer::timeout, this, [this] {
        // A snippet that a stop cannot end (one that catches what the stop
        // throws, or sits in native code) ends with the engine.
        if (isBusy())
            m_engine.kill();
    });

    // A compile may have brought new class files: run after the compile,
    // which the main window's own handlers (connected first) carry out.
    if (mainWindow()) {
        for (QAction *a : {mainWindow()->Compile2, mainWindow()->Compile1})
            if (a)
                connect(a, &QAction::triggered, this, [this] { checkClasses(); });
        if (mainWindow()->ExplorerButton7)
            connect(mainWindow()->ExplorerButton7, &QAbstractButton::clicked, this,
                    [this] { checkClasses(); });
    }
    setStatus(QString());
}

ShellWindow::~ShellWindow()
{
    // Shutting down can still deliver answers and stray output while it waits. Disconnecting first
    // keeps them from being written into a window that is being destroyed.
    m_engine.disconnect(this);
    m_engine.shutdown();
}

void ShellWindow::showShell()
{
    // Worked out before anything is shown or appended. The hint below fills the transcript, so a
    // later call neither places the window again nor repeats the hint, even when the engine failed
    // to start; it does try the engine again.
    const bool first = !m_started && Transcript->document()->isEmpty();
    if (first && parentWidget()) {
        // Beside the main window, or over it below its menus and toolbar,
        // smaller where the screen is.
        WindowPlace::besideOwner(this, parentWidget(),
                                 mainWindow() ? mainWindow()->Panel1 : nullptr);
    }
    show();
    raise();
    activateWindow();
    Input->setFocus();
    if (first)
        append(QStringLiteral("Enter runs a complete snippet, Ctrl+Enter runs the input as it is; "
                              "Up and Down walk the history, Tab completes, Ctrl+C stops."),
               Tone::Note);
    if (!m_started)
        ensureEngine();
}

// The package is taken from the given text rather than from the file, so a package line still
// unsaved in the editor counts. Paths are turned into file name bytes for the javasource functions
// and back again; where no source root is found, the file's own folder serves.
QString ShellWindow::classPathFor(const QString &sourcePath, const QString &source)
{
    const QString folder = QFileInfo(sourcePath).absolutePath();
    const std::string package = javasource::packageOf(source.toStdString());
    std::string root = javasource::sourceRoot(QFile::encodeName(folder).toStdString(), package);
    if (root.empty())
        root = QFile::encodeName(folder).toStdString();
    return QFile::decodeName(QByteArray::fromStdString(javasource::classPath(root)));
}

// Follows the editor that is active at the moment of the call, so the result can differ from
// m_classPath, which is what the engine was last reset with. With no open editor the current
// directory stands in.
QString ShellWindow::activeClassPath() const
{
    const int i = mainWindow() ? mainWindow()->activeIndex() : -1;
    if (i >= 0 && mainWindow()->sheetAt(i) && mainWindow()->editorAt(i))
        return classPathFor(mainWindow()->sheetAt(i)->Hint(),
                            mainWindow()->editorAt(i)->toPlainText());
    return QFile::decodeName(QByteArray::fromStdString(
        javasource::classPath(QFile::encodeName(QDir::currentPath()).toStdString())));
}

// True means that requests can be written, not that the engine is ready. Each failure on the way
// puts its reason in the transcript and returns false, and nothing is remembered but an unfit
// Java, so the next call tries again. Java is looked up anew whenever no usable engine runs, which
// lets a change of Paths take effect.
bool ShellWindow::ensureEngine()
{
    // One that said it cannot run snippets may not have ended yet.
    const bool unfit = !m_unfitJava.isEmpty() && m_java == m_unfitJava;
    if (m_engine.isRunning() && !unfit)
        return true;
    const QString java = FindJdkTool(
        QStringLiteral("java"), (mainWindow() ? mainWindow()->executablesLocation() : QString()));
    // This must come before m_java is given its new value: onEnded compares m_java with
    // m_unfitJava to keep quiet about an engine that has already said why it cannot work.
    if (unfit && java != m_unfitJava)
        m_engine.kill();
    m_started = false;
    m_ready = false;
    if (java.isEmpty()) {
        append(QStringLiteral("No Java found: the shell needs a JDK. Set its executables location "
                              "in Paths (F10), or put java on the PATH."),
               Tone::Error);
        return false;
    }
    // A Java that said it cannot run snippets says so again without a new
    // start, until another one is found (after a change of Paths).
    if (java == m_unfitJava) {
        append(m_unfitReason, Tone::Error);
        return false;
    }
    const QString jar = Application::runtimeFile(QStringLiteral("shellengine.jar"));
    if (!QFileInfo(jar).isFile()) {
        append(
            QStringLiteral("The shell's engine %1 is missing.").arg(QDir::toNativeSeparators(jar)),
            Tone::Error);
        return false;
    }
    // Set before the start because the first entry becomes the process's working directory:
    // /w/app:/w/lib/a.jar gives /w/app. resetEngine then sends the whole of it.
    m_classPath = activeClassPath();
    QString error;
    m_startClock.start();
    m_java = java;
    if (!m_engine.start(java, jar, m_classPath.section(u':', 0, 0), &error)) {
        append(QStringLiteral("The Java shell could not start %1: %2").arg(java, error),
               Tone::Error);
        return false;
    }
    // Set before resetEngine, whose setStatus shows the starting message on the strength of it.
    m_started = true;
    resetEngine();
    return true;
}

QJsonArray ShellWindow::unnamedPackageSources(const QString &root)
{
    // Snippets live in a package of the JDK's shell, and Java has no way to
    // name a class of the unnamed package from a named one: a compiled
    // Counter.class beside Counter.java is on the class path, yet the
    // snippets cannot see it. The classes that were compiled there are
    // therefore declared from their sources, as the JDK's own shell opens a
    // file, and the transcript says so.
    QJsonArray sources;
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return sources;
    const QDir dir(root);
    const QStringList names =
        dir.entryList({QStringLiteral("*.java")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString &name : names) {
        // At most 100 sources of up to 1 MiB each go into the reset request, which bounds its size
        // in a crowded folder. Files passed over below do not count towards the 100.
        if (sources.size() >= 100)
            break;
        // Dropping the five characters of .java turns Counter.java into Counter, and the source is
        // taken if Counter.class lies beside it. A source never compiled there is left out.
        if (!dir.exists(name.chopped(5) + QStringLiteral(".class")))
            continue;
        QFile f(dir.filePath(name));
        if (f.size() > 1024 * 1024 || !f.open(QIODevice::ReadOnly))
            continue;
        const QString code = TextFile::decode(f.readAll()).text;
        // A class in a named package can be reached through the class path, so its source is not
        // declared again.
        if (!javasource::packageOf(code.toStdString()).empty())
            continue;
        sources.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("code"), code}});
    }
    return sources;
}

// Asks for a fresh evaluation state with m_classPath, which the caller has set, in an engine that
// is already running. The window counts as not ready until the answer with this id arrives.
void ShellWindow::resetEngine()
{
    m_ready = false;
    // Taken before the request goes out, so that a class compiled while the engine is still
    // resetting counts as newer and brings up the reload button.
    m_stateSince = QDateTime::currentDateTime();
    m_resetId = m_engine.request(
        QStringLiteral("reset"),
        {{QStringLiteral("classPath"), m_classPath},
         {QStringLiteral("sources"), unnamedPackageSources(m_classPath.section(u':', 0, 0))}});
    ReloadButton->hide();
    setStatus(QString());
}

// A given text stays until the next call; an empty one lets the state choose. Busy is tested
// before starting, so a snippet sent to an engine that is not ready yet shows as running.
void ShellWindow::setStatus(const QString &text)
{
    if (!text.isEmpty())
        StatusLabel->setText(text);
    else if (isBusy())
        StatusLabel->setText(QStringLiteral("Running..."));
    else if (m_started && !m_ready)
        StatusLabel->setText(QStringLiteral("Starting the Java shell..."));
    else
        StatusLabel->setText(m_ready ? QStringLiteral("Ready") : QString());
}

// Takes the id of the snippet now running, or 0 for none.
void ShellWindow::setBusy(qint64 id)
{
    m_evalId = id;
    StopButton->setEnabled(id != 0);
    // A stop timer left running would kill the engine under the next snippet.
    if (id == 0)
        m_stopTimer.stop();
    setStatus(QString());
}

// Sends the input without clearing it: echoInput removes the text once the engine has taken the
// snippet, while an incomplete one stays for more lines. The code and the cursor are kept aside
// because typing can go on before the answer comes.
void ShellWindow::submit(bool force)
{
    const QString code = Input->toPlainText();
    if (code.trimmed().isEmpty())
        return;
    if (isBusy()) {
        setStatus(QStringLiteral("A snippet is still running: Stop (Ctrl+C) ends it."));
        return;
    }
    // Must come before the request, which is lost without an engine; the window would then stay
    // busy with nothing to end it.
    if (!ensureEngine())
        return;
    m_evalCode = code;
    m_evalForced = force;
    m_evalCursor = Input->textCursor().position();
    m_echoed = false;
    setBusy(m_engine.request(QStringLiteral("eval"),
                             {{QStringLiteral("code"), code}, {QStringLiteral("force"), force}}));
}

// m_historyPos runs from 0 to the size of the history, and the size itself stands for the unsent
// draft. With three entries and position 3, Up saves the draft and shows entry 2. Changes made to
// a recalled entry are lost on moving away from it.
void ShellWindow::historyUp()
{
    if (m_historyPos <= 0)
        return;
    if (m_historyPos == m_history.size())
        m_draft = Input->toPlainText();
    Input->setPlainText(m_history.at(--m_historyPos));
    Input->moveCursor(QTextCursor::End);
}

void ShellWindow::historyDown()
{
    if (m_historyPos >= m_history.size())
        return;
    ++m_historyPos;
    // Stepping past the newest entry brings back the draft that historyUp saved.
    Input->setPlainText(m_historyPos == m_history.size() ? m_draft : m_history.at(m_historyPos));
    Input->moveCursor(QTextCursor::End);
}

// Remembering the latest id makes onAnswer ignore the answer to an earlier Tab. The cursor is sent
// as an index into the same text, where a line break counts as one character.
void ShellWindow::completeInput()
{
    if (isBusy() || !ensureEngine())
        return;
    m_completeId = m_engine.request(QStringLiteral("complete"),
                                    {{QStringLiteral("code"), Input->toPlainText()},
                                     {QStringLiteral("cursor"), Input->textCursor().position()}});
}

void ShellWindow::stopSnippet()
{
    if (!isBusy())
        return;
    m_engine.request(QStringLiteral("stop"));
    setStatus(QStringLiteral("Stopping..."));
    // A further stop starts the three seconds again.
    m_stopTimer.start(3000);
}

void ShellWindow::reloadClasses()
{
    // The reset answer does not end the busy state. The stopped snippet's own answer does, or the
    // end of the engine when the stop timer runs out.
    if (isBusy())
        stopSnippet();
    m_classPath = activeClassPath();
    append(QStringLiteral("|  Reloading classes: a fresh evaluation state with the class path %1. "
                          "Earlier snippets are not run again.")
               .arg(m_classPath),
           Tone::Note);
    // With an engine running, the state alone is replaced; otherwise ensureEngine starts one and
    // resets it itself.
    if (m_engine.isRunning())
        resetEngine();
    else
        ensureEngine();
}

// Shows or hides the reload button by comparing file times with the moment of the last reset. It
// looks at the class path in use and, where it differs, that of the active editor, so classes of a
// project just switched to are noticed too.
void ShellWindow::checkClasses()
{
    if (!m_started)
        return;
    // Any class file or library of the class path newer than the state; a
    // folder with very many files is looked at only in part.
    QStringList entries = m_classPath.split(u':', Qt::SkipEmptyParts);
    const QString active = activeClassPath();
    if (active != m_classPath)
        entries += active.split(u':', Qt::SkipEmptyParts);
    bool newer = false;
    int looked = 0;
    for (const QString &entry : entries) {
        const QFileInfo fi(entry);
        if (fi.isFile()) {
            newer = fi.lastModified() > m_stateSince;
        } else if (fi.isDir()) {
            QDirIterator it(entry, {QStringLiteral("*.class")}, QDir::Files,
                            QDirIterator::Subdirectories);
            // The count runs across all the folders together, and the test stops at 5000, so at
            // most 4999 class files are examined in one check. Libraries listed as files are still
            // compared after that.
            while (!newer && it.hasNext() && ++looked < 5000) {
                it.next();
                newer = it.fileInfo().lastModified() > m_stateSince;
            }
        }
        if (newer)
            break;
    }
    ReloadButton->setVisible(newer);
}

// Coming back to the window is the moment to notice classes compiled outside Tarn.
void ShellWindow::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        checkClasses();
}

// The input box differs here: there Ctrl+C stops a running snippet even when text is selected.
bool ShellWindow::eventFilter(QObject *watched, QEvent *e)
{
    // Ctrl+C in the transcript stops a running snippet unless it copies a selection.
    if (watched == Transcript && e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_C && k->modifiers() == Qt::ControlModifier && isBusy() &&
            !Transcript->textCursor().hasSelection()) {
            stopSnippet();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// ---- answers ---------------------------------------------------------------------

void ShellWindow::onAnswer(const QJsonObject &a)
{
    // An id that no longer matches marks an answer to something given up, such as a reset followed
    // by another one or a snippet of an engine that has ended.
    const qint64 id = a.value(QStringLiteral("id")).toInteger();
    const QString kind = a.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("fatal")) {
        // Remembered with its reason, so that ensureEngine can repeat the message for this Java
        // without starting it again.
        m_unfitJava = m_java;
        m_unfitReason = a.value(QStringLiteral("message")).toString();
        append(m_unfitReason, Tone::Error);
    } else if (kind == QLatin1String("reset")) {
        if (id != m_resetId)
            return;
        m_ready = true;
        // Keeps the time of the first successful start; later resets leave it as it is.
        if (m_startMs < 0)
            m_startMs = m_startClock.elapsed();
        const QJsonArray sources = a.value(QStringLiteral("sources")).toArray();
        if (!sources.isEmpty())
            append(
                QStringLiteral("|  Classes of the unnamed package are declared from their sources "
                               "(the JDK's shell cannot use their class files):"),
                Tone::Note);
        for (const QJsonValue &v : sources) {
            const QJsonObject source = v.toObject();
            append(QStringLiteral("|  ") + source.value(QStringLiteral("name")).toString(),
                   Tone::Note);
            showResults(source.value(QStringLiteral("results")).toArray());
        }
        setStatus(QString());
        emit answered();
    } else if (kind == QLatin1String("running")) {
        // The snippet is echoed now and not at the Enter, since by then it was not known whether
        // it was complete.
        if (id == m_evalId && !m_echoed)
            echoInput();
    } else if (kind == QLatin1String("out") || kind == QLatin1String("err")) {
        if (id == m_evalId && !m_echoed)
            echoInput();
        // Shown whatever its id: a thread left by an earlier snippet may still print after that
        // one is done.
        appendOutput(a.value(QStringLiteral("text")).toString(),
                     kind == QLatin1String("err") ? Tone::Error : Tone::Output);
    } else if (kind == QLatin1String("done")) {
        if (id != m_evalId)
            return;
        if (a.value(QStringLiteral("incomplete")).toBool()) {
            // Not a whole snippet yet: the Enter starts a new line where it
            // was pressed, even when more was typed before the answer came.
            if (!m_evalForced) {
                QTextCursor c = Input->textCursor();
                // The text up to the place of the Enter must be unchanged for the new line to go
                // there; otherwise it goes to the present cursor.
                if (Input->toPlainText().left(m_evalCursor) == m_evalCode.left(m_evalCursor)) {
                    const int at = c.position();
                    c.setPosition(m_evalCursor);
                    c.insertText(QStringLiteral("\n"));
                    // With "int f() {" sent from position 9 and two more characters typed since,
                    // the cursor was at 11. The line break goes in at 9 and the cursor to 12,
                    // behind the same character as before.
                    if (at >= m_evalCursor)
                        c.setPosition(at + 1);
                    Input->setTextCursor(c);
                } else {
                    Input->insertPlainText(QStringLiteral("\n"));
                }
            }
        } else {
            // A snippet rejected by the compiler may never have been reported as running, so its
            // echo is still due before the results.
            if (!m_echoed)
                echoInput();
            showResults(a.value(QStringLiteral("results")).toArray());
        }
        setBusy(0);
        emit answered();
    } else if (kind == QLatin1String("completions")) {
        if (id != m_completeId)
            return;
        m_completeId = 0;
        QStringList items;
        for (const QJsonValue &v : a.value(QStringLiteral("items")).toArray())
            items << v.toString();
        QTextCursor c = Input->textCursor();
        const int anchor = a.value(QStringLiteral("anchor")).toInt();
        const int cursor = c.position();
        // An anchor behind the cursor means that the cursor has moved back since the Tab, and the
        // items no longer fit the place.
        if (items.isEmpty() || anchor > cursor) {
            QApplication::beep();
        } else {
            const QString typed = Input->toPlainText().mid(anchor, cursor - anchor);
            const QString prefix = items.size() == 1 ? items.first() : commonPrefix(items);
            // For "Math.ab" with anchor 5, the typed part is "ab"; the items abs and absExact
            // share "abs", which is longer and replaces it. On the next Tab nothing is gained and
            // the items are listed instead. The startsWith test also rejects an answer overtaken
            // by other typing.
            if (prefix.size() > typed.size() && prefix.startsWith(typed)) {
                c.setPosition(anchor);
                c.setPosition(cursor, QTextCursor::KeepAnchor);
                c.insertText(prefix);
                Input->setTextCursor(c);
            } else if (items.size() > 1) {
                append(QStringLiteral("|  ") + items.join(QStringLiteral("   ")), Tone::Info);
            }
        }
        emit answered();
    } else if (kind == QLatin1String("failed")) {
        append(QStringLiteral("|  ") + a.value(QStringLiteral("message")).toString(), Tone::Error);
        // A failed snippet gets no other closing answer here; left busy, the window would refuse
        // further input.
        if (id == m_evalId)
            setBusy(0);
        if (id == m_completeId)
            m_completeId = 0;
        emit answered();
    }
}

void ShellWindow::onEnded(const QString &how)
{
    // Read before setBusy(0) clears it. The flags are cleared before that call as well, because it
    // sets the status line from them.
    const bool wasBusy = isBusy();
    m_started = false;
    m_ready = false;
    m_completeId = 0;
    setBusy(0);
    // One that ended because it cannot run snippets has said why already.
    if (m_java != m_unfitJava)
        append(QStringLiteral("|  The shell's Java process ended (%1). The next snippet starts a "
                              "fresh one; the earlier snippets are gone.")
                   .arg(how),
               Tone::Error);
    // An ended engine answers nothing more, so whoever waits for the answered signal is released
    // here.
    if (wasBusy || m_resetId)
        emit answered();
}

// Marks the snippet as taken: it goes into the transcript, becomes the newest history entry and
// leaves the input box. Callers test m_echoed first, so this happens once for each snippet.
void ShellWindow::echoInput()
{
    m_echoed = true;
    QString code = m_evalCode;
    while (code.endsWith(u'\n') || code.endsWith(u' '))
        code.chop(1);
    const QStringList lines = code.split(u'\n');
    for (int i = 0; i < lines.size(); ++i)
        append((i == 0 ? QStringLiteral("> ") : QStringLiteral("  ")) + lines[i], Tone::Input);
    // The history keeps the code as typed, including the trailing blanks cut from the echo. A
    // snippet run twice in a row is stored once.
    if (m_history.isEmpty() || m_history.last() != m_evalCode)
        m_history << m_evalCode;
    m_historyPos = int(m_history.size());
    m_draft.clear();
    // What was typed after the Enter stays for the next snippet.
    const QString now = Input->toPlainText();
    // After "1+1" and an x typed since, the box holds "1+1x" and keeps "x". If the sent part
    // itself was edited meanwhile, the box is left as it is.
    if (now.startsWith(m_evalCode)) {
        Input->setPlainText(now.mid(m_evalCode.size()));
        Input->moveCursor(QTextCursor::End);
    }
}

// Serves the results of a snippet as well as those of the sources declared by a reset. An item of
// an unknown type is passed over in silence.
void ShellWindow::showResults(const QJsonArray &results)
{
    for (const QJsonValue &v : results) {
        const QJsonObject item = v.toObject();
        const QString type = item.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("value")) {
            append(item.value(QStringLiteral("name")).toString() + QStringLiteral(" ==> ") +
                       item.value(QStringLiteral("value")).toString(),
                   Tone::Value);
        } else if (type == QLatin1String("info")) {
            append(QStringLiteral("|  ") + item.value(QStringLiteral("text")).toString(),
                   Tone::Info);
        } else if (type == QLatin1String("error")) {
            showCompileError(item);
        } else if (type == QLatin1String("exception")) {
            for (const QJsonValue &line : item.value(QStringLiteral("lines")).toArray())
                append(QStringLiteral("|  ") + line.toString(), Tone::Error);
        } else if (type == QLatin1String("stopped")) {
            append(QStringLiteral("|  Stopped. The earlier snippets are kept."), Tone::Note);
        } else if (type == QLatin1String("ended")) {
            append(QStringLiteral(
                       "|  The evaluation state ended; the next snippet starts a fresh one."),
                   Tone::Note);
        }
    }
}

void ShellWindow::showCompileError(const QJsonObject &item)
{
    const QString source = item.value(QStringLiteral("source")).toString();
    const QJsonArray diags = item.value(QStringLiteral("diags")).toArray();
    if (diags.isEmpty())
        append(QStringLiteral("|  Error: the snippet was not accepted."), Tone::Error);
    for (const QJsonValue &v : diags) {
        const QJsonObject d = v.toObject();
        append(QStringLiteral("|  Error:"), Tone::Error);
        for (const QString &line : d.value(QStringLiteral("message")).toString().split(u'\n'))
            append(QStringLiteral("|  ") + line, Tone::Error);
        // The source line with the offending part marked, and a caret line
        // under it as the JDK's own shell draws it.
        const int start = qBound(0, d.value(QStringLiteral("start")).toInt(), int(source.size()));
        int end = qBound(start, d.value(QStringLiteral("end")).toInt(), int(source.size()));
        const int lineStart = int(source.lastIndexOf(u'\n', start - 1)) + 1;
        int lineEnd = int(source.indexOf(u'\n', start));
        if (lineEnd < 0)
            lineEnd = int(source.size());
        // An empty range is widened to one character, and a range reaching into later lines is cut
        // at the end of the first.
        end = qMin(qMax(end, start + 1), lineEnd);
        const QString line = source.mid(lineStart, lineEnd - lineStart);
        // In "int a;" followed by "int b = c;", the second line begins at 7 and the c is at 15, so
        // the column is 8 and one caret is drawn. A length of 5 gives ^---^.
        const int col = start - lineStart;
        // At the very end of a line the range has no characters left; a length of 1 still puts a
        // caret behind the last one.
        const int len = qMax(1, end - start);
        append(QStringLiteral("|  "), Tone::Error);
        // The three pieces of the line need formats of their own, and append would put each on a
        // new line, so they are inserted directly behind the prefix just written.
        QTextCursor c(Transcript->document());
        c.movePosition(QTextCursor::End);
        c.insertText(line.left(col), toneFormat(int(Tone::Value)));
        QTextCharFormat marked = toneFormat(int(Tone::Error));
        marked.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        marked.setUnderlineColor(QColor(176, 0, 0));
        marked.setFontWeight(QFont::Bold);
        c.insertText(line.mid(col, len), marked);
        c.insertText(line.mid(col + len), toneFormat(int(Tone::Value)));
        append(QStringLiteral("|  ") + QString(col, u' ') +
                   (len == 1 ? QStringLiteral("^") : u'^' + QString(len - 2, u'-') + u'^'),
               Tone::Error);
    }
}

// Writes a message on a line of its own, first ending a line that program output left open. An
// empty last line is used rather than skipped.
void ShellWindow::append(const QString &text, Tone tone)
{
    QTextCursor c(Transcript->document());
    c.movePosition(QTextCursor::End);
    if (!c.block().text().isEmpty())
        c.insertText(QStringLiteral("\n"));
    c.insertText(text, toneFormat(int(tone)));
    // Closes the output line, so that program output coming next does not run on behind this
    // message.
    m_outputOpen = false;
    Transcript->verticalScrollBar()->setValue(Transcript->verticalScrollBar()->maximum());
}

// Output arrives in pieces that need not be whole lines: "a" followed by "b" and a line break must
// read "ab". m_outputOpen records that the last piece had no line break at its end, and the next
// one then continues the same line.
void ShellWindow::appendOutput(const QString &text, Tone tone)
{
    if (text.isEmpty())
        return;
    QTextCursor c(Transcript->document());
    c.movePosition(QTextCursor::End);
    if (!m_outputOpen && !c.block().text().isEmpty())
        c.insertText(QStringLiteral("\n"));
    c.insertText(text, toneFormat(int(tone)));
    m_outputOpen = !text.endsWith(u'\n');
    Transcript->verticalScrollBar()->setValue(Transcript->verticalScrollBar()->maximum());
}

// Null when the shell has no owner or one of another type, so callers must test it.
TForm1 *ShellWindow::mainWindow() const
{
    return qobject_cast<TForm1 *>(parentWidget());
}
