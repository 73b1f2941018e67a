#include "runwindow.h"

#include "filenames.h"
#include "windowplace.h"

#include <QCloseEvent>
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
// When the program has ended, at most this much of the last waiting output
// goes into the window together with the exit line, at once.
constexpr qsizetype EndChars = 32 * 1024;
// The view holds the kept lines, a partial line and the exit line.
constexpr int ViewLines = RunWindow::KeptLines + 2;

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
    // The view keeps its last ViewLines lines; trimView() drops the older
    // ones itself, as the editor's own block limit takes far longer for it.

    m_dropNote = new QLabel(this);
    m_dropNote->hide();

    m_input = new QLineEdit(this);
    m_input->setPlaceholderText(
        tr("Input for the program: Enter sends the line, Ctrl+D ends the input"));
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

    resize(720, 420);
    updateButtons();
}

void RunWindow::setCommandTitle(const QString &command, const QString &folder)
{
    setWindowTitle(folder.isEmpty() ? command
                                    : command + QStringLiteral(" \u2014 ") + homeShortened(folder));
}

void RunWindow::hideArguments(const QStringList &arguments)
{
    m_hidden = arguments;
}

void RunWindow::reachThrough(std::unique_ptr<javasource::PathLinks> links)
{
    m_links = std::move(links);
    connect(this, &RunWindow::finished, this, [this] {
        if (m_links)
            m_links->remove();
    });
}

void RunWindow::placeBesideOwner(const QWidget *keep)
{
    if (parentWidget())
        WindowPlace::besideOwner(this, parentWidget(), keep);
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
    // The window goes; its program and what it started must not outlive it.
    if (m_process) {
        m_process->disconnect(this);
        delete m_process;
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
        // What the last run started and left running ends before the next.
        m_process->disconnect(this);
        m_process->endAndWait();
        m_process->deleteLater();
    }
    m_gap = QTextCursor();
    m_output->clear();
    m_pending.clear();
    m_pendingLines = m_dropped = 0;
    m_atLineStart = true;
    m_ending = false;
    m_outDecoder.resetState();
    m_errDecoder.resetState();
    updateDropNote();

    QStringList line{shown(QFileInfo(m_program).fileName())};
    QStringList hidden = m_hidden;
    // Made again for a run after the first one ended (a program of this
    // window whose links cannot be made finds no class and says so).
    if (m_links)
        m_links->restore();
    for (const QString &a : m_arguments) {
        if (hidden.removeOne(a))
            continue;
        if (m_links)
            line << shown(DisplayFileName(FileNameFromBytes(
                QByteArray::fromStdString(m_links->back(FileNameBytes(a).toStdString())))));
        else
            line << shown(a);
    }
    queue(Note, line.join(u' ') + u'\n');

    m_process = new ProgramProcess(this);
    m_process->setProgram(m_program);
    m_process->setArguments(m_arguments);
    m_process->setWorkingDirectory(m_folder);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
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
    m_process->stop();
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
    // Quitting does not wait for a program that is slow to end, or ignores
    // SIGTERM: the windows let their processes go (destroying one would end
    // its program at once, or wait out the grace time), and the watcher
    // keeps the grace time.
    QList<ProgramProcess *> groups;
    for (RunWindow *w : owner->findChildren<RunWindow *>(Qt::FindDirectChildrenOnly)) {
        if (!w->m_process || !w->m_process->groupAlive())
            continue;
        w->m_process->disconnect(w);
        w->m_process->setParent(nullptr);
        groups << w->m_process;
        w->m_process = nullptr; // left to end with Tarn
    }
    ProgramProcess::endAllLater(groups);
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
    if (m_ending) {
        showEnd();
        return;
    }
    QScrollBar *bar = m_output->verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum() - 2;

    // Output goes in by slices, each its own edit, until the time for this
    // round is used up: at the end of the view, or, after the end of the
    // program, above the exit line where the earlier output belongs.
    QElapsedTimer clock;
    clock.start();
    QTextCursor end(m_output->document());
    end.movePosition(QTextCursor::End);
    QTextCursor &cursor = m_gap.isNull() ? end : m_gap;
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
        m_pendingLines -= lineEnds(part);
        cursor.insertText(part, m_formats[kind]);
        if (m_gap.isNull())
            m_atLineStart = part.endsWith(u'\n');
    }
    trimView();
    updateDropNote();
    if (follow)
        bar->setValue(bar->maximum());
    m_lastFlush.start();
    emit outputShown();
    if (!m_pending.isEmpty()) {
        m_flushTimer.start(FlushIntervalMs);
    } else if (!m_gap.isNull()) {
        m_gap = QTextCursor();
        emit outputComplete();
    }
}

void RunWindow::showEnd()
{
    // Whatever waits, up to EndChars of its end (cut at a line start where
    // it can be) goes in now with the exit line; the rest stays waiting.
    QList<Piece> last;
    qsizetype size = 0;
    while (!m_pending.isEmpty() && size < EndChars) {
        Piece &p = m_pending.last();
        const qsizetype room = EndChars - size;
        if (p.text.size() <= room) {
            size += p.text.size();
            last.prepend(std::move(p));
            m_pending.removeLast();
            continue;
        }
        qsizetype cut = p.text.indexOf(u'\n', p.text.size() - room);
        cut = cut >= 0 && cut + 1 < p.text.size() ? cut + 1 : p.text.size() - room;
        last.prepend({p.kind, p.text.mid(cut)});
        p.text.truncate(cut);
        size = EndChars;
    }
    QScrollBar *bar = m_output->verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum() - 2;
    QTextCursor cursor(m_output->document());
    cursor.movePosition(QTextCursor::End);
    const int gap = cursor.position();
    for (const Piece &p : last) {
        m_pendingLines -= lineEnds(p.text);
        cursor.insertText(p.text, m_formats[p.kind]);
    }
    m_ending = false;
    if (!m_pending.isEmpty()) {
        m_gap = QTextCursor(m_output->document());
        m_gap.setPosition(gap);
    }
    trimView();
    updateDropNote();
    if (follow)
        bar->setValue(bar->maximum());
    m_lastFlush.start();
    emit outputShown();
    emit finished();
    if (m_pending.isEmpty())
        emit outputComplete();
    else
        m_flushTimer.start(FlushIntervalMs);
}

void RunWindow::trimView()
{
    QTextDocument *doc = m_output->document();
    const int excess = doc->blockCount() - ViewLines;
    if (excess <= 0)
        return;
    // A selection set by positions: moving a cursor block by block would
    // lay out every block on its way.
    QTextCursor top(doc);
    top.setPosition(doc->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
    top.removeSelectedText();
    m_dropped += excess;
}

qint64 RunWindow::droppedLines() const
{
    return m_dropped;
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
    readChannel(QProcess::StandardOutput);
    readChannel(QProcess::StandardError);
    const bool atLineStart =
        m_pending.isEmpty() ? m_atLineStart : m_pending.last().text.endsWith(u'\n');
    QString last = atLineStart ? QString() : QStringLiteral("\n");
    const int sent = m_process ? m_process->signalSent() : 0;
    if (sent != 0) {
        // Ended by Stop (or the window's close): by the signal it got, or
        // by its own exit after it.
        // (A JVM ends on SIGTERM with the exit code 128 + 15.)
        const bool bySignal = status == QProcess::CrashExit;
        const bool asSignal = !bySignal && (code == 128 + SIGTERM || code == 128 + SIGKILL);
        const int signal = bySignal ? code : asSignal ? code - 128 : sent;
        last += QStringLiteral("Stopped (%1)").arg(ProgramProcess::signalName(signal));
        if (!bySignal && !asSignal)
            last += QStringLiteral(", exit code %1").arg(code);
    } else if (status == QProcess::NormalExit) {
        last += QStringLiteral("Process finished with exit code %1").arg(code);
    } else {
        last += QStringLiteral("Process ended by signal %1").arg(code);
    }
    queue(Note, last);
    m_ending = true;
    m_input->setEnabled(false);
    updateButtons();
    // The exit line shows at once, with the last of the output; finished()
    // comes then.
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
    if (m_process && m_process->groupAlive()) {
        m_process->disconnect(this);
        m_process->endAndWait();
    }
    e->accept();
}

void RunWindow::keyPressEvent(QKeyEvent *e)
{
    // Esc closes a window whose program has ended; one that still runs
    // stays, so that a key meant for the program does not end it.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        if (!isRunning())
            close();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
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
