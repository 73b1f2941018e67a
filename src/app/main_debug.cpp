// The debugger's commands: breakpoints in the active document, debugging it,
// and the stepping commands that go to the Debug window.
#include "main.h"

void TForm1::ToggleBreakpoint1Click(QObject *)
{
    RichEdit *e = activeEditor();
    if (!e || !e->breakpointsEnabled())
        return;
    e->toggleBreakpoint(e->lineFromChar(-1));
}

void TForm1::DebugActiveDoc1Click(QObject *)
{
}

void TForm1::DebugCommand(int)
{
}
