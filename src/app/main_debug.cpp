// The debugger's commands: breakpoints in the active document, debugging it
// (compiled first where its class is missing or older than the source), and
// the stepping commands, which go to the Debug window.
#include "main.h"

#include "application.h"
#include "debugwindow.h"
#include "filenames.h"
#include "jdktools.h"
#include "runrules.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isJavaSource(const QString &path)
{
    return path.endsWith(QLatin1String(".java"), Qt::CaseInsensitive);
}

bool hasClassFile(const QString &source)
{
    const QFileInfo fi(source);
    return QFileInfo(fi.absoluteDir().filePath(fi.completeBaseName() + QStringLiteral(".class")))
        .isFile();
}

} // namespace

void TForm1::ToggleBreakpoint1Click(QObject *)
{
    toggleBreakpoint();
}

void TForm1::toggleBreakpoint()
{
    RichEdit *e = activeEditor();
    if (!e || !e->breakpointsEnabled())
        return;
    e->toggleBreakpoint(e->lineFromChar(-1));
}

void TForm1::DebugActiveDoc1Click(QObject *)
{
    debugActiveDocument();
}

void TForm1::debugActiveDocument()
{
    const int slot = activeIndex();
    if (PageControl1->PageCount() == 0 || m_compiling || slot < 0 || slot >= docCount())
        return;
    if (!isUntitled(slot) && !isJavaSource(sheetAt(slot)->Hint())) {
        ShowMessage(QStringLiteral("Only a Java source (.java) can be debugged."));
        return;
    }
    // As Run Active Doc: saved, and compiled when its class is missing or
    // older than the source; nothing runs after errors.
    const CompileOutcome outcome = compileActiveDocumentIfNeeded();
    Document *debugged = activeDocument();
    if (!outcome.ran || outcome.errors > 0 || !debugged)
        return;
    // The other sources open: one changed since its class was made would not
    // run as it reads, nor stop where its breakpoints are.
    for (int k = 0; k < docCount(); ++k) {
        Document *d = document(k);
        if (d == debugged || d->isUntitled() || !isJavaSource(d->path()))
            continue;
        const bool changed =
            d->editor()->Modified() || (hasClassFile(d->path()) && !ClassIsCurrent(d->path()));
        if (!changed)
            continue;
        const MsgResult answer = Dialogs::message(
            this, MsgKind::Confirm, QStringLiteral("Debug"),
            QStringLiteral("The source has changed since it was compiled: %1. Compile it before "
                           "debugging?")
                .arg(d->caption()));
        if (answer == MsgResult::Cancel)
            return;
        if (answer == MsgResult::Yes) {
            PageControl1->setActivePage(d->page());
            const CompileOutcome other = compileActiveDocument();
            PageControl1->setActivePage(debugged->page());
            if (!other.ran || other.errors > 0)
                return; // its errors are in the Error Log
        }
    }

    const QString java = FindJdkTool(QStringLiteral("java"), executablesLocation());
    if (java.isEmpty()) {
        ShowMessage(QStringLiteral("Unable to run java.exe "));
        return;
    }
    const QFileInfo source(debugged->path());
    ClassLaunch launch;
    QString problem;
    if (!PrepareClassLaunch(source.absolutePath(), source.completeBaseName(), &launch, &problem)) {
        ShowMessage(problem);
        return;
    }
    if (!m_windows.DebugWindow1)
        m_windows.DebugWindow1 = new DebugWindow(this);
    m_windows.DebugWindow1->debug(java, launch);
}

void TForm1::DebugCommand(int command)
{
    if (m_windows.DebugWindow1 && command >= DebugWindow::Continue && command <= DebugWindow::Stop)
        m_windows.DebugWindow1->command(DebugWindow::Command(command));
}
