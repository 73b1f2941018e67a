// What the main window shows and where the keys go: the status panels after
// every kind of caret move and change, their widths, every page's tab in view
// in rows, the focus after start,
// after a new document, after a message box and after the Error Log's jump,
// the caret after Replace and Replace All, the find and replace dialogs as
// windows, the find text taken from a selection, the proposed listing file of
// Print to File, and the editor's own undo beside the window's shortcuts.
// The last test runs the program itself on an X server of its own (Xvfb),
// with and without a window manager, and types at it as a user would: the
// focus after start, after a message box and after the Error Log's jump, and
// the window's place and framed size on screens of several sizes. It skips
// when Xvfb, xdotool, xwininfo or openbox is missing.
#include "finddialog.h"
#include "formsfixture.h"
#include "menu.h"
#include "printer.h"
#include "xsession.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QMenuBar>
#include <QProcess>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyleOptionMenuItem>
#include <QTextBlock>
#include <QtTest>

namespace {

const QString Modified = QStringLiteral("Modified");

QString caretText(int line, int col)
{
    return QString::asprintf("Line: %3d   Col: %3d", line, col);
}

// Forwards to the fixture's scripted answers, and before answering does what
// a real box does to the keyboard: it becomes the active window and takes
// the focus.
class GrabbingDialogs : public DialogSeam {
public:
    explicit GrabbingDialogs(ScriptedDialogs &scripted) : m_scripted(scripted)
    {
        Dialogs::setSeam(this);
        m_box.setWindowTitle(QStringLiteral("box"));
        m_box.setFocusPolicy(Qt::StrongFocus);
    }
    ~GrabbingDialogs() override { Dialogs::setSeam(&m_scripted); }

    MsgResult message(QWidget *owner, MsgKind kind, const QString &caption,
                      const QString &text) override
    {
        grab();
        return m_scripted.message(owner, kind, caption, text);
    }
    bool fileDialog(QWidget *owner, FileDialog &d) override
    {
        grab();
        return m_scripted.fileDialog(owner, d);
    }
    bool printDialog(QWidget *owner, QPrinter &printer) override
    {
        grab();
        proposedFiles << printer.outputFileName();
        return m_scripted.printDialog(owner, printer);
    }

    QStringList proposedFiles;
    bool grabbed = false;

private:
    void grab()
    {
        m_box.show();
        QApplication::setActiveWindow(&m_box);
        m_box.setFocus();
        grabbed = QApplication::activeWindow() == &m_box && m_box.hasFocus();
        m_box.hide();
    }
    ScriptedDialogs &m_scripted;
    QWidget m_box;
};

bool caretInView(RichEdit *e)
{
    return e->viewport()->rect().contains(e->cursorRect());
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void statusPanels_data();
    void statusPanels();
    void panelsHoldTheirLongestTexts_data();
    void panelsHoldTheirLongestTexts();
    void everyTabInView_data();
    void everyTabInView();

    void focusAfterStartWithAFile();
    void focusAfterNewDocument();
    void focusAfterClose_data();
    void focusAfterClose();
    void focusAfterMessageBox_data();
    void focusAfterMessageBox();
    void errorLogJumpEscAndKeys();
    void keysInTheErrorLog_data();
    void keysInTheErrorLog();

    void caretAfterReplace_data();
    void caretAfterReplace();
    void findDialogsAsWindows_data();
    void findDialogsAsWindows();
    void findTextFromSelection_data();
    void findTextFromSelection();

    void printToFileProposesTheDocumentsListing();
    void editorUndoBesideTheShortcuts();
    void menusShowTheirKeysWhole();

    void underAnXServer_data();
    void underAnXServer();

private:
    // Starts the windows shown and active; with a path, as if named on the
    // command line.
    void startShown(const QString &commandLineFile = QString());
    RichEdit *open(const QString &name, const QStringList &lines);
    QString panel(int i) const { return Form1->StatusBar1->panelText(i); }

    std::unique_ptr<FormsFixture> fx;
};

void TestWindow::init()
{
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
}

void TestWindow::cleanup()
{
    const int unscripted = fx->dialogs.unscripted;
    fx.reset();
    QCOMPARE(unscripted, 0);
}

void TestWindow::startShown(const QString &commandLineFile)
{
    CreateForms();
    Form1->openRequest().OpenPath = commandLineFile;
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

RichEdit *TestWindow::open(const QString &name, const QStringList &lines)
{
    const QString path = fx->workPath(name);
    fx->writeFile(path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    Form1->DropFiles({path});
    QCoreApplication::processEvents();
    return Form1->activeEditor();
}

// ---- the status panels --------------------------------------------------------------

void TestWindow::statusPanels_data()
{
    // Each row starts with A.java open (lines "alpha", "beta gamma",
    // "delta"), its caret at the start, and does one thing.
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("panel0");
    QTest::addColumn<QString>("panel1");
    QTest::newRow("opened") << "none" << caretText(1, 1) << "";
    QTest::newRow("mouse click") << "click" << caretText(2, 4) << "";
    QTest::newRow("arrow keys") << "arrows" << caretText(2, 2) << "";
    QTest::newRow("typing") << "type" << caretText(1, 3) << Modified;
    QTest::newRow("paste") << "paste" << caretText(2, 4) << Modified;
    QTest::newRow("undo back to the saved text") << "undo" << caretText(1, 1) << "";
    QTest::newRow("select all") << "select all" << caretText(1, 1) << "";
    QTest::newRow("find") << "find" << caretText(3, 1) << "";
    QTest::newRow("jump from the error log") << "jump" << caretText(2, 1) << "";
    QTest::newRow("replace") << "replace" << caretText(2, 11) << Modified;
    QTest::newRow("replace all") << "replace all" << caretText(3, 6) << Modified;
    QTest::newRow("save") << "save" << caretText(1, 2) << "";
    QTest::newRow("to a modified page") << "to modified" << caretText(1, 2) << Modified;
    QTest::newRow("to an unmodified page") << "to unmodified" << caretText(3, 3) << "";
    QTest::newRow("close of a modified page") << "close modified" << caretText(3, 3) << "";
    QTest::newRow("close of the last page") << "close last"
                                            << ""
                                            << "";
}

void TestWindow::statusPanels()
{
    QFETCH(QString, event);
    QFETCH(QString, panel0);
    QFETCH(QString, panel1);
    startShown();
    RichEdit *e = open(QStringLiteral("A.java"), {"alpha", "beta gamma", "delta"});
    QVERIFY(e);
    // Whatever moved the caret, the event must put its panel right.
    Form1->StatusBar1->setPanelText(0, QStringLiteral("stale"));

    if (event == "none") {
        Form1->ShowDocumentState();
    } else if (event == "click") {
        QTextCursor at(e->document()->findBlockByNumber(1));
        at.setPosition(at.position() + 3);
        QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, e->cursorRect(at).center());
    } else if (event == "arrows") {
        QTest::keyClick(e, Qt::Key_Down);
        QTest::keyClick(e, Qt::Key_Right);
    } else if (event == "type") {
        QTest::keyClicks(e, "xy");
    } else if (event == "paste") {
        QApplication::clipboard()->setText(QStringLiteral("one\ntwo"));
        Form1->PasteClip();
    } else if (event == "undo") {
        QTest::keyClicks(e, "x");
        QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
    } else if (event == "select all") {
        e->setSelStart(e->lineIndex(2) + 2);
        Form1->SelectAll1Click(nullptr);
    } else if (event == "find") {
        Form1->Find1Click(nullptr);
        Form1->findState().FindDialog1->setFindText(QStringLiteral("delta"));
        Form1->findState().FindDialog1->FindNextButton->click();
    } else if (event == "jump") {
        const QString path = Form1->sheetAt(0)->Hint();
        ErrLogForm()->RichEdit1->setPlainText(path + QStringLiteral(":2: error: oops\nbeta\n"));
        ErrLogForm()->RichEdit1->setSelStart(0);
        ErrLogForm()->RichEdit1MouseDown(ErrLogForm()->RichEdit1);
    } else if (event == "replace" || event == "replace all") {
        Form1->Replace1Click(nullptr);
        TReplaceDialog *d = Form1->findState().ReplaceDialog1;
        d->setFindText(QStringLiteral("ta"));
        d->setReplaceText(QStringLiteral("TA"));
        d->FindNextButton->click(); // "beta gamma"
        (event == "replace" ? d->ReplaceButton : d->ReplaceAllButton)->click();
    } else if (event == "save") {
        QTest::keyClicks(e, "s");
        Form1->saveActiveDocument();
    } else if (event.startsWith("to ") || event.startsWith("close")) {
        // A second document, left with its caret on line 3, column 3.
        RichEdit *b = open(QStringLiteral("B.java"), {"one", "two", "three"});
        b->setSelStart(b->lineIndex(2) + 2);
        Form1->PageControl1->setActivePage(Form1->sheetAt(0));
        QTest::keyClicks(e, "m"); // A is modified, its caret on line 1, column 2
        if (event == "to unmodified") {
            Form1->PageControl1->setActivePage(Form1->sheetAt(1));
        } else if (event == "to modified") {
            Form1->PageControl1->setActivePage(Form1->sheetAt(1));
            Form1->PageControl1->setActivePage(Form1->sheetAt(0));
        } else if (event == "close modified") {
            fx->dialogs.answer(MsgResult::No);
            Form1->closeActiveDocument();
        } else {
            fx->dialogs.answer(MsgResult::No);
            Form1->closeActiveDocument();
            Form1->closeActiveDocument();
        }
    }
    QCoreApplication::processEvents();
    QCOMPARE(panel(0), panel0);
    QCOMPARE(panel(1), panel1);
}

void TestWindow::panelsHoldTheirLongestTexts_data()
{
    QTest::addColumn<int>("pixelSize"); // 0: the window's own font
    QTest::newRow("window font") << 0;
    QTest::newRow("large font") << 24;
}

void TestWindow::panelsHoldTheirLongestTexts()
{
    QFETCH(int, pixelSize);
    startShown();
    StatusBar *bar = Form1->StatusBar1;
    if (pixelSize) {
        QFont f = bar->font();
        f.setPixelSize(pixelSize);
        bar->setFont(f);
    }
    bar->setPanelText(0, caretText(12345, 1234));
    bar->setPanelText(1, Modified);
    QCoreApplication::processEvents();
    for (int i = 0; i < 2; ++i) {
        QLabel *p = bar->panel(i);
        QVERIFY2(p->width() >= p->sizeHint().width(), qPrintable(QStringLiteral("%1: %2 < %3")
                                                                     .arg(p->text())
                                                                     .arg(p->width())
                                                                     .arg(p->sizeHint().width())));
        // The text itself fits beside the label's frame and indent.
        QVERIFY(p->contentsRect().width() >= p->fontMetrics().horizontalAdvance(p->text()));
    }
    QVERIFY(bar->panel(0)->width() >= 100);
    QVERIFY(bar->panel(1)->width() >= 50);
}

// ---- the tabs -----------------------------------------------------------------------

void TestWindow::everyTabInView_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QStringList>("names");
    QStringList longNames, shortNames, oneTooLong;
    for (int i = 0; i < 10; ++i) {
        longNames << QStringLiteral("VeryLongDocumentNameNumber%1ForTabs.java").arg(i);
        shortNames << QStringLiteral("A%1.java").arg(i);
        oneTooLong << QStringLiteral("B%1.java").arg(i);
    }
    oneTooLong[4] = QString(200, u'N') + QStringLiteral(".java");
    QTest::newRow("ten long names, 1024x768") << QSize(1024, 768) << longNames;
    QTest::newRow("ten long names, 800x600") << QSize(800, 600) << longNames;
    QTest::newRow("ten short names, 800x600") << QSize(800, 600) << shortNames;
    QTest::newRow("one name wider than the window") << QSize(1024, 768) << oneTooLong;
}

// However many documents and however long their names, every tab stands in
// the tab bar, in rows, none over another, its name whole unless it is wider
// than the bar; the current tab's row joins the pages, and a click on any tab
// selects its page.
void TestWindow::everyTabInView()
{
    QFETCH(QSize, screen);
    QFETCH(QStringList, names);
    fx = std::make_unique<FormsFixture>(screen);
    fx->writeDefaultSettings();
    startShown();
    for (const QString &name : names)
        open(name, {QStringLiteral("class X {}")});
    QCOMPARE(Form1->docCount(), 10);
    PageControl *pages = Form1->PageControl1;
    RowTabBar *bar = pages->rowTabBar();
    QCOMPARE(static_cast<QTabBar *>(bar), pages->tabBar());

    const auto check = [&](const QString &when) {
        const auto say = [&](const QString &what) {
            return qPrintable(when + QStringLiteral(": ") + what);
        };
        QCoreApplication::processEvents();
        QVERIFY2(pages->rect().contains(bar->geometry()), say(QStringLiteral("the bar")));
        int bottom = 0;
        for (int i = 0; i < 10; ++i) {
            const QRect r = bar->tabRectInRows(i);
            const QString tab = QStringLiteral("tab %1 at %2,%3 %4x%5")
                                    .arg(i)
                                    .arg(r.x())
                                    .arg(r.y())
                                    .arg(r.width())
                                    .arg(r.height());
            QVERIFY2(!r.isEmpty() && bar->rect().contains(r), say(tab));
            for (int j = 0; j < i; ++j)
                QVERIFY2(!r.intersects(bar->tabRectInRows(j)), say(tab));
            const int text = bar->fontMetrics().horizontalAdvance(names[i]);
            if (text < bar->width() / 2)
                QVERIFY2(r.width() >= text, say(tab + QStringLiteral(": its name cut")));
            QCOMPARE(bar->tabAtPoint(r.center()), i);
            bottom = qMax(bottom, r.bottom());
        }
        QCOMPARE(bar->tabRectInRows(pages->currentIndex()).bottom(), bottom);
        // The page begins below the tabs, and keeps room for text.
        RichEdit *e = Form1->activeEditor();
        QVERIFY2(e->mapTo(pages, QPoint(0, 0)).y() >= bar->geometry().y() + bottom,
                 say(QStringLiteral("the page covers tabs")));
        QVERIFY2(e->height() > 100, say(QStringLiteral("no room for the text")));
    };
    check(QStringLiteral("opened"));
    if (names[0].size() > 20)
        QVERIFY(bar->rowCount() > 1);
    for (int i : {0, 9, 3, 4, 5}) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRectInRows(i).center());
        QCOMPARE(Form1->activeIndex(), i);
        check(QStringLiteral("tab %1 clicked").arg(i));
    }
    // A new name, the tabs' rows follow it.
    Form1->sheetAt(2)->setCaption(names[2] + names[2]);
    names[2] += names[2];
    check(QStringLiteral("renamed"));
}

// ---- focus --------------------------------------------------------------------------

void TestWindow::focusAfterStartWithAFile()
{
    const QString path = fx->workPath(QStringLiteral("Hello.java"));
    fx->writeFile(path, "class Hello {}\r\n");
    CreateForms();
    Form1->openRequest().OpenPath = path;
    Form1->show();
    // Nobody but the program itself makes the window active here.
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(Form1->editorAt(0)));
    QTest::keyClicks(QApplication::focusWidget(), "x");
    QCOMPARE(Form1->editorAt(0)->Lines[0], QStringLiteral("xclass Hello {}"));
}

void TestWindow::focusAfterNewDocument()
{
    startShown();
    QTest::keyClick(Form1, Qt::Key_F1);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(Form1->editorAt(0)));
}

void TestWindow::focusAfterClose_data()
{
    QTest::addColumn<bool>("modified"); // a save question comes first
    QTest::newRow("unmodified") << false;
    QTest::newRow("modified, answered No") << true;
}

void TestWindow::focusAfterClose()
{
    // Typing in the page that is closed goes on in the page that becomes
    // active.
    QFETCH(bool, modified);
    startShown();
    RichEdit *a = open(QStringLiteral("A.java"), {"alpha"});
    RichEdit *b = open(QStringLiteral("B.java"), {"beta"});
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(b));
    if (modified) {
        QTest::keyClicks(b, "x");
        fx->dialogs.answer(MsgResult::No);
    }
    GrabbingDialogs grabbing(fx->dialogs);
    QTest::keyClick(b, Qt::Key_F5);
    QCOMPARE(Form1->docCount(), 1);
    QCOMPARE(Form1->activeEditor(), a);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(a));
    QTest::keyClicks(QApplication::focusWidget(), "y");
    QCOMPARE(a->Lines[0], QStringLiteral("yalpha"));
}

void TestWindow::focusAfterMessageBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("notice") << "notice";
    QTest::newRow("question") << "question";
    QTest::newRow("file dialog") << "file";
    QTest::newRow("from the find dialog") << "find";
}

void TestWindow::focusAfterMessageBox()
{
    QFETCH(QString, box);
    startShown();
    RichEdit *e = open(QStringLiteral("A.java"), {"alpha"});
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(e));
    GrabbingDialogs grabbing(fx->dialogs);

    if (box == "notice") {
        ShowMessage(QStringLiteral("Max 10 docs"));
    } else if (box == "question") {
        QTest::keyClicks(e, "x");
        fx->dialogs.answer(MsgResult::Cancel);
        QTest::keyClick(e, Qt::Key_F5);
        QCOMPARE(Form1->docCount(), 1);
    } else if (box == "file") {
        fx->dialogs.cancelFile();
        QTest::keyClick(e, Qt::Key_F2);
    } else {
        // "No More Matches." closes the Find dialog that had the keyboard.
        QTest::keyClick(e, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(QTest::qWaitForWindowActive(Form1->findState().FindDialog1));
        QTest::keyClicks(Form1->findState().FindDialog1->FindEdit, "nothing");
        QTest::keyClick(Form1->findState().FindDialog1->FindEdit, Qt::Key_Return);
        QVERIFY(!Form1->findState().FindDialog1->isVisible());
    }
    QVERIFY(grabbing.grabbed);
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(Form1));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(e));
}

void TestWindow::errorLogJumpEscAndKeys()
{
    startShown();
    RichEdit *e = open(QStringLiteral("A.java"), {"one", "two", "three"});
    const QString path = Form1->sheetAt(0)->Hint();
    RichEdit *view = ErrLogForm()->RichEdit1;
    // A message after a long path wraps in the view but stays one log line.
    const QString message = path + QStringLiteral(":3: error: ") + QString(200, u'x');
    view->setPlainText(message + QStringLiteral("\nthree\n"));
    ErrLogForm()->show();
    Form1->displayState().ErrLogShown = true;
    QVERIFY(QTest::qWaitForWindowExposed(Form4));
    QVERIFY(view->WordWrap());
    QVERIFY(view->document()->firstBlock().layout()->lineCount() > 1);
    QVERIFY(view->horizontalScrollBar()->maximum() == 0);

    // F1 in the Error Log does what it does in the main window.
    ErrLogForm()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form4));
    QTest::keyClick(view, Qt::Key_F1);
    QCOMPARE(Form1->docCount(), 2);
    Form1->PageControl1->setActivePage(Form1->sheetAt(0));
    ErrLogForm()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form4));

    // A press on the wrapped message's last row still names log line 0.
    QTextCursor end(view->document()->firstBlock());
    end.movePosition(QTextCursor::EndOfBlock);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(end).center());
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(Form1));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(e));
    QCOMPARE(e->textCursor().selectedText(), QStringLiteral("three"));
    QVERIFY(ErrLogForm()->isVisible());

    // Esc right after the jump closes the Error Log; the focus stays.
    QTest::keyClick(e, Qt::Key_Escape);
    QVERIFY(!ErrLogForm()->isVisible());
    QVERIFY(!Form1->displayState().ErrLogShown);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(e));
    QCOMPARE(e->Lines[2], QStringLiteral("three"));
}

void TestWindow::keysInTheErrorLog_data()
{
    // Function keys pressed while the Error Log is the active window run the
    // main window's commands.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("item");
    QTest::newRow("F7 compiles again") << "F7"
                                       << "Compile2";
    QTest::newRow("F8 runs") << "F8"
                             << "View2";
    QTest::newRow("F4 saves") << "F4"
                              << "Save2";
    QTest::newRow("Ctrl+F finds") << "Ctrl+F"
                                  << "Find1";
    QTest::newRow("Ctrl+P prints") << "Ctrl+P"
                                   << "Print1";
    // The menu item's key, but no cut from the document behind the log.
    QTest::newRow("Ctrl+X cuts nothing") << "Ctrl+X"
                                         << "Cut1";
}

void TestWindow::keysInTheErrorLog()
{
    QFETCH(QString, key);
    QFETCH(QString, item);
    startShown();
    RichEdit *document = open(QStringLiteral("A.java"), {"one"});
    document->setSel(0, 3);
    ErrLogForm()->RichEdit1->setPlainText(QStringLiteral("A.java:1: error: oops\none\n"));
    ErrLogForm()->show();
    ErrLogForm()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form4));
    auto *action = Form1->findChild<QAction *>(item);
    QVERIFY(action);
    QSignalSpy triggered(action, &QAction::triggered);
    if (key == "F8")
        fx->dialogs.cancelFile(); // View asks for the file to run
    if (key == "Ctrl+P")
        fx->dialogs.printAnswers << false;
    const QKeyCombination k = QKeySequence::fromString(key)[0];
    QTest::keyClick(ErrLogForm()->RichEdit1, k.key(), k.keyboardModifiers());
    QCOMPARE(triggered.count(), 1);
    QCOMPARE(document->toPlainText(), QStringLiteral("one\n"));
}

// ---- replace ------------------------------------------------------------------------

void TestWindow::caretAfterReplace_data()
{
    QTest::addColumn<bool>("all");
    QTest::addColumn<int>("line"); // where the caret ends, after the rewritten text
    QTest::newRow("replace") << false << 70;
    QTest::newRow("replace all") << true << 85;
}

void TestWindow::caretAfterReplace()
{
    QFETCH(bool, all);
    QFETCH(int, line);
    startShown();
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << QStringLiteral("line %1").arg(i);
    lines[70] = QStringLiteral("a needle here");
    lines[85] = QStringLiteral("needle");
    RichEdit *e = open(QStringLiteral("A.java"), lines);
    QCOMPARE(e->verticalScrollBar()->value(), 0);

    Form1->Replace1Click(nullptr);
    TReplaceDialog *d = Form1->findState().ReplaceDialog1;
    d->setFindText(QStringLiteral("needle"));
    d->setReplaceText(QStringLiteral("pin"));
    d->FindNextButton->click();
    (all ? d->ReplaceAllButton : d->ReplaceButton)->click();

    QCOMPARE(e->Lines[line], all ? QStringLiteral("pin") : QStringLiteral("a pin here"));
    QCOMPARE(e->SelStart(), e->lineIndex(line) + int(e->Lines[line].size()));
    QCOMPARE(e->SelLength(), 0);
    // The view has moved down to show it.
    const int first = e->verticalScrollBar()->value(); // one row per line, unwrapped
    QVERIFY2(first > 0 && first <= line, qPrintable(QString::number(first)));
    QVERIFY(caretInView(e));
    QCOMPARE(panel(0), caretText(line + 1, int(e->Lines[line].size()) + 1));
}

// ---- the dialogs --------------------------------------------------------------------

void TestWindow::findDialogsAsWindows_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("buttons");
    QTest::newRow("find") << false << 2;
    QTest::newRow("replace") << true << 4;
}

void TestWindow::findDialogsAsWindows()
{
    QFETCH(bool, replace);
    QFETCH(int, buttons);
    startShown();
    open(QStringLiteral("A.java"), {"alpha"});
    if (replace)
        Form1->Replace1Click(nullptr);
    else
        Form1->Find1Click(nullptr);
    TFindDialog *d = replace ? Form1->findState().ReplaceDialog1 : Form1->findState().FindDialog1;
    QVERIFY(d->isVisible());
    // Owned by the main window and kept above it only, not above every
    // other program's windows.
    QCOMPARE(d->parentWidget(), static_cast<QWidget *>(Form1));
    QCOMPARE(d->windowType(), Qt::Tool);
    QVERIFY(!d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Only controls that act: no options that change nothing.
    QVERIFY(d->findChildren<QCheckBox *>().isEmpty());
    QVERIFY(d->findChildren<QRadioButton *>().isEmpty());
    QVERIFY(d->findChildren<QGroupBox *>().isEmpty());
    QCOMPARE(d->findChildren<QPushButton *>().size(), buttons);
    QCOMPARE(d->Options().toInt(), int(frDown));
}

void TestWindow::findTextFromSelection_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("findText");
    // The text is "alpha\nbeta gamma"; the dialog held "old" before.
    for (bool replace : {false, true}) {
        const char *d = replace ? "replace" : "find";
        QTest::addRow("%s, word in a line", d) << replace << 11 << 16 << "gamma";
        QTest::addRow("%s, whole line", d) << replace << 0 << 5 << "alpha";
        QTest::addRow("%s, over two lines", d) << replace << 3 << 8 << "old";
        QTest::addRow("%s, no selection", d) << replace << 4 << 4 << "old";
    }
}

void TestWindow::findTextFromSelection()
{
    QFETCH(bool, replace);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, findText);
    startShown();
    RichEdit *e = open(QStringLiteral("A.java"), {"alpha", "beta gamma"});
    const auto openDialog = [replace] {
        if (replace)
            Form1->Replace1Click(nullptr);
        else
            Form1->Find1Click(nullptr);
        return replace ? static_cast<TFindDialog *>(Form1->findState().ReplaceDialog1)
                       : Form1->findState().FindDialog1;
    };
    openDialog()->setFindText(QStringLiteral("old"));
    e->setSel(from, to);
    TFindDialog *d = openDialog();
    QCOMPARE(d->FindText(), findText);
    // Ready to be typed over.
    QCOMPARE(d->FindEdit->selectedText(), findText);
}

// ---- printing -----------------------------------------------------------------------

void TestWindow::printToFileProposesTheDocumentsListing()
{
    startShown();
    open(QStringLiteral("Hello.java"), {"class Hello {}"});
    const QString path = Form1->sheetAt(0)->Hint();
    QPrinter &device = Printer().device();
    const QString fileBefore = device.outputFileName();
    device.setOutputFileName(QString());
    GrabbingDialogs seen(fx->dialogs);

    // Cancel leaves the printer as it was.
    fx->dialogs.printAnswers << false;
    Form1->Print1->trigger();
    QCOMPARE(seen.proposedFiles, QStringList{path + QStringLiteral(".pdf")});
    QVERIFY(device.outputFileName().isEmpty());

    // A file the user picked for an earlier listing is proposed again.
    const QString chosen = fx->workPath(QStringLiteral("mine.pdf"));
    device.setOutputFileName(chosen);
    fx->dialogs.printAnswers << false;
    Form1->Print1->trigger();
    QCOMPARE(seen.proposedFiles.last(), chosen);
    device.setOutputFileName(fileBefore);
}

// ---- keys ---------------------------------------------------------------------------

void TestWindow::editorUndoBesideTheShortcuts()
{
    startShown();
    RichEdit *e = open(QStringLiteral("A.java"), {"alpha"});
    QTest::keyClicks(e, "xy");
    QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(e->Lines[0], QStringLiteral("alpha"));
    QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(e->Lines[0], QStringLiteral("xyalpha"));
    QCOMPARE(Form1->docCount(), 1);
}

void TestWindow::menusShowTheirKeysWhole()
{
    // "F3, Ctrl+Shift+S" beside its caption, not "F3, C": the shortcut
    // column and the menu are wide enough for every item's keys.
    startShown();
    int checked = 0;
    for (QAction *m : Form1->menuBar()->actions()) {
        auto *menu = qobject_cast<Menu *>(m->menu());
        QVERIFY(menu);
        menu->ensurePolished();
        menu->sizeHint(); // lays the items out, as showing the menu does
        const QFontMetrics fm(menu->font());
        for (QAction *a : menu->actions()) {
            QStyleOptionMenuItem option;
            menu->initStyleOption(&option, a);
            const qsizetype tab = option.text.indexOf(u'\t');
            if (tab < 0)
                continue;
            const QString keys = option.text.mid(tab + 1);
            QVERIFY2(fm.horizontalAdvance(keys) <= option.reservedShortcutWidth, qPrintable(keys));
            QVERIFY2(menu->actionGeometry(a).width() >=
                         fm.horizontalAdvance(option.text.left(tab).remove(u'&')) +
                             option.reservedShortcutWidth,
                     qPrintable(keys));
            ++checked;
        }
    }
    QVERIFY(checked >= 7); // New, Open, Save As, Save, Close, Find, Replace
}

// ---- under an X server ----------------------------------------------------------------

void TestWindow::underAnXServer_data()
{
    // What the user does right after the start, and what must come of it.
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("wm");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("outer"); // where the window stands, frame included
    for (bool wm : {false, true}) {
        const char *w = wm ? "openbox" : "no window manager";
        const QRect at(242, 175, 768, 576);
        QTest::addRow("%s, typing into the file named at start", w)
            << "file" << wm << QSize(1024, 768) << at;
        QTest::addRow("%s, typing after a message box", w) << "box" << wm << QSize(1024, 768) << at;
        QTest::addRow("%s, the error log's jump and Esc", w)
            << "jump" << wm << QSize(1024, 768) << at;
        // Placed for its designed size, grown to three quarters of the
        // screen, and moved left and up only as far as it must to stay on it.
        QTest::addRow("%s, on a 800x600 screen", w)
            << "screen" << wm << QSize(800, 600) << QRect(130, 91, 600, 450);
        QTest::addRow("%s, on a 1280x1024 screen", w)
            << "screen" << wm << QSize(1280, 1024) << QRect(320, 256, 960, 768);
        QTest::addRow("%s, on a 1920x1080 screen", w)
            << "screen" << wm << QSize(1920, 1080) << QRect(480, 270, 1440, 810);
        // The error box is shown before the window is on the screen.
        QTest::addRow("%s, after a bad default directory", w)
            << "bad directory" << wm << QSize(1280, 1024) << QRect(320, 256, 960, 768);
    }
    // A window manager that comes to the screen only after the window is on it.
    QTest::addRow("openbox started later, after a bad default directory")
        << "bad directory, late wm" << false << QSize(1280, 1024) << QRect(320, 256, 960, 768);
}

void TestWindow::underAnXServer()
{
    QFETCH(QString, scenario);
    QFETCH(bool, wm);
    QFETCH(QSize, screen);
    QFETCH(QRect, outer);
    XSession x;
    const bool lateWm = scenario.endsWith(QLatin1String("late wm"));
    const QString why = x.startServer(screen, wm, lateWm);
    if (!why.isEmpty())
        QSKIP(qPrintable(why));

    QTemporaryDir programDir;
    const QString work = fx->work->path();
    const QByteArray settings =
        "\r\n" +
        (scenario.startsWith("bad directory") ? QByteArray("/no/such/folder")
                                              : QFile::encodeName(work)) +
        "\r\n0\r\n";
    const QString hello = fx->workPath(QStringLiteral("Hello.java"));
    fx->writeFile(hello, "class Hello {}\r\n");
    // A launcher that leaves one message about line 1 of the document.
    const QByteArray launcher =
        "#!/bin/sh\nprintf '%s:1: error: oops\\nclass Hello {}\\n' \"$1\" > Tarn.log\n";
    const QStringList arguments = scenario == "file" || scenario == "jump" || scenario == "box"
                                      ? QStringList{hello}
                                      : QStringList{};
    QVERIFY(x.startProgram(programDir.path(), settings, arguments,
                           scenario == "jump" ? launcher : QByteArray()));

    if (scenario.startsWith("bad directory")) {
        const QString box = x.window(QStringLiteral("Tarn"));
        QVERIFY2(!box.isEmpty(),
                 qPrintable(QStringLiteral("no error box: ") + x.programReport()));
        QVERIFY(x.waitFocus(box));
        x.key(QStringLiteral("Return"));
    }
    const QString main = x.window(QStringLiteral("TARN 1.7"));
    QVERIFY2(!main.isEmpty(),
             qPrintable(QStringLiteral("the main window did not appear: ") + x.programReport()));
    if (lateWm) {
        QTest::qWait(6000); // longer than any wait for a frame
        const QString why = x.startWm();
        if (!why.isEmpty())
            QFAIL(qPrintable(why));
        wm = true;
    }

    // The whole window on the screen, the status bar included, at its
    // three-quarter size, once the window manager has framed it.
    const auto where = [&] {
        const QRect r = x.outer(main);
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QTRY_COMPARE_WITH_TIMEOUT(x.outer(main), outer, 8000);
    QVERIFY2(QRect(QPoint(0, 0), screen).contains(x.outer(main)), qPrintable(where()));
    if (wm) // framed: the inner window is smaller than the outer size
        QVERIFY2(x.inner(main).height() < outer.height(), qPrintable(where()));

    if (scenario == "file") {
        QVERIFY(x.waitFocus(main));
        x.type(QStringLiteral("abc"));
        x.key(QStringLiteral("F4"));
        QTRY_COMPARE(readAll(hello), QByteArray("abcclass Hello {}\r\n"));
    } else if (scenario == "box") {
        // No launcher beside the program: "Compile Failed !".
        QVERIFY(x.waitFocus(main));
        x.key(QStringLiteral("F7"));
        const QString box = x.window(QStringLiteral("Tarn"));
        QVERIFY2(!box.isEmpty(), "no message box");
        QVERIFY(x.waitFocus(box));
        x.key(QStringLiteral("Return"));
        QVERIFY(x.waitFocus(main));
        x.type(QStringLiteral("zz"));
        x.key(QStringLiteral("F4"));
        QTRY_COMPARE(readAll(hello), QByteArray("zzclass Hello {}\r\n"));
    } else if (scenario == "jump") {
        QVERIFY(x.waitFocus(main));
        x.key(QStringLiteral("F7"));
        const QString log = x.window(QStringLiteral("Error Log"));
        QVERIFY2(!log.isEmpty(), "no Error Log");
        const QRect r = x.settled(log);
        // A press on the message line selects line 1 and hands the keyboard
        // to the document.
        x.xdotool({QStringLiteral("mousemove"), QString::number(r.x() + 20),
                   QString::number(r.y() + 12), QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY2(x.waitFocus(main), "the jump left the keyboard in the Error Log");
        x.type(QStringLiteral("q")); // over the selected line
        x.key(QStringLiteral("Escape"));
        QVERIFY2(x.window(QStringLiteral("Error Log"), 1000).isEmpty(),
                 "Esc left the Error Log open");
        x.type(QStringLiteral("w"));
        x.key(QStringLiteral("F4"));
        QTRY_COMPARE(readAll(hello), QByteArray("qw\r\n"));
    } else if (scenario == "bad directory") {
        // The keys work without a click after the error box: F2, the file's
        // name typed into the Open dialog, then typing into the document.
        // (A window manager that starts later gives the keyboard to no one.)
        QVERIFY(x.waitFocus(main));
        x.key(QStringLiteral("F2"));
        const QString open = x.window(QStringLiteral("Open"));
        QVERIFY2(!open.isEmpty(), "no Open dialog");
        QVERIFY(x.waitFocus(open));
        x.type(hello);
        x.key(QStringLiteral("Return"));
        QVERIFY2(x.waitFocus(main), "the keyboard did not come back from the Open dialog");
        x.type(QStringLiteral("ab"));
        x.key(QStringLiteral("F4"));
        QTRY_COMPARE(readAll(hello), QByteArray("abclass Hello {}\r\n"));
    }
    if (qEnvironmentVariableIsSet("TARN_SHOTS")) {
        QProcess::execute(
            QStringLiteral("import"),
            {QStringLiteral("-display"), x.display, QStringLiteral("-window"),
             QStringLiteral("root"),
             qEnvironmentVariable("TARN_SHOTS") +
                 QStringLiteral("/%1.png").arg(QString::fromLatin1(QTest::currentDataTag())
                                                   .replace(u' ', u'_')
                                                   .replace(u',', u'_')
                                                   .replace(u'\'', u'_'))});
    }
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
