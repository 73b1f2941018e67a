// Find and replace: the Find dialog's scan through every occurrence and its
// scrolling, the Replace dialog's Replace and Replace All with their count,
// switching documents
// between presses, the options that change nothing, presses with no document,
// pending matches whose line or document has gone, and the dialogs' own
// buttons and keys.
#include "busywork.h"
#include "finddialog.h"
#include "formsfixture.h"

#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

namespace {

const QString NoMore = QStringLiteral("No More Matches.");
QString replacedBox(int n)
{
    return QStringLiteral("No More Matches.\r\nReplaced items: %1").arg(n);
}

void click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

int topLine(RichEdit *e)
{
    // Without word wrap every line is one row of the scroll bar.
    return e->verticalScrollBar()->value();
}

int selectionLine(RichEdit *e)
{
    return e->lineFromChar(e->SelStart());
}

QStringList linesOf(RichEdit *e)
{
    QStringList out;
    for (int i = 0; i < e->Lines.Count(); ++i)
        out << e->Lines[i];
    return out;
}

} // namespace

class TestFind : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opening_data();
    void opening();
    void findNextSelectsAndScrolls_data();
    void findNextSelectsAndScrolls();
    void everyOccurrence_data();
    void everyOccurrence();
    void optionsHaveNoEffect_data();
    void optionsHaveNoEffect();
    void longDocument_data();
    void longDocument();
    void findFollowsTheActiveDocument();
    void replaceRewritesWhereItFound();
    void replace_data();
    void replace();
    void noDocument_data();
    void noDocument();
    void replaceAllBeforeFindNextTakesTheActiveDocument_data();
    void replaceAllBeforeFindNextTakesTheActiveDocument();
    void pendingMatchWhoseLineHasMoved_data();
    void pendingMatchWhoseLineHasMoved();
    void replaceAllIsOneUndoStep_data();
    void replaceAllIsOneUndoStep();
    void replaceAllStoppedIsUndoneWhole();
    void dialogButtons_data();
    void dialogButtons();

private:
    // Opens a document the way a dropped file does; returns its slot.
    int open(const QString &name, const QStringList &lines);
    void activate(int slot) { Form1->PageControl1->setActivePage(Form1->sheetAt(slot)); }
    void closeDocument(int slot)
    {
        activate(slot);
        Form1->closeActiveDocument();
    }
    TFindDialog *openFind(const QString &what);
    TReplaceDialog *openReplace(const QString &what, const QString &with);
    // Each open document as "Caption: line | line | ...", in slot order.
    QStringList documents() const;

    std::unique_ptr<FormsFixture> fx;
};

void TestFind::init()
{
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    fx->start(true);
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void TestFind::cleanup()
{
    fx.reset();
}

int TestFind::open(const QString &name, const QStringList &lines)
{
    const QString path = fx->workPath(name);
    fx->writeFile(path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    Form1->DropFiles({path});
    QCoreApplication::processEvents(); // lay the page out, as before any real press
    return Form1->docCount() - 1;
}

TFindDialog *TestFind::openFind(const QString &what)
{
    Form1->Find1Click(Form1->Find1);
    Form1->findState().FindDialog1->setFindText(what);
    return Form1->findState().FindDialog1;
}

TReplaceDialog *TestFind::openReplace(const QString &what, const QString &with)
{
    Form1->Replace1Click(Form1->Replace1);
    Form1->findState().ReplaceDialog1->setFindText(what);
    Form1->findState().ReplaceDialog1->setReplaceText(with);
    return Form1->findState().ReplaceDialog1;
}

QStringList TestFind::documents() const
{
    QStringList out;
    for (int i = 0; i < Form1->docCount(); ++i)
        out << Form1->sheetAt(i)->Caption() + QStringLiteral(": ") +
                   linesOf(Form1->editorAt(i)).join(QStringLiteral(" | "));
    return out;
}

// ---- opening ------------------------------------------------------------------------

void TestFind::opening_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("find") << false;
    QTest::newRow("replace") << true;
}

void TestFind::opening()
{
    QFETCH(bool, replace);
    open("A.java", {"x"});
    Form1->findState().LineCounter = 7;
    Form1->findState().ReplacedCount = 3;
    Form1->findState().ReplacePage = 4;
    Form1->findState().ReplaceFound = true;
    Form1->findState().ReplacePos = 2;

    // The place depends on the window's size only: moving the window and
    // opening again lands the dialog on the same spot of the screen.
    QList<QPoint> places;
    for (const QPoint at : {QPoint(201, 135), QPoint(20, 40)}) {
        Form1->move(at);
        if (replace)
            Form1->Replace1Click(Form1->Replace1);
        else
            Form1->Find1Click(Form1->Find1);
        TFindDialog *d =
            replace ? Form1->findState().ReplaceDialog1 : Form1->findState().FindDialog1;
        QVERIFY(d->isVisible());
        QCOMPARE(d->Options().toInt(), int(frDown));
        places << QPoint(d->Left(), d->Top());
    }
    const int h = Form1->Height(), w = Form1->Width();
    QCOMPARE(places[0], QPoint(w / 2 - w / 6, h / 6 + h / 2));
    QCOMPARE(places[1], places[0]);

    QCOMPARE(Form1->findState().LineCounter, 0);
    QCOMPARE(Form1->findState().ReplacedCount, replace ? 0 : 3);
    // Opening keeps the rest of the replace state.
    QCOMPARE(Form1->findState().ReplacePage, 4);
    QVERIFY(Form1->findState().ReplaceFound);
    QCOMPARE(Form1->findState().ReplacePos, 2);
    // Only the one asked for is shown.
    QVERIFY(!(replace ? Form1->findState().FindDialog1 : Form1->findState().ReplaceDialog1)
                 ->isVisible());
}

// ---- the Find dialog ----------------------------------------------------------------

void TestFind::findNextSelectsAndScrolls_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("topBefore"); // -1: scrolled to the bottom
    QTest::newRow("first line, view at the bottom") << 0 << -1;
    QTest::newRow("line 70, top line 60") << 70 << 60;
    QTest::newRow("line 30, top line 60") << 30 << 60;
    QTest::newRow("last line") << 99 << 0;
}

void TestFind::findNextSelectsAndScrolls()
{
    QFETCH(int, line);
    QFETCH(int, topBefore);
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << QStringLiteral("line %1").arg(i);
    // Twice in its line: both are found, in turn.
    lines[line] = QStringLiteral("ab needle cd needle");
    RichEdit *e = Form1->editorAt(open("A.java", lines));
    QScrollBar *bar = e->verticalScrollBar();
    QVERIFY(bar->maximum() > 30);
    bar->setValue(topBefore < 0 ? bar->maximum() : topBefore);

    TFindDialog *d = openFind("needle");
    click(d->FindNextButton);
    QCOMPARE(e->SelStart(), e->lineIndex(line) + 3);
    QCOMPARE(e->textCursor().selectedText(), QStringLiteral("needle"));
    // The line at the top, or the view as far down as it goes.
    QCOMPARE(topLine(e), qMin(line, bar->maximum()));
    QCOMPARE(Form1->findState().LineCounter, line + 1);
    QVERIFY(fx->dialogs.messages.isEmpty());
    QVERIFY(d->isVisible());

    // The next Find Next goes on after the match, in the same line.
    click(d->FindNextButton);
    QCOMPARE(e->SelStart(), e->lineIndex(line) + 13);
    QCOMPARE(e->textCursor().selectedText(), QStringLiteral("needle"));
    QCOMPARE(topLine(e), qMin(line, bar->maximum()));
    QVERIFY(fx->dialogs.messages.isEmpty());

    click(d->FindNextButton);
    QCOMPARE(fx->dialogs.texts(), QStringList{NoMore});
    QCOMPARE(fx->dialogs.messages[0].kind, MsgKind::Notice);
    QVERIFY(!d->isVisible());
    QCOMPARE(e->SelStart(), e->lineIndex(line) + 13);
    // The end does not reset the scan.
    QCOMPARE(Form1->findState().LineCounter, 100);
}

// Every occurrence counts, in text order: Find Next steps through each one
// (without overlaps, left to right), the Replace dialog's Find Next stops at
// each, and Replace All replaces each and counts them.
void TestFind::everyOccurrence_data()
{
    using Match = QPoint; // x: column, y: line
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QList<Match>>("matches");
    QTest::newRow("twice in a line")
        << QStringList{"int alpha = alpha + 1;"} << "alpha" << QList<Match>{{4, 0}, {12, 0}};
    QTest::newRow("three times, lines between") << QStringList{"x", "a.b(a, a)", "y", "a"} << "a"
                                                << QList<Match>{{0, 1}, {4, 1}, {7, 1}, {0, 3}};
    QTest::newRow("overlapping: aa in aaa") << QStringList{"aaa"} << "aa" << QList<Match>{{0, 0}};
    QTest::newRow("overlapping: aa in aaaaa, then a line")
        << QStringList{"aaaaa", "aa"} << "aa" << QList<Match>{{0, 0}, {2, 0}, {0, 1}};
    QTest::newRow("side by side") << QStringList{"foofoo"} << "foo" << QList<Match>{{0, 0}, {3, 0}};
    QTest::newRow("at the ends of lines")
        << QStringList{"foo", "x foo", "foo x foo", "fo", "o foo"} << "foo"
        << QList<Match>{{0, 0}, {2, 1}, {0, 2}, {6, 2}, {2, 4}};
    QTest::newRow("case counts") << QStringList{"Foo foo FOO fOo", "foo"} << "foo"
                                 << QList<Match>{{4, 0}, {0, 1}};
    QTest::newRow("capitals") << QStringList{"Foo foo FOO"} << "FOO" << QList<Match>{{8, 0}};
    QTest::newRow("none") << QStringList{"abc", "def"} << "x" << QList<Match>{};
}

void TestFind::everyOccurrence()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, what);
    QFETCH(QList<QPoint>, matches);
    const int slot = open("A.java", lines);
    RichEdit *e = Form1->editorAt(slot);
    const int length = int(what.size());

    // The Find dialog selects each in turn, then says there are no more.
    TFindDialog *f = openFind(what);
    for (const QPoint &m : matches) {
        click(f->FindNextButton);
        QVERIFY2(fx->dialogs.messages.isEmpty(), "ended too soon");
        QCOMPARE(e->SelStart(), e->lineIndex(m.y()) + m.x());
        QCOMPARE(e->SelLength(), length);
        QCOMPARE(Form1->findState().LineCounter, m.y() + 1);
    }
    click(f->FindNextButton);
    QCOMPARE(fx->dialogs.texts(), QStringList{NoMore});
    fx->dialogs.messages.clear();

    // So does the Replace dialog's Find Next, which only remembers them.
    TReplaceDialog *r = openReplace(what, QStringLiteral("<>"));
    for (const QPoint &m : matches) {
        click(r->FindNextButton);
        QVERIFY2(fx->dialogs.messages.isEmpty(), "ended too soon");
        QCOMPARE(Form1->findState().LineCounter, m.y() + 1);
        QCOMPARE(Form1->findState().ReplacePos, m.x() + 1);
    }
    click(r->FindNextButton);
    QCOMPARE(fx->dialogs.texts(), QStringList{NoMore});
    fx->dialogs.messages.clear();
    QCOMPARE(linesOf(e), lines);

    // Replace All, from the top, replaces every one and counts them.
    QStringList after = lines;
    for (qsizetype i = matches.size() - 1; i >= 0; --i)
        after[matches[i].y()].replace(matches[i].x(), length, QStringLiteral("<>"));
    openReplace(what, QStringLiteral("<>"));
    click(r->ReplaceAllButton);
    QCOMPARE(linesOf(e), after);
    QCOMPARE(fx->dialogs.texts(), QStringList{replacedBox(int(matches.size()))});
    QVERIFY(!r->isVisible());
}

void TestFind::optionsHaveNoEffect_data()
{
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QList<int>>("found"); // lines of the successive matches
    QTest::newRow("capitals, match case off") << int(frDown) << "WORD" << QList<int>{};
    QTest::newRow("whole word only") << int(frDown | frWholeWord) << "foo" << QList<int>{1, 3};
    QTest::newRow("direction up") << 0 << "foo" << QList<int>{1, 3};
    QTest::newRow("everything on") << int(frMatchCase | frWholeWord) << "foo" << QList<int>{1, 3};
}

void TestFind::optionsHaveNoEffect()
{
    QFETCH(int, options);
    QFETCH(QString, what);
    QFETCH(QList<int>, found);
    RichEdit *e = Form1->editorAt(open("A.java", {"word here", "a foobar", "Word", "foo end"}));
    TFindDialog *d = openFind(what);
    d->setOptions(FindOptions(options));
    for (int line : found) {
        click(d->FindNextButton);
        QCOMPARE(selectionLine(e), line);
        QCOMPARE(e->textCursor().selectedText(), what);
    }
    QVERIFY(fx->dialogs.messages.isEmpty());
    click(d->FindNextButton);
    QCOMPARE(fx->dialogs.texts(), QStringList{NoMore});
    QVERIFY(!d->isVisible());
}

void TestFind::longDocument_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QList<int>>("found"); // lines holding the find text
    QTest::addColumn<bool>("replace");     // through Replace, or Find Next
    const QList<int> spread{0, 1, 63, 64, 65, 130, 298, 299};
    QTest::newRow("find, near and far") << "needle" << spread << false;
    QTest::newRow("replace, near and far") << "needle" << spread << true;
    QTest::newRow("find, far only") << "needle" << QList<int>{200} << false;
    QTest::newRow("replace, far only") << "needle" << QList<int>{200} << true;
    QTest::newRow("find, after characters outside the BMP")
        << QString::fromUtf8("gr\xc3\xb6\xc3\x9f") << QList<int>{5, 170} << false;
    // A line break is no line's character: the end of one line and the
    // start of the next are never found together.
    QTest::newRow("find, across a line break")
        << QStringLiteral("line 170") + QChar(QChar::ParagraphSeparator) +
               QStringLiteral("line 171")
        << QList<int>{} << false;
    QTest::newRow("replace, across a line break")
        << QStringLiteral("7") + QChar(QChar::ParagraphSeparator) + QStringLiteral("line")
        << QList<int>{} << true;
}

void TestFind::longDocument()
{
    QFETCH(QString, what);
    QFETCH(QList<int>, found);
    QFETCH(bool, replace);
    const int count = 300;
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    // Twice in the line, after a character of two code units: positions
    // count code units.
    const QString prefix = QString::fromUtf8("\xf0\x9f\x98\x80 a ");
    const QString between = QStringLiteral(" b ");
    for (int line : found)
        lines[line] = prefix + what + between + what;
    const QList<int> columns{int(prefix.size()), int((prefix + what + between).size())};
    RichEdit *e = Form1->editorAt(open("A.java", lines));

    TFindDialog *d = replace ? openReplace(what, QStringLiteral("pin")) : openFind(what);
    if (replace) {
        auto *r = static_cast<TReplaceDialog *>(d);
        click(r->FindNextButton);
        for (int i = 0; i < found.size(); ++i) {
            // The second match's place is counted after the first's replace text.
            const QList<int> at{columns[0], int((prefix + "pin" + between).size())};
            for (int column : at) {
                QCOMPARE(Form1->findState().LineCounter, found[i] + 1);
                QCOMPARE(Form1->findState().ReplacePos, column + 1);
                click(r->ReplaceButton);
            }
        }
        QStringList after = lines;
        for (int line : found)
            after[line] = prefix + QStringLiteral("pin") + between + QStringLiteral("pin");
        QCOMPARE(linesOf(e), after);
    } else {
        for (int line : found) {
            for (int column : columns) {
                click(d->FindNextButton);
                QCOMPARE(Form1->findState().LineCounter, line + 1);
                QCOMPARE(e->SelStart(), e->lineIndex(line) + column);
                QCOMPARE(e->textCursor().selectedText(), what);
            }
        }
        click(d->FindNextButton);
    }
    QCOMPARE(fx->dialogs.texts(), QStringList{NoMore});
    QCOMPARE(Form1->findState().LineCounter, count);
    QVERIFY(!d->isVisible());
}

void TestFind::findFollowsTheActiveDocument()
{
    const int a = open("A.java", {"x", "needle", "x"});
    const int b = open("B.java", {"needle", "x", "x", "x needle"});
    activate(a);
    TFindDialog *d = openFind("needle");
    click(d->FindNextButton);
    QCOMPARE(selectionLine(Form1->editorAt(a)), 1);
    // The scan goes on at the same line index in the newly active document:
    // its match in line 0 lies behind the counter.
    activate(b);
    click(d->FindNextButton);
    RichEdit *eb = Form1->editorAt(b);
    QCOMPARE(selectionLine(eb), 3);
    QCOMPARE(eb->textCursor().selectedText(), QStringLiteral("needle"));
    QVERIFY(fx->dialogs.messages.isEmpty());
}

// ---- the Replace dialog -------------------------------------------------------------

void TestFind::replaceRewritesWhereItFound()
{
    const int a = open("A.java", {"x", "foo"});
    const int b = open("B.java", {"foo", "x", "foo"});
    activate(a);
    TReplaceDialog *d = openReplace("foo", "bar");
    click(d->FindNextButton);
    QCOMPARE(Form1->findState().ReplacePage, a);
    // Replace after a switch rewrites in the document the match was found
    // in, then searches on in the active one from the same counter.
    activate(b);
    click(d->ReplaceButton);
    QCOMPARE(Form1->findState().ReplacePage, b);
    QCOMPARE(Form1->findState().LineCounter, 3);
    click(d->ReplaceButton);
    QCOMPARE(documents(), (QStringList{"A.java: x | bar", "B.java: foo | x | bar"}));
    QCOMPARE(fx->dialogs.texts(), QStringList{NoMore});
    QVERIFY(!d->isVisible());
}

void TestFind::replace_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("with");
    QTest::addColumn<QString>("presses"); // f Find Next, r Replace, a Replace All
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("counter"); // LineCounter afterwards

    const QStringList numbered = {"0", "1", "2", "3", "4", "x foo", "6", "foo"};
    QTest::newRow("find in line 2, then all")
        << QStringList{"a", "b", "x foo foo", "foo", "c", "foofoo"} << "foo"
        << "bar"
        << "fa" << QStringList{"a", "b", "x bar bar", "bar", "c", "barbar"}
        << QStringList{replacedBox(5)} << 6;
    QTest::newRow("all at once") << QStringList{"foo 1", "2", "foo foo 3"} << "foo"
                                 << "bar"
                                 << "a" << QStringList{"bar 1", "2", "bar bar 3"}
                                 << QStringList{replacedBox(3)} << 3;
    QTest::newRow("all of a line of code")
        << QStringList{"alpha = alpha + 1;"} << "alpha"
        << "beta"
        << "a" << QStringList{"beta = beta + 1;"} << QStringList{replacedBox(2)} << 1;
    QTest::newRow("all, after a match in the middle of a line")
        << QStringList{"foo foo foo", "foo"} << "foo"
        << "bar"
        << "ffa" << QStringList{"foo bar bar", "bar"} << QStringList{replacedBox(3)} << 2;
    QTest::newRow("all, overlapping")
        << QStringList{"aaa", "aaaa"} << "aa"
        << "b"
        << "a" << QStringList{"ba", "bb"} << QStringList{replacedBox(3)} << 2;
    QTest::newRow("replace each in a line, in turn")
        << QStringList{"foo foo", "x"} << "foo"
        << "bar"
        << "frr" << QStringList{"bar bar", "x"} << QStringList{NoMore} << 2;
    QTest::newRow("replace text holds the find text, one at a time")
        << QStringList{"ab ab", "x"} << "ab"
        << "abab"
        << "frr" << QStringList{"abab abab", "x"} << QStringList{NoMore} << 2;
    QTest::newRow("replace a shorter text, then the next in the line")
        << QStringList{"long, long"} << "long"
        << ""
        << "frr" << QStringList{", "} << QStringList{NoMore} << 1;
    QTest::newRow("all at once, nothing to replace")
        << QStringList{"a", "b"} << "foo"
        << "bar"
        << "a" << QStringList{"a", "b"} << QStringList{replacedBox(0)} << 2;
    QTest::newRow("replace moves on to the next match")
        << numbered << "foo"
        << "bar"
        << "fr" << QStringList{"0", "1", "2", "3", "4", "x bar", "6", "foo"} << QStringList{} << 8;
    QTest::newRow("replace of the last match closes")
        << QStringList{"x", "foo", "y"} << "foo"
        << "bar"
        << "fr" << QStringList{"x", "bar", "y"} << QStringList{NoMore} << 3;
    QTest::newRow("a match skipped, then all")
        << QStringList{"foo", "foo", "x", "foo"} << "foo"
        << "bar"
        << "ffa" << QStringList{"foo", "bar", "x", "bar"} << QStringList{replacedBox(2)} << 4;
    QTest::newRow("replace, then all, count both")
        << QStringList{"foo", "x", "foo", "foo"} << "foo"
        << "bar"
        << "fra" << QStringList{"bar", "x", "bar", "bar"} << QStringList{replacedBox(3)} << 4;
    QTest::newRow("replace before any find")
        << QStringList{"x", "foo", "foo"} << "foo"
        << "bar"
        << "r" << QStringList{"x", "foo", "foo"} << QStringList{} << 2;
    QTest::newRow("replace text holds the find text")
        << QStringList{"ab", "x ab ab", "ab"} << "ab"
        << "<ab>"
        << "a" << QStringList{"<ab>", "x <ab> <ab>", "<ab>"} << QStringList{replacedBox(4)} << 3;
    QTest::newRow("empty replace text deletes")
        << QStringList{"a foo b", "foo"} << "foo"
        << ""
        << "a" << QStringList{"a  b", ""} << QStringList{replacedBox(2)} << 2;
    QTest::newRow("empty find text, find next")
        << QStringList{"a", "b"} << ""
        << "bar"
        << "f" << QStringList{"a", "b"} << QStringList{NoMore} << 2;
    QTest::newRow("empty find text, replace all")
        << QStringList{"a", "b"} << ""
        << "bar"
        << "a" << QStringList{"a", "b"} << QStringList{replacedBox(0)} << 2;
}

void TestFind::replace()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, what);
    QFETCH(QString, with);
    QFETCH(QString, presses);
    QFETCH(QStringList, after);
    QFETCH(QStringList, messages);
    QFETCH(int, counter);

    const int slot = open("A.java", lines);
    RichEdit *e = Form1->editorAt(slot);
    TReplaceDialog *d = openReplace(what, with);
    for (const QChar press : presses) {
        QVERIFY2(d->isVisible(), "a press on a closed dialog");
        click(press == u'f'   ? d->FindNextButton
              : press == u'r' ? d->ReplaceButton
                              : d->ReplaceAllButton);
    }
    QCOMPARE(linesOf(e), after);
    QCOMPARE(fx->dialogs.texts(), messages);
    QCOMPARE(Form1->findState().LineCounter, counter);
    // Every press that ends the scan closes the dialog; otherwise it stays.
    QCOMPARE(d->isVisible(), messages.isEmpty());
    // A rewrite is an edit like any other.
    QCOMPARE(e->Modified(), after != lines);
    QCOMPARE(bool(Form1->isModified(slot)), after != lines);
}

void TestFind::noDocument_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("button");
    QTest::newRow("Find: Find Next") << false << "find";
    QTest::newRow("Replace: Find Next") << true << "find";
    QTest::newRow("Replace: Replace") << true << "replace";
    QTest::newRow("Replace: Replace All") << true << "all";
}

void TestFind::noDocument()
{
    QFETCH(bool, replace);
    QFETCH(QString, button);
    auto command = [&] {
        if (replace)
            Form1->Replace1Click(Form1->Replace1);
        else
            Form1->Find1Click(Form1->Find1);
    };
    auto dialog = [&]() -> TFindDialog * {
        return replace ? static_cast<TFindDialog *>(Form1->findState().ReplaceDialog1)
                       : Form1->findState().FindDialog1;
    };
    command();
    QVERIFY(!dialog() || !dialog()->isVisible());

    open("A.java", {"foo"});
    command();
    QVERIFY(dialog()->isVisible());
    dialog()->setFindText("foo");
    closeDocument(0);
    QCOMPARE(Form1->PageControl1->PageCount(), 0);
    auto *r = Form1->findState().ReplaceDialog1;
    click(button == "find"      ? dialog()->FindNextButton
          : button == "replace" ? r->ReplaceButton
                                : r->ReplaceAllButton);
    QVERIFY(!dialog()->isVisible());
    QVERIFY(fx->dialogs.messages.isEmpty());
}

// When Replace All comes before any Find Next since the dialog was opened,
// ReplacePage still names the slot of an earlier round. Replace All works on
// the active document instead, never on that slot.
void TestFind::replaceAllBeforeFindNextTakesTheActiveDocument_data()
{
    QTest::addColumn<bool>("closeEarlier"); // the earlier round's document is closed
    QTest::newRow("earlier slot holds another document") << false;
    QTest::newRow("earlier slot is empty") << true;
}

void TestFind::replaceAllBeforeFindNextTakesTheActiveDocument()
{
    QFETCH(bool, closeEarlier);
    const int a = open("A.java", {"foo", "x", "foo"});
    const int b = open("B.java", {"x", "foo"});
    activate(b);
    TReplaceDialog *d = openReplace("foo", "bar");
    click(d->FindNextButton);
    QCOMPARE(Form1->findState().ReplacePage, b);
    d->CloseDialog();
    if (closeEarlier)
        closeDocument(b);
    activate(a);

    openReplace("foo", "bar");
    click(d->ReplaceAllButton);
    QStringList expected{"A.java: bar | x | bar"};
    if (!closeEarlier)
        expected << "B.java: x | foo";
    QCOMPARE(documents(), expected);
    QCOMPARE(fx->dialogs.texts(), QStringList{replacedBox(2)});
    QCOMPARE(Form1->findState().ReplacePage, a);
}

// A pending match is found at line LineCounter - 1 of slot ReplacePage; the
// Find dialog can move the counter, and closing a document moves the ones
// after it to other slots. The match is then looked for where it was found:
// rewritten there if the find text still stands at its place, else dropped;
// never applied to another line or document.
void TestFind::pendingMatchWhoseLineHasMoved_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("after");
    const QString lines = QStringLiteral("x | foo here | x | foo | x | foo");
    QTest::newRow("counter moved, match still there")
        << "find"
        << QStringList{"Other.java: " + lines, "Match.java: x | bar here | x | foo | x | foo"};
    QTest::newRow("counter moved, match edited away")
        << "find+edit"
        << QStringList{"Other.java: " + lines, "Match.java: x | fox here | x | foo | x | foo"};
    QTest::newRow("its document closed, another in its slot")
        << "close+open" << QStringList{"Other.java: " + lines, "New.java: " + lines};
    QTest::newRow("its document moved to another slot")
        << "close other" << QStringList{"Match.java: x | bar here | x | foo | x | foo"};
}

void TestFind::pendingMatchWhoseLineHasMoved()
{
    QFETCH(QString, change);
    QFETCH(QStringList, after);
    const QStringList lines{"x", "foo here", "x", "foo", "x", "foo"};
    const int other = open("Other.java", lines);
    const int match = open("Match.java", lines);
    TReplaceDialog *r = openReplace("foo", "bar");
    click(r->FindNextButton);
    QCOMPARE(Form1->findState().LineCounter, 2);
    QVERIFY(Form1->findState().ReplaceFound);

    if (change.startsWith("find")) {
        // The Find dialog moves the shared counter on to line 4: line 3 now
        // sits at LineCounter - 1, with "foo" at the same position.
        TFindDialog *f = openFind("foo");
        click(f->FindNextButton);
        click(f->FindNextButton);
        QCOMPARE(Form1->findState().LineCounter, 4);
        if (change.endsWith("edit"))
            Form1->editorAt(match)->Lines.Put(1, "fox here");
    } else if (change == "close+open") {
        closeDocument(match);
        open("New.java", lines);
        activate(other);
    } else {
        closeDocument(other);
    }
    QVERIFY(r->isVisible());
    click(r->ReplaceButton);
    QCOMPARE(documents(), after);
}

void TestFind::replaceAllIsOneUndoStep_data()
{
    QTest::addColumn<int>("sliceMs");
    QTest::addColumn<int>("lines");
    QTest::newRow("at once") << BusyWork::SliceMs << 20000;
    // A step after every line: the edit pauses and goes on many times.
    QTest::newRow("in slices") << 0 << 2000;
}

void TestFind::replaceAllIsOneUndoStep()
{
    QFETCH(int, sliceMs);
    QFETCH(int, lines);
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << QStringLiteral("foo line %1 foo").arg(i);
    RichEdit *e = Form1->editorAt(open("Big.java", text));
    const QString opened = e->toPlainText();
    // An edit of the user's before, which the Replace All must not join.
    QTest::keyClick(e, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(e, QStringLiteral("typed"));
    const QString before = e->toPlainText();
    QVERIFY(e->document()->isUndoAvailable());
    BusyWork::setSliceMs(sliceMs);
    const auto slice = qScopeGuard([] { BusyWork::setSliceMs(BusyWork::SliceMs); });
    TReplaceDialog *d = openReplace("foo", "bar");
    click(d->FindNextButton); // the pending match in line 0 is part of it
    click(d->ReplaceAllButton);
    QCOMPARE(fx->dialogs.texts(), QStringList{replacedBox(2 * lines)});
    QCOMPARE(e->Lines[0], QStringLiteral("bar line 0 bar"));
    QCOMPARE(e->Lines[lines - 1], QStringLiteral("bar line %1 bar").arg(lines - 1));
    // One Undo takes the whole Replace All back, and the typing is next.
    e->undo();
    QCOMPARE(e->toPlainText(), before);
    e->undo();
    QCOMPARE(e->toPlainText(), opened);
}

void TestFind::replaceAllStoppedIsUndoneWhole()
{
    QStringList text;
    for (int i = 0; i < 200; ++i)
        text << QStringLiteral("foo line %1 foo").arg(i);
    RichEdit *e = Form1->editorAt(open("Big.java", text));
    const QString opened = e->toPlainText();
    QTest::keyClicks(e, QStringLiteral("typed"));
    const QString before = e->toPlainText();
    const int caret = e->SelStart();
    const int steps = e->document()->availableUndoSteps();
    BusyWork::setSliceMs(0);
    const auto slice = qScopeGuard([] { BusyWork::setSliceMs(BusyWork::SliceMs); });
    TReplaceDialog *d = openReplace("foo", "bar");
    click(d->FindNextButton);
    // In the first step: a key typed meanwhile is dropped, Esc stops.
    QObject during; // no stray timer outlives the test
    int stepsSeen = 0;
    QTimer::singleShot(0, &during, [&] {
        stepsSeen = e->document()->availableUndoSteps();
        QTest::keyClick(e, Qt::Key_X);
        QTest::keyClick(e, Qt::Key_Escape);
    });
    click(d->ReplaceAllButton);

    QVERIFY(stepsSeen > steps); // it had begun replacing
    QCOMPARE(e->toPlainText(), before);
    QCOMPARE(e->document()->availableUndoSteps(), steps);
    QVERIFY(!e->document()->isRedoAvailable());
    QCOMPARE(e->SelStart(), caret);
    QVERIFY(e->Modified());
    QVERIFY(fx->dialogs.texts().isEmpty());
    QCOMPARE(Form1->StatusBar1->panelNote(1),
             QStringLiteral("Modified   Replace All stopped: nothing was replaced"));
    QVERIFY(d->isVisible());
    // The history is as it was: Undo takes the typing back.
    e->undo();
    QCOMPARE(e->toPlainText(), opened);
    e->redo();

    // Run again to its end, it replaces everything from the pending match on.
    click(d->ReplaceAllButton);
    QCOMPARE(fx->dialogs.texts(), QStringList{replacedBox(400)});
    QCOMPARE(e->Lines[199], QStringLiteral("bar line 199 bar"));
}

// ---- the dialogs themselves ---------------------------------------------------------

void TestFind::dialogButtons_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("handler"); // "find", "replace" or "" for none
    QTest::addColumn<int>("pressedFlag");
    QTest::addColumn<bool>("open");
    QTest::newRow("Find Next") << "Find Next"
                               << "find" << int(frFindNext) << true;
    QTest::newRow("Enter") << "Enter"
                           << "find" << int(frFindNext) << true;
    QTest::newRow("Replace") << "Replace"
                             << "replace" << int(frReplace) << true;
    QTest::newRow("Replace All") << "Replace All"
                                 << "replace" << int(frReplaceAll) << true;
    QTest::newRow("Cancel") << "Cancel"
                            << "" << 0 << false;
    QTest::newRow("Esc") << "Esc"
                         << "" << 0 << false;
}

void TestFind::dialogButtons()
{
    QFETCH(QString, input);
    QFETCH(QString, handler);
    QFETCH(int, pressedFlag);
    QFETCH(bool, open);

    TReplaceDialog d(Form1);
    QStringList calls;
    FindOptions seen;
    d.OnFind = [&](QObject *sender) {
        QCOMPARE(sender, static_cast<QObject *>(&d));
        calls << "find";
        seen = d.Options();
    };
    d.OnReplace = [&](QObject *) {
        calls << "replace";
        seen = d.Options();
    };
    d.setOptions(frDown | frReplaceAll | frMatchCase); // a Replace All before, Match case on
    d.Execute();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.setFindText(QString(300, u'x'));
    QCOMPARE(d.FindText().size(), TFindDialog::MaxText);

    if (input == "Find Next")
        click(d.FindNextButton);
    else if (input == "Replace")
        click(d.ReplaceButton);
    else if (input == "Replace All")
        click(d.ReplaceAllButton);
    else if (input == "Cancel")
        click(d.CancelButton);
    else
        QTest::keyClick(d.FindEdit, input == "Enter" ? Qt::Key_Return : Qt::Key_Escape);

    QCOMPARE(calls, handler.isEmpty() ? QStringList{} : QStringList{handler});
    if (!handler.isEmpty()) {
        // The flag of the button pressed, no other button's, with the check boxes.
        const FindOptions buttons = frFindNext | frReplace | frReplaceAll;
        QCOMPARE((seen & buttons).toInt(), pressedFlag);
        QCOMPARE((seen & ~buttons).toInt(), (frDown | frMatchCase).toInt());
    }
    QCOMPARE(d.isVisible(), open);
}

QTEST_MAIN(TestFind)
#include "tst_find.moc"
