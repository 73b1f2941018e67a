/*
 * Runs one program in a ProgramProcess and shows its life in an output view: the command line,
 * both output streams, the lines typed to it and how it ended. start() makes a new process for
 * each run and wires its signals; readChannel decodes what arrives, and processFinished or
 * processError leads to showEnd, which emits finished(). The buttons follow isRunning(), so
 * updateButtons() must run after each change of state. A process is disconnected from its window
 * before it is ended or handed on, so no late signal reaches a window that is done with it.
 */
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
#include <QPushButton>
#include <QVBoxLayout>

#include <csignal>

namespace {

QString homeShortened(const QString &folder)
{
    const QString home = QDir::homePath();
    if (folder == home)
        return QStringLiteral("~");
    // The slash in the test keeps a neighbour out: with the home /home/u, /home/u/src becomes
    // ~/src, but /home/u2 stays as it is.
    if (folder.startsWith(home + u'/'))
        return u'~' + folder.mid(home.size());
    return folder;
}

// One argument as a reader would type it: quoted when it holds anything but
// plain characters.
QString shown(const QString &arg)
{
    static const QString plain = QStringLiteral("-_./:=+,@%");
    // An empty argument is shown as '' since it would otherwise vanish from the line.
    bool quote = arg.isEmpty();
    for (QChar c : arg)
        if (!c.isLetterOrNumber() && !plain.contains(c))
            quote = true;
    if (!quote)
        return arg;
    QString out = arg;
    // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
    // opens them again: it's becomes 'it'\''s'.
    out.replace(u'\'', QLatin1String("'\\''"));
    return u'\'' + out + u'\'';
}

} // namespace

RunWindow::RunWindow(QWidget *owner, const QString &program, const QStringList &arguments,
                     const QString &folder)
    : QWidget(owner, Qt::Window), m_program(program), m_arguments(arguments), m_folder(folder),
      m_outDecoder(QStringDecoder::Utf8), m_errDecoder(QStringDecoder::Utf8)
{
    // Closing deletes the window, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    const QString name = QFileInfo(program).fileName();
    // The title takes only the last argument; the command line that start() prints lists the
    // others.
    setCommandTitle(arguments.isEmpty() ? name : name + u' ' + arguments.last(), folder);

    m_output = new OutputView(this);
    m_output->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The kept lines and the exit line (or the unended last line).
    m_output->setMaximumLines(KeptLines + 1);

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

    // Indexed by Kind, so the size must grow with that enum.
    QList<QTextCharFormat> formats(4);
    formats[Out].setForeground(palette().color(QPalette::Text));
    formats[Err].setForeground(QColor(0xc0, 0x10, 0x10));
    formats[Note].setForeground(QColor(0x60, 0x60, 0x60));
    formats[Note].setFontItalic(true);
    formats[Echo].setForeground(QColor(0x10, 0x50, 0xb0));
    m_output->setStyles(formats);
    connect(m_output, &OutputView::shown, this, [this] {
        updateDropNote();
        emit outputShown();
    });

    connect(m_input, &QLineEdit::returnPressed, this, [this] {
        sendLine(m_input->text());
        m_input->clear();
    });
    connect(m_eof, &QPushButton::clicked, this, &RunWindow::closeInput);
    connect(m_stop, &QPushButton::clicked, this, &RunWindow::stop);
    connect(m_again, &QPushButton::clicked, this, &RunWindow::start);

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

// Takes ownership of the links. They are removed at each finished() and made again by start(), so
// a second run finds them. Each call adds another connection, so one call per window is enough.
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

// The empty program makes start() return at once and keeps Run Again disabled in updateButtons().
// The caller still has to show the window.
RunWindow *RunWindow::report(QWidget *owner, const QString &title, const QString &problem)
{
    auto *w = new RunWindow(owner, QString(), {}, QString());
    w->setWindowTitle(title);
    w->m_again->setEnabled(false);
    w->m_again->hide();
    w->m_stop->hide();
    w->m_eof->hide();
    w->m_input->hide();
    w->m_output->append(problem.endsWith(u'\n') ? problem : problem + u'\n', Err);
    w->m_output->showNow();
    return w;
}

RunWindow::~RunWindow()
{
    // The window goes; its program and what it started must not outlive it.
    if (m_process) {
        // Disconnected first, so that the end of the process cannot call processFinished on a
        // window that is being destroyed.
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

// Does nothing while a program runs or in a report window. The old process is gone and the view
// cleared before the new command line is written, so two runs never mix in one window.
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
    m_output->clear();
    // A run may end in the middle of a character; its leftover bytes must not join the first ones
    // of the next run.
    m_outDecoder.resetState();
    m_errDecoder.resetState();
    updateDropNote();

    QStringList line{shown(QFileInfo(m_program).fileName())};
    // A copy, because each match is taken out of it: an entry hides one occurrence of an argument,
    // and m_hidden stays whole for the next run.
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
    m_output->append(QString(line.join(u' ') + u'\n'), Note);

    m_process = new ProgramProcess(this);
    m_process->setProgram(m_program);
    m_process->setArguments(m_arguments);
    m_process->setWorkingDirectory(m_folder);
    // Separate channels let standard error have its own style. The order in which the program
    // wrote to the two is not kept.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // Connected before start(), so that an early failure to start is not missed.
    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this] { readChannel(QProcess::StandardOutput); });
    connect(m_process, &QProcess::readyReadStandardError, this,
            [this] { readChannel(QProcess::StandardError); });
    connect(m_process, &QProcess::finished, this, &RunWindow::processFinished);
    connect(m_process, &QProcess::errorOccurred, this, &RunWindow::processError);
    m_process->start();
    m_input->setEnabled(true);
    m_input->setFocus();
    // The process counts as running from its starting state on, so Stop is enabled here already.
    updateButtons();
}

// Only asks for the end; the window changes when processFinished reports it.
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
    m_output->append(QString(line + u'\n'), Echo);
    // Sent as UTF-8 whatever the locale, matching the decoders used for the output.
    m_process->write(line.toUtf8() + '\n');
}

void RunWindow::closeInput()
{
    if (!isRunning())
        return;
    // Lines already written are still delivered before the program sees the end of its input. The
    // box stays disabled until the next start().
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
        // The group is asked, not the program alone: what the program started may run on after it
        // has ended.
        if (!w->m_process || !w->m_process->groupAlive())
            continue;
        w->m_process->disconnect(w);
        // Without a parent the process is not destroyed along with the window, and the null
        // pointer below keeps the destructor and closeEvent from touching it.
        w->m_process->setParent(nullptr);
        groups << w->m_process;
        w->m_process = nullptr; // left to end with Tarn
    }
    ProgramProcess::endAllLater(groups);
}

QString RunWindow::outputText() const
{
    return m_output->text();
}

// Each stream has its own decoder, which keeps an unfinished character until the next read: if C3
// arrives at the end of one block and A9 at the start of the next, one é is shown.
void RunWindow::readChannel(QProcess::ProcessChannel channel)
{
    if (!m_process)
        return;
    m_process->setReadChannel(channel);
    const QByteArray bytes = m_process->readAll();
    if (bytes.isEmpty())
        return;
    if (channel == QProcess::StandardOutput)
        m_output->append(QString(m_outDecoder.decode(bytes)), Out);
    else
        m_output->append(QString(m_errDecoder.decode(bytes)), Err);
}

void RunWindow::showEnd(const QString &line)
{
    // Output that did not end its last line gets a line end first, so the exit line stands on its
    // own.
    m_output->append(m_output->atLineStart() ? line : u'\n' + line, Note);
    m_input->setEnabled(false);
    updateButtons();
    m_output->showNow();
    // Emitted only once the text is in the view, so a receiver of either signal can read the whole
    // output.
    emit finished();
    emit outputComplete();
}

qint64 RunWindow::droppedLines() const
{
    return m_output->droppedLines();
}

void RunWindow::updateDropNote()
{
    const qint64 dropped = droppedLines();
    if (dropped <= 0) {
        m_dropNote->hide();
        return;
    }
    // The L in the placeholders writes the numbers with the locale's digit grouping.
    m_dropNote->setText(tr("%L1 earlier lines were dropped; the last %L2 lines are kept.")
                            .arg(dropped)
                            .arg(KeptLines));
    m_dropNote->show();
}

// Works out the closing line from three cases: stopped from here, ended by itself, or ended by a
// signal sent from elsewhere. After a crash exit, code holds the signal number, not an exit code.
void RunWindow::processFinished(int code, QProcess::ExitStatus status)
{
    // Both streams are emptied first, so that the last output stands above the exit line.
    readChannel(QProcess::StandardOutput);
    readChannel(QProcess::StandardError);
    QString last;
    const int sent = m_process ? m_process->signalSent() : 0;
    if (sent != 0) {
        // Ended by Stop (or the window's close): by the signal it got, or
        // by its own exit after it.
        // (A JVM ends on SIGTERM with the exit code 128 + 15.)
        const bool bySignal = status == QProcess::CrashExit;
        const bool asSignal = !bySignal && (code == 128 + SIGTERM || code == 128 + SIGKILL);
        // After a Stop with SIGTERM (15), exit code 143 gives 143 - 128 = 15, so only the signal
        // is named. Exit code 0 matches neither test, so the signal that was sent is named and ",
        // exit code 0" follows.
        const int signal = bySignal ? code : asSignal ? code - 128 : sent;
        last += QStringLiteral("Stopped (%1)").arg(ProgramProcess::signalName(signal));
        if (!bySignal && !asSignal)
            last += QStringLiteral(", exit code %1").arg(code);
    } else if (status == QProcess::NormalExit) {
        last += QStringLiteral("Process finished with exit code %1").arg(code);
    } else {
        last += QStringLiteral("Process ended by signal %1").arg(code);
    }
    showEnd(last);
}

void RunWindow::processError(QProcess::ProcessError error)
{
    // QProcess emits no finished signal when a program fails to start, so the end is shown from
    // here. A crash does bring finished, and processFinished handles it.
    if (error != QProcess::FailedToStart)
        return;
    m_output->append(
        QStringLiteral("Unable to start %1: %2\n").arg(m_program, m_process->errorString()), Err);
    // The message above ended its own line, so the empty text adds nothing; the call is for the
    // buttons and the signals.
    showEnd(QString());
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
        // Disconnected before the wait, so no exit line is written and finished() is not emitted
        // for a window that is closing.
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
        // Taken before the input box sees it, so Ctrl+D does not edit the text. A line typed but
        // not yet entered stays in the box and is not sent.
        if (ke->key() == Qt::Key_D && (ke->modifiers() & Qt::ControlModifier)) {
            closeInput();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
