// The Java tools: compiling the active document through the launcher, reading
// the compiler's log into the Error Log window, and running classes and pages.
#include "main.h"

#include "application.h"
#include "classfile.h"
#include "desktop.h"
#include "errlog.h"
#include "filenames.h"
#include "javasource.h"
#include "jdktools.h"
#include "runrules.h"
#include "runwindow.h"
#include "path.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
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
    // A cancelled save, or a document without a name of its own, compiles nothing.
    if (!SaveActive(true))
        return;
    WorkDir = GetCurrentDir();
    OpenDialog1.InitialDir = WorkDir;
    const int slot = activeIndex();
    if (slot < 0)
        return;
    ParamText = Sheets[slot]->Hint();
    CommandText = Application::runtimeFile(QStringLiteral("Jrun.pif")) + u' ' + ParamText;
    if (ErrLogShown) {
        ErrLogForm()->hide();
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
    TForm4 *log = ErrLogForm();
    log->move(Left() + 14, Top() + 140);
    log->RichEdit1->Lines.Clear();
    log->RichEdit1->Lines.LoadFromFile(path);
    ErrLogShown = true;
    QFile::remove(path);
    log->show();
    log->raise();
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

bool IsJavaClassName(const QString &name)
{
    // Dot-separated identifiers: a letter, '_' or '$' first, then also digits.
    if (name.isEmpty())
        return false;
    for (const QString &part : name.split(u'.')) {
        if (part.isEmpty())
            return false;
        for (qsizetype i = 0; i < part.size(); ++i) {
            const QChar c = part[i];
            const bool start = c.isLetter() || c == u'_' || c == u'$';
            if (!(start || (i > 0 && (c.isDigit() || c.isMark()))))
                return false;
        }
    }
    return true;
}

bool PageHasApplet(const QByteArray &page)
{
    for (qsizetype at = page.indexOf('<'); at >= 0; at = page.indexOf('<', at + 1)) {
        const QByteArray tag = page.mid(at + 1, 7).toLower();
        if (tag.startsWith("applet") && (tag.size() == 6 || !QChar::isLetterOrNumber(tag[6])))
            return true;
    }
    return false;
}

const QStringList &JavaOutputOptions()
{
    // UTF-8 on both output streams, whatever the locale: JDK 17 reads the
    // sun.* names, later JDKs the plain ones. file.encoding makes the
    // program read its standard input as UTF-8 too, as the window sends it.
    static const QStringList options{
        QStringLiteral("-Dfile.encoding=UTF-8"),      QStringLiteral("-Dsun.stdout.encoding=UTF-8"),
        QStringLiteral("-Dsun.stderr.encoding=UTF-8"), QStringLiteral("-Dstdout.encoding=UTF-8"),
        QStringLiteral("-Dstderr.encoding=UTF-8")};
    return options;
}

QStringList ClassLaunch::arguments() const
{
    QStringList arguments = JavaOutputOptions();
    arguments << QStringLiteral("-cp") << classPath << className;
    return arguments;
}

bool PrepareClassLaunch(const QString &folder, const QString &classBase, ClassLaunch *launch,
                        QString *problem)
{
    const QString fileName = classBase + QStringLiteral(".class");
    if (!IsJavaClassName(classBase)) {
        *problem = QStringLiteral("\"%1\" is not the file of a Java class: a class file "
                                  "is named after its class, which has letters, "
                                  "digits, '_' and '$' only and does not start with a "
                                  "digit.")
                       .arg(fileName);
        return false;
    }
    QFile file(QDir(folder).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("%1 cannot be read: %2").arg(fileName, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    const std::string name = javasource::classNameOf(bytes.toStdString());
    if (name.empty()) {
        *problem = QStringLiteral("%1 cannot be read as a class file: it is damaged or "
                                  "no class file at all. Compile its source again.")
                       .arg(fileName);
        return false;
    }
    const QString className = QString::fromStdString(name);
    const QString package = QString::fromStdString(javasource::packageOfClass(name));
    const QString simple = package.isEmpty() ? className : className.mid(package.size() + 1);
    if (simple != classBase) {
        *problem = QStringLiteral("%1 holds the class %2; java finds a class only in a "
                                  "file named after it (%3.class).")
                       .arg(fileName, className, simple);
        return false;
    }
    const std::string root = javasource::sourceRoot(QFile::encodeName(folder).toStdString(),
                                                    javasource::packageOfClass(name));
    if (root.empty()) {
        *problem = QStringLiteral("%1 is the class %2 of package %3, so java looks for it in the "
                                  "folder %4 under a source root, but the folder %5 does not end "
                                  "with %4.")
                       .arg(fileName, className, package, QString(package).replace(u'.', u'/'),
                            folder);
        return false;
    }
    launch->folder = folder;
    launch->className = className;
    launch->classPath = QFile::decodeName(QByteArray::fromStdString(javasource::classPath(root)));
    return true;
}

namespace {

void showRunWindow(RunWindow *w)
{
    w->show();
    w->raise();
    w->activateWindow();
}

void reportInRunWindow(TForm1 *form, const QString &command, const QString &folder,
                       const QString &problem)
{
    RunWindow *w = RunWindow::report(form, command, problem);
    w->setCommandTitle(command, folder);
    showRunWindow(w);
}

void startInRunWindow(TForm1 *form, const QString &program, const QStringList &arguments,
                      const QString &folder, const QString &command)
{
    auto *w = new RunWindow(form, program, arguments, folder);
    w->setCommandTitle(command, folder);
    showRunWindow(w);
    w->start();
}

} // namespace

void TForm1::RunFile(QObject *, int)
{
    // The program runs in a Run window of ours, started directly with an
    // argument list, never through a shell; the texts are passed whole.
    const QString folder = WorkDir;
    if (CommandText == QLatin1String("java.exe ")) {
        const QString java = FindJdkTool(QStringLiteral("java"));
        if (java.isEmpty()) {
            ShowMessage(QStringLiteral("Unable to run ") + CommandText);
            return;
        }
        const QString command = QStringLiteral("java ") + ParamText;
        ClassLaunch launch;
        QString problem;
        if (!PrepareClassLaunch(folder, ParamText, &launch, &problem)) {
            reportInRunWindow(this, command, folder, problem);
            return;
        }
        startInRunWindow(this, java, launch.arguments(), folder,
                         QStringLiteral("java ") + launch.className);
        return;
    }

    const QString path = QDir(folder).filePath(ParamText);
    const QString command = QStringLiteral("appletviewer ") + ParamText;
    const QString ext = ExtractFileExt(ParamText).toLower();
    if (ext == QLatin1String(".html") || ext == QLatin1String(".htm")) {
        QFile page(path);
        if (page.open(QIODevice::ReadOnly) && !PageHasApplet(page.readAll())) {
            // A page without applets is for the web browser.
            if (!Desktop::openUrl(QUrl::fromLocalFile(path)))
                ShowMessage(QStringLiteral("Unable to run ") + CommandText);
            return;
        }
    }
    const QString real = FindJdkTool(QStringLiteral("appletviewer"));
    if (!real.isEmpty()) {
        // Its options start with '-': a file name must not be taken for one.
        const QString arg =
            ParamText.startsWith(u'-') ? QStringLiteral("./") + ParamText : ParamText;
        startInRunWindow(this, real, {arg}, folder, command);
        return;
    }
    const QString viewer = Application::runtimeFile(QStringLiteral("appletviewer.jar"));
    const QString java = FindJdkTool(QStringLiteral("java"));
    if (java.isEmpty() || !QFileInfo(viewer).isFile()) {
        ShowMessage(QStringLiteral("Unable to run ") + CommandText);
        return;
    }
    QStringList arguments = JavaOutputOptions();
    arguments << QStringLiteral("-jar") << viewer << path;
    startInRunWindow(this, java, arguments, folder, command);
}
