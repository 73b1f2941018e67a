// Document pages, the caret display and the file commands.
#include "filenames.h"
#include "formsfixture.h"
#include "richedit.h"

#include <QTextBlock>
#include <QTextLayout>

#include <QMimeData>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

// Checks the main form's handling of documents by calling its commands, or sending it keys and
// drop events, and then comparing pages, editors, status bar, recorded dialogs and files on disk.
// Documents are addressed by slot: sheetAt, editorAt and isModified take the same zero-based
// index, which shifts down when an earlier document closes. Answers and file choices are queued
// before the command that asks for them. The fixture is made in init and dropped in cleanup, so
// documents do not carry over between tests or data rows. Qt Test feeds a test from its _data
// partner, whose column names must match the QFETCH names.
class TestDocuments : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void newDocument();
    void eleventhDocumentIsRefused();
    void typingMarksOnlyThatDocument();
    void caretDisplay_data();
    void caretDisplay();
    void unreadableFileLeavesNoPage();
    void closeMiddleOfThree();
    void closeAllCancelAndNo();
    void saveOfUnmodifiedDocumentWritesNothing();
    void saveAsProposals();
    void newDocumentIsJava();
    void proposedJavaName_data();
    void proposedJavaName();
    void saveAsExtension_data();
    void saveAsExtension();
    void openByExtension_data();
    void openByExtension();
    void longOpenPaintsBeforeItReads();
    void openFromAnotherFolderMovesTheCurrentDirectory();
    void openAndViewKeepEachOthersName();
    void roundTripWithoutLoss_data();
    void roundTripWithoutLoss();
    void failedSaveKeepsOldFileAndModified();
    void saveKeepsPermissions();
    void drops();

private:
    RichEdit *newDoc();
    void type(int slot, const QString &text);
    std::unique_ptr<FormsFixture> fx;
};

void TestDocuments::init()
{
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    fx->start();
}

void TestDocuments::cleanup()
{
    // Released here and not at the end of each test, because a failing QVERIFY or QCOMPARE returns
    // from the test at once, while cleanup still runs.
    fx.reset();
}

RichEdit *TestDocuments::newDoc()
{
    Form1->newDocument();
    // A new document takes the last slot. With ten open the count does not grow, and this would
    // return the tenth document's editor again.
    return Form1->editorAt(Form1->docCount() - 1);
}

void TestDocuments::type(int slot, const QString &text)
{
    // The page is made active before the keys are sent, so that commands working on the active
    // document, such as saveActiveDocument, afterwards find the one just typed into.
    Form1->PageControl1->setActivePage(Form1->sheetAt(slot));
    QTest::keyClicks(Form1->editorAt(slot), text);
}

void TestDocuments::newDocument()
{
    // The page control is hidden while no document is open, and the first document brings it up.
    QVERIFY(Form1->PageControl1->isHidden());
    RichEdit *e = newDoc();
    QCOMPARE(Form1->docCount(), 1);
    QVERIFY(!Form1->PageControl1->isHidden());
    QCOMPARE(Form1->PageControl1->ActivePage(), Form1->sheetAt(0));
    QCOMPARE(Form1->sheetAt(0)->Caption(), QStringLiteral("Untitled"));
    // The hint carries a full path made from the current directory and the caption, although no
    // such file exists yet.
    QCOMPARE(Form1->sheetAt(0)->Hint(), QDir::currentPath() + QStringLiteral("/Untitled"));
    QCOMPARE(Form1->sheetAt(0)->objectName(), QStringLiteral("TabSheet0"));
    QCOMPARE(e->objectName(), QStringLiteral("RichEdit0"));
    QVERIFY(e->toPlainText().isEmpty());
    QVERIFY(!e->Modified());
    QCOMPARE(Form1->StatusBar1->panelText(0), QStringLiteral("Line:   1   Col:   1"));
    // A second one in the same folder has the same path.
    newDoc();
    QCOMPARE(Form1->sheetAt(1)->Hint(), Form1->sheetAt(0)->Hint());
    QCOMPARE(Form1->PageControl1->ActivePage(), Form1->sheetAt(1));
}

void TestDocuments::eleventhDocumentIsRefused()
{
    for (int i = 0; i < 10; ++i)
        newDoc();
    // The tenth document still opens without a message; the limit takes effect at the next one.
    QVERIFY(fx->dialogs.messages.isEmpty());
    fx->writeFile(fx->workPath("A.java"), "x");
    Form1->newDocument();
    // The dropped file exists and is readable, so the second message can come from the limit alone
    // and not from a failed read.
    Form1->DropFiles({fx->workPath("A.java")});
    QCOMPARE(fx->dialogs.texts(), (QStringList{"Max 10 docs", "Max 10 docs"}));
    QCOMPARE(fx->dialogs.messages[0].kind, MsgKind::Notice);
    QCOMPARE(Form1->docCount(), 10);
    QCOMPARE(Form1->PageControl1->PageCount(), 10);
}

void TestDocuments::typingMarksOnlyThatDocument()
{
    newDoc();
    newDoc();
    type(0, "abc");
    QCOMPARE(int(Form1->isModified(0)), 1);
    QCOMPARE(int(Form1->isModified(1)), 0);
    QCOMPARE(Form1->StatusBar1->panelText(1), QStringLiteral("Modified"));
    QVERIFY(!Form1->editorAt(1)->Modified());
    // A change to a document that is not the active one is recorded for it,
    // so closing it still asks; the status bar keeps showing the active one.
    Form1->PageControl1->setActivePage(Form1->sheetAt(0));
    // Slot 0 is set back to unmodified, so the Modified panel must end up empty even though slot 1
    // is changed next.
    Form1->editorAt(0)->setModified(false);
    Form1->MyOnChange();
    // Changes slot 1 through its lines while slot 0 stays active, so the change has to be recorded
    // without a page switch.
    Form1->editorAt(1)->Lines.Put(0, QStringLiteral("changed"));
    QCOMPARE(int(Form1->isModified(1)), 1);
    QCOMPARE(int(Form1->isModified(0)), 0);
    QCOMPARE(Form1->StatusBar1->panelText(1), QString());
}

void TestDocuments::caretDisplay_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("shown");
    QTest::newRow("line 12 column 5") << 12 << 5 << "Line:  12   Col:   5";
    // Four digits overflow the three-place padding: the number is shown whole and Col moves one
    // place to the right.
    QTest::newRow("four digits") << 1234 << 1 << "Line: 1234   Col:   1";
    QTest::newRow("last line") << 1500 << 11 << "Line: 1500   Col:  11";
}

void TestDocuments::caretDisplay()
{
    QFETCH(int, line);
    QFETCH(int, col);
    QFETCH(QString, shown);
    RichEdit *e = newDoc();
    QStringList lines;
    for (int i = 0; i < 1500; ++i)
        lines << QStringLiteral("line number %1").arg(i + 1);
    e->setPlainText(lines.join(u'\n'));
    e->setSelStart(e->lineIndex(line - 1) + col - 1);
    // Refreshed by a direct call, so the checks do not depend on when the editor reports the caret
    // move.
    Form1->UpdateCursorPos();
    QCOMPARE(Form1->StatusBar1->panelText(0), shown);
    QCOMPARE(Form1->displayState().CaretLine, line);
    QCOMPARE(Form1->displayState().CaretCol, col);
}

void TestDocuments::unreadableFileLeavesNoPage()
{
    newDoc();
    const QString missing = fx->workPath("gone.java");
    // The failed open is expected to end as a single Error message in the dialog record, with the
    // earlier document left in front.
    Application::guarded([&] { Form1->DropFiles({missing}); });
    QCOMPARE(fx->dialogs.texts(), QStringList{"Cannot open file " + missing + "."});
    QCOMPARE(fx->dialogs.messages[0].kind, MsgKind::Error);
    QCOMPARE(Form1->docCount(), 1);
    QCOMPARE(Form1->PageControl1->PageCount(), 1);
    QCOMPARE(Form1->PageControl1->ActivePage(), Form1->sheetAt(0));
    // The open request must be cleared when the open fails too, or the name of the missing file
    // would still be pending afterwards.
    QVERIFY(!Form1->openRequest().OpenFromPath);
    QVERIFY(Form1->openRequest().PendingName.isEmpty());
}

void TestDocuments::closeMiddleOfThree()
{
    newDoc();
    RichEdit *second = newDoc();
    RichEdit *third = newDoc();
    // Kept to show that the same page object moves from slot 2 to slot 1 and is not rebuilt.
    TabSheet *thirdSheet = Form1->sheetAt(2);
    // Marks the third document, so that its modified state can be seen to move down with it: slot
    // 2 is modified before the close, slot 1 after it.
    type(2, "z");
    Form1->PageControl1->setActivePage(Form1->sheetAt(1));
    Form1->closeActiveDocument();
    QVERIFY(fx->dialogs.messages.isEmpty()); // the closed one had no changes
    QCOMPARE(Form1->docCount(), 2);
    QCOMPARE(Form1->PageControl1->PageCount(), 2);
    QCOMPARE(Form1->sheetAt(1), thirdSheet);
    QCOMPARE(Form1->editorAt(1), third);
    // The second document is closed by now, so its pointer is compared as an address and must not
    // be used to reach the editor.
    QVERIFY(Form1->editorAt(0) != second);
    QCOMPARE(int(Form1->isModified(1)), 1);
    // A page that moves down is renamed after its new slot, together with its editor. The names
    // then begin with TTabSheet and TRichEdit, unlike the TabSheet0 and RichEdit0 of a new
    // document.
    QCOMPARE(thirdSheet->objectName(), QStringLiteral("TTabSheet1"));
    QCOMPARE(third->objectName(), QStringLiteral("TRichEdit1"));
    QCOMPARE(Form1->PageControl1->ActivePage(), thirdSheet);
    QCOMPARE(thirdSheet->PageIndex(), 1);
    // Close of the rest: the last one hides the page control.
    fx->dialogs.answer(MsgResult::No);
    // One queued answer is enough for both closes: the document in front is the modified one and
    // asks, the remaining one has no changes.
    Form1->closeActiveDocument();
    Form1->closeActiveDocument();
    QCOMPARE(Form1->docCount(), 0);
    QVERIFY(Form1->PageControl1->isHidden());
}

void TestDocuments::closeAllCancelAndNo()
{
    newDoc();
    newDoc();
    newDoc();
    type(1, "m");
    fx->dialogs.answer(MsgResult::Cancel);
    // Closing runs from the last slot down. Slot 2 is unmodified and goes without a question, slot
    // 1 asks and is cancelled, so slots 0 and 1 stay and slot 1 is still modified.
    QVERIFY(!Form1->closeAllDocuments());
    QCOMPARE(fx->dialogs.texts(), QStringList{"Save Untitled"});
    QCOMPARE(fx->dialogs.messages[0].caption, QStringLiteral("Confirm"));
    QCOMPARE(Form1->docCount(), 2);
    QCOMPARE(Form1->PageControl1->PageCount(), 2);
    QCOMPARE(Form1->PageControl1->ActivePage(), Form1->sheetAt(1));
    QCOMPARE(int(Form1->isModified(1)), 1);

    // With slot 0 changed as well, both remaining documents ask, which takes the two answers
    // queued next.
    type(0, "n");
    fx->dialogs.answer(MsgResult::No);
    fx->dialogs.answer(MsgResult::No);
    QVERIFY(Form1->closeAllDocuments());
    QCOMPARE(Form1->docCount(), 0);
    QCOMPARE(Form1->PageControl1->PageCount(), 0);
    QVERIFY(Form1->PageControl1->isHidden());
    // Answering No must drop the text without creating a file under the proposed name.
    QVERIFY(!QFile::exists(fx->workPath("Untitled")));
    QCOMPARE(fx->dialogs.unscripted, 0);
}

void TestDocuments::saveOfUnmodifiedDocumentWritesNothing()
{
    fx->writeFile(fx->workPath("Keep.java"), "class Keep {}");
    Form1->DropFiles({fx->workPath("Keep.java")});
    // The file is removed behind the document's back, so that a needless write by Save would show
    // as the file coming back.
    QVERIFY(QFile::remove(fx->workPath("Keep.java")));
    Form1->saveActiveDocument();
    QVERIFY(!QFile::exists(fx->workPath("Keep.java")));
    // Once changed, Save writes it and clears the modified state.
    type(0, "// ");
    Form1->saveActiveDocument();
    QFile f(fx->workPath("Keep.java"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The caret stands at the start after a load, so the typed characters come before the text
    // from the file.
    QCOMPARE(f.readAll(), QByteArray("// class Keep {}"));
    QCOMPARE(int(Form1->isModified(0)), 0);
    QVERIFY(!Form1->editorAt(0)->Modified());
}

void TestDocuments::saveAsProposals()
{
    newDoc();
    // The chosen name ends in .jav with the Java filter, so the saved file and the caption must
    // both show the completed .java.
    fx->dialogs.chooseFile(fx->workPath("Hello.jav"), 1);
    Form1->saveActiveDocumentAs();
    // This refers to an element of the recorded list, so it is read before the next dialog adds a
    // record, which could move the elements.
    const auto &seen = fx->dialogs.filesSeen.last();
    QCOMPARE(seen.kind, FileDialog::Save);
    // A new document is a Java source; an empty one has no class to name it.
    QCOMPARE(seen.fileName, QString());
    QCOMPARE(seen.filterIndex, 1);
    QCOMPARE(seen.initialDir, QDir::currentPath());
    QCOMPARE(Form1->sheetAt(0)->Caption(), QStringLiteral("Hello.java"));
    QCOMPARE(Form1->sheetAt(0)->Hint(), fx->workPath("Hello.java"));
    // Save As writes the file even though the document is empty and unmodified, where plain Save
    // of an unmodified document writes nothing.
    QVERIFY(QFile::exists(fx->workPath("Hello.java")));

    // The class is deliberately not public: ProposedJavaFileName gives no name for it, so the
    // Hello.java proposed next comes from the document's own file name.
    type(0, "class Hello {}");
    fx->dialogs.chooseFile(fx->workPath("Hello.java"), 1);
    Form1->saveActiveDocumentAs();
    QCOMPARE(fx->dialogs.filesSeen.last().fileName, QStringLiteral("Hello.java"));
    QCOMPARE(fx->dialogs.filesSeen.last().filterIndex, 1);
    QCOMPARE(int(Form1->isModified(0)), 0);
    QFile f(fx->workPath("Hello.java"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("class Hello {}"));
}

void TestDocuments::newDocumentIsJava()
{
    // Indented and coloured as Java, and saved as Java from whichever
    // command asks for its name first.
    RichEdit *e = newDoc();
    type(0, "public class Hello {");
    QTest::keyClick(e, Qt::Key_Return);
    // Return after an opening brace starts a line indented by one tab.
    QCOMPARE(e->toPlainText(), QStringLiteral("public class Hello {\n\t"));
    e->viewport()->repaint();
    // Colouring is kept as formats in the layout of the text block and leaves the text itself
    // unchanged, so that is where it is looked for.
    QVERIFY(!e->document()->firstBlock().layout()->formats().isEmpty());

    fx->dialogs.chooseFile(fx->workPath("Hello"), 1);
    // The document has no file yet, so Save asks for a name like Save As. The proposal comes from
    // the public class, although its body is still unclosed.
    Form1->saveActiveDocument(); // Save
    QCOMPARE(fx->dialogs.filesSeen.last().fileName, QStringLiteral("Hello.java"));
    QCOMPARE(fx->dialogs.filesSeen.last().filterIndex, 1);
    QCOMPARE(Form1->sheetAt(0)->Hint(), fx->workPath("Hello.java"));
    QVERIFY(QFile::exists(fx->workPath("Hello.java")));
}

void TestDocuments::proposedJavaName_data()
{
    // Each row pairs a source text with the file name expected for it; an empty name means that
    // nothing is proposed.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("public class") << "public class Hello {}"
                                  << "Hello.java";
    // Both comments contain the words public class and must be skipped, or Nope or No would be
    // taken before Main.
    QTest::newRow("after imports and a comment") << "import java.util.*;\n// public class Nope\n/* "
                                                    "public class No */\npublic final class Main {}"
                                                 << "Main.java";
    QTest::newRow("annotation and modifiers") << "@Deprecated\npublic abstract class Shape {}"
                                              << "Shape.java";
    QTest::newRow("interface") << "public interface Shape {}"
                               << "Shape.java";
    QTest::newRow("enum") << "public enum Colour { RED }"
                          << "Colour.java";
    QTest::newRow("record") << "public record Point(int x, int y) {}"
                            << "Point.java";
    // The hyphen is part of the modifier non-sealed, so the scan must not give up at it before it
    // reaches class.
    QTest::newRow("sealed") << "public non-sealed class Leaf extends Tree {}"
                            << "Leaf.java";
    // Helper is not public and Inner is nested, which leaves App and Later at the top level; the
    // earlier one wins.
    QTest::newRow("the first public top-level one")
        << "class Helper {}\npublic class App { public class Inner {} }\npublic class Later {}"
        << "App.java";
    QTest::newRow("nested public only") << "class A { public class B {} }"
                                        << "";
    QTest::newRow("no public class") << "class Hello {}"
                                     << "";
    // The words and the unmatched brace lie inside a string literal and count neither as a class
    // nor as nesting.
    QTest::newRow("in a string") << "String s = \"public class X {\";"
                                 << "";
    QTest::newRow("in a text block") << "String s = \"\"\"\npublic class X {\n\"\"\";"
                                     << "";
    // The double quote is a character literal. Taken for the start of a string, it would swallow
    // the class that follows.
    QTest::newRow("quote in a char") << "char q = '\"'; public class Q {}"
                                     << "Q.java";
    QTest::newRow("public method at top") << "public static void main() {}"
                                          << "";
    // A Java identifier cannot start with a digit, so there is no usable name here.
    QTest::newRow("not a name") << "public class 9Lives {}"
                                << "";
    QTest::newRow("unfinished") << "public class"
                                << "";
    QTest::newRow("empty") << ""
                           << "";
    // The name test must accept Unicode letters. The literal reaches QString as UTF-8, so this
    // source file has to stay in that encoding.
    QTest::newRow("letters beyond ASCII") << "public class Grüße {}"
                                          << "Grüße.java";
}

void TestDocuments::proposedJavaName()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QCOMPARE(ProposedJavaFileName(text), name);
}

// Filter 1 stands for .java, 2 for .html and 3 for all files. An extension is completed when it is
// missing or is an unfinished beginning of the filter's own, compared with case; other names are
// left as they are.
void TestDocuments::saveAsExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("expected");
    QTest::newRow("jav, filter 1") << "Hello.jav" << 1 << "Hello.java";
    QTest::newRow("htm, filter 2") << "Page.htm" << 2 << "Page.html";
    QTest::newRow("java, filter 1") << "Hello.java" << 1 << "Hello.java";
    QTest::newRow("java, filter 2") << "Hello.java" << 2 << "Hello.java";
    QTest::newRow("html, filter 1") << "Page.html" << 1 << "Page.html";
    QTest::newRow("c, filter 1") << "Hello.c" << 1 << "Hello.c";
    QTest::newRow("txt, filter 2") << "notes.txt" << 2 << "notes.txt";
    QTest::newRow("none, filter 1") << "/w/Hello" << 1 << "/w/Hello.java";
    QTest::newRow("none, filter 2") << "/w/Hello" << 2 << "/w/Hello.html";
    // A bare dot counts as an extension of no letters, so it is completed without adding a second
    // dot.
    QTest::newRow("dot, filter 1") << "Test." << 1 << "Test.java";
    QTest::newRow("j, filter 1") << "Test.j" << 1 << "Test.java";
    QTest::newRow("ja, filter 1") << "Test.ja" << 1 << "Test.java";
    QTest::newRow("h, filter 2") << "Test.h" << 2 << "Test.html";
    QTest::newRow("ht, filter 2") << "Test.ht" << 2 << "Test.html";
    QTest::newRow("htm, filter 1 is not java's") << "Page.htm" << 1 << "Page.htm";
    QTest::newRow("jav, filter 2 is not html's") << "Hello.jav" << 2 << "Hello.jav";
    QTest::newRow("capital JAV") << "Hello.JAV" << 1 << "Hello.JAV";
    QTest::newRow("jav, filter 3") << "Hello.jav" << 3 << "Hello.jav";
    QTest::newRow("none, filter 3") << "Hello" << 3 << "Hello";
    // The dot belongs to the folder, so the file name itself has no extension and gets one.
    QTest::newRow("dot in folder only") << "/w/my.dir/Hello" << 2 << "/w/my.dir/Hello.html";
}

void TestDocuments::saveAsExtension()
{
    QFETCH(QString, name);
    QFETCH(int, filter);
    QFETCH(QString, expected);
    QCOMPARE(CompleteSaveName(name, filter), expected);
}

void TestDocuments::openByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("opens");
    QTest::newRow(".java") << "A.java" << true;
    QTest::newRow(".html") << "a.html" << true;
    // The extension is compared with case, so capitals are refused.
    QTest::newRow(".JAVA") << "B.JAVA" << false;
    QTest::newRow(".htm") << "c.htm" << false;
    QTest::newRow(".txt") << "d.txt" << false;
    QTest::newRow("none") << "README" << false;
}

namespace {
// Counts the paints of the main window (and anything in it) that come while
// no editor of it holds any text yet.
class PaintsBeforeText : public QObject {
public:
    // A filter on the application object sees events for the form's child widgets too, which a
    // filter on Form1 alone would not.
    PaintsBeforeText() { qApp->installEventFilter(this); }
    ~PaintsBeforeText() override { qApp->removeEventFilter(this); }
    int paints = 0;
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // The type check has to come before the cast, because the filter also receives events for
        // objects that are not widgets.
        if (e->type() != QEvent::Paint || !watched->isWidgetType() ||
            static_cast<QWidget *>(watched)->window() != Form1)
            return false;
        // An empty QTextDocument already counts one character, its closing paragraph separator, so
        // text is present from a count of two.
        for (const RichEdit *edit : Form1->findChildren<RichEdit *>())
            if (edit->document()->characterCount() > 1)
                return false;
        ++paints;
        // Returning false lets the paint go on to the widget, so counting does not change what is
        // drawn.
        return false;
    }
};
} // namespace

void TestDocuments::longOpenPaintsBeforeItReads()
{
    // Long enough to load in pieces, with its progress shown.
    QByteArray big;
    const QByteArray line = QByteArray(63, 'x') + '\n';
    // Adds 64 bytes at a time and stops at the first size above the limit, so the file is just
    // large enough to be loaded in pieces.
    while (big.size() <= RichEdit::LoadInPiecesAbove)
        big += line;
    fx->writeFile(fx->workPath("Big.java"), big);
    fx->dialogs.chooseFile(fx->workPath("Big.java"));
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // Paints left over from showing the window are handled before the counter exists, so they
    // cannot make the test pass.
    QApplication::processEvents();
    PaintsBeforeText seen;
    Form1->update(); // what the Open dialog covered, to repaint once it has closed
    // The update above merely queues a paint. It is counted if openDocument lets events run before
    // the first text arrives.
    Form1->openDocument();
    // The window painted before the file was read, not only once the text
    // began to come in.
    QVERIFY(seen.paints > 0);
    QCOMPARE(Form1->docCount(), 1);
    QCOMPARE(Form1->sheetAt(0)->Caption(), QStringLiteral("Big.java"));
    // The content is plain ASCII with single-character line ends, so the number of characters
    // equals the number of bytes.
    QCOMPARE(Form1->editorAt(0)->toPlainText().size(), big.size());
    QVERIFY(!Form1->editorAt(0)->Modified());
    QVERIFY(fx->dialogs.messages.isEmpty());
}

void TestDocuments::openByExtension()
{
    QFETCH(QString, name);
    QFETCH(bool, opens);
    fx->writeFile(fx->workPath(name), "text");
    fx->dialogs.chooseFile(fx->workPath(name));
    Form1->openDocument();
    const auto &seen = fx->dialogs.filesSeen.last();
    QCOMPARE(seen.kind, FileDialog::Open);
    QCOMPARE(seen.filterIndex, 1);
    QCOMPARE(seen.filter,
             QStringLiteral(
                 "Java files (*.java)|*.java|Html files (*.html)|*.html|All files (*.*)|*.*"));
    QCOMPARE(Form1->docCount(), opens ? 1 : 0);
    // A file of another kind is refused, and the user is told why.
    QCOMPARE(
        fx->dialogs.texts(),
        opens ? QStringList{}
              : QStringList{QStringLiteral("Only .java and .html files can be opened: ") + name});
    // The pending name is cleared whether the file was opened or refused.
    QVERIFY(Form1->openRequest().PendingName.isEmpty());
    if (opens) {
        QCOMPARE(Form1->sheetAt(0)->Caption(), name);
        QCOMPARE(Form1->editorAt(0)->toPlainText(), QStringLiteral("text"));
        QVERIFY(!Form1->editorAt(0)->Modified());
    }
}

void TestDocuments::openFromAnotherFolderMovesTheCurrentDirectory()
{
    QTemporaryDir other;
    fx->writeFile(other.filePath("Hello.java"), "class Hello {}");
    fx->dialogs.chooseFile(other.filePath("Hello.java"));
    Form1->openDocument();
    QCOMPARE(QDir::currentPath(), other.path());
    QCOMPARE(Form1->sheetAt(0)->Hint(), other.filePath("Hello.java"));
    // The hint of a new document is built from the current directory, so it shows that the earlier
    // open has moved it.
    newDoc();
    QCOMPARE(Form1->sheetAt(1)->Hint(), other.filePath("Untitled"));
    // Save As starts there too.
    fx->dialogs.cancelFile();
    // A cancelled dialog is still recorded, so the folder it started in can be checked without
    // saving.
    Form1->saveActiveDocumentAs();
    QCOMPARE(fx->dialogs.filesSeen.last().initialDir, other.path());
}

void TestDocuments::openAndViewKeepEachOthersName()
{
    fx->writeFile(fx->workPath("One.java"), "1");
    fx->dialogs.chooseFile(fx->workPath("One.java"));
    Form1->openDocument();
    fx->dialogs.cancelFile();
    Form1->viewFile(); // View, cancelled
    // Cancelling View must leave the remembered source name alone, as the next Open proposes it
    // again.
    QCOMPARE(Form1->browseState().SourceBrowseName, fx->workPath("One.java"));
    // View looks among the classes of the active source's folder.
    QCOMPARE(fx->dialogs.filesSeen.last().filterIndex, 1);
    fx->dialogs.cancelFile();
    Form1->openDocument();
    QCOMPARE(fx->dialogs.filesSeen.last().fileName, fx->workPath("One.java"));
}

void TestDocuments::roundTripWithoutLoss_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("saved");
    QByteArray latin1 = "high:";
    // The loop variable is an int because an unsigned char could never exceed 0xFF and the loop
    // would not end. The run starts with 0x80, which cannot begin a UTF-8 character, so the row is
    // not valid UTF-8.
    for (int b = 0x80; b <= 0xFF; ++b)
        latin1 += char(b);
    // The literal is split before the letter e because e is a hex digit and would be read as part
    // of the \x9F escape. The row holds sequences of two, three and four bytes.
    QTest::newRow("utf-8") << QByteArray("// Gr\xC3\xBC\xC3\x9F"
                                         "e \xE2\x82\xAC \xF0\x9F\x98\x80\r\nclass A {}\r\n")
                           << QByteArray("// Gr\xC3\xBC\xC3\x9F"
                                         "e \xE2\x82\xAC \xF0\x9F\x98\x80\r\nclass A {}\r\n");
    QTest::newRow("utf-8 with byte-order mark")
        << QByteArray("\xEF\xBB\xBFx\r\n") << QByteArray("\xEF\xBB\xBFx\r\n");
    QTest::newRow("latin-1") << latin1 + "\r\nend" << latin1 + "\r\nend";
    // Three different line ends in one file must each come back as they were, not be made uniform.
    QTest::newRow("mixed line ends kept") << QByteArray("a\nb\rc\r\n") << QByteArray("a\nb\rc\r\n");
    QTest::newRow("no final line end") << QByteArray("a\r\nb") << QByteArray("a\r\nb");
}

void TestDocuments::roundTripWithoutLoss()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, saved);
    const QString path = fx->workPath("Round.java");
    fx->writeFile(path, bytes);
    Form1->DropFiles({path});
    type(0, "x");
    QTest::keyClick(Form1->editorAt(0), Qt::Key_Backspace);
    // Set by hand so that Save really writes, since it skips an unmodified document, whatever
    // state the typing and Backspace have left.
    Form1->document(0)->setModified(true);
    Form1->saveActiveDocument();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), saved);
}

void TestDocuments::failedSaveKeepsOldFileAndModified()
{
    // Writes beyond a small file-size limit fail, whoever runs the test.
    const QString path = fx->workPath("Big.java");
    fx->writeFile(path, "old content");
    Form1->DropFiles({path});
    type(0, QString(3000, u'x'));
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with an
    // error that the program can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // The soft limit alone is lowered, because a process without privileges can raise it again up
    // to the unchanged hard limit. The 3000 typed characters go well beyond 1024 bytes.
    small.rlim_cur = 1024;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    Application::guarded([] { Form1->saveActiveDocument(); });
    fx->dialogs.answer(MsgResult::Yes);
    // Closing asks, Yes saves, and the save fails a second time; the document must then stay open
    // instead of being lost.
    Application::guarded([] { Form1->closeActiveDocument(); });
    // The limit is restored before the first comparison, since a failing one returns at once and
    // would leave it in force for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    QCOMPARE(fx->dialogs.texts(), (QStringList{"Cannot create file " + path + ".", "Save Big.java",
                                               "Cannot create file " + path + "."}));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old content"));
    QCOMPARE(Form1->docCount(), 1);
    QCOMPARE(int(Form1->isModified(0)), 1);
    QVERIFY(Form1->editorAt(0)->Modified());
    // The listing also shows that a failed save leaves no partial or temporary file beside the old
    // one.
    QCOMPARE(QDir(fx->work->path()).entryList(QDir::Files), QStringList{"Big.java"});
}

void TestDocuments::saveKeepsPermissions()
{
    const QString path = fx->workPath("Run.java");
    fx->writeFile(path, "a");
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QVERIFY(QFile::setPermissions(path, perms));
    Form1->DropFiles({path});
    type(0, "b");
    Form1->saveActiveDocument();
    // The mask keeps the owner, group and other bits and leaves out Qt's separate bits for the
    // current user. The result must be the three owner bits alone, so added group or other rights
    // fail too.
    const auto ownerGroupOther = QFileDevice::Permissions(0x7077);
    QCOMPARE(QFile::permissions(path) & ownerGroupOther, perms);
}

void TestDocuments::drops()
{
    fx->writeFile(fx->workPath("one.txt"), "first");
    fx->writeFile(fx->workPath("two.java"), "second");
    QTemporaryDir other;
    fx->writeFile(other.filePath("three.java"), "third");
    // Sends the enter event and the drop straight to the form and returns true if both were
    // accepted.
    const auto drop = [](const QList<QUrl> &urls) {
        auto *mime = new QMimeData;
        mime->setUrls(urls);
        QDragEnterEvent enter(QPoint(50, 100), Qt::CopyAction, mime, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(Form1, &enter);
        QDropEvent ev(QPointF(50, 100), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Form1, &ev);
        const bool accepted = enter.isAccepted() && ev.isAccepted();
        // The events do not own the mime data, and sendEvent has finished with them by the time it
        // returns.
        delete mime;
        return accepted;
    };
    QVERIFY(drop({QUrl::fromLocalFile(fx->workPath("one.txt")),
                  QUrl::fromLocalFile(fx->workPath("two.java")),
                  QUrl::fromLocalFile(other.filePath("three.java"))}));
    // Of several files dropped together the first one is opened. It is a .txt file, which the Open
    // command would refuse.
    QCOMPARE(Form1->docCount(), 1);
    QCOMPARE(Form1->sheetAt(0)->Caption(), QStringLiteral("one.txt"));
    QCOMPARE(Form1->editorAt(0)->toPlainText(), QStringLiteral("first"));
    // A file from another folder keeps its own full path.
    QVERIFY(drop({QUrl::fromLocalFile(other.filePath("three.java"))}));
    QCOMPARE(Form1->sheetAt(1)->Hint(), other.filePath("three.java"));
    // A drop with no local file is ignored.
    QVERIFY(!drop({QUrl(QStringLiteral("https://example.org/x.java"))}));
    QCOMPARE(Form1->docCount(), 2);
    // A long path is taken whole.
    QString deep = other.path();
    // Each round adds 24 characters, so the path ends up between 300 and 323 characters long while
    // its single folder names stay short.
    while (deep.size() < 300)
        deep += QStringLiteral("/folder_with_a_long_name");
    QVERIFY(QDir().mkpath(deep));
    fx->writeFile(deep + "/Deep.java", "deep");
    QVERIFY(drop({QUrl::fromLocalFile(deep + "/Deep.java")}));
    QCOMPARE(Form1->sheetAt(2)->Hint(), deep + "/Deep.java");
    QCOMPARE(Form1->editorAt(2)->toPlainText(), QStringLiteral("deep"));
    // The extra files of the first drop and the web link were passed over without a message.
    QVERIFY(fx->dialogs.messages.isEmpty());
}

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestDocuments)
#include "tst_documents.moc"
