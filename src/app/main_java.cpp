// The Java tools: compiling the active document through the launcher, reading
// the compiler's log into the Error Log window, and running classes and pages.
#include "main.h"

#include "application.h"
#include "classfile.h"
#include "desktop.h"
#include "errlog.h"
#include "filenames.h"
#include "forms.h"
#include "javasource.h"
#include "jdktools.h"
#include "livecheck.h"
#include "path.h"
#include "pathlinks.h"
#include "runrules.h"
#include "runwindow.h"
#include "textfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <climits>
#include <cstring>
#include <sys/stat.h>

namespace {

bool isExecutableFile(const QString &path)
{
    const QFileInfo fi(path);
    return fi.isFile() && fi.isExecutable();
}

} // namespace

// Runs the program with its arguments and waits for it to end, the windows
// painting meanwhile and form's status bar naming the active document; its
// exit code, or -1 when it is no executable file or cannot start.
int ExecAndWait(TForm1 *form, const QString &program, const QStringList &arguments)
{
    const int slot = form ? form->activeIndex() : -1;
    if (!isExecutableFile(program))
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
    // A path that is not UTF-8 reaches the launcher as its own bytes.
    PassArgumentsAsBytes(process);
    process.start();
    if (!process.waitForStarted(-1))
        return -1;

    if (form && slot >= 0 && form->sheetAt(slot))
        form->StatusBar1->setPanelText(1,
                                       QStringLiteral("Compiling: ") + form->sheetAt(slot)->Hint());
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
    compileActiveDocument();
}
void TForm1::ExplorerButton8Click(QObject *)
{
    viewFile();
}

TForm1::CompileOutcome TForm1::compileActiveDocument()
{
    CompileOutcome outcome;
    if (PageControl1->PageCount() == 0 || m_compiling)
        return outcome;
    // The compile's marks replace what a live check would bring.
    m_liveCheck->abandon();
    // A cancelled save, or a document without a name of its own, compiles nothing.
    if (!saveActiveDocument(true))
        return outcome;
    m_browse.WorkDir = GetCurrentDir();
    OpenDialog1.InitialDir = m_browse.WorkDir;
    const int slot = activeIndex();
    if (slot < 0)
        return outcome;
    // The launcher takes the source's path as its one argument, blanks and all.
    const QString source = sheetAt(slot)->Hint();
    const QString launcher = Application::runtimeFile(QStringLiteral("Jrun.pif"));
    if (m_display.ErrLogShown) {
        errorLog()->hide();
        m_display.ErrLogShown = false;
        repaint();
        editorAt(slot)->Refresh();
    }
    QElapsedTimer took;
    took.start();
    m_compiling = true;
    const int result = ExecAndWait(this, launcher, {source});
    m_compiling = false;
    if (result == -1) {
        ShowMessage(QStringLiteral("Compile Failed !"));
        return outcome;
    }
    CompileCounts counts;
    outcome.ran = true;
    outcome.logShown = ReadLog(&counts, source);
    outcome.errors = counts.errors;
    outcome.warnings = counts.warnings;
    markCompileMessages(outcome.logShown
                            ? ParseCompileMessages(errorLog()->RichEdit1->toPlainText())
                            : QList<CompileMessage>(),
                        source);
    if (outcome.logShown)
        keepFirstMarkClearOf(editorAt(slot), errorLog());
    // Success is said as well as failure, and again at every compile; a
    // launcher that failed without a word is not taken for a success.
    if (result != 0 && !outcome.logShown) {
        outcome.errors = 1;
        StatusBar1->setPanelText(
            1, QStringLiteral("Compile of %1 failed: the launcher ended with code %2")
                   .arg(ExtractFileName(source))
                   .arg(result));
        return outcome;
    }
    StatusBar1->setPanelText(
        1, CompileStatusText(ExtractFileName(source), counts, outcome.logShown, took.elapsed()));
    return outcome;
}

TForm4 *TForm1::errorLog() const
{
    // Made through the entry's registry of the four windows, which tests
    // reach as well.
    return ErrLogForm();
}

QString TForm1::executablesLocation() const
{
    return m_paths && m_paths->Edit1 ? m_paths->Edit1->text() : QString();
}

bool TForm1::ReadLog(CompileCounts *counts, const QString &source)
{
    const QString path = ExpandFileName(QString::fromLatin1(javasource::CompileLogName));
    if (!FileExists(path) || GetFileSize(path) <= 0)
        return false;
    TForm4 *log = errorLog();
    log->move(Left() + 14, Top() + 140);
    log->RichEdit1->Lines.Clear();
    QByteArray bytes = TextFile::readBytes(path);
    // The messages name a source whose path is not UTF-8 by its own bytes:
    // shown with stand-ins, as everywhere else, so that the rest of the log
    // is still read as the text it is (the jump finds the file by the shown
    // form). The path's part up to its last foreign name covers every file
    // under the same folders.
    const QByteArray real = FileNameBytes(source);
    qsizetype cut = -1;
    for (qsizetype at = real.indexOf('/'); at >= 0; at = real.indexOf('/', at + 1))
        if (HasForeignBytes(FileNameFromBytes(real.left(at))))
            cut = at;
    if (cut > 0)
        bytes.replace(real.left(cut), DisplayFileName(FileNameFromBytes(real.left(cut))).toUtf8());
    log->RichEdit1->loadContent(TextFile::decode(bytes));
    if (counts)
        *counts = CountCompileMessages(log->RichEdit1->toPlainText());
    m_display.ErrLogShown = true;
    DeleteFile(path);
    log->show();
    log->raise();
    return true;
}

void TForm1::markCompileMessages(const QList<CompileMessage> &messages, const QString &compiledPath)
{
    const DocumentSet &docs = documents();
    const QString compiled = SameFileKey(compiledPath);
    for (int i = 0; i < docs.count(); ++i) {
        const Document *doc = docs.at(i);
        if (doc->isUntitled())
            continue;
        const QString key = SameFileKey(doc->path());
        QList<RichEdit::Mark> marks;
        bool spoken = key == compiled;
        for (const CompileMessage &m : messages) {
            if (m.path != doc->path() && SameFileKey(m.path) != key)
                continue;
            spoken = true;
            marks.append(MarkForMessage(m, doc->editor()->Lines[m.line - 1]));
        }
        if (spoken)
            doc->editor()->setMarks(marks);
    }
}

void TForm1::LiveCheck1Click(QObject *)
{
    m_liveCheck->setEnabled(!m_liveCheck->enabled());
    LiveCheck1->setChecked(m_liveCheck->enabled());
}

void TForm1::updateLiveCheckItem()
{
    if (!LiveCheck1)
        return;
    const bool tooLong = LiveCheck::tooLong(editorAt(activeIndex()));
    if (tooLong == m_liveCheckItemSaysTooLong)
        return;
    m_liveCheckItemSaysTooLong = tooLong;
    LiveCheck1->setText(tooLong
                            ? QStringLiteral("Li&ve Check (off for files of 100,000 lines or more)")
                            : QStringLiteral("Li&ve Check"));
}

void TForm1::NextMark1Click(QObject *)
{
    RichEdit *editor = editorAt(activeIndex());
    if (!editor)
        return;
    const QString text = editor->gotoNextMark();
    if (!text.isEmpty())
        StatusBar1->setPanelText(1, text.section(u'\n', 0, 0));
}

void TForm1::keepLineClearOf(RichEdit *editor, QWidget *cover)
{
    if (!editor || !cover || !cover->isVisible())
        return;
    QWidget *view = editor->viewport();
    const QRect viewRect(view->mapToGlobal(QPoint(0, 0)), view->size());
    const QRect coverRect = cover->frameGeometry();
    const auto lineRect = [&] {
        QTextCursor c = editor->textCursor();
        c.setPosition(c.selectionStart());
        const QRect r = editor->cursorRect(c);
        return QRect(view->mapToGlobal(QPoint(0, r.top())), QSize(view->width(), r.height()));
    };
    const auto clear = [&] {
        const QRect r = lineRect();
        return viewRect.contains(r) && !r.intersects(coverRect);
    };
    if (clear())
        return;
    // Below the cover, or above it, by scrolling the text.
    QScrollBar *bar = editor->verticalScrollBar();
    const int first = bar->value();
    const int steps = qMax(1, view->height() / qMax(1, editor->fontMetrics().height()));
    for (int i = 0; i < steps && !clear(); ++i) {
        const int before = bar->value();
        editor->lineScroll(-1);
        if (bar->value() == before)
            break;
    }
    if (clear())
        return;
    bar->setValue(first);
    for (int i = 0; i < steps && !clear(); ++i) {
        const int before = bar->value();
        editor->lineScroll(1);
        if (bar->value() == before)
            break;
    }
    if (clear())
        return;
    // The text cannot move far enough (a line near the top of a short
    // file): the line goes back to the top and the cover moves away from it,
    // below the line where the screen has room, else above it.
    bar->setValue(first);
    moveOffLine(cover, lineRect());
}

void TForm1::moveOffLine(QWidget *cover, const QRect &line)
{
    const QRect coverRect = cover->frameGeometry();
    QScreen *screen = cover->screen() ? cover->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : line;
    QPoint to = coverRect.topLeft();
    if (line.bottom() + 4 + coverRect.height() <= avail.bottom())
        to.setY(line.bottom() + 4);
    else if (line.top() - 4 - coverRect.height() >= avail.top())
        to.setY(line.top() - 4 - coverRect.height());
    cover->move(to);
}

void TForm1::keepFirstMarkClearOf(RichEdit *editor, QWidget *cover)
{
    // The Error Log opens where it always does, unless it would hide the
    // first marked line on the screen: then it moves off that line, and the
    // text stays where the user left it.
    if (!editor || !cover || !cover->isVisible() || editor->marks().isEmpty())
        return;
    const QTextBlock block = editor->document()->findBlockByNumber(editor->marks().first().line);
    if (!block.isValid())
        return;
    QWidget *view = editor->viewport();
    const QRect r = editor->cursorRect(QTextCursor(block));
    const QRect line(view->mapToGlobal(QPoint(0, r.top())), QSize(view->width(), r.height()));
    const QRect viewRect(view->mapToGlobal(QPoint(0, 0)), view->size());
    if (viewRect.contains(line) && line.intersects(cover->frameGeometry()))
        moveOffLine(cover, line);
}

int TForm1::GetFileSize(const QString &name)
{
    const qint64 size = FileSizeOf(ExpandFileName(name));
    return size < 0 ? -1 : int(qMin<qint64>(size, INT_MAX));
}

// ---- running classes and pages -------------------------------------------------------

ViewProposal ProposeView(const QString &documentPath)
{
    // The document the user is looking at: its class when compiled, its own
    // page for a page; else nothing, and the dialog opens as it did before.
    ViewProposal p;
    const QFileInfo source(documentPath);
    const QString ext = ExtractFileExt(documentPath);
    if (documentPath.isEmpty() || !source.isFile())
        return p;
    if (ext == QLatin1String(".java")) {
        p.folder = source.absolutePath();
        p.filterIndex = 1;
        const QString cls = source.completeBaseName() + QStringLiteral(".class");
        if (QFileInfo(QDir(p.folder).filePath(cls)).isFile())
            p.fileName = cls;
    } else if (ext == QLatin1String(".html")) {
        p.folder = source.absolutePath();
        p.filterIndex = 2;
        p.fileName = source.fileName();
    }
    return p;
}

void TForm1::viewFile()
{
    m_browse.SourceBrowseName = OpenDialog1.FileName;
    OpenDialog1.FileName = m_browse.ClassBrowseName;
    OpenDialog1.Filter =
        QStringLiteral("Bytecode (*.class)|*.class|Html files (*.html)|*.html|All files (*.*)|*.*");
    OpenDialog1.FilterIndex = 2;
    const int slot = activeIndex();
    const ViewProposal proposal = ProposeView(
        slot >= 0 && slot < docCount() && !isUntitled(slot) ? sheetAt(slot)->Hint() : QString());
    if (!proposal.folder.isEmpty()) {
        OpenDialog1.InitialDir = proposal.folder;
        OpenDialog1.FileName = proposal.fileName;
        OpenDialog1.FilterIndex = proposal.filterIndex;
    }
    if (!OpenDialog1.Execute(this))
        return;
    m_browse.WorkDir = GetCurrentDir();
    OpenDialog1.InitialDir = m_browse.WorkDir;
    RunFile(ViewTargetFor(OpenDialog1.FileName));
}

ViewTarget ViewTargetFor(const QString &path)
{
    // A ".class" file is a class to run (by its name without the
    // extension); a page with no applet is for the web browser; anything
    // else goes to the applet viewer, which says what it makes of it.
    const QFileInfo file(path);
    ViewTarget t{ViewKind::AppletPage, file.absolutePath(), file.fileName()};
    if (ExtractFileExt(t.name) == QLatin1String(".class")) {
        t.kind = ViewKind::Class;
        t.name.chop(6);
        return t;
    }
    const QString ext = ExtractFileExt(t.name).toLower();
    if (ext == QLatin1String(".html") || ext == QLatin1String(".htm")) {
        QFile page(path);
        if (page.open(QIODevice::ReadOnly) && !PageHasApplet(page.readAll()))
            t.kind = ViewKind::BrowserPage;
    }
    return t;
}

namespace {
// The notice when what View starts cannot be run.
QString unableToRun(ViewKind kind)
{
    return kind == ViewKind::Class ? QStringLiteral("Unable to run java.exe ")
                                   : QStringLiteral("Unable to run appletviewer.exe ");
}
} // namespace

bool ClassIsCurrent(const QString &sourcePath)
{
    // By the names' own bytes: QFileInfo would look for the U+FFFD form of
    // a path that is not UTF-8, which names another file.
    const QByteArray source = FileNameBytes(sourcePath);
    const qsizetype dot = source.lastIndexOf('.');
    const QByteArray cls = (dot > source.lastIndexOf('/') ? source.left(dot) : source) + ".class";
    struct stat s, c;
    if (::stat(source.constData(), &s) != 0 || ::stat(cls.constData(), &c) != 0 ||
        !S_ISREG(s.st_mode) || !S_ISREG(c.st_mode))
        return false;
    return std::pair(c.st_mtim.tv_sec, c.st_mtim.tv_nsec) >=
           std::pair(s.st_mtim.tv_sec, s.st_mtim.tv_nsec);
}

TForm1::CompileOutcome TForm1::compileActiveDocumentIfNeeded()
{
    // A source is compiled when its class is missing or older than it (a
    // compile saves it first, Save As for a new one); a save alone can
    // make the class older.
    CompileOutcome outcome;
    if (!saveActiveDocument(true))
        return outcome;
    const int slot = activeIndex();
    if (slot < 0)
        return outcome;
    if (ClassIsCurrent(sheetAt(slot)->Hint())) {
        outcome.ran = true;
        return outcome;
    }
    outcome = compileActiveDocument();
    if (outcome.ran && outcome.errors == 0 && !ClassIsCurrent(sheetAt(activeIndex())->Hint()))
        outcome.errors = 1; // no class came of it
    return outcome;
}

void TForm1::runActiveDocument()
{
    const int slot = activeIndex();
    if (PageControl1->PageCount() == 0 || slot < 0 || slot >= docCount()) {
        StatusBar1->setPanelText(1, QStringLiteral("Nothing to run: no document is open"));
        return;
    }
    const bool untitled = isUntitled(slot);
    const QString ext = untitled ? QStringLiteral(".java") : ExtractFileExt(sheetAt(slot)->Hint());
    if (ext != QLatin1String(".java") && ext != QLatin1String(".html")) {
        StatusBar1->setPanelText(
            1, QStringLiteral("Run Active Doc runs .java and .html documents, not %1")
                   .arg(sheetAt(slot)->Caption()));
        return;
    }
    // A page runs as it is on disk: saved first when it has changes.
    if (ext == QLatin1String(".html")) {
        if (!saveActiveDocument())
            return;
        RunFile(ViewTargetFor(sheetAt(slot)->Hint()));
        return;
    }
    const CompileOutcome outcome = compileActiveDocumentIfNeeded();
    const int now = activeIndex();
    if (!outcome.ran || outcome.errors > 0 || now < 0)
        return;
    // The folder and name as they are (QFileInfo would lose a name's bytes
    // that are not UTF-8).
    const QString source = ExpandFileName(sheetAt(now)->Hint());
    const QString name = ExtractFileName(source);
    QString folder = ExtractFilePath(source);
    if (folder.size() > 1)
        folder.chop(1);
    RunFile({ViewKind::Class, folder, name.left(name.lastIndexOf(u'.'))});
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
        QStringLiteral("-Dfile.encoding=UTF-8"), QStringLiteral("-Dsun.stdout.encoding=UTF-8"),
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
                        QString *problem, javasource::PathLinks *links)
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
    // A folder that is not UTF-8 is read through a link with a UTF-8 name
    // (QFile takes a name as UTF-8), and the source root and any other such
    // class-path folder go to java through a mirror of links.
    QString reach = folder;
    if (links && HasForeignBytes(folder)) {
        const std::string linked = links->link(FileNameBytes(folder).toStdString());
        if (linked.empty()) {
            *problem = QStringLiteral("%1 cannot be run: its folder's name is not valid UTF-8, "
                                      "and the link with a UTF-8 name that java would reach it "
                                      "by cannot be made: %2")
                           .arg(fileName, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        reach = QString::fromStdString(linked);
    }
    QFile file(QDir(reach).filePath(fileName));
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
    const std::string root = javasource::sourceRoot(FileNameBytes(folder).toStdString(),
                                                    javasource::packageOfClass(name));
    if (root.empty()) {
        *problem = QStringLiteral("%1 is the class %2 of package %3, so java looks for it in the "
                                  "folder %4 under a source root, but the folder %5 does not end "
                                  "with %4.")
                       .arg(fileName, className, package, QString(package).replace(u'.', u'/'),
                            DisplayFileName(folder));
        return false;
    }
    std::string classPath = javasource::classPath(root);
    // A class whose source imports JUnit runs with the JUnit jars it compiled with.
    QFile source(QDir(reach).filePath(simple + QStringLiteral(".java")));
    if (source.size() < 4 * 1024 * 1024 && source.open(QIODevice::ReadOnly) &&
        javasource::importsJUnit(source.readAll().toStdString()))
        for (const std::string &jar : javasource::junitJars(root))
            classPath += ':' + jar;
    if (links && reach != folder)
        classPath = links->classPathThrough(classPath, true);
    launch->folder = folder;
    launch->className = className;
    launch->classPath = FileNameFromBytes(QByteArray::fromStdString(classPath));
    return true;
}

namespace {

void showRunWindow(TForm1 *form, RunWindow *w)
{
    // Beside the main window, or over it below its menus and toolbar.
    w->placeBesideOwner(form->Panel1);
    w->show();
    w->raise();
    w->activateWindow();
}

void reportInRunWindow(TForm1 *form, const QString &command, const QString &folder,
                       const QString &problem)
{
    RunWindow *w = RunWindow::report(form, command, problem);
    w->setCommandTitle(command, DisplayFileName(folder));
    showRunWindow(form, w);
}

void startInRunWindow(TForm1 *form, const QString &program, const QStringList &arguments,
                      const QString &folder, const QString &command,
                      std::unique_ptr<javasource::PathLinks> links = nullptr)
{
    // A folder that is not UTF-8 is reached through a link: the window
    // starts the program there, and names the real folder.
    const QString workDir = links ? FileNameFromBytes(QByteArray::fromStdString(
                                        links->through(FileNameBytes(folder).toStdString())))
                                  : folder;
    auto *w = new RunWindow(form, program, arguments, workDir);
    w->setCommandTitle(command, DisplayFileName(folder));
    // The first line shows the command as the user would type it; the
    // encoding options are passed all the same.
    w->hideArguments(JavaOutputOptions());
    if (links)
        w->reachThrough(std::move(links));
    showRunWindow(form, w);
    w->start();
}

} // namespace

void TForm1::RunFile(const ViewTarget &target)
{
    // The program runs in a Run window of ours, started directly with an
    // argument list, never through a shell; the texts are passed whole.
    const QString folder = target.folder;
    const QString &given = target.name;
    if (HasForeignBytes(given) || (HasForeignBytes(folder) && target.kind != ViewKind::Class)) {
        // Java takes every file name as UTF-8, so it cannot open such a file,
        // nor a page in a folder whose name is other bytes: it is not started.
        // (A class in such a folder runs through a link, below.)
        const bool cls = target.kind == ViewKind::Class;
        const QString file =
            QDir(folder).filePath(given + (cls ? QStringLiteral(".class") : QString()));
        reportInRunWindow(
            this,
            DisplayFileName((cls ? QStringLiteral("java ") : QStringLiteral("appletviewer ")) +
                            given),
            DisplayFileName(folder),
            QStringLiteral("Java cannot open %1: its path is not valid UTF-8 (each byte "
                           "that is not is shown as \uFFFD), and Java takes every file "
                           "name as UTF-8. Give the file and its folders UTF-8 names "
                           "to run it.")
                .arg(DisplayFileName(file)));
        return;
    }
    if (target.kind == ViewKind::Class) {
        const QString java = FindJdkTool(QStringLiteral("java"), executablesLocation());
        if (java.isEmpty()) {
            ShowMessage(unableToRun(target.kind));
            return;
        }
        const QString command = QStringLiteral("java ") + given;
        ClassLaunch launch;
        QString problem;
        // java takes every path as UTF-8: a folder that is not UTF-8 is
        // reached through links with UTF-8 names, which the Run window removes.
        auto links = HasForeignBytes(folder) ? std::make_unique<javasource::PathLinks>() : nullptr;
        if (!PrepareClassLaunch(folder, given, &launch, &problem, links.get())) {
            reportInRunWindow(this, command, folder, problem);
            return;
        }
        startInRunWindow(this, java, launch.arguments(), folder,
                         QStringLiteral("java ") + launch.className, std::move(links));
        return;
    }

    const QString path = QDir(folder).filePath(given);
    const QString command = QStringLiteral("appletviewer ") + given;
    if (target.kind == ViewKind::BrowserPage) {
        // A page without applets is for the web browser.
        if (!Desktop::openUrl(QUrl::fromLocalFile(path)))
            ShowMessage(unableToRun(target.kind));
        return;
    }
    const QString real = FindJdkTool(QStringLiteral("appletviewer"), executablesLocation());
    if (!real.isEmpty()) {
        // Its options start with '-': a file name must not be taken for one.
        const QString arg = given.startsWith(u'-') ? QStringLiteral("./") + given : given;
        startInRunWindow(this, real, {arg}, folder, command);
        return;
    }
    const QString viewer = Application::runtimeFile(QStringLiteral("appletviewer.jar"));
    const QString java = FindJdkTool(QStringLiteral("java"), executablesLocation());
    if (java.isEmpty() || !QFileInfo(viewer).isFile()) {
        ShowMessage(unableToRun(target.kind));
        return;
    }
    QStringList arguments = JavaOutputOptions();
    arguments << QStringLiteral("-jar") << viewer << path;
    startInRunWindow(this, java, arguments, folder, command);
}
