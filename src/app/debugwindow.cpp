/*
 * Shows a Java program being debugged in a window of its own, with its call stack, variables,
 * output and an input line. Commands go as requests to a separate engine process held by m_engine,
 * whose answers arrive in onAnswer() and are sorted there by kind. A run leads from debug()
 * through startProgram() to the "started", "stopped" and "exited" answers; m_debugging says that a
 * run is under way, m_stopped that it stands still and can be stepped or inspected. Answers about
 * frames, children and toString() are matched to their requests by id. Lines count from 1 in the
 * engine's messages and from 0 in the editors.
 */
#include "debugwindow.h"

#include "application.h"
#include "javasource.h"
#include "main.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The tones of appendOutput(): Out keeps the plain format, the other three are coloured, and Note
// is italic as well.
enum Tone { Out, Err, Note, Echo };
// Item data: the object's ref (0 for none) and whether its children came.
constexpr int RefRole = Qt::UserRole;
constexpr int LoadedRole = Qt::UserRole + 1;
// The width the window wants beside the main window.
constexpr int PreferredWidth = 380;
constexpr int MainMinimumWidth = 480;

// A key that is absent or holds no string gives an empty string, so callers compare or show the
// result without a check of their own.
QString str(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

} // namespace

// Builds the widgets, then connects the engine's two signals, and ends with updateButtons(), which
// disables the commands as nothing is being debugged yet. The owner becomes the parent widget,
// which mainWindow() and debug() rely on later.
DebugWindow::DebugWindow(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(tr("Debug"));

    const auto button = [this](const QString &text, const QString &tip) {
        auto *b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(tip);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    };
    // The same keys as the main window's Tools menu, while this window is active.
    ContinueButton = button(tr("Continue"), tr("Continue  Ctrl+F12"));
    StepOverButton = button(tr("Step Over"), tr("Step Over  F12"));
    StepIntoButton = button(tr("Step Into"), tr("Step Into  F11"));
    StepOutButton = button(tr("Step Out"), tr("Step Out  Shift+F11"));
    StopButton = button(tr("Stop"), tr("Stop Debugging  Shift+F12"));
    const struct {
        QToolButton *b;
        Command c;
        QKeySequence key;
    } buttons[] = {{ContinueButton, Continue, QKeySequence(Qt::CTRL | Qt::Key_F12)},
                   {StepOverButton, StepOver, QKeySequence(Qt::Key_F12)},
                   {StepIntoButton, StepInto, QKeySequence(Qt::Key_F11)},
                   {StepOutButton, StepOut, QKeySequence(Qt::SHIFT | Qt::Key_F11)},
                   {StopButton, Stop, QKeySequence(Qt::SHIFT | Qt::Key_F12)}};
    auto *row = new QHBoxLayout;
    for (const auto &b : buttons) {
        // Copied out of the loop's element because the two lambdas below run long after the array
        // is gone. Button and key both end in command(), so the checks made there hold for either.
        const Command c = b.c;
        connect(b.b, &QToolButton::clicked, this,
                [this, c] { Application::guarded([this, c] { command(c); }); });
        auto *key = new QAction(this);
        key->setShortcut(b.key);
        key->setShortcutContext(Qt::WindowShortcut);
        connect(key, &QAction::triggered, this,
                [this, c] { Application::guarded([this, c] { command(c); }); });
        addAction(key);
        row->addWidget(b.b);
    }
    row->addStretch(1);

    StatusLabel = new QLabel(this);
    StatusLabel->setWordWrap(true);
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    StackList = new QListWidget(this);
    // Connected to the click and not to a change of the current row: onStopped() and selectFrame()
    // set the row themselves, and that must not send another frame request.
    connect(StackList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        Application::guarded([this, item] { selectFrame(StackList->row(item)); });
    });

    Variables = new QTreeWidget(this);
    Variables->setColumnCount(3);
    Variables->setHeaderLabels({tr("Name"), tr("Value"), tr("Type")});
    Variables->header()->setSectionResizeMode(QHeaderView::Interactive);
    Variables->setColumnWidth(0, 110);
    Variables->setColumnWidth(1, 150);
    Variables->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Variables, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        Application::guarded([this, item] { expand(item); });
    });
    connect(Variables, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item, int) {
        Application::guarded([this, item] { showToString(item); });
    });
    connect(Variables, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QTreeWidgetItem *item = Variables->itemAt(at);
        if (!item || !item->data(0, RefRole).toLongLong())
            return;
        QMenu menu(this);
        QAction *show = menu.addAction(tr("Show toString()"));
        if (menu.exec(Variables->viewport()->mapToGlobal(at)) == show)
            Application::guarded([this, item] { showToString(item); });
    });
    ToStringButton =
        button(tr("toString()"), tr("Shows what toString() gives for the object chosen"));
    connect(ToStringButton, &QToolButton::clicked, this,
            [this] { Application::guarded([this] { showToString(Variables->currentItem()); }); });
    // Whether toString() can be asked depends on the item chosen, so the button follows each
    // change of the current item.
    connect(Variables, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });

    Output = new QPlainTextEdit(this);
    Output->setReadOnly(true);
    Output->setUndoRedoEnabled(false);
    Output->setLineWrapMode(QPlainTextEdit::NoWrap);
    Output->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Past 20000 lines Qt drops the oldest from the top, which bounds the memory a program that
    // prints endlessly can take here.
    Output->setMaximumBlockCount(20000);
    Input = new QLineEdit(this);
    Input->setPlaceholderText(
        tr("Input for the program: Enter sends the line, Ctrl+D ends the input"));
    Input->setFont(Output->font());
    Input->installEventFilter(this);
    connect(Input, &QLineEdit::returnPressed, this, [this] {
        // Without a program the typed line stays in the field. Otherwise the line is echoed in its
        // own colour and sent with a line break at its end, which a program reading whole lines
        // waits for.
        if (!m_debugging)
            return;
        appendOutput(Input->text() + u'\n', Echo);
        m_engine.request(QStringLiteral("input"),
                         {{QStringLiteral("text"), Input->text() + u'\n'}});
        Input->clear();
    });

    auto *stackLabel = new QLabel(tr("Call stack"), this);
    auto *variablesLabel = new QLabel(tr("Variables"), this);
    auto *outputLabel = new QLabel(tr("Output"), this);
    auto *top = new QWidget(this);
    auto *topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->addWidget(stackLabel);
    topColumn->addWidget(StackList);
    auto *middle = new QWidget(this);
    auto *middleColumn = new QVBoxLayout(middle);
    middleColumn->setContentsMargins(0, 0, 0, 0);
    auto *variablesRow = new QHBoxLayout;
    variablesRow->addWidget(variablesLabel, 1);
    variablesRow->addWidget(ToStringButton);
    middleColumn->addLayout(variablesRow);
    middleColumn->addWidget(Variables);
    auto *bottom = new QWidget(this);
    auto *bottomColumn = new QVBoxLayout(bottom);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    bottomColumn->addWidget(outputLabel);
    bottomColumn->addWidget(Output);
    bottomColumn->addWidget(Input);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(top);
    split->addWidget(middle);
    split->addWidget(bottom);
    // Spare height is shared 1 : 3 : 2 among stack, variables and output, so of 60 extra pixels
    // the variables get about 30.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    split->setStretchFactor(2, 2);

    auto *column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(StatusLabel);
    column->addWidget(split, 1);

    connect(&m_engine, &ShellEngine::answer, this,
            [this](const QJsonObject &a) { Application::guarded([this, &a] { onAnswer(a); }); });
    connect(&m_engine, &ShellEngine::ended, this, [this](const QString &how) {
        Application::guarded([this, &how] { engineEnded(how); });
    });
    resize(PreferredWidth, 560);
    updateButtons();
}

// The mark sits in an editor that can outlive this window, so it is taken away before the engine
// is shut down.
DebugWindow::~DebugWindow()
{
    clearExecutionMark();
    m_engine.shutdown();
}

// The process id of the engine, not of the program debugged; 0 while no engine runs.
qint64 DebugWindow::engineId() const
{
    return m_engine.isRunning() ? m_engine.processId() : 0;
}

QString DebugWindow::statusText() const
{
    return StatusLabel->text();
}

QString DebugWindow::outputText() const
{
    return Output->toPlainText();
}

// ---- where things are ------------------------------------------------------------

QString DebugWindow::sourcePathOf(const QString &file, const QString &text)
{
    // The path is the one the package implies, whatever folder the file is in: package demo.app in
    // /tmp/Foo.java gives "demo/app/Foo.java". Without a package it is the bare file name. The
    // engine's source names are compared with this form.
    const std::string package = javasource::packageOf(text.toStdString());
    const QString name = QFileInfo(file).fileName();
    if (package.empty())
        return name;
    return QString::fromStdString(package).replace(u'.', u'/') + u'/' + name;
}

QString DebugWindow::sourcePathOf(RichEdit *editor, const QString &file)
{
    // The package declaration stands near the top: a few lines are enough.
    QString head;
    // Counts the lines read. Reading stops after 200, so a package declaration further down is not
    // found and the file counts as being in no package.
    int n = 0;
    for (QTextBlock b = editor->document()->begin(); b.isValid() && n < 200; b = b.next(), ++n)
        head += b.text() + u'\n';
    return sourcePathOf(file, head);
}

// Turns a source path from the engine into a file on disk, or an empty string when none is found.
// Folders of the class path are tried first, in their order, and the first that holds the file
// wins; open documents come after them.
QString DebugWindow::fileFor(const QString &sourcePath) const
{
    if (sourcePath.isEmpty())
        return QString();
    // Below the source root, or a folder of the class path.
    QStringList folders;
    // Empty entries are skipped, and so are jars, since only a folder can hold the source as a
    // file.
    for (const QString &entry : m_launch.classPath.split(u':'))
        if (!entry.isEmpty() && QFileInfo(entry).isDir())
            folders << entry;
    for (const QString &folder : std::as_const(folders)) {
        const QString file = QDir(folder).filePath(sourcePath);
        if (QFileInfo(file).isFile())
            return QFileInfo(file).absoluteFilePath();
    }
    // An open document that declares it.
    if (mainWindow()) {
        // The same derivation as for the breakpoints sent to the engine, so a document whose
        // breakpoint was hit is found again even when it lies outside the class path's folders.
        for (int i = 0; i < mainWindow()->docCount(); ++i) {
            RichEdit *e = mainWindow()->editorAt(i);
            if (e && e->breakpointsEnabled() &&
                sourcePathOf(e, mainWindow()->sheetAt(i)->Hint()) == sourcePath)
                return mainWindow()->sheetAt(i)->Hint();
        }
    }
    return QString();
}

// Collects the breakpoints of the open documents for the launch request, so that they are known to
// the engine from the start. Toggles made during the run go through breakpointToggled() instead.
QJsonArray DebugWindow::openBreakpoints() const
{
    QJsonArray out;
    if (!mainWindow())
        return out;
    for (int i = 0; i < mainWindow()->docCount(); ++i) {
        RichEdit *e = mainWindow()->editorAt(i);
        if (!e || !e->breakpointsEnabled())
            continue;
        const QList<int> lines = e->breakpointLines();
        if (lines.isEmpty())
            continue;
        const QString source = sourcePathOf(e, mainWindow()->sheetAt(i)->Hint());
        for (int line : lines)
            out.append(QJsonObject{{QStringLiteral("source"), source},
                                   {QStringLiteral("line"), line + 1}});
    }
    return out;
}

// Puts this window to the right of the main window if it fits there, else to the left, else makes
// room by moving and narrowing the main window. Widths are compared with their frames included,
// while resize() takes the size without the frame, which is why the frame is subtracted at the
// end.
void DebugWindow::placeBeside(QWidget *main)
{
    const QRect screen(0, 0, Application::ScreenWidth(), Application::ScreenHeight());
    QRect m = main->frameGeometry();
    // The frame around this window's client area; before it is shown, as
    // thick as the main window's.
    const QSize frame =
        isVisible() ? frameGeometry().size() - size() : main->frameGeometry().size() - main->size();
    int width = PreferredWidth + frame.width();
    int left;
    if (screen.right() - m.right() >= width) {
        // QRect::right() is the last column inside, hence the 1. On a screen 1920 wide (right
        // 1919) with the main window ending at column 1499, 420 columns are free; a window of 380
        // fits and starts at 1500.
        left = m.right() + 1;
    } else if (m.left() - screen.left() >= width) {
        left = m.left() - width;
    } else {
        // No room either side: the main window moves to the left edge and,
        // where it must, gets narrower, so that the source stays in view.
        const int mainWidth = qMax(MainMinimumWidth, qMin(m.width(), screen.width() - width));
        // With a screen 1000 wide and this window 380, a main window of 900 shrinks to 620. On a
        // screen 800 wide only 420 would be left, so the minimum of 480 applies and this window
        // has to give way below, to 320.
        if (auto *form = qobject_cast<TForm1 *>(main)) {
            form->setLeft(screen.left());
            form->setWidth(mainWidth);
        } else {
            // mainWidth includes the frame but resize() does not, so the frame's share, m.width()
            // less main->width(), is taken off.
            main->move(screen.left(), m.top());
            main->resize(mainWidth - (m.width() - main->width()), main->height());
        }
        // Read again because the main window has just been moved and resized; the place of this
        // window follows from its new right edge.
        m = main->frameGeometry();
        left = m.right() + 1;
        width = qMin(width, screen.right() + 1 - left);
    }
    move(left, m.top());
    resize(qMax(200, width - frame.width()), qMax(300, m.height() - frame.height()));
    // debug() places the window only while this is false, so a position the user chooses later is
    // kept for the following runs.
    m_placed = true;
    // Once the window manager has framed both windows, the tops line up
    // (the main window's frame may only now be known).
    QPointer<QWidget> target(main);
    // The QPointer covers a main window destroyed within the 200 ms, and the comparison with left
    // leaves the window alone if it has been moved sideways meanwhile.
    QTimer::singleShot(200, this, [this, target, left] {
        if (target && pos().x() == left)
            move(target->frameGeometry().right() + 1, target->frameGeometry().top());
    });
}

// ---- starting and ending ------------------------------------------------------------

bool DebugWindow::ensureEngine(const QString &java)
{
    // A running engine serves one run after another, as long as the same java is wanted. For
    // another java it is killed and a new one started.
    if (m_engine.isRunning() && java == m_engineJava)
        return true;
    m_engine.kill();
    const QString jar = Application::runtimeFile(QStringLiteral("debugengine.jar"));
    if (!QFileInfo(jar).isFile()) {
        setStatus(tr("The debugger's engine %1 is missing: Tarn was built without a JDK.")
                      .arg(QDir::toNativeSeparators(jar)),
                  true);
        return false;
    }
    QString error;
    if (!m_engine.start(java, jar, m_launch.folder, &error)) {
        setStatus(tr("The debugger could not start %1: %2").arg(java, error), true);
        return false;
    }
    // Noted only after a successful start, since the test at the top compares with the java the
    // running engine was started with.
    m_engineJava = java;
    return true;
}

// The entry point for a run. The launch is stored before anything else is decided, so when several
// are asked for while one program is still ending, the last one is what starts.
void DebugWindow::debug(const QString &java, const ClassLaunch &launch)
{
    if (!m_placed && parentWidget())
        placeBeside(parentWidget());
    show();
    raise();
    m_java = java;
    m_launch = launch;
    setWindowTitle(tr("Debug: %1").arg(launch.className));
    if (m_debugging) {
        // The one before ends first; the new one starts when it has.
        m_launchDue = true;
        // command() only sends the request and returns. The new program starts from onExited(),
        // which looks at m_launchDue once the old one has ended.
        command(Stop);
        return;
    }
    startProgram();
}

// Resets what the last run left behind and asks the engine to launch m_launch. If no engine can be
// had, it returns with m_debugging still false, so the commands stay off and the status tells why.
void DebugWindow::startProgram()
{
    // Cleared first, so that the end of the run started here does not start it once more.
    m_launchDue = false;
    Output->clear();
    StackList->clear();
    Variables->clear();
    m_pendingChildren.clear();
    m_pendingStrings.clear();
    m_frames.clear();
    m_stopAsked = false;
    m_problem = false;
    if (!ensureEngine(m_java))
        return;
    QStringList shown{QStringLiteral("java"), QStringLiteral("-cp"), m_launch.classPath,
                      m_launch.className};
    appendOutput(shown.join(u' ') + tr("   (under the debugger)") + u'\n', Note);
    QJsonArray options;
    for (const QString &o : JavaOutputOptions())
        options.append(o);
    m_engine.request(QStringLiteral("launch"),
                     {{QStringLiteral("java"), m_java},
                      {QStringLiteral("options"), options},
                      {QStringLiteral("classPath"), m_launch.classPath},
                      {QStringLiteral("mainClass"), m_launch.className},
                      {QStringLiteral("folder"), m_launch.folder},
                      {QStringLiteral("args"), QJsonArray()},
                      {QStringLiteral("breakpoints"), openBreakpoints()}});
    // Set only now that the launch has been requested. The run counts as under way but not
    // stopped, so Stop is available at once while the steps wait for the first "stopped" answer.
    m_debugging = true;
    m_stopped = false;
    m_pid = 0;
    setStatus(tr("Starting %1…").arg(m_launch.className));
    // Has to come before updateButtons(), which can switch the field off but never on again.
    Input->setEnabled(true);
    updateButtons();
}

// Ends the run at once, without waiting for an "exited" answer: the state is reset here. It can be
// called with no program under way; then nothing is reported in the output.
void DebugWindow::endSession()
{
    m_launchDue = false;
    clearExecutionMark();
    // Closing its input ends the engine, which kills its program; the
    // process group goes with it.
    m_engine.shutdown();
    if (m_debugging) {
        m_debugging = false;
        m_stopped = false;
        appendOutput(tr("The program was ended.\n"), Note);
        setStatus(tr("The program was ended."));
    }
    m_pid = 0;
    updateButtons();
}

// Closing the window ends the program too, so none is left running without a window to control it.
void DebugWindow::closeEvent(QCloseEvent *e)
{
    endSession();
    e->accept();
}

// Runs when the engine process itself has ended. That is reported as a problem only if a program
// was still under way; after a normal exit or a "fatal" answer m_debugging is already false and
// the earlier status stays.
void DebugWindow::engineEnded(const QString &how)
{
    clearExecutionMark();
    if (m_debugging)
        setStatus(tr("The debugger's engine ended (%1).").arg(how), true);
    m_debugging = false;
    m_stopped = false;
    m_pid = 0;
    updateButtons();
    emit ended();
}

// ---- commands ---------------------------------------------------------------------

void DebugWindow::command(Command c)
{
    if (!m_debugging)
        return;
    // Handled before the test of m_stopped because a running program must be stoppable as well.
    // m_stopAsked lets onExited() report a stop instead of an exit code.
    if (c == Stop) {
        m_stopAsked = true;
        m_engine.request(QStringLiteral("stop"));
        setStatus(tr("Stopping…"));
        return;
    }
    if (!m_stopped)
        return;
    // Indexed by the command's value, so the order here has to match that of Continue, StepOver,
    // StepInto and StepOut in Command. Stop has already returned above and needs no entry.
    static const char *const ops[] = {"resume", "stepOver", "stepInto", "stepOut"};
    m_engine.request(QString::fromLatin1(ops[c]));
    // A step keeps the line marked while it runs (it is the line being
    // executed); Continue leaves it.
    if (c == Continue)
        clearExecutionMark();
    setRunning();
}

// The old stack and values stay readable but disabled until the next stop replaces them. Clearing
// the pending maps makes answers still on their way find no item, as they describe a state that
// has passed.
void DebugWindow::setRunning()
{
    m_stopped = false;
    m_pendingChildren.clear();
    m_pendingStrings.clear();
    Variables->setEnabled(false);
    StackList->setEnabled(false);
    setStatus(tr("Running…"));
    updateButtons();
}

// Passes on a dot set or removed during a run. Before a run nothing needs sending, since
// startProgram() collects the dots of the open documents itself.
void DebugWindow::breakpointToggled(RichEdit *editor, const QString &file, int line, bool on)
{
    if (!m_debugging || !editor)
        return;
    m_engine.request(on ? QStringLiteral("setBreakpoint") : QStringLiteral("clearBreakpoint"),
                     {{QStringLiteral("source"), sourcePathOf(editor, file)},
                      {QStringLiteral("line"), line + 1}});
}

// Derives what is enabled from m_debugging, m_stopped and the current variable, so it has to be
// called after a change to any of them.
void DebugWindow::updateButtons()
{
    const bool stopped = m_debugging && m_stopped;
    for (QToolButton *b : {ContinueButton, StepOverButton, StepIntoButton, StepOutButton})
        b->setEnabled(stopped);
    StopButton->setEnabled(m_debugging);
    QTreeWidgetItem *item = Variables->currentItem();
    ToStringButton->setEnabled(stopped && item && item->data(0, RefRole).toLongLong() != 0);
    // Keeps the field off once Ctrl+D has ended the input, though the program still runs: only
    // startProgram() enables it again.
    Input->setEnabled(m_debugging && Input->isEnabled());
}

void DebugWindow::setStatus(const QString &text, bool problem)
{
    StatusLabel->setText(text);
    StatusLabel->setStyleSheet(problem ? QStringLiteral("color: #b00000;") : QString());
}

// Adds the text at the end in the format of its tone. Callers supply the line breaks, so pieces of
// a line arriving one after the other join up.
void DebugWindow::appendOutput(const QString &text, int tone)
{
    if (text.isEmpty())
        return;
    QTextCharFormat format;
    switch (tone) {
    case Err:
        format.setForeground(QColor(0xc0, 0x10, 0x10));
        break;
    case Note:
        format.setForeground(QColor(0x60, 0x60, 0x60));
        format.setFontItalic(true);
        break;
    case Echo:
        format.setForeground(QColor(0x10, 0x50, 0xb0));
        break;
    default:
        break;
    }
    // Measured before the insertion, which raises the maximum. The view follows new output only if
    // it was within 2 steps of the end: with a maximum of 100, a value of 98 follows and 97 stays,
    // so someone reading further up is not pulled away.
    QScrollBar *bar = Output->verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum() - 2;
    // A cursor of its own on the document, so the user's selection and caret in the view are not
    // used for the insertion.
    QTextCursor c(Output->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text, format);
    if (follow)
        bar->setValue(bar->maximum());
    emit outputShown();
}

bool DebugWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Input && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_D && (ke->modifiers() & Qt::ControlModifier)) {
            if (m_debugging)
                m_engine.request(QStringLiteral("closeInput"));
            // Disabled because nothing can be sent after the end of input. Returning true keeps
            // the key from the line edit.
            Input->setEnabled(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- what the engine says ---------------------------------------------------------------

void DebugWindow::onAnswer(const QJsonObject &a)
{
    // An answer without an id reads as 0, which the "error" branch takes to mean that no
    // particular request caused it.
    const QString kind = str(a, "kind");
    const qint64 id = qint64(a.value(QStringLiteral("id")).toDouble());
    if (kind == QLatin1String("output")) {
        appendOutput(str(a, "text"), str(a, "stream") == QLatin1String("err") ? Err : Out);
    } else if (kind == QLatin1String("started")) {
        m_pid = qint64(a.value(QStringLiteral("pid")).toDouble());
        setStatus(tr("Running…"));
    } else if (kind == QLatin1String("stopped")) {
        onStopped(a);
    } else if (kind == QLatin1String("breakpoint")) {
        onBreakpointMoved(a);
    } else if (kind == QLatin1String("variables")) {
        // Only the answer to the latest frame request counts. If the user clicks frame 1 and then
        // frame 2 quickly, the variables of frame 1 are dropped when they come.
        if (id != m_frameRequest)
            return;
        Variables->clear();
        m_pendingChildren.clear();
        m_pendingStrings.clear();
        fillVariables(nullptr, a.value(QStringLiteral("variables")).toArray());
        emit variablesShown();
    } else if (kind == QLatin1String("children")) {
        // take() also removes the entry and gives null for an unknown id, as after a step has
        // cleared the map; the item may be gone by then, so nothing is touched.
        QTreeWidgetItem *item = m_pendingChildren.take(id);
        if (!item)
            return;
        qDeleteAll(item->takeChildren());
        fillVariables(item, a.value(QStringLiteral("variables")).toArray());
        // Tells expand() not to ask again when the item is closed and reopened.
        item->setData(0, LoadedRole, true);
        emit variablesShown();
    } else if (kind == QLatin1String("string")) {
        QTreeWidgetItem *item = m_pendingStrings.take(id);
        if (!item)
            return;
        item->setText(1, str(a, "value"));
        item->setToolTip(1, tr("toString(): %1").arg(str(a, "value")));
        emit variablesShown();
    } else if (kind == QLatin1String("exited")) {
        onExited(a);
    } else if (kind == QLatin1String("fatal")) {
        // The engine cannot work and ends: that is what the window says.
        m_debugging = false;
        // With m_debugging already false, engineEnded() leaves the message set below in the status
        // instead of replacing it with its own.
        m_stopped = false;
        updateButtons();
        setStatus(str(a, "message"), true);
        appendOutput(str(a, "message") + u'\n', Err);
    } else if (kind == QLatin1String("error")) {
        // The request has failed, so its item is no longer waited for. The id is in at most one of
        // the maps, and removing an absent one does nothing. An item whose children failed can
        // then be expanded again for another try.
        m_pendingChildren.remove(id);
        m_pendingStrings.remove(id);
        if (id == 0 || m_debugging) {
            setStatus(str(a, "message"), true);
            if (id == 0) {
                m_problem = true;
                appendOutput(str(a, "message") + u'\n', Err);
            }
        }
    }
}

void DebugWindow::onBreakpointMoved(const QJsonObject &a)
{
    // A breakpoint on a line without code stands on the next line with code:
    // its dot moves there.
    const int line = a.value(QStringLiteral("line")).toInt();
    const int actual = a.value(QStringLiteral("actual")).toInt();
    if (actual <= 0 || actual == line || !mainWindow())
        return;
    const QString source = str(a, "source");
    for (int i = 0; i < mainWindow()->docCount(); ++i) {
        RichEdit *e = mainWindow()->editorAt(i);
        if (e && e->hasBreakpoint(line - 1) &&
            sourcePathOf(e, mainWindow()->sheetAt(i)->Hint()) == source)
            e->moveBreakpoint(line - 1, actual - 1);
    }
}

// Takes over a stop: rebuilds the stack, chooses the frame, words the status, shows the source
// line and fills the variables. These arrive in the same answer, so no frame request is needed
// until the user picks another frame.
void DebugWindow::onStopped(const QJsonObject &a)
{
    m_stopped = true;
    m_frames.clear();
    StackList->clear();
    for (const QJsonValue &v : a.value(QStringLiteral("frames")).toArray()) {
        const QJsonObject f = v.toObject();
        Frame frame{str(f, "class"), str(f, "method"), str(f, "source"), QString(),
                    f.value(QStringLiteral("line")).toInt()};
        frame.file = fileFor(frame.source);
        const QString where = frame.source.isEmpty() ? tr("no source")
                                                     : QFileInfo(frame.source).fileName() + u':' +
                                                           QString::number(frame.line);
        StackList->addItem(QStringLiteral("%1.%2  (%3)").arg(frame.className, frame.method, where));
        m_frames.append(frame);
    }
    // Keeps the index within the list: with 3 frames, a reported 5 becomes 2. Without frames it
    // becomes 0, and the value() call further down then gives an empty Frame instead of reading
    // past the end.
    m_frame =
        qBound(0, a.value(QStringLiteral("frame")).toInt(), qMax(0, int(m_frames.size()) - 1));
    StackList->setEnabled(true);
    Variables->setEnabled(true);
    if (m_frame < StackList->count())
        StackList->setCurrentRow(m_frame);

    const Frame top = m_frames.value(m_frame);
    const QString where = QFileInfo(top.source).fileName() + u':' + QString::number(top.line);
    const QString reason = str(a, "reason");
    if (reason == QLatin1String("exception"))
        setStatus(tr("Uncaught %1, thrown at %2. Continue lets the program end.")
                      .arg(str(a, "exception"), where),
                  true);
    else if (reason == QLatin1String("breakpoint"))
        setStatus(
            tr("Stopped at a breakpoint at %1 in %2.%3.").arg(where, top.className, top.method));
    else
        setStatus(tr("Stopped at %1 in %2.%3.").arg(where, top.className, top.method));

    // No file was found for this frame, for instance in a library without source. The old mark is
    // removed, since it would point at a line where the program no longer stands.
    if (top.file.isEmpty()) {
        clearExecutionMark();
        m_shownFile.clear();
        m_shownLine = top.line;
    } else {
        showSource(top.file, top.line);
    }
    // The tree's items are deleted here, so both maps, which hold plain pointers to them, have to
    // be emptied along with it.
    Variables->clear();
    m_pendingChildren.clear();
    m_pendingStrings.clear();
    fillVariables(nullptr, a.value(QStringLiteral("variables")).toArray());
    updateButtons();
    emit stopped();
}

// Closes a run that the engine reports as ended. The state is reset before ended() is emitted, so
// its receivers see a window without a program; a launch that was waiting starts last.
void DebugWindow::onExited(const QJsonObject &a)
{
    clearExecutionMark();
    const int code = a.value(QStringLiteral("code")).toInt();
    const bool wasStopped = m_stopAsked || a.value(QStringLiteral("stopped")).toBool();
    const QString end = wasStopped ? tr("The program was stopped.")
                                   : tr("Process finished with exit code %1").arg(code);
    // Looks whether the output stops in the middle of a line: after "abc" a line break goes first,
    // so the closing note stands on a line of its own.
    const QString text = Output->toPlainText();
    appendOutput((text.isEmpty() || text.endsWith(u'\n') ? QString() : QStringLiteral("\n")) + end +
                     u'\n',
                 Note);
    // A problem the engine reported stays in view.
    if (!m_problem)
        setStatus(end);
    m_debugging = false;
    m_stopped = false;
    m_pid = 0;
    StackList->clear();
    Variables->clear();
    m_frames.clear();
    m_pendingChildren.clear();
    m_pendingStrings.clear();
    Input->setEnabled(false);
    updateButtons();
    emit ended();
    // Set by debug() when it was called during the run that has just ended.
    if (m_launchDue)
        startProgram();
}

// Adds one item per variable below parent, or at the top level when parent is null. The object's
// ref goes into column 0, where expand() and showToString() look for it. The full value is also
// the tooltip, as the column may cut it off.
void DebugWindow::fillVariables(QTreeWidgetItem *parent, const QJsonArray &variables)
{
    QList<QTreeWidgetItem *> items;
    items.reserve(variables.size());
    for (const QJsonValue &v : variables) {
        const QJsonObject o = v.toObject();
        auto *item = new QTreeWidgetItem({str(o, "name"), str(o, "value"), str(o, "type")});
        const qint64 ref = qint64(o.value(QStringLiteral("ref")).toDouble());
        item->setData(0, RefRole, ref);
        item->setToolTip(1, str(o, "value"));
        const bool empty = str(o, "kind") == QLatin1String("array") &&
                           o.value(QStringLiteral("children")).toInt() == 0;
        if (str(o, "kind") == QLatin1String("note")) {
            QFont f = item->font(0);
            f.setItalic(true);
            item->setFont(0, f);
        } else if (ref && !empty) {
            // Opened on demand: a stand-in child until the real ones come.
            item->addChild(new QTreeWidgetItem({tr("…")}));
        }
        items.append(item);
    }
    if (!parent && items.isEmpty()) {
        // A frame without this and locals says so rather than stay blank.
        auto *none = new QTreeWidgetItem({tr("(no variables here)")});
        QFont f = none->font(0);
        f.setItalic(true);
        none->setFont(0, f);
        items.append(none);
    }
    if (parent)
        parent->addChildren(items);
    else
        Variables->addTopLevelItems(items);
}

// Fetches an object's children when its item is first opened. An item already loaded, already
// waiting or without a ref is left alone, as is everything while the program runs.
void DebugWindow::expand(QTreeWidgetItem *item)
{
    if (!item || !m_stopped || item->data(0, LoadedRole).toBool())
        return;
    const qint64 ref = item->data(0, RefRole).toLongLong();
    if (!ref || m_pendingChildren.values().contains(item))
        return;
    const qint64 id = m_engine.request(QStringLiteral("children"), {{QStringLiteral("ref"), ref}});
    // Entered before setExpanded(), which makes the tree signal the expansion and so call this
    // method again; the nested call finds the item waiting and returns without a second request.
    m_pendingChildren.insert(id, item);
    if (!item->isExpanded())
        item->setExpanded(true);
}

// Asks the engine for the object's toString(); the answer replaces the text in the item's value
// column. Allowed only while the program is stopped, and it does nothing for an item without an
// object.
void DebugWindow::showToString(QTreeWidgetItem *item)
{
    if (!item || !m_stopped)
        return;
    const qint64 ref = item->data(0, RefRole).toLongLong();
    if (!ref)
        return;
    const qint64 id = m_engine.request(QStringLiteral("toString"), {{QStringLiteral("ref"), ref}});
    m_pendingStrings.insert(id, item);
}

// Shows another frame of the stack at the current stop: its source line at once, its variables
// when the answer comes. If the frame has no file, the editor and its mark stay as they were.
void DebugWindow::selectFrame(int i)
{
    if (!m_stopped || i < 0 || i >= m_frames.size())
        return;
    m_frame = i;
    if (StackList->currentRow() != i)
        StackList->setCurrentRow(i);
    const Frame &f = m_frames[i];
    if (!f.file.isEmpty())
        showSource(f.file, f.line);
    // Overwrites the id of an earlier request, and that is what makes onAnswer() ignore the older
    // answer.
    m_frameRequest = m_engine.request(QStringLiteral("frame"), {{QStringLiteral("frame"), i}});
}

// ---- the line in the editor ------------------------------------------------------------

void DebugWindow::clearExecutionMark()
{
    if (m_marked)
        m_marked->setExecutionLine(-1);
    m_marked = nullptr;
}

// Brings the line, counted from 1, into view in the main window and marks it as the one being
// executed. File and line are remembered even if there is no main window or the line is below 1;
// only then does it return.
void DebugWindow::showSource(const QString &file, int line)
{
    m_shownFile = file;
    m_shownLine = line;
    if (!mainWindow() || line < 1)
        return;
    RichEdit *e = nullptr;
    const int k = mainWindow()->openDocumentOf(file, -1);
    if (k >= 0)
        e = mainWindow()->editorAt(k);
    // On the page shown and on the screen already: only the mark moves, the
    // view stays where the user has it.
    bool inView = false;
    if (e && e == mainWindow()->activeEditor()) {
        const QTextBlock b = e->document()->findBlockByNumber(line - 1);
        const QRect r = e->cursorRect(QTextCursor(b));
        // The whole line has to be within the visible part of the page. One that is cut off at the
        // top or bottom counts as out of view and is scrolled to the middle.
        inView = b.isValid() && r.top() >= 0 && r.bottom() <= e->viewport()->height();
    }
    if (!inView) {
        // Opened if needed, the caret at the line's start (no selection, so
        // that the line's own highlight shows), the line in the middle of
        // the page and clear of this window.
        if (!mainWindow()->showLine(file, line, 0)) {
            // The file could not be shown, so the mark of the previous stop is taken away rather
            // than left on a line that no longer applies.
            clearExecutionMark();
            return;
        }
        e = mainWindow()->activeEditor();
        if (!e)
            return;
        e->centerCursor();
        mainWindow()->keepLineClearOf(e, this);
    } else {
        e->setSelStart(e->lineIndex(line - 1));
    }
    // When execution moves to another document, the mark is removed from the previous one first,
    // so that only one editor carries it.
    if (m_marked && m_marked != e)
        m_marked->setExecutionLine(-1);
    e->setExecutionLine(line - 1);
    m_marked = e;
}

// Null when the window has no parent or one that is not a TForm1; the methods that use it test for
// that before reaching for documents.
TForm1 *DebugWindow::mainWindow() const
{
    return qobject_cast<TForm1 *>(parentWidget());
}
