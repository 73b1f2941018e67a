// The debugger's commands: breakpoints in the active document, debugging it
// (compiled first where its class is missing or older than the source), and
// the stepping commands, which go to the Debug window.
#include "main.h"

#include "application.h"
#include "debugwindow.h"
#include "filenames.h"
#include "jdktools.h"
#include "runrules.h"

#include <QFileInfo>

namespace {

bool isJavaSource(const QString &path)
{
    return path.endsWith(QLatin1String(".java"), Qt::CaseInsensitive);
}

QString classFileOf(const QString &source)
{
    const QFileInfo fi(source);
    return fi.absoluteDir().filePath(fi.completeBaseName() + QStringLiteral(".class"));
}

// The class file is there and no older than its source.
bool compiledSince(const QString &source)
{
    const QFileInfo s(source);
    const QFileInfo c(classFileOf(source));
    return c.isFile() && c.lastModified() >= s.lastModified();
}

} // namespace

void TForm1::ToggleBreakpoint1Click(QObject *)
{
    RichEdit *e = activeEditor();
    if (!e || !e->breakpointsEnabled())
        return;
    e->toggleBreakpoint(e->lineFromChar(-1));
}

void TForm1::DebugActiveDoc1Click(QObject *sender)
{
    if (PageControl1->PageCount() == 0 || m_compiling)
        return;
    int slot = activeIndex();
    if (slot < 0 || !Sheets[slot])
        return;
    if (!isJavaSource(Sheets[slot]->Hint())) {
        ShowMessage(QStringLiteral("Only a Java source (.java) can be debugged."));
        return;
    }
    // As F7 would: saved and compiled when the class is missing, older than
    // the source, or the document has changes not yet saved.
    if (Editors[slot]->Modified() || isUntitled(slot) || !compiledSince(Sheets[slot]->Hint())) {
        ExplorerButton7Click(sender);
        slot = activeIndex();
        // Not compiled: a cancelled save, or errors the Error Log shows.
        if (slot < 0 || Editors[slot]->Modified() || !compiledSince(Sheets[slot]->Hint()))
            return;
    }
    // The other sources open: one changed since its class was made would not
    // run as it reads, nor stop where its breakpoints are.
    TabSheet *debugged = Sheets[slot];
    for (int k = 0; k < DocCount; ++k) {
        if (Sheets[k] == debugged || !isJavaSource(Sheets[k]->Hint()) || isUntitled(k))
            continue;
        const QString source = Sheets[k]->Hint();
        const bool changed = Editors[k]->Modified() ||
                             (QFileInfo::exists(classFileOf(source)) && !compiledSince(source));
        if (!changed)
            continue;
        const MsgResult answer = Dialogs::message(
            this, MsgKind::Confirm, QStringLiteral("Debug"),
            QStringLiteral("The source has changed since it was compiled: %1. Compile it before "
                           "debugging?")
                .arg(Sheets[k]->Caption()));
        if (answer == MsgResult::Cancel)
            return;
        if (answer == MsgResult::Yes) {
            PageControl1->setActivePage(Sheets[k]);
            ExplorerButton7Click(sender);
            PageControl1->setActivePage(debugged);
            if (ErrLogShown)
                return; // its errors are in the Error Log
        }
    }
    slot = debugged->PageIndex();

    const QString java = FindJdkTool(QStringLiteral("java"));
    if (java.isEmpty()) {
        ShowMessage(QStringLiteral("Unable to run java.exe "));
        return;
    }
    const QFileInfo source(Sheets[slot]->Hint());
    ClassLaunch launch;
    QString problem;
    if (!PrepareClassLaunch(source.absolutePath(), source.completeBaseName(), &launch, &problem)) {
        ShowMessage(problem);
        return;
    }
    if (!DebugWindow1)
        DebugWindow1 = new DebugWindow(this);
    DebugWindow1->debug(java, launch);
}

void TForm1::DebugCommand(int command)
{
    if (DebugWindow1 && command >= DebugWindow::Continue && command <= DebugWindow::Stop)
        DebugWindow1->command(DebugWindow::Command(command));
}
