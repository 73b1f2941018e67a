// The editor control: its line and position contract, loading, and paragraph
// indents and tab stops taking visible effect (caret, clicks, wrapping).
#include "errors.h"
#include "paragraphlayout.h"
#include "richedit.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

// Exercises the RichEdit control from outside, through its public calls, key presses and mouse
// clicks, and checks text, positions, caret geometry and painted pixels. Qt Test runs each test
// slot once per row of its _data twin, or once if it has none, with init() before and cleanup()
// after, so no editor state passes from one row to the next. The usual path is to load text
// through setText(), act on the editor, then compare stored values or caret rectangles in pixels.
// The temporary directory does persist between rows, so a test writes its file anew before loading
// it.
class TestRichEdit : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lineCount_data();
    void lineCount();
    void linePositions_data();
    void linePositions();
    void lineIndexOfLine_data();
    void lineIndexOfLine();
    void setSel_data();
    void setSel();
    void setSelLength_data();
    void setSelLength();
    void putLine_data();
    void putLine();
    void loadFromFile_data();
    void loadFromFile();
    void longLoadInPieces_data();
    void longLoadInPieces();

    void tabStops_data();
    void tabStops();
    void indents_data();
    void indents();
    void paragraphsOfSelection_data();
    void paragraphsOfSelection();
    void formatChangeIsNotTextChange_data();
    void formatChangeIsNotTextChange();
    void undoAfterFormatChange();
    void enterInheritsFormat();
    void loadKeepsFormatOfEmptyEditor();
    void viewChangesKeepState_data();
    void viewChangesKeepState();
    void indentWidensDocument();
    void onlyTheLineTypedInKeepsGlyphs();

    void marginWidth_data();
    void marginWidth();
    void lineNumbersPainted();
    void breakpointsMoveWithEdits_data();
    void breakpointsMoveWithEdits();
    void marginClickToggles();
    void marginRepaintsWhatChanges();
    void executionLine();

private:
    // Loads text the way the program does: from a file, through Lines.
    void setText(const QString &text);
    // The rectangle is in viewport coordinates and shifts when the view scrolls, so the geometry
    // checks subtract caretX(0) taken in the same state instead of using absolute values.
    QRect caretRect(int pos) const;
    int caretX(int pos) const { return caretRect(pos).x(); }
    // Rounds to a whole pixel. The layout may round at a different step, which is why the geometry
    // checks accept a difference of one pixel.
    int px(int points) const { return qRound(edit->pointsToPixels(points)); }
    void setTabs(const QList<int> &tabs, int count);

    // Owned by the test: created in init() and deleted in cleanup(), so it is valid only between
    // the two.
    RichEdit *edit = nullptr;
    QTemporaryDir dir;
    // Number of OnChange calls since the last reset. setText() sets it back to zero, so a test
    // reads just the notices its own actions caused.
    int changes = 0;
};

// Runs before every test row. A failed check here makes Qt Test skip the test function, so the
// tests can rely on a shown editor.
void TestRichEdit::init()
{
    QVERIFY(dir.isValid());
    edit = new RichEdit;
    // The size matters to tests further down: the wrapping test needs its long paragraph to take
    // at least three lines, and the scrolling test needs a line of 300 letters to be wider than
    // the view.
    edit->resize(500, 300);
    edit->show();
    // Caret rectangles, grabbed margins and paint events are meaningful only once the window is
    // really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(edit));
    changes = 0;
    edit->OnChange = [this](RichEdit *) { ++changes; };
}

// Runs after every test row, also after a failed one, so the editor is not leaked when a check
// returns early.
void TestRichEdit::cleanup()
{
    delete edit;
    edit = nullptr;
}

// The checks in here return from this helper only. If the file cannot be opened, the calling test
// goes on with the text the editor had before and fails at its own comparisons.
void TestRichEdit::setText(const QString &text)
{
    // The same name serves every call, so a second call in one test, as in the breakpoint test,
    // overwrites the first text. Truncate keeps a shorter text from ending in the remains of a
    // longer one.
    const QString path = dir.filePath(QStringLiteral("text.java"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
    // Closing flushes the buffered bytes to disk; without it the load below could read an
    // incomplete file.
    f.close();
    edit->Lines.LoadFromFile(path);
    // Loading may itself report a change, so the count starts over after it.
    changes = 0;
}

// Works on a separate cursor over the same document, so asking for a position moves neither the
// editor's caret nor its selection. The position must lie within the document.
QRect TestRichEdit::caretRect(int pos) const
{
    QTextCursor c(edit->document());
    c.setPosition(pos);
    return edit->cursorRect(c);
}

// Applies to the paragraphs of the current selection. The list may be longer than the count: with
// stops 50 and 120 and a count of 1, the second stop is still stored and can be read back, but the
// layout does not use it.
void TestRichEdit::setTabs(const QList<int> &tabs, int count)
{
    edit->Paragraph.setTabCount(count);
    for (int i = 0; i < tabs.size(); ++i)
        edit->Paragraph.setTab(i, tabs[i]);
}

// ---- lines and positions ------------------------------------------------------

void TestRichEdit::lineCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("one line") << "a" << QStringList{"a"};
    QTest::newRow("final break not a line") << "a\n" << QStringList{"a"};
    QTest::newRow("two lines") << "a\nb" << QStringList{"a", "b"};
    QTest::newRow("empty line before final break") << "a\n\n" << QStringList{"a", ""};
    QTest::newRow("only a break") << "\n" << QStringList{""};
    QTest::newRow("empty lines") << "\n\nb\n" << QStringList{"", "", "b"};
}

void TestRichEdit::lineCount()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    setText(text);
    QCOMPARE(edit->Lines.Count(), lines.size());
    QStringList got;
    for (int i = 0; i < edit->Lines.Count(); ++i)
        got << edit->Lines[i];
    QCOMPARE(got, lines);
    // An index out of range reads as an empty string instead of failing. The index is one more
    // than the count because a final break leaves an empty place at the count itself: for "a\n"
    // the count is 1, and index 2 is beyond that place too.
    QCOMPARE(edit->Lines[lines.size() + 1], QString());
    QCOMPARE(edit->Lines[-1], QString());
}

void TestRichEdit::linePositions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("lineStart");
    const QString t = QStringLiteral("ab\ncd\n\nef"); // breaks at 2, 5, 6
    QTest::newRow("start") << t << 0 << 0 << 0;
    QTest::newRow("on a line break") << t << 2 << 0 << 0;
    QTest::newRow("after a line break") << t << 3 << 1 << 3;
    QTest::newRow("empty line") << t << 6 << 2 << 6;
    QTest::newRow("end of text") << t << 9 << 3 << 7;
    QTest::newRow("past the end") << t << 100 << 3 << 7;
    // After a final break the caret stands on a line of its own, with an index and a start,
    // although Lines.Count() does not count it.
    QTest::newRow("after final break") << "a\n" << 2 << 1 << 2;
    QTest::newRow("empty text") << "" << 0 << 0 << 0;
}

void TestRichEdit::linePositions()
{
    QFETCH(QString, text);
    QFETCH(int, pos);
    QFETCH(int, line);
    QFETCH(int, lineStart);
    setText(text);
    QCOMPARE(edit->lineFromChar(pos), line);
    edit->setSelStart(pos);
    QCOMPARE(edit->SelLength(), 0);
    // For lineFromChar(), -1 asks for the line where the selection starts; for lineIndex(), it
    // asks for the line of the caret. With nothing selected the two agree, so both must match the
    // row here. setSel() covers the case where they differ.
    QCOMPARE(edit->lineFromChar(-1), line);
    QCOMPARE(edit->lineIndex(-1), lineStart);
    QCOMPARE(edit->lineIndex(line), lineStart);
    // Going from a line to its first position and back must give the same line, also for an empty
    // line and for the place after a final break.
    QCOMPARE(edit->lineFromChar(edit->lineIndex(line)), line);
}

void TestRichEdit::lineIndexOfLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("index");
    QTest::newRow("last line") << "ab\ncd" << 1 << 3;
    QTest::newRow("one past the last") << "ab\ncd" << 2 << -1;
    QTest::newRow("far past the last") << "ab\ncd" << 50 << -1;
    // The row uses -2 because -1 is a valid argument with a meaning of its own, the caret's line.
    // Other negative numbers name no line and give -1.
    QTest::newRow("negative") << "ab\ncd" << -2 << -1;
    QTest::newRow("empty text, line 0") << "" << 0 << 0;
    QTest::newRow("empty text, line 1") << "" << 1 << -1;
    QTest::newRow("after final break") << "ab\n" << 1 << 3;
    QTest::newRow("past final break") << "ab\n" << 2 << -1;
}

void TestRichEdit::lineIndexOfLine()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, index);
    setText(text);
    QCOMPARE(edit->lineIndex(line), index);
}

void TestRichEdit::setSel_data()
{
    // Every row starts from the selection [1, 4) with the caret at 4.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<int>("caretLineStart"); // lineIndex(-1)
    QTest::newRow("forward") << 1 << 4 << 1 << 3 << 3;
    QTest::newRow("backward") << 4 << 1 << 1 << 3 << 0;
    QTest::newRow("to -1 selects to the end") << 0 << -1 << 0 << 8 << 6;
    QTest::newRow("end clamped") << 2 << 100 << 2 << 6 << 6;
    // A start of -1 ignores the second argument: the selection collapses at the caret, which the
    // earlier selection left at 4, so the 7 has no effect and the caret's line still starts at 3.
    QTest::newRow("from -1 removes the selection") << -1 << 7 << 4 << 0 << 3;
    QTest::newRow("empty") << 5 << 5 << 5 << 0 << 3;
}

void TestRichEdit::setSel()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(int, caretLineStart);
    setText(QStringLiteral("ab\ncd\nef"));
    // Sets up a known selection first, so that a call that does nothing or drops the selection
    // gives a result that can be told apart.
    edit->setSel(1, 4);
    edit->setSel(from, to);
    QCOMPARE(edit->SelStart(), selStart);
    QCOMPARE(edit->SelLength(), selLength);
    QCOMPARE(edit->lineFromChar(-1), edit->lineFromChar(selStart)); // the selection's start
    QCOMPARE(edit->lineIndex(-1), caretLineStart);                  // the caret's line
    // Selecting is not editing, so the modified state must not change.
    QCOMPARE(edit->Modified(), false);
}

// The length counts from the selection's start, and -1 or a length that is too large stops at the
// end of the text. From start 3 in a text of 8 positions, both -1 and 100 give 8 - 3 = 5.
void TestRichEdit::setSelLength_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("selLength");
    QTest::newRow("within") << 3 << 2 << 2;
    QTest::newRow("-1 to the end") << 3 << -1 << 5;
    QTest::newRow("-1 from the start is everything") << 0 << -1 << 8;
    QTest::newRow("-1 at the end is nothing") << 8 << -1 << 0;
    QTest::newRow("clamped at the end") << 3 << 100 << 5;
    QTest::newRow("zero") << 3 << 0 << 0;
}

void TestRichEdit::setSelLength()
{
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, selLength);
    setText(QStringLiteral("ab\ncd\nef"));
    edit->setSelStart(start);
    edit->setSelLength(length);
    QCOMPARE(edit->SelStart(), start);
    QCOMPARE(edit->SelLength(), selLength);
}

// Put() replaces what stands between two breaks and keeps the breaks themselves, so the number of
// lines stays the same and a final break survives. A line that does not exist is ignored rather
// than appended.
void TestRichEdit::putLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("result");
    QTest::newRow("middle") << "ab\ncd\nef" << 1 << "XYZ"
                            << "ab\nXYZ\nef";
    QTest::newRow("last, no break") << "ab\ncd" << 1 << "Z"
                                    << "ab\nZ";
    QTest::newRow("last, keeps final break") << "ab\ncd\n"
                                             << 1 << "Z"
                                             << "ab\nZ\n";
    QTest::newRow("first to empty") << "ab\ncd" << 0 << ""
                                    << "\ncd";
    QTest::newRow("no such line") << "ab\ncd" << 5 << "Z"
                                  << "ab\ncd";
}

void TestRichEdit::putLine()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(QString, replacement);
    QFETCH(QString, result);
    setText(text);
    const int count = edit->Lines.Count();
    edit->Lines.Put(line, replacement);
    QCOMPARE(edit->toPlainText(), result);
    QCOMPARE(edit->Lines.Count(), count);
    const bool changed = result != text;
    // The flag and the change notice must follow what happened to the text: a Put() to a missing
    // line leaves the editor unmodified and sends no notice.
    QCOMPARE(edit->Modified(), changed);
    QCOMPARE(changes > 0, changed);
}

// LF, CR and CR LF each end one line. In "a\r\r\nb" the first CR stands alone and the second pairs
// with the LF, which makes two breaks and so three lines with an empty one in the middle.
void TestRichEdit::loadFromFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::newRow("LF") << QByteArray("a\nb") << "a\nb" << 2;
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << "a\nb\n" << 2;
    QTest::newRow("CR") << QByteArray("a\rb\r") << "a\nb\n" << 2;
    QTest::newRow("CR LF empty line") << QByteArray("a\r\n\r\nb") << "a\n\nb" << 3;
    QTest::newRow("CR then CR LF") << QByteArray("a\r\r\nb") << "a\n\nb" << 3;
}

void TestRichEdit::loadFromFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, count);
    // An edited editor first, so the load has something to reset.
    QTest::keyClicks(edit, QStringLiteral("old"));
    QVERIFY(edit->Modified());
    const QString path = dir.filePath(QStringLiteral("load.java"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    edit->Lines.LoadFromFile(path);
    QCOMPARE(edit->toPlainText(), text);
    QCOMPARE(edit->Lines.Count(), count);
    QCOMPARE(edit->lineIndex(1), 2); // a line end is one position, whatever it was in the file
    QCOMPARE(edit->Modified(), false);
    QCOMPARE(edit->document()->isUndoAvailable(), false);
    QCOMPARE(edit->SelStart(), 0);

    // A file that cannot be opened is reported by an exception. The check after it shows that the
    // old text is not cleared before the file is known to be readable.
    QVERIFY_THROWS_EXCEPTION(EError, edit->Lines.LoadFromFile(dir.filePath("missing")));
    QCOMPARE(edit->toPlainText(), text); // a failed load leaves the text alone
}

// The texts are sized from the control's own limits, so they stay above the threshold for loading
// in pieces if those constants change.
void TestRichEdit::longLoadInPieces_data()
{
    QTest::addColumn<QString>("text");
    const qsizetype piece = RichEdit::LongLinePieceChars; // a cut inside a line
    const qsizetype above = RichEdit::LoadInPiecesAbove;
    QString lines;
    for (int i = 0; lines.size() < above + 5; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    QTest::newRow("lines over the pieces") << lines;
    QTest::newRow("no final line end") << lines + QStringLiteral("last");
    // The smallest size over the threshold: above - 1 letters, one break and one more letter make
    // above + 1 characters.
    QTest::newRow("one character over") << QString(above - 1, u'x') + u'\n' + u'y';
    // A line longer than a piece is cut inside; never between a pair of
    // surrogates (a character outside the BMP).
    const QString pair = QString::fromUtf8("\xf0\x9f\x98\x80");
    QTest::newRow("one long line, a pair across the cut")
        << QString(piece - 1, u'a') + pair + QString(above, u'b') + u'\n';
    QTest::newRow("CR LF") << QString(lines).replace(u'\n', QStringLiteral("\r\n"));
}

void TestRichEdit::longLoadInPieces()
{
    QFETCH(QString, text);
    // Indents set on the empty editor hold for every loaded line, as in one piece.
    edit->Paragraph.setLeftIndent(18);
    QTest::keyClicks(edit, QStringLiteral("old"));
    QList<int> progress;
    // The line numbers' margin is as wide from the first piece as the
    // whole text needs (a margin widening on the way would lay every line
    // loaded so far out again).
    edit->setLineNumbersShown(true);
    QList<int> margins;
    // The handler holds references to local variables, while the editor lives on until cleanup().
    // It is therefore removed right after the load; a later call would write to variables that are
    // gone.
    edit->OnLoadProgress = [&](int percent) {
        progress << percent;
        margins << edit->marginWidth();
    };
    const QString path = dir.filePath(QStringLiteral("long.java"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    f.close();
    edit->Lines.LoadFromFile(path);
    edit->OnLoadProgress = nullptr;

    QString expected = text;
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The raw text is compared, with its paragraph separators turned into line feeds, because
    // toPlainText() also replaces other characters, such as non-breaking spaces, and could hide a
    // difference.
    QCOMPARE(edit->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n'), expected);
    // At least two reports show that the load really went in steps. They must not run backwards,
    // and the last must be 100 so that a progress display can finish.
    QVERIFY(progress.size() >= 2);
    QCOMPARE(progress.last(), 100);
    QCOMPARE(margins.first(), edit->marginWidth());
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    const QTextBlockFormat first = edit->document()->firstBlock().blockFormat();
    // Each piece must end up with the same paragraph format as the first. A piece inserted with a
    // default format would show up here as a line without the indent.
    for (QTextBlock b = edit->document()->firstBlock(); b.isValid(); b = b.next())
        QVERIFY(b.blockFormat() == first);
    QCOMPARE(edit->Modified(), false);
    QCOMPARE(edit->document()->isUndoAvailable(), false);
    QCOMPARE(edit->SelStart(), 0);
    // Paragraph reads the paragraph at the selection, so the caret goes to the last line to show
    // that the indent reached the final piece.
    edit->setSelStart(edit->lineIndex(edit->Lines.Count() - 1));
    QCOMPARE(edit->Paragraph.LeftIndent(), 18);
}

// ---- paragraph indents and tab stops -------------------------------------------------
// Geometry is measured against the x of position 0 of an unindented reference
// paragraph, in pixels converted from points; only the stops and indents
// themselves are fixed numbers.

void TestRichEdit::tabStops_data()
{
    QTest::addColumn<int>("firstIndent");
    QTest::addColumn<QList<int>>("tabs");
    QTest::addColumn<int>("tabCount");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<int>>("stops"); // caret x after each tab, points

    QTest::newRow("default stops") << 0 << QList<int>{} << 0 << "\ta\tb" << QList<int>{36, 72};
    QTest::newRow("set stops, then default ones")
        << 0 << QList<int>{50, 120} << 2 << "\ta\tb\tc" << QList<int>{50, 120, 144};
    QTest::newRow("unsorted") << 0 << QList<int>{120, 50} << 2 << "\ta\tb" << QList<int>{50, 120};
    QTest::newRow("count limits the stops")
        << 0 << QList<int>{50, 120} << 1 << "\ta\tb" << QList<int>{50, 72};
    QTest::newRow("stops not above zero ignored")
        << 0 << QList<int>{0, -5, 90} << 3 << "\ta" << QList<int>{90};
    QTest::newRow("text past a stop goes on to the next")
        << 0 << QList<int>{10, 100} << 2 << "\tabcdefgh\tb" << QList<int>{10, 100};
    QTest::newRow("indented, default stops from the margin")
        << 20 << QList<int>{} << 0 << "\ta\tb" << QList<int>{36, 72};
    QTest::newRow("indented, set stops from the margin")
        << 20 << QList<int>{100} << 1 << "\ta\tb" << QList<int>{100, 108};
    QTest::newRow("stop left of the indent skipped")
        << 60 << QList<int>{40, 100} << 2 << "\ta" << QList<int>{100};
    QTest::newRow("indent on a default stop")
        << 72 << QList<int>{} << 0 << "\ta" << QList<int>{108};
}

void TestRichEdit::tabStops()
{
    QFETCH(int, firstIndent);
    QFETCH(QList<int>, tabs);
    QFETCH(int, tabCount);
    QFETCH(QString, line);
    QFETCH(QList<int>, stops);
    // The "ref" paragraph stays without an indent, so position 0 marks the margin that the stops
    // are measured from. The tested line then starts at position 4.
    setText(QStringLiteral("ref\n") + line);
    const int start = edit->lineIndex(1);
    edit->setSelStart(start);
    edit->Paragraph.setFirstIndent(firstIndent);
    setTabs(tabs, tabCount);
    QCOMPARE(edit->Paragraph.TabCount(), tabCount);
    for (int i = 0; i < tabs.size(); ++i)
        QCOMPARE(edit->Paragraph.Tab(i), tabs[i]);

    // No event processing in between: the change shows at once.
    const int origin = caretX(0);
    QVERIFY(qAbs(caretX(start) - origin - px(firstIndent)) <= 1);
    int from = 0;
    for (int stop : stops) {
        // Finds the tabs one by one. In "\ta\tb" they are at 0 and 2, so with the line starting at
        // 4 the caret positions after them are 5 and 7, to be compared with the first and second
        // stop.
        const int tab = line.indexOf(u'\t', from);
        QVERIFY(tab >= 0);
        from = tab + 1;
        const int after = start + tab + 1;
        const int x = caretX(after) - origin;
        QVERIFY2(qAbs(x - px(stop)) <= 1,
                 qPrintable(QStringLiteral("tab %1: x %2, stop %3").arg(tab).arg(x).arg(px(stop))));

        // A click just right of the stop puts the caret after the tab.
        const QRect r = caretRect(after);
        const QPoint click(origin + px(stop) + 1, r.center().y());
        // Turning a point into a position has to use the same stops as painting. With default tab
        // widths here, the caret would be drawn in one place and a click there would land in
        // another.
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, click);
        QCOMPARE(edit->SelStart(), after);
        QCOMPARE(edit->cursorForPosition(click).position(), after);
    }
}

// The left indent is relative to the first line's indent, and the sum does not go below the
// margin: 30 and 20 put the following lines at 50, 40 and -20 put them at 20, and 10 and -30 give
// -20, which is held at 0.
void TestRichEdit::indents_data()
{
    QTest::addColumn<int>("firstIndent");
    QTest::addColumn<int>("leftIndent");
    QTest::addColumn<int>("following"); // x of the following lines, points
    QTest::newRow("both") << 30 << 20 << 50;
    QTest::newRow("only following lines") << 0 << 40 << 40;
    QTest::newRow("hanging") << 40 << -20 << 20;
    QTest::newRow("hanging no further than the margin") << 10 << -30 << 0;
    QTest::newRow("following like the first") << 60 << 0 << 60;
}

void TestRichEdit::indents()
{
    QFETCH(int, firstIndent);
    QFETCH(int, leftIndent);
    QFETCH(int, following);
    edit->setWordWrap(true);
    // The phrase has 27 characters, so the paragraph has 324.
    const QString words = QStringLiteral("lorem ipsum dolor sit amet ").repeated(12);
    setText(QStringLiteral("ref\n") + words + QStringLiteral("\nafter"));
    const int start = edit->lineIndex(1);
    edit->setSelStart(start);
    edit->Paragraph.setFirstIndent(firstIndent);
    edit->Paragraph.setLeftIndent(leftIndent);
    QCOMPARE(edit->Paragraph.FirstIndent(), firstIndent);
    QCOMPARE(edit->Paragraph.LeftIndent(), leftIndent);

    const int origin = caretX(0);
    const int right = edit->viewport()->width();
    QVERIFY(qAbs(caretX(start) - origin - px(firstIndent)) <= 1);
    // Walk the paragraph; every new visual line starts at the following
    // indent, and no line reaches past the view.
    int lines = 1;
    int y = caretRect(start).y();
    // The position is compared by its y, so a change means that a new visual line has begun and
    // its x must be the following indent. Checking y > previous also catches lines laid over one
    // another.
    for (int p = start + 1; p < start + words.size(); ++p) {
        const QRect r = caretRect(p);
        QVERIFY2(r.x() <= right,
                 qPrintable(QStringLiteral("position %1 at x %2").arg(p).arg(r.x())));
        if (r.y() != y) {
            QVERIFY(r.y() > y);
            y = r.y();
            ++lines;
            QVERIFY2(qAbs(r.x() - origin - px(following)) <= 1,
                     qPrintable(QStringLiteral("line %1 at x %2").arg(lines).arg(r.x() - origin)));
        }
    }
    // Guards the loop above: with fewer lines the following indent would hardly have been tested,
    // or not at all.
    QVERIFY(lines >= 3);
    // The scroll bar counts the lines the paragraph really has.
    QCOMPARE(edit->document()->findBlockByNumber(1).lineCount(), lines);
    // The next paragraph starts below the last of them.
    QVERIFY(caretRect(edit->lineIndex(2)).y() > y);
    // Back at the margin, because the caret stood in paragraph 1 when the indents were set and its
    // neighbour is not to change.
    QCOMPARE(caretX(edit->lineIndex(2)), origin);
}

// A paragraph is affected when part of it is selected, or when it holds the caret. A selection
// from 3 to 9 ends exactly where p3 starts and takes in none of it, so p1 and p2 change and p3
// does not.
void TestRichEdit::paragraphsOfSelection_data()
{
    // Paragraphs p0 [0,2) p1 [3,5) p2 [6,8) p3 [9,11), breaks between.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("changed");
    QTest::newRow("caret only") << 4 << 4 << QList<int>{1};
    QTest::newRow("across a break") << 4 << 7 << QList<int>{1, 2};
    QTest::newRow("backward") << 7 << 4 << QList<int>{1, 2};
    QTest::newRow("ending where a paragraph starts") << 3 << 9 << QList<int>{1, 2};
    QTest::newRow("everything") << 0 << -1 << QList<int>{0, 1, 2, 3};
}

void TestRichEdit::paragraphsOfSelection()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, changed);
    setText(QStringLiteral("p0\np1\np2\np3"));
    edit->setSel(from, to);
    edit->Paragraph.setFirstIndent(25);
    edit->Paragraph.setTabCount(1);
    edit->Paragraph.setTab(0, 70);
    QCOMPARE(edit->Paragraph.FirstIndent(), 25); // the first selected paragraph
    const int origin = caretX(0);
    for (int i = 0; i < 4; ++i) {
        const bool set = changed.contains(i);
        edit->setSelStart(edit->lineIndex(i));
        QCOMPARE(edit->Paragraph.FirstIndent(), set ? 25 : 0);
        QCOMPARE(edit->Paragraph.Tab(0), set ? 70 : 0);
        // When p0 itself was changed, its caret no longer marks the margin. The stored values are
        // then checked without the geometry.
        if (!changed.contains(0)) // p0 is the unindented reference
            QVERIFY(qAbs(caretX(edit->lineIndex(i)) - origin - (set ? px(25) : 0)) <= 1);
    }
}

// Combines three starting states with four attributes, twelve rows in all. The attribute number
// picks the branch in the test and the entry in its table of values, so the names here must keep
// that order.
void TestRichEdit::formatChangeIsNotTextChange_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("attribute");
    const char *attributes[] = {"FirstIndent", "LeftIndent", "TabCount", "Tab"};
    for (const char *before : {"fresh", "marked modified", "typed"}) {
        for (int a = 0; a < 4; ++a)
            QTest::addRow("%s, %s", before, attributes[a]) << QString::fromLatin1(before) << a;
    }
}

void TestRichEdit::formatChangeIsNotTextChange()
{
    QFETCH(QString, before);
    QFETCH(int, attribute);
    setText(QStringLiteral("ab\n\tcd"));
    if (before == QLatin1String("marked modified"))
        edit->setModified(true);
    if (before == QLatin1String("typed"))
        QTest::keyClick(edit, Qt::Key_X);
    // The starting point is recorded after the typing, and the spies and the counter start here
    // too, so the later checks see just the effect of the format change.
    const QString text = edit->toPlainText();
    const bool modified = edit->Modified();
    const bool undo = edit->document()->isUndoAvailable();
    QSignalSpy textChanged(edit, &QPlainTextEdit::textChanged);
    QSignalSpy modificationChanged(edit, &QPlainTextEdit::modificationChanged);
    changes = 0;

    // Position 4 is on the second line in each starting state: the tab is at 3 in the loaded text,
    // and typing an x in front moves it to 4.
    edit->setSelStart(4);
    switch (attribute) {
    case 0:
        edit->Paragraph.setFirstIndent(30);
        break;
    case 1:
        edit->Paragraph.setLeftIndent(30);
        break;
    case 2:
        edit->Paragraph.setTabCount(3);
        break;
    case 3:
        // Sets a stop beyond the current count without raising the count first. The value must
        // still be kept and read back.
        edit->Paragraph.setTab(2, 30);
        break;
    }
    const int values[] = {edit->Paragraph.FirstIndent(), edit->Paragraph.LeftIndent(),
                          edit->Paragraph.TabCount(), edit->Paragraph.Tab(2)};
    QCOMPARE(values[attribute], attribute == 2 ? 3 : 30);

    QCOMPARE(edit->toPlainText(), text);
    QCOMPARE(edit->Modified(), modified);
    QCOMPARE(changes, 0);
    QCOMPARE(textChanged.count(), 0);
    QCOMPARE(modificationChanged.count(), 0);
    // With nothing to undo before, Undo cannot take the format away.
    if (!undo)
        QCOMPARE(edit->document()->isUndoAvailable(), false);

    // The control goes on counting real edits as before.
    QTest::keyClick(edit, Qt::Key_Y);
    QVERIFY(edit->Modified());
    // Exactly one notice for one key. This would fail if the format change had left the control
    // ignoring changes, or holding back a notice of its own.
    QCOMPARE(changes, 1);
}

void TestRichEdit::undoAfterFormatChange()
{
    // Typing, a format change, then undoing everything: the text is back to
    // the loaded one and so is the unmodified state.
    setText(QStringLiteral("ab\ncd"));
    QTest::keyClick(edit, Qt::Key_X);
    edit->Paragraph.setFirstIndent(30);
    QVERIFY(edit->Modified());
    // Undoes until nothing is left instead of a fixed number of times, so the test does not depend
    // on whether the format change takes up an undo step.
    while (edit->document()->isUndoAvailable())
        edit->undo();
    QCOMPARE(edit->toPlainText(), QStringLiteral("ab\ncd"));
    QCOMPARE(edit->Modified(), false);
}

void TestRichEdit::enterInheritsFormat()
{
    setText(QStringLiteral("ref\nabc"));
    edit->setSelStart(edit->lineIndex(1));
    edit->Paragraph.setFirstIndent(20);
    edit->Paragraph.setLeftIndent(10);
    setTabs({50, 100}, 2);
    edit->setSelStart(edit->toPlainText().size());
    // Return at the end of the paragraph must copy its format to the new one. The Tab key then
    // inserts a tab character, and the caret after it shows whether the stops came along: 50
    // points, and not the default stop at 36.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Tab);
    QTest::keyClicks(edit, QStringLiteral("x"));
    QCOMPARE(edit->toPlainText(), QStringLiteral("ref\nabc\n\tx"));
    QCOMPARE(edit->lineFromChar(-1), 2);
    QCOMPARE(edit->Paragraph.FirstIndent(), 20);
    QCOMPARE(edit->Paragraph.LeftIndent(), 10);
    QCOMPARE(edit->Paragraph.TabCount(), 2);
    QCOMPARE(edit->Paragraph.Tab(0), 50);
    QCOMPARE(edit->Paragraph.Tab(1), 100);
    const int origin = caretX(0);
    QVERIFY(qAbs(caretX(edit->lineIndex(2)) - origin - px(20)) <= 1);
    QVERIFY(qAbs(caretX(edit->lineIndex(2) + 1) - origin - px(50)) <= 1);
}

// Each loaded line holds one tab, at index 0 or 1, and no line is indented, so the distance from
// the line's start to the caret after the tab must be the stop itself, 90 points.
void TestRichEdit::loadKeepsFormatOfEmptyEditor()
{
    // The program sets the stops on an empty editor, then loads the file.
    edit->Lines.Clear();
    setTabs({90}, 1);
    setText(QStringLiteral("\ta\nb\t\n\tc\n"));
    QCOMPARE(edit->Modified(), false);
    for (int i = 0; i < edit->Lines.Count(); ++i) {
        const int start = edit->lineIndex(i);
        const int tab = edit->Lines[i].indexOf(u'\t');
        edit->setSelStart(start);
        QCOMPARE(edit->Paragraph.TabCount(), 1);
        QVERIFY(qAbs(caretX(start + tab + 1) - caretX(start) - px(90)) <= 1);
    }
}

// Crosses both modified states with four changes of the view, eight rows. A change that always set
// or always cleared the flag would pass in one half and fail in the other.
void TestRichEdit::viewChangesKeepState_data()
{
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("op");
    const char *ops[] = {"wrap on", "wrap on and off", "font larger", "font smaller"};
    for (bool modified : {false, true}) {
        for (int op = 0; op < 4; ++op)
            QTest::addRow("%s, %s", modified ? "modified" : "unmodified", ops[op])
                << modified << op;
    }
}

void TestRichEdit::viewChangesKeepState()
{
    QFETCH(bool, modified);
    QFETCH(int, op);
    setText(QStringLiteral("ref\n\ta\tb"));
    edit->setSelStart(edit->lineIndex(1));
    edit->Paragraph.setFirstIndent(20);
    edit->Paragraph.setLeftIndent(15);
    setTabs({40, 110}, 2);
    // Comes after the format calls, so the row decides the state whatever those calls did to it.
    edit->setModified(modified);
    const QString text = edit->toPlainText();
    changes = 0;

    switch (op) {
    case 0:
        edit->setWordWrap(true);
        break;
    case 1:
        edit->setWordWrap(true);
        edit->setWordWrap(false);
        break;
    case 2:
        edit->setFontSize(edit->FontSize() + 8);
        break;
    case 3:
        // The lower bound keeps the size from becoming too small, or negative, when the default
        // font is already small.
        edit->setFontSize(qMax(6, edit->FontSize() - 3));
        break;
    }
    QCOMPARE(edit->WordWrap(), op == 0);
    QCOMPARE(edit->toPlainText(), text);
    QCOMPARE(edit->Modified(), modified);
    QCOMPARE(changes, 0);
    // Puts the caret back in the formatted paragraph, since Paragraph reads its values from there.
    edit->setSelStart(edit->lineIndex(1));
    QCOMPARE(edit->Paragraph.FirstIndent(), 20);
    QCOMPARE(edit->Paragraph.LeftIndent(), 15);
    QCOMPARE(edit->Paragraph.TabCount(), 2);
    QCOMPARE(edit->Paragraph.Tab(1), 110);
    // Indents and stops are points; they stay put whatever the font.
    const int origin = caretX(0);
    const int start = edit->lineIndex(1);
    QVERIFY(qAbs(caretX(start) - origin - px(20)) <= 1);
    QVERIFY(qAbs(caretX(start + 1) - origin - px(40)) <= 1);
    // In "\ta\tb" the second tab is the third character, so the caret after it is at start + 3 and
    // belongs to the second stop, 110.
    QVERIFY(qAbs(caretX(start + 3) - origin - px(110)) <= 1);
}

void TestRichEdit::indentWidensDocument()
{
    // The widest line, indented, sets how far the view scrolls sideways.
    setText(QStringLiteral("ref\n") + QString(300, u'm') + QStringLiteral("\nshort"));
    // Lets pending layout work reach the scroll bar before its range is read; the same is done
    // after each change below.
    QCoreApplication::processEvents();
    QScrollBar *bar = edit->horizontalScrollBar();
    const int before = bar->maximum();
    QVERIFY(before > 0);
    edit->setSelStart(edit->lineIndex(1));
    edit->Paragraph.setFirstIndent(100);
    QCoreApplication::processEvents();
    QVERIFY2(qAbs(bar->maximum() - before - px(100)) <= 1,
             qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(bar->maximum())));
    edit->Paragraph.setFirstIndent(0);
    QCoreApplication::processEvents();
    // The range must shrink again when the indent goes. Keeping the largest width ever seen would
    // pass the check above and fail here.
    QCOMPARE(bar->maximum(), before);
}

void TestRichEdit::onlyTheLineTypedInKeepsGlyphs()
{
    // The line being typed in keeps its shaped glyphs between keys; a line
    // typed in before gives them up, so that memory does not grow with every
    // line ever edited, and each line still shows what it holds.
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    setText(text);
    for (int line : {3, 17, 17, 30, 5}) {
        edit->setSelStart(edit->lineIndex(line));
        QTest::keyClicks(edit, "ab");
        QCoreApplication::processEvents();
    }
    int keeping = 0;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        keeping += b.layout()->cacheEnabled() ? 1 : 0;
    QCOMPARE(keeping, 1);
    QVERIFY(edit->document()->findBlockByNumber(5).layout()->cacheEnabled());
    QCOMPARE(edit->Lines[17], QStringLiteral("ababline 17"));
    // Giving up the glyphs must not throw away the line layout itself; the line still has its one
    // visual line.
    QCOMPARE(edit->document()->findBlockByNumber(17).layout()->lineCount(), 1);
    QCOMPARE(edit->Lines[30], QStringLiteral("abline 30"));
}

// ---- the margin ------------------------------------------------------------------

void TestRichEdit::marginWidth_data()
{
    QTest::addColumn<bool>("numbers");
    QTest::addColumn<bool>("breakpoints");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("digits"); // the number column's room; 0 without numbers
    QTest::newRow("none") << false << false << 10 << 0;
    QTest::newRow("breakpoints only") << false << true << 10 << 0;
    QTest::newRow("numbers, 10 lines: three digits' room") << true << false << 10 << 3;
    QTest::newRow("numbers, 999 lines") << true << true << 999 << 3;
    QTest::newRow("numbers, 1000 lines") << true << true << 1000 << 4;
    QTest::newRow("numbers, 100000 lines") << true << true << 100000 << 6;
}

void TestRichEdit::marginWidth()
{
    QFETCH(bool, numbers);
    QFETCH(bool, breakpoints);
    QFETCH(int, lines);
    QFETCH(int, digits);

    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << QStringLiteral("line");
    setText(text.join(u'\n'));
    // Taken before the margin is switched on, as the reference for how far the text moves.
    const int textLeft = edit->viewport()->x();
    QSignalSpy widths(edit, &RichEdit::marginWidthChanged);
    edit->setBreakpointsEnabled(breakpoints);
    edit->setLineNumbersShown(numbers);

    const QFontMetrics fm(edit->font());
    // A source with breakpoints also keeps the room of the compile marks.
    const int dot = breakpoints ? fm.height() + 4 + fm.height() / 2 + 6 : 0;
    const int number = digits ? 4 + digits * fm.horizontalAdvance(QLatin1Char('9')) + 6 : 0;
    QCOMPARE(edit->marginWidth(), dot + number);
    // The signal must come when the width has changed and stay away when it is still zero, as in
    // the row without numbers and breakpoints.
    QCOMPARE(widths.isEmpty(), dot + number == 0);
    // The text moves right by the margin, which stands in the room left.
    QCOMPARE(edit->viewport()->x(), textLeft + edit->marginWidth());
    QCOMPARE(edit->margin()->isVisible(), edit->marginWidth() > 0);
    if (edit->marginWidth()) {
        // QRect::right() is the last pixel inside the rectangle, so one is added to get the edge
        // where the viewport must begin, with no gap or overlap.
        QCOMPARE(edit->margin()->geometry().right() + 1, edit->viewport()->x());
        QCOMPARE(edit->margin()->height(), edit->viewport()->height());
    }
    // Marks coming and going move the text only where there is no room kept.
    const int before = edit->marginWidth();
    edit->setMarks({{0, 0, 4, false, QStringLiteral("an error")}});
    // With breakpoints the room is already reserved and the width stays as it is. Without them the
    // margin widens for the mark and narrows again when the marks are cleared.
    QCOMPARE(edit->marginWidth() == before, breakpoints);
    edit->setMarks({});
    QCOMPARE(edit->marginWidth(), before);
    // A line more in a numbered document of 999 lines makes room for four digits.
    if (numbers && lines == 999) {
        QTextCursor c(edit->document());
        // Turns 999 lines into 1000. The width has to follow the edit at once, without the numbers
        // being switched off and on.
        c.insertText(QStringLiteral("\n"));
        QCOMPARE(edit->marginWidth(), dot + 4 + 4 * fm.horizontalAdvance(QLatin1Char('9')) + 6);
        QCOMPARE(edit->viewport()->x(), textLeft + edit->marginWidth());
    }
    edit->setLineNumbersShown(false);
    edit->setBreakpointsEnabled(false);
    QCOMPARE(edit->marginWidth(), 0);
    QCOMPARE(edit->viewport()->x(), textLeft);
}

void TestRichEdit::lineNumbersPainted()
{
    // Each line's number is drawn in its own row of the margin, and rows below
    // the last line stay empty.
    setText(QStringLiteral("a\nb\nc"));
    edit->setLineNumbersShown(true);
    const QImage image = edit->margin()->grab().toImage();
    // Taken from the bottom row, far below three short lines, where no number is drawn. This pixel
    // is the colour the others are compared with.
    const QRgb background = image.pixel(1, image.height() - 1);
    // Tells whether a pixel differs from the background in the rows from top up to, but not
    // including, bottom. The range is clipped to the image, and the last two columns are left out.
    const auto inkInRows = [&](int top, int bottom) {
        for (int y = qMax(0, top); y < qMin(image.height(), bottom); ++y)
            for (int x = 0; x < image.width() - 2; ++x)
                if (image.pixel(x, y) != background)
                    return true;
        return false;
    };
    for (int line = 0; line < 3; ++line) {
        // Caret rectangles belong to the viewport, but their rows can be looked up in the margin's
        // image because the two line up vertically.
        const QRect r = caretRect(edit->lineIndex(line));
        QVERIFY2(inkInRows(r.top(), r.bottom()), qPrintable(QString::number(line)));
    }
    const QRect last = caretRect(edit->lineIndex(2));
    QVERIFY(!inkInRows(last.bottom() + 2, image.height()));

    // The numbers' ink lies right of the breakpoint column.
    edit->setBreakpointsEnabled(true);
    const QImage both = edit->margin()->grab().toImage();
    const int dot = QFontMetrics(edit->font()).height() + 4;
    const QRect first = caretRect(0);
    for (int y = first.top(); y < first.bottom(); ++y)
        for (int x = 0; x < dot; ++x)
            QCOMPARE(both.pixel(x, y), background);
}

void TestRichEdit::breakpointsMoveWithEdits_data()
{
    QTest::addColumn<QString>("edit"); // what is done, see below
    QTest::addColumn<QList<int>>("lines");
    // The text has lines 0..5; breakpoints on 2 and 4.
    QTest::newRow("nothing") << "" << QList<int>{2, 4};
    QTest::newRow("a line inserted at the top") << "insert 0" << QList<int>{3, 5};
    QTest::newRow("a line inserted between") << "insert 3" << QList<int>{2, 5};
    QTest::newRow("a line inserted below") << "insert 5" << QList<int>{2, 4};
    QTest::newRow("Enter at the start of the line") << "enter 2" << QList<int>{3, 5};
    QTest::newRow("Enter inside the line keeps it") << "enter 2.1" << QList<int>{2, 5};
    QTest::newRow("typing at the start of the line") << "type 2" << QList<int>{2, 4};
    QTest::newRow("a line above removed") << "remove 1" << QList<int>{1, 3};
    QTest::newRow("the line joined to the one above") << "join 2" << QList<int>{1, 3};
    QTest::newRow("a new text") << "load" << QList<int>{};
}

void TestRichEdit::breakpointsMoveWithEdits()
{
    // The column is called edit like the member and hides it, so the editor is reached through
    // this->edit in this function.
    QFETCH(QString, edit);
    QFETCH(QList<int>, lines);

    setText(QStringLiteral("l0\nl1\nl2\nl3\nl4\nl5"));
    this->edit->setBreakpointsEnabled(true);
    this->edit->setBreakpoint(2, true);
    this->edit->setBreakpoint(4, true);
    QTextCursor c(this->edit->document());
    const QString what = edit.section(u' ', 0, 0);
    const QString where = edit.section(u' ', 1);
    const int line = where.section(u'.', 0, 0).toInt();
    const int column = where.section(u'.', 1).toInt();
    c.setPosition(this->edit->lineIndex(line) + column);
    if (what == QLatin1String("insert")) {
        // Goes through a document cursor, while "enter" and "type" go through key presses, so
        // breakpoints are followed for both ways of editing.
        c.insertText(QStringLiteral("new\n"));
    } else if (what == QLatin1String("enter")) {
        this->edit->setTextCursor(c);
        QTest::keyClick(this->edit, Qt::Key_Return);
    } else if (what == QLatin1String("type")) {
        this->edit->setTextCursor(c);
        QTest::keyClicks(this->edit, QStringLiteral("xy"));
    } else if (what == QLatin1String("remove")) {
        // Selects from the start of the line to the start of the next, so the break goes too and
        // the lines below move up by one.
        c.setPosition(this->edit->lineIndex(line + 1), QTextCursor::KeepAnchor);
        c.removeSelectedText();
    } else if (what == QLatin1String("join")) {
        // The cursor stands at the start of the line, so the character before it is the break that
        // ends the line above.
        c.deletePreviousChar();
    } else if (what == QLatin1String("load")) {
        setText(QStringLiteral("other\ntext\nhere\n"));
    }
    QCOMPARE(this->edit->breakpointLines(), lines);
}

void TestRichEdit::marginClickToggles()
{
    setText(QStringLiteral("a\nb\nc\nd"));
    edit->setLineNumbersShown(true);
    QSignalSpy toggled(edit, &RichEdit::breakpointToggled);
    const int y = caretRect(edit->lineIndex(2)).center().y();
    // Without breakpoints a click in the margin does nothing.
    QTest::mouseClick(edit->margin(), Qt::LeftButton, {}, QPoint(3, y));
    QCOMPARE(edit->breakpointLines(), QList<int>{});

    edit->setBreakpointsEnabled(true);
    QTest::mouseClick(edit->margin(), Qt::LeftButton, {}, QPoint(3, y));
    // The click reports the line it hit, counted from 0, and the state after it. One notice in
    // total also shows that the earlier click, with breakpoints off, sent none.
    QCOMPARE(edit->breakpointLines(), QList<int>{2});
    QCOMPARE(toggled.size(), 1);
    QCOMPARE(toggled.at(0).at(0).toInt(), 2);
    QCOMPARE(toggled.at(0).at(1).toBool(), true);
    // The dot is painted in the margin's first column, red.
    const QImage image = edit->margin()->grab().toImage();
    const int dotColumn = QFontMetrics(edit->font()).height() + 4;
    bool red = false;
    for (int x = 0; x < dotColumn; ++x) {
        const QColor c = image.pixelColor(x, y);
        // Wide limits instead of an exact colour, so smoothed edges or a somewhat different red
        // still count.
        red = red || (c.red() > 150 && c.green() < 90 && c.blue() < 90);
    }
    QVERIFY(red);

    // This click is near the right edge, over the number and outside the dot's column. The whole
    // width of the margin toggles, and a second click on the line removes the breakpoint.
    QTest::mouseClick(edit->margin(), Qt::LeftButton, {}, QPoint(edit->marginWidth() - 2, y));
    QCOMPARE(edit->breakpointLines(), QList<int>{});
    QCOMPARE(toggled.size(), 2);
    QCOMPARE(toggled.at(1).at(1).toBool(), false);
    // No change of the text, no change notice.
    QCOMPARE(changes, 0);
    QVERIFY(!edit->Modified());
}

void TestRichEdit::marginRepaintsWhatChanges()
{
    // Typing inside a line moves no number: the margin paints nothing. A new
    // line moves the numbers below it: they are painted again.
    setText(QStringLiteral("a\nb\nc\nd\ne"));
    edit->setLineNumbersShown(true);
    edit->setBreakpointsEnabled(true);
    edit->setFocus();
    QApplication::processEvents();
    // Collects the regions of the margin's paint events. It returns false so that the margin still
    // paints itself. Being a local object, it goes away before the editor does, and Qt then drops
    // it as a filter.
    struct PaintSpy : QObject {
        QRegion painted;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(e)->region();
            return false;
        }
    } spy;
    edit->margin()->installEventFilter(&spy);
    edit->setSelStart(edit->lineIndex(1));
    // Paints caused by moving the caret are handled first and then forgotten, so what is collected
    // next comes from the typing.
    QApplication::processEvents();
    spy.painted = QRegion();
    QTest::keyClicks(edit, QStringLiteral("xyz"));
    QApplication::processEvents();
    QVERIFY2(spy.painted.isEmpty(),
             qPrintable(QString::number(spy.painted.boundingRect().height())));

    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    // Index 4, counted from 0, is the line "d", which was at index 3 before Return. Its number
    // changed, so its row must be painted again.
    const int below = caretRect(edit->lineIndex(4)).center().y(); // the old line 4, now 5
    QVERIFY(spy.painted.contains(QPoint(2, below)));
    // A breakpoint repaints its own line's strip only.
    spy.painted = QRegion();
    edit->setBreakpoint(0, true);
    QApplication::processEvents();
    const QRect first = caretRect(0);
    QVERIFY(spy.painted.contains(QPoint(2, first.center().y())));
    QVERIFY(!spy.painted.contains(QPoint(2, below)));

    // A wrapped line that takes a row more moves the numbers below it.
    edit->setWordWrap(true);
    edit->setSelStart(edit->lineIndex(1));
    QApplication::processEvents();
    // The number of visual rows the line has now; the loop below types until it grows.
    const int rows = edit->document()->findBlockByNumber(1).layout()->lineCount();
    spy.painted = QRegion();
    // The limit ends the loop if the line never wraps. The check after it then fails, instead of
    // the test hanging.
    for (int i = 0; i < 400 && edit->document()->findBlockByNumber(1).layout()->lineCount() == rows;
         ++i)
        QTest::keyClicks(edit, QStringLiteral("word "));
    QApplication::processEvents();
    QVERIFY(edit->document()->findBlockByNumber(1).layout()->lineCount() > rows);
    QVERIFY(spy.painted.contains(QPoint(2, caretRect(edit->lineIndex(3)).center().y())));
}

void TestRichEdit::executionLine()
{
    setText(QStringLiteral("a\n(b)\nc"));
    edit->setBreakpointsEnabled(true);
    edit->setExecutionLine(1);
    // The bracket marks beside the caret and the line being executed show together.
    edit->setDocumentName(QStringLiteral("x.java"));
    edit->setSelStart(edit->lineIndex(1));
    // Three selections: the line being executed and the two brackets of "(b)", with the caret just
    // before the opening one. The check retries for a while, as the marks need not be there
    // immediately.
    QTRY_COMPARE(edit->extraSelections().size(), 3);
    // The execution line must come first in the list, ahead of the bracket marks.
    const QTextEdit::ExtraSelection line = edit->extraSelections().first();
    QVERIFY(line.format.property(QTextFormat::FullWidthSelection).toBool());
    QCOMPARE(line.cursor.blockNumber(), 1);
    // It moves with the text.
    QTextCursor c(edit->document());
    c.insertText(QStringLiteral("new\n"));
    QCOMPARE(edit->executionLine(), 2);
    edit->setExecutionLine(-1);
    QCOMPARE(edit->executionLine(), -1);
    // Clearing the execution line takes away its own selection and leaves the two bracket marks.
    QCOMPARE(edit->extraSelections().size(), 2);
}

// Supplies main() with an application object, which widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestRichEdit)
#include "tst_richedit.moc"
