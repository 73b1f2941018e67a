#include "runwindow.h"

#include "endlater.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <csignal>
#include <sys/prctl.h>

namespace {

// Output waits this long to be put into the window, so that a program that
// prints without pause costs one insertion per interval, not one per read.
constexpr int FlushIntervalMs = 30;
// Putting output into the window stops after this long; the rest follows at
// the next interval, so that the window never stops answering.
constexpr qint64 FlushBudgetMs = 12;
// Output goes into the window in slices of at most this much text.
constexpr qsizetype FlushSliceChars = 4 * 1024;
// Waiting output is kept in pieces of about this size, so that dropping the
// oldest of it goes in steps.
constexpr qsizetype PieceChars = 32 * 1024;

QString homeShortened(const QString &folder)
{
    const QString home = QDir::homePath();
    if (folder == home)
        return QStringLiteral("~");
    if (folder.startsWith(home + u'/'))
        return u'~' + folder.mid(home.size());
    return folder;
}

// One argument as a reader would type it: quoted when it holds anything but
// plain characters.
QString shown(const QString &arg)
{
    static const QString plain = QStringLiteral("-_./:=+,@%");
    bool quote = arg.isEmpty();
    for (QChar c : arg)
        if (!c.isLetterOrNumber() && !plain.contains(c))
            quote = true;
    if (!quote)
        return arg;
    QString out = arg;
    out.replace(u'\'', QLatin1String("'\\''"));
    return u'\'' + out + u'\'';
}

qsizetype lineEnds(const QString &text)
{
    return text.count(u'\n');
}

} // namespace

RunWindow::RunWindow(QWidget *owner, const QString &program, const QStringList &arguments,
                     const QString &folder)
    : QWidget(owner, Qt::Window), m_program(program), m_arguments(arguments), m_folder(folder),
      m_outDecoder(QStringDecoder::Utf8), m_errDecoder(QStringDecoder::Utf8)
{
    setAttribute(Qt::WA_DeleteOnClose);
    const QString name = QFileInfo(program).fileName();
    setCommandTitle(arguments.isEmpty() ? name : name + u' ' + arguments.last(), folder);

    m_output = new QPlainTextEdit(this);
    m_output->setReadOnly(true);
    m_output->setUndoRedoEnabled(false);
    m_output->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_output->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_output->setFocusPolicy(Qt::ClickFocus);
    // The last lines, a partial line and the exit line.
    m_output->setMaximumBlockCount(KeptLines + 2);

    m_dropNote = new QLabel(this);
    m_dropNote->hide();

    m_input = new QLineEdit(this);
    m_input->setPlaceholderText(tr("Input for the program: Enter sends the line, Ctrl+D ends the input"));
    m_input->setFont(m_output->font());
    m_input->installEventFilter(this);
    m_eof = new QPushButton(tr("End Input"), this);
    m_stop = new QPushButton(tr("Stop"), this);
    m_again = new QPushButton(tr("Run Again"), this);
    m_eof->setAutoDefault(false);
    m_stop->setAutoDefault(false);
    m_again->setAutoDefault(false);

    auto *row = new QHBoxLayout;
    row->addWidget(m_input, 1);
    row->addWidget(m_eof);
    row->addWidget(m_stop);
    row->addWidget(m_again);
    auto *column = new QVBoxLayout(this);
    column->addWidget(m_dropNote);
    column->addWidget(m_output, 1);
    column->addLayout(row);

    m_formats[Out].setForeground(palette().color(QPalette::Text));
    m_formats[Err].setForeground(QColor(0xc0, 0x10, 0x10));
    m_formats[Note].setForeground(QColor(0x60, 0x60, 0x60));
    m_formats[Note].setFontItalic(true);
    m_formats[Echo].setForeground(QColor(0x10, 0x50, 0xb0));

    connect(m_input, &QLineEdit::returnPressed, this, [this] {
        sendLine(m_input->text());
        m_input->clear();
    });
    connect(m_eof, &QPushButton::clicked, this, &RunWindow::closeInput);
    connect(m_stop, &QPushButton::clicked, this, &RunWindow::stop);
    connect(m_again, &QPushButton::clicked, this, &RunWindow::start);

    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &RunWindow::flush);
    m_killTimer.setSingleShot(true);
    connect(&m_killTimer, &QTimer::timeout, this, [this] {
        if (isRunning())
            m_process->kill();
    });

    resize(720, 420);
    updateButtons();
}

void RunWindow::setCommandTitle(const QString &command, const QString &folder)
{
    setWindowTitle(folder.isEmpty() ? command
                                    : command + QStringLiteral(" \u2014 ") + homeShortened(folder));
}

RunWindow *RunWindow::report(QWidget *owner, const QString &title, const QString &problem)
{
    auto *w = new RunWindow(owner, QString(), {}, QString());
    w->setWindowTitle(title);
    w->m_again->setEnabled(false);
    w->m_again->hide();
    w->m_stop->hide();
    w->m_eof->hide();
    w->m_input->hide();
    w->queue(Err, problem.endsWith(u'\n') ? problem : problem + u'\n');
    w->m_flushTimer.stop();
    w->flush();
    return w;
}

RunWindow::~RunWindow()
{
    if (isRunning()) {
        // The window goes; its program must not outlive it.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

bool RunWindow::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 RunWindow::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void RunWindow::start()
{
    if (m_program.isEmpty() || isRunning())
        return;
    if (m_process) {
        m_process->disconnect(this);
        m_process->deleteLater();
    }
    m_output->clear();
    m_pending.clear();
    m_pendingLines = m_shownLines = m_dropped = 0;
    m_atLineStart = true;
    m_ending = false;
    m_outDecoder.resetState();
    m_errDecoder.resetState();
    updateDropNote();

    QStringList line{shown(QFileInfo(m_program).fileName())};
    for (const QString &a : m_arguments)
        line << shown(a);
    queue(Note, line.join(u' ') + u'\n');

    m_process = new QProcess(this);
    m_process->setProgram(m_program);
    m_process->setArguments(m_arguments);
    m_process->setWorkingDirectory(m_folder);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // Should this program itself die, the child gets SIGTERM and does not
    // stay behind.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this] { readChannel(QProcess::StandardOutput); });
    connect(m_process, &QProcess::readyReadStandardError, this,
            [this] { readChannel(QProcess::StandardError); });
    connect(m_process, &QProcess::finished, this, &RunWindow::processFinished);
    connect(m_process, &QProcess::errorOccurred, this, &RunWindow::processError);
    m_process->start();
    m_input->setEnabled(true);
    m_input->setFocus();
    updateButtons();
}

void RunWindow::stop()
{
    if (!isRunning())
        return;
    m_process->terminate();
    m_killTimer.start(StopGraceMs);
}

void RunWindow::sendLine(const QString &line)
{
    if (!isRunning())
        return;
    queue(Echo, line + u'\n');
    m_process->write(line.toUtf8() + '\n');
}

void RunWindow::closeInput()
{
    if (!isRunning())
        return;
    m_process->closeWriteChannel();
    m_input->setEnabled(false);
    m_eof->setEnabled(false);
}

void RunWindow::endAll(QWidget *owner)
{
    if (!owner)
        return;
    // The owner is going away: its programs get SIGTERM now and their grace
    // time from a watcher (see TerminateThenKillLater), so that quitting
    // does not wait for a program that is slow to end, or ignores SIGTERM.
    // The windows let their processes go, or destroying them would kill the
    // programs at once.
    QList<qint64> pids;
    for (RunWindow *w : owner->findChildren<RunWindow *>(Qt::FindDirectChildrenOnly)) {
        if (!w->isRunning())
            continue;
        pids << w->m_process->processId();
        w->m_killTimer.stop();
        w->m_process->disconnect();
        w->m_process->setParent(nullptr);
        w->m_process = nullptr; // left to end with the program that quits
    }
    TerminateThenKillLater(pids, StopGraceMs);
}

QString RunWindow::outputText() const
{
    return m_output->toPlainText();
}

void RunWindow::readChannel(QProcess::ProcessChannel channel)
{
    if (!m_process)
        return;
    m_process->setReadChannel(channel);
    const QByteArray bytes = m_process->readAll();
    if (bytes.isEmpty())
        return;
    if (channel == QProcess::StandardOutput)
        queue(Out, m_outDecoder.decode(bytes));
    else
        queue(Err, m_errDecoder.decode(bytes));
}

void RunWindow::queue(Kind kind, const QString &text)
{
    if (text.isEmpty())
        return;
    if (!m_pending.isEmpty() && m_pending.last().kind == kind &&
        m_pending.last().text.size() < PieceChars)
        m_pending.last().text += text;
    else
        m_pending.append({kind, text});
    m_pendingLines += lineEnds(text);
    // What waits beyond the kept lines would only be dropped from the
    // window again: drop it now, so that a flood costs bounded memory.
    while (m_pending.size() > 1 && m_pendingLines > KeptLines) {
        const qsizetype first = lineEnds(m_pending.first().text);
        if (m_pendingLines - first < KeptLines)
            break;
        m_pendingLines -= first;
        m_dropped += first;
        m_pending.removeFirst();
    }
    // After a quiet spell output shows at once; while it keeps coming, it
    // goes in once per interval.
    if (!m_flushTimer.isActive()) {
        const bool quiet = !m_lastFlush.isValid() || m_lastFlush.elapsed() >= FlushIntervalMs;
        m_flushTimer.start(quiet ? 0 : FlushIntervalMs);
    }
}

void RunWindow::flush()
{
    QScrollBar *bar = m_output->verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum() - 2;

    // Output goes in by slices, each its own edit, until the time for this
    // round is used up. The cost of a slice is not known beforehand: once the
    // view holds its most lines, each slice also drops as many from its top.
    QElapsedTimer clock;
    clock.start();
    QTextCursor cursor(m_output->document());
    cursor.movePosition(QTextCursor::End);
    qint64 insertedLines = 0;
    while (!m_pending.isEmpty() && clock.elapsed() < FlushBudgetMs) {
        Piece &p = m_pending.first();
        const Kind kind = p.kind;
        QString part;
        if (p.text.size() <= FlushSliceChars) {
            part = std::move(p.text);
            m_pending.removeFirst();
        } else {
            // Cut after a line end where there is one, so lines stay whole.
            qsizetype cut = p.text.lastIndexOf(u'\n', FlushSliceChars - 1);
            cut = cut >= 0 ? cut + 1 : FlushSliceChars;
            part = p.text.left(cut);
            p.text.remove(0, cut);
        }
        const qsizetype ends = lineEnds(part);
        insertedLines += ends;
        m_pendingLines -= ends;
        cursor.insertText(part, m_formats[kind]);
        m_atLineStart = part.endsWith(u'\n');
    }
    m_shownLines += insertedLines;
    updateDropNote();
    if (follow)
        bar->setValue(bar->maximum());
    m_lastFlush.start();
    emit outputShown();
    if (!m_pending.isEmpty()) {
        m_flushTimer.start(FlushIntervalMs);
    } else if (m_ending) {
        m_ending = false;
        emit finished();
    }
}

qint64 RunWindow::droppedLines() const
{
    // Blocks the view dropped from its top, besides what never reached it.
    return m_dropped + qMax<qint64>(0, m_shownLines + 1 - m_output->document()->blockCount());
}

void RunWindow::updateDropNote()
{
    const qint64 dropped = droppedLines();
    if (dropped <= 0) {
        m_dropNote->hide();
        return;
    }
    m_dropNote->setText(tr("%L1 earlier lines were dropped; the last %L2 lines are kept.")
                            .arg(dropped)
                            .arg(KeptLines));
    m_dropNote->show();
}

void RunWindow::processFinished(int code, QProcess::ExitStatus status)
{
    m_killTimer.stop();
    readChannel(QProcess::StandardOutput);
    readChannel(QProcess::StandardError);
    const bool atLineStart =
        m_pending.isEmpty() ? m_atLineStart : m_pending.last().text.endsWith(u'\n');
    QString last = atLineStart ? QString() : QStringLiteral("\n");
    if (status == QProcess::NormalExit)
        last += QStringLiteral("Process finished with exit code %1").arg(code);
    else
        last += QStringLiteral("Process ended by signal %1").arg(code);
    queue(Note, last);
    m_ending = true;
    m_input->setEnabled(false);
    updateButtons();
    // The rest of the output and the exit line follow at the flush interval,
    // a chunk at a time; finished() comes once they are shown.
    m_flushTimer.start(0);
}

void RunWindow::processError(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart)
        return;
    queue(Err, QStringLiteral("Unable to start %1: %2\n").arg(m_program, m_process->errorString()));
    m_ending = true;
    m_input->setEnabled(false);
    updateButtons();
    m_flushTimer.start(0);
}

void RunWindow::updateButtons()
{
    const bool running = isRunning();
    m_stop->setEnabled(running);
    m_eof->setEnabled(running);
    m_again->setEnabled(!running && !m_program.isEmpty());
}

void RunWindow::closeEvent(QCloseEvent *e)
{
    if (isRunning()) {
        m_process->disconnect(this);
        m_process->terminate();
        if (!m_process->waitForFinished(StopGraceMs)) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
    e->accept();
}

bool RunWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_D && (ke->modifiers() & Qt::ControlModifier)) {
            closeInput();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
