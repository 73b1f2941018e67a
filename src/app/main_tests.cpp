// Running the JUnit tests of the active document: Tools > Test (Ctrl+T).
#include "main.h"

#include "testswindow.h"

void TForm1::Test1Click(QObject *)
{
    testActiveDocument();
}

void TForm1::testActiveDocument()
{
    const int slot = activeIndex();
    if (PageControl1->PageCount() == 0 || slot < 0)
        return;
    if (!m_windows.TestsWindow1)
        m_windows.TestsWindow1 = new TestsWindow(this);
    // Without JUnit the compile could only fail: say what to install instead.
    const TestTarget before = TestTargetFor(sheetAt(slot)->Hint(), editorAt(slot)->toPlainText());
    if (!HasJUnit(before.classPath)) {
        m_windows.TestsWindow1->runTests(before);
        return;
    }
    // The engine starts while the compile goes on.
    m_windows.TestsWindow1->prepare(before);
    // Saved, and compiled when its class is missing or older, as Run Active
    // Doc does; errors stay in the Error Log, and nothing runs.
    const CompileOutcome compiled = compileActiveDocumentIfNeeded();
    if (!compiled.ran || compiled.errors > 0)
        return;
    const int i = activeIndex();
    if (i < 0 || !sheetAt(i) || !editorAt(i))
        return;
    m_windows.TestsWindow1->runTests(TestTargetFor(sheetAt(i)->Hint(), editorAt(i)->toPlainText()));
}
