// The Java tools: compiling the active document through the launcher, reading
// the compiler's log into the Error Log window, and running classes and pages.
#include "main.h"

#include "application.h"
#include "errlog.h"
#include "filenames.h"
#include "path.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <climits>

namespace {

bool isExecutableFile(const QString &path)
{
    const QFileInfo fi(path);
    return fi.isFile() && fi.isExecutable();
}

} // namespace

bool SplitCommandLine(const QString &command, QString &program, QStringList &arguments)
{
    // The program is the shortest leading run of the command line, ending at a
    // blank or at the end, that names an executable file; so a program whose
    // folder has blanks in it is still found. The rest is split at every blank
    // (empty words kept), so that joining the words with single blanks gives
    // the rest back exactly.
    for (qsizetype i = 0; i <= command.size(); ++i) {
        if (i < command.size() && command[i] != u' ')
            continue;
        const QString candidate = command.left(i);
        if (candidate.isEmpty() || !isExecutableFile(candidate))
            continue;
        program = candidate;
        const QString rest = command.mid(i + 1);
        arguments = i < command.size() ? rest.split(u' ') : QStringList();
        return true;
    }
    return false;
}

int ExecAndWait(const QString &command, int show)
{
    Q_UNUSED(show); // the launcher never has a window of its own here
    TForm1 *form = Form1;
    const int slot = form ? form->activeIndex() : -1;

    QString program;
    QStringList arguments;
    if (!SplitCommandLine(command, program, arguments))
        return -1;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The launcher reads the executables location from the settings file the
    // program uses, wherever that lives.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARN_CFG"), QFileInfo(TForm2::settingsPath()).absoluteFilePath());
    process.setProcessEnvironment(env);
    process.start();
    if (!process.waitForStarted(-1))
        return -1;

    if (form && slot >= 0 && form->Sheets[slot])
        form->StatusBar1->setPanelText(1, QStringLiteral("Compiling: ") + form->Sheets[slot]->Hint());
    // Wait without taking user input, but keep painting so that no window
    // looks hung. There is no time limit: a slow machine may take long.
    if (process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        if (process.state() != QProcess::NotRunning)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 1;
    if (form)
        form->StatusBar1->setPanelText(1, QString());
    return code;
}

void TForm1::ExplorerButton7Click(QObject *)
{
    if (PageControl1->PageCount() == 0 || m_compiling)
        return;
    ExplorerButton4Click(this);
    WorkDir = GetCurrentDir();
    OpenDialog1.InitialDir = WorkDir;
    const int slot = activeIndex();
    if (slot < 0)
        return;
    ParamText = Sheets[slot]->Hint();
    CommandText = Application::runtimeFile(QStringLiteral("Jrun.pif")) + u' ' + ParamText;
    if (ErrLogShown) {
        Form4->hide();
        ErrLogShown = false;
        repaint();
        Editors[slot]->Refresh();
    }
    m_compiling = true;
    const int result = ExecAndWait(CommandText, 0);
    m_compiling = false;
    if (result == -1) {
        ShowMessage(QStringLiteral("Compile Failed !"));
        return;
    }
    ReadLog();
}

void TForm1::ReadLog()
{
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("Tarn.log"));
    if (!FileExists(path) || GetFileSize(path) <= 0)
        return;
    Form4->move(Left() + 14, Top() + 140);
    Form4->RichEdit1->Lines.Clear();
    Form4->RichEdit1->Lines.LoadFromFile(path);
    ErrLogShown = true;
    QFile::remove(path);
    Form4->show();
    Form4->raise();
}

int TForm1::GetFileSize(const QString &name)
{
    const QFileInfo fi(ExpandFileName(name));
    if (!fi.exists())
        return -1;
    return int(qMin<qint64>(fi.size(), INT_MAX));
}

// ---- running classes and pages -------------------------------------------------------

void TForm1::ExplorerButton8Click(QObject *sender)
{
    SourceBrowseName = OpenDialog1.FileName;
    OpenDialog1.FileName = ClassBrowseName;
    OpenDialog1.Filter =
        QStringLiteral("Bytecode (*.class)|*.class|Html files (*.html)|*.html|All files (*.*)|*.*");
    OpenDialog1.FilterIndex = 2;
    if (!OpenDialog1.Execute(this))
        return;
    WorkDir = GetCurrentDir();
    OpenDialog1.InitialDir = WorkDir;
    ParamText = ExtractFileName(OpenDialog1.FileName);
    if (ExtractFileExt(ParamText) == QLatin1String(".class")) {
        CommandText = QStringLiteral("java.exe ");
        ParamText.chop(6);
    } else {
        CommandText = QStringLiteral("appletviewer.exe ");
    }
    RunFile(sender, 5);
}

void TForm1::RunFile(QObject *, int)
{
    // The program is found on PATH by its name, or by its name without a
    // trailing ".exe"; it is started directly, never through a shell.
    QString name = CommandText.trimmed();
    QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty() && name.endsWith(QLatin1String(".exe")))
        program = QStandardPaths::findExecutable(name.chopped(4));
    bool started = false;
    if (!program.isEmpty())
        started = QProcess::startDetached(program, ParamText.split(u' ', Qt::SkipEmptyParts), WorkDir);
    if (!started)
        ShowMessage(QStringLiteral("Unable to run ") + CommandText);
}
