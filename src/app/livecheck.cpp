/*
 * Debounces edits and runs one launcher process at a time, turning its output into editor marks.
 * textChanged arms the timer, whose timeout calls checkNow; that starts the process and notes path
 * and document revision for done to compare. A new edit or check goes through abandon first, so
 * m_process holds at most the latest request and a null value means idle.
 */
#include "livecheck.h"

#include "application.h"
#include "document.h"
#include "errlog.h"
#include "filenames.h"
#include "path.h"
#include "preferences.h"
#include "richedit.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTextDocument>

namespace {
const QString EnabledKey = QStringLiteral("editor/liveCheck");
}

LiveCheck::LiveCheck(QObject *parent) : QObject(parent)
{
    m_enabled = Preferences::flag(EnabledKey, true);
    m_pause.setSingleShot(true);
    m_pause.setInterval(PauseMillis);
    connect(&m_pause, &QTimer::timeout, this, [this] {
        const QString path = m_pathOf ? m_pathOf() : QString();
        if (m_editor && path.endsWith(QLatin1String(".java"), Qt::CaseInsensitive))
            checkNow(m_editor, path);
    });
}

LiveCheck::~LiveCheck()
{
    abandon();
}

void LiveCheck::setEnabled(bool on)
{
    m_enabled = on;
    Preferences::setValue(EnabledKey, on);
    // Switching on starts nothing by itself; the next text change does.
    if (!on)
        abandon();
}

void LiveCheck::textChanged(RichEdit *editor, const std::function<QString()> &pathOf)
{
    abandon();
    if (!m_enabled || !editor)
        return;
    m_editor = editor;
    m_pathOf = pathOf;
    // Since abandon stopped the timer, typing keeps pushing the check back: keys at 0 and 300 ms
    // give one check at 800 ms.
    m_pause.start();
}

void LiveCheck::abandon()
{
    m_pause.stop();
    if (!m_process)
        return;
    // Its answer is of a text that is no more: the launcher gets SIGKILL
    // (a signal, nothing waits for it here), and the process object goes
    // once its end is heard, reaped by then.
    QProcess *p = m_process;
    // Cleared before the signal, so a slot of finished sees running() as false and may start
    // another check.
    m_process = nullptr;
    p->disconnect(this);
    connect(p, &QProcess::finished, p, &QObject::deleteLater);
    p->kill();
    emit finished(false);
}

QProcess *StartLauncherRequest(QObject *owner, const QString &launcher,
                               const QStringList &arguments, const QByteArray &input,
                               const std::function<void()> &done)
{
    auto *p = new QProcess(owner);
    p->setProgram(launcher);
    p->setArguments(arguments);
    p->setWorkingDirectory(QDir::currentPath());
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->setStandardErrorFile(QProcess::nullDevice());
    // The launcher reads the executables location from the settings file
    // the program uses, as for a compile, so that both use the same javac.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARN_CFG"), QFileInfo(TForm2::settingsPath()).absoluteFilePath());
    p->setProcessEnvironment(env);
    PassArgumentsAsBytes(*p);
    QObject::connect(p, &QProcess::finished, owner, [done] { done(); });
    // A program that fails to start never emits finished, so done is called from here; a crash
    // emits both signals and must not call it twice.
    QObject::connect(p, &QProcess::errorOccurred, owner, [done](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            done();
    });
    p->start();
    p->write(input);
    // Closing takes effect after the buffered input is written, and gives the launcher its end of
    // input.
    p->closeWriteChannel();
    return p;
}

bool LiveCheck::tooLong(const RichEdit *editor)
{
    return editor && editor->document()->blockCount() >= MaxLines;
}

void LiveCheck::checkNow(RichEdit *editor, const QString &path)
{
    abandon();
    if (!m_enabled || !editor || tooLong(editor) || !QFileInfo(path).isAbsolute())
        return;
    const QString launcher = Application::runtimeFile(QStringLiteral("Jrun.pif"));
    if (!QFileInfo(launcher).isExecutable())
        return;
    m_editor = editor;
    m_path = path;
    m_revision = editor->document()->revision();
    m_process = StartLauncherRequest(this, launcher, {QStringLiteral("--check"), path},
                                     editor->rawText().toUtf8(), [this] { done(); });
}

void LiveCheck::done()
{
    QProcess *p = m_process;
    if (!p)
        return;
    m_process = nullptr;
    p->deleteLater();
    RichEdit *editor = m_editor;
    // The QPointer is null if the editor was destroyed meanwhile; a changed revision means the
    // line numbers may no longer fit.
    const bool current = editor && editor->document()->revision() == m_revision;
    if (!current || p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
        emit finished(false);
        return;
    }
    const QString key = SameFileKey(m_path);
    QList<RichEdit::Mark> marks;
    for (const CompileMessage &m :
         ParseCompileMessages(QString::fromLocal8Bit(p->readAllStandardOutput()))) {
        // Messages about other files are skipped; the key is computed only when the path strings
        // differ.
        if (m.path != m_path && SameFileKey(m.path) != key)
            continue;
        RichEdit::Mark mark = MarkForMessage(m, editor->Lines[m.line - 1]);
        // The tag ends the first line, before any detail: "cannot find symbol\nsymbol: x" has its
        // break at 18 and becomes "cannot find symbol (live)\nsymbol: x".
        const qsizetype end = mark.text.indexOf(u'\n');
        mark.text.insert(end < 0 ? mark.text.size() : end, QStringLiteral(" (live)"));
        marks.append(mark);
    }
    // An empty list is passed on too, which removes the marks of errors since corrected.
    editor->setMarks(marks);
    emit finished(true);
}
