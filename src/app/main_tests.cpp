// Running the JUnit tests of the active document: Tools > Test (Ctrl+T).
#include "main.h"

#include "testswindow.h"

void TForm1::Test1Click(QObject *)
{
    const int slot = activeIndex();
    if (PageControl1->PageCount() == 0 || slot < 0)
        return;
    // Saved and compiled as F7 does; errors stay in the Error Log, and
    // nothing runs.
    if (compileActiveDocument() != 0)
        return;
    const int i = activeIndex();
    if (i < 0 || !Sheets[i] || !Editors[i])
        return;
    const TestTarget target = TestTargetFor(Sheets[i]->Hint(), Editors[i]->toPlainText());
    if (!TestsWindow1)
        TestsWindow1 = new TestsWindow(this);
    TestsWindow1->runTests(target);
}
