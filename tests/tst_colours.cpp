// Colours and editing aids of source documents: what the lexer calls each
// part of a Java or HTML text, how the editor keeps colours right after edits
// without lexing what it does not show, that colouring is never a change of
// the text, and the indentation and bracket aids.
#include "editaids.h"
#include "javalexer.h"
#include "paragraphlayout.h"
#include "richedit.h"

#include <QFile>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

using Lexer::Kind;
using Lexer::Language;

namespace {

// "plain" for text without a colour.
QString kindName(const Lexer::Span *span)
{
    // A null span means the column lies in no span at all, which is how the lexer reports text it
    // gives no class.
    if (!span)
        return QStringLiteral("plain");
    switch (span->kind) {
    case Kind::Keyword:
        return QStringLiteral("keyword");
    case Kind::Literal:
        return QStringLiteral("literal");
    case Kind::String:
        return QStringLiteral("string");
    case Kind::Comment:
        return QStringLiteral("comment");
    case Kind::Doc:
        return QStringLiteral("doc");
    case Kind::DocTag:
        return QStringLiteral("doctag");
    case Kind::Annotation:
        return QStringLiteral("annotation");
    case Kind::Tag:
        return QStringLiteral("tag");
    case Kind::AttrName:
        return QStringLiteral("attrname");
    case Kind::AttrValue:
        return QStringLiteral("attrvalue");
    }
    // Reached only by a value that no case names. The empty string equals none of the class names
    // in the tables, so a comparison with it fails instead of passing unnoticed.
    return QString();
}

// The text's lines lexed one after the other, as an editor would.
class LexedText {
public:
    LexedText(Language language, const QString &text)
    {
        // The split keeps empty parts, so a line's index equals the number of line feeds before
        // it. lexerClasses() counts line feeds to find its line and relies on this.
        m_lines = text.split(u'\n');
        int state = Lexer::Normal;
        for (const QString &line : std::as_const(m_lines)) {
            // Stored before the line is lexed, so that entry i is the state line i starts in and
            // not the one it ends in.
            m_states.append(state);
            QList<Lexer::Span> spans;
            state = Lexer::lexLine(language, line, state, &spans);
            m_spans.append(spans);
        }
        // The state after the last line makes one entry more than there are lines, so that the end
        // of line i can be read as the start of i + 1 for the last line too.
        m_states.append(state);
    }
    int lineCount() const { return int(m_lines.size()); }
    QString line(int i) const { return m_lines.at(i); }
    // Valid from 0 up to and including lineCount(); the last of these is the state the whole text
    // ends in.
    int startState(int i) const { return m_states.at(i); }
    const QList<Lexer::Span> &spans(int i) const { return m_spans.at(i); }

private:
    QStringList m_lines;
    QList<int> m_states;
    QList<QList<Lexer::Span>> m_spans;
};

// Code is everything but strings, comments, doc comments with their tags, and attribute values.
// Plain text counts as code, hence the null test, and so do tags and attribute names.
// lexerClasses() holds the result of Lexer::lexNonCode() against this, so a new Kind must be
// placed on one side or the other here.
bool isCode(const Lexer::Span *span)
{
    return !span ||
           !(span->kind == Kind::String || span->kind == Kind::Comment || span->kind == Kind::Doc ||
             span->kind == Kind::DocTag || span->kind == Kind::AttrValue);
}

// Splits "text with | for the caret" into the text and the caret's position.
QPair<QString, int> withCaret(QString text)
{
    // The text must hold a "|". The first one is the caret and is taken out; a second one would
    // stay in the text. "ab|c" gives "abc" and 2.
    const int caret = int(text.indexOf(u'|'));
    text.remove(caret, 1);
    return {text, caret};
}

// Gives the opening line, lines - 2 fields and the closing brace, so exactly the number of lines
// asked for. The field xN stands on line N, counted from 0, and the last field on line lines - 2,
// which editsRecolourOnlyWhatIsShown() uses to find it.
QString bigJava(int lines)
{
    QString t = QStringLiteral("class Big {\n");
    // Only a hint that spares most of the copying while the text grows. A field with a five-digit
    // number takes 17 characters, and the string simply grows further when the guess is too small.
    t.reserve(lines * 16);
    for (int i = 1; i < lines - 1; ++i)
        t += QStringLiteral("\tint x%1 = 1;\n").arg(i);
    t += QStringLiteral("}\n");
    return t;
}

} // namespace

// Qt Test runs each private slot as a test, once for each row of the slot with the same name and
// "_data" if there is one. Every run gets an editor of its own from init(), while the temporary
// directory is shared by all of them, so a file of the same name is overwritten by the next run.
class TestColours : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after every test function, and for a test with a
    // table around each of its rows. Neither is a test itself.
    void init();
    void cleanup();

    void lexerClasses_data();
    void lexerClasses();

    void nameDecidesColouring_data();
    void nameDecidesColouring();
    void editsRecolourOnlyWhatIsShown();
    void colouringIsNotAChange();

    void indentation_data();
    void indentation();
    void typedIndentation_data();
    void typedIndentation();
    void brackets_data();
    void brackets();
    void keptSummariesGiveTheSameMatch_data();
    void keptSummariesGiveTheSameMatch();
    void bracketMarksFollowEdits();

private:
    void load(const QString &text, const QString &name);
    void paint();
    // The colour class the editor shows at a position ("plain" without one).
    QString shownAt(int pos) const;
    // Looks only at the first character of the first place where the part occurs on the line.
    // Lines count from 0.
    QString shownOnLine(int line, const QString &part) const;
    int lastVisibleLine() const;

    // Created by init() and deleted by cleanup(), so it is valid only while a test runs.
    RichEdit *edit = nullptr;
    QTemporaryDir dir;
    // The file load() wrote last. Tests read it again to compare bytes, or pass it to a second
    // editor to give that one the same language.
    QString path;
};

// When a check fails here, Qt Test does not run the test function, so the tests can rely on an
// editor that is on the screen.
void TestColours::init()
{
    QVERIFY(dir.isValid());
    edit = new RichEdit;
    // The size sets how many lines are visible, and with that the bounds on lexed lines in
    // editsRecolourOnlyWhatIsShown(), which wants more than 4 and at most 100 lines shown.
    edit->resize(500, 300);
    edit->show();
    // Colours are checked as they are after painting, and a window that is not exposed yet may not
    // paint.
    QVERIFY(QTest::qWaitForWindowExposed(edit));
}

// When init() stops at its first check, the pointer is still null, and deleting a null pointer
// does nothing.
void TestColours::cleanup()
{
    delete edit;
    edit = nullptr;
}

// Goes through a real file, so that the text takes the editor's own loading path with its decoding
// and line ends, and returns with the visible part painted.
void TestColours::load(const QString &text, const QString &name)
{
    path = dir.filePath(name);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file is opened without the Text flag, so CR LF and tabs reach the disk exactly as the
    // test wrote them.
    f.write(text.toUtf8());
    // Closing writes out what is still buffered. Without it the editor, which opens the file by
    // its name below, could read an incomplete text.
    f.close();
    // The name comes before the text, so the language is settled when the first lines are laid
    // out.
    edit->setDocumentName(path);
    edit->Lines.LoadFromFile(path);
    paint();
}

// Pending events go first, so that work the editor has put off is done. repaint() then draws at
// once instead of queueing an update, and the formats of the visible lines are in place when this
// returns.
void TestColours::paint()
{
    QCoreApplication::processEvents();
    edit->viewport()->repaint();
}

// Reads the formats laid over the block's layout, not the character formats of the document, since
// the colours live only in the layout. The class is found backwards from the foreground colour, so
// where two classes share a colour the one that comes first in Kind is reported: an HTML tag reads
// as "keyword".
QString TestColours::shownAt(int pos) const
{
    const QTextBlock block = edit->document()->findBlock(pos);
    const int column = pos - block.position();
    const QList<QTextLayout::FormatRange> formats = block.layout()->formats();
    for (const QTextLayout::FormatRange &r : formats) {
        // A range holds its start but not its end: start 4 and length 3 cover the columns 4, 5 and
        // 6.
        if (column < r.start || column >= r.start + r.length)
            continue;
        // Takes the kinds to be numbered from 0 to AttrValue without a gap. A kind added behind
        // AttrValue would not be tried here.
        for (int k = 0; k <= int(Kind::AttrValue); ++k) {
            if (ParagraphLayout::formatOf(Kind(k)).foreground() == r.format.foreground()) {
                // A stand-alone span made only to get the name from kindName(), which looks at
                // nothing but the kind.
                const Lexer::Span span{0, 1, Kind(k)};
                // Tag and keyword share a colour, as do their neighbours in
                // HTML; Java's names come first.
                return kindName(&span);
            }
        }
        // Some format covers the position, but its colour is none of the lexer's. This is kept
        // apart from "plain" so that a test sees the difference.
        return QStringLiteral("unknown");
    }
    return QStringLiteral("plain");
}

QString TestColours::shownOnLine(int line, const QString &part) const
{
    const QTextBlock block = edit->document()->findBlockByNumber(line);
    // A line number past the end gives an invalid block with an empty text, so that case too ends
    // in "missing" and is not taken for uncoloured text.
    const int column = int(block.text().indexOf(part));
    if (column < 0)
        return QStringLiteral("missing");
    return shownAt(block.position() + column);
}

// Asks for the line two pixels above the lower edge, so a line that is only partly visible counts
// as shown. In a text shorter than the window it is the text's last line.
int TestColours::lastVisibleLine() const
{
    const QPoint bottom(2, edit->viewport()->height() - 2);
    return edit->cursorForPosition(bottom).blockNumber();
}

// ---- the lexer --------------------------------------------------------------

void TestColours::lexerClasses_data()
{
    // The language travels through the table as an int and is cast back in lexerClasses(), which
    // spares registering the enum as a type for test data.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("text");
    // The context is found by its first occurrence in the text, and the part by its first
    // occurrence within the context. That lets a row pick the "int" behind a comment when the
    // comment holds that word as well.
    QTest::addColumn<QString>("context"); // a unique piece of the text
    QTest::addColumn<QString>("part");    // the part of it whose class is checked
    QTest::addColumn<QString>("kind");

    const int java = int(Language::Java);
    const int html = int(Language::Html);
    QTest::newRow("keyword") << java << "public class A {}"
                             << "class A"
                             << "class"
                             << "keyword";
    // The digit belongs to the name and must not be taken for a number.
    QTest::newRow("identifier with digits") << java << "x1 = 2;"
                                            << "x1"
                                            << "x1"
                                            << "plain";
    // The same word is a keyword where it stands as the type and a plain name in the next row, so
    // the word alone does not decide; what is around it does.
    QTest::newRow("var declares") << java << "var list = f();"
                                  << "var"
                                  << "var"
                                  << "keyword";
    QTest::newRow("var as a name") << java << "int var = 1;"
                                   << "var ="
                                   << "var"
                                   << "plain";
    QTest::newRow("record") << java << "record Point(int x) {}"
                            << "record"
                            << "record"
                            << "keyword";
    QTest::newRow("permits") << java << "sealed interface S permits A {}"
                             << "permits"
                             << "permits"
                             << "keyword";
    // One keyword with a hyphen in it. Every character is checked, so the hyphen and "non" must
    // have the class too.
    QTest::newRow("non-sealed") << java << "non-sealed class B {}"
                                << "non-sealed"
                                << "non-sealed"
                                << "keyword";
    QTest::newRow("yield") << java << "case 1 -> { yield x; }"
                           << "yield"
                           << "yield"
                           << "keyword";
    // After a dot the word is a method name, unlike the statement in the row above.
    QTest::newRow("yield call") << java << "t.yield();"
                                << "yield"
                                << "yield"
                                << "plain";
    QTest::newRow("string") << java << "String s = \"hello\";"
                            << "\"hello\""
                            << "\"hello\""
                            << "string";
    // If the escaped quote ended the string, the next quote would open another one and swallow
    // "int y". That is why the row looks at what follows the string.
    QTest::newRow("escaped quote") << java << "s = \"a\\\"b\"; int y;"
                                   << "int y"
                                   << "int"
                                   << "keyword";
    QTest::newRow("char literal") << java << "char c = '\\''; int z;"
                                  << "'\\''"
                                  << "'\\''"
                                  << "string";
    // A double quote in a character literal opens no string; otherwise the rest of the line would
    // be coloured as one.
    QTest::newRow("after char literal") << java << "char c = '\"'; int z;"
                                        << "int z"
                                        << "int"
                                        << "keyword";
    // The check is on the next line, since a comment wrongly opened in the string would reach it
    // through the state handed from line to line.
    QTest::newRow("/* inside a string") << java << "s = \"a /* b\";\nint x;"
                                        << "int x"
                                        << "int"
                                        << "keyword";
    QTest::newRow("\" inside a comment") << java << "/* say \"hi */ int y;"
                                         << "int y"
                                         << "int"
                                         << "keyword";
    // A line comment leaves nothing open for the next line, whatever quotes it holds.
    QTest::newRow("\" inside a line comment") << java << "// \"quote\nint z;"
                                              << "int z"
                                              << "int"
                                              << "keyword";
    QTest::newRow("line comment") << java << "f(); // done"
                                  << "// done"
                                  << "// done"
                                  << "comment";

    // The middle line holds single quotes and a "//" that mean nothing inside a text block, and
    // the last line closes the block and goes on with code. The four rows together follow the
    // state into the block, through it and out again.
    const QString textBlock =
        QStringLiteral("String t = \"\"\"\n    one \"two\" // no\n    three\"\"\";\nint after;");
    QTest::newRow("text block, first line") << java << textBlock << "\"\"\"\n"
                                            << "\"\"\""
                                            << "string";
    QTest::newRow("text block, middle line") << java << textBlock << "one \"two\" // no"
                                             << "one \"two\" // no"
                                             << "string";
    QTest::newRow("text block, last line") << java << textBlock << "three\"\"\""
                                           << "three\"\"\""
                                           << "string";
    QTest::newRow("after a text block") << java << textBlock << "int after"
                                        << "int"
                                        << "keyword";

    QString longComment = QStringLiteral("/*\n");
    for (int i = 0; i < 198; ++i)
        longComment += QStringLiteral("int x%1 = \"q\"; // (\n").arg(i);
    longComment += QStringLiteral("*/ int after;");
    QTest::newRow("comment over 200 lines, line 100") << java << longComment << "int x99 "
                                                      << "int x99"
                                                      << "comment";
    QTest::newRow("comment over 200 lines, its end") << java << longComment << "*/ int"
                                                     << "*/"
                                                     << "comment";
    QTest::newRow("after a comment of 200 lines") << java << longComment << "int after"
                                                  << "int"
                                                  << "keyword";

    const QString doc = QStringLiteral("/**\n * Adds.\n * @param a the {@code a}\n */\nint f;");
    QTest::newRow("javadoc text") << java << doc << "Adds."
                                  << "Adds."
                                  << "doc";
    QTest::newRow("javadoc tag") << java << doc << "@param"
                                 << "@param"
                                 << "doctag";
    QTest::newRow("javadoc inline tag") << java << doc << "@code"
                                        << "@code"
                                        << "doctag";
    QTest::newRow("after javadoc") << java << doc << "int f"
                                   << "int"
                                   << "keyword";
    QTest::newRow("empty comment is no javadoc") << java << "/**/ int a;"
                                                 << "int a"
                                                 << "int"
                                                 << "keyword";
    QTest::newRow("annotation") << java << "@Override\npublic void f() {}"
                                << "@Override"
                                << "@Override"
                                << "annotation";
    QTest::newRow("qualified annotation") << java << "@java.lang.Deprecated int d;"
                                          << "@java.lang.Deprecated"
                                          << "@java.lang.Deprecated"
                                          << "annotation";
    // The string goes on over the "@"; no annotation starts inside it.
    QTest::newRow("e-mail in a string") << java << "s = \"a@b.c\";"
                                        << "a@b"
                                        << "@b"
                                        << "string";

    // Underscores, suffixes, exponents of both bases and points at either end. Since every
    // character is checked, the point of "2." and the sign in "3.5e-2f" must belong to the number.
    const char *numbers[] = {"0x1F", "1_000L",  "3.5e-2f",      "0b1010",       "017", ".5",
                             "1e10", "0x1.8p3", "10d",          "0xFFFF_FFFFL", "2.",  "1E+3D",
                             "1.e3", "1.f",     "0b1010_0101L", "1_0.0_1e1_0"};
    // The text before the number has neither a digit nor a point, so the first occurrence of the
    // number is the number itself. It also serves as the row's name.
    for (const char *n : numbers)
        QTest::newRow(n) << java << QStringLiteral("x = %1;").arg(QLatin1String(n))
                         << QString::fromLatin1(n) << QString::fromLatin1(n) << "literal";
    QTest::newRow("true") << java << "ok = true;"
                          << "true"
                          << "true"
                          << "literal";
    QTest::newRow("null") << java << "o = null;"
                          << "null"
                          << "null"
                          << "literal";

    // Both the comment and the applet tag run over a line end, so two different states are carried
    // to a next line: inside a comment, where "<b>" is no tag, and inside a tag, where "height" is
    // an attribute.
    const QString page =
        QStringLiteral("<html>\n<!-- a\n <b> not a tag -->\n<applet code=\"A.class\" width=300\n"
                       "  height='200'>\n<param name=\"n\" value=\"v\">\n</applet>");
    QTest::newRow("html tag") << html << page << "<html"
                              << "<html"
                              << "tag";
    QTest::newRow("html comment over lines") << html << page << "<b> not"
                                             << "<b>"
                                             << "comment";
    QTest::newRow("applet tag") << html << page << "<applet"
                                << "<applet"
                                << "tag";
    QTest::newRow("attribute name") << html << page << "code="
                                    << "code"
                                    << "attrname";
    QTest::newRow("quoted value") << html << page << "\"A.class\""
                                  << "\"A.class\""
                                  << "attrvalue";
    QTest::newRow("bare value") << html << page << "300"
                                << "300"
                                << "attrvalue";
    QTest::newRow("attribute on the next line") << html << page << "height"
                                                << "height"
                                                << "attrname";
    QTest::newRow("single-quoted value") << html << page << "'200'"
                                         << "'200'"
                                         << "attrvalue";
    QTest::newRow("param tag") << html << page << "<param"
                               << "<param"
                               << "tag";
    QTest::newRow("closing tag") << html << page << "</applet"
                                 << "</applet"
                                 << "tag";
    QTest::newRow("html text") << html << "<p>Hello</p>"
                               << "Hello"
                               << "Hello"
                               << "plain";
    // The whole declaration has the class, its closing ">" included.
    QTest::newRow("doctype") << html << "<!DOCTYPE html>\n<p>"
                             << "<!DOCTYPE html>"
                             << "<!DOCTYPE html>"
                             << "tag";
}

// Checks one part against the table, then holds the two shorter ways of lexing against the full
// one for the row's whole text. Every row added to the table therefore tests all three.
void TestColours::lexerClasses()
{
    QFETCH(int, language);
    QFETCH(QString, text);
    QFETCH(QString, context);
    QFETCH(QString, part);
    QFETCH(QString, kind);

    const LexedText lexed(Language(language), text);
    const int at = int(text.indexOf(context));
    QVERIFY2(at >= 0, "the context is not in the text");
    const int from = at + int(context.indexOf(part));
    const int line = int(text.first(from).count(u'\n'));
    // The distance from the line feed before the part. In "// \"quote\nint z;" the line feed is at
    // 9 and "int" at 10, which gives column 0. Position 0 needs its own case, because
    // lastIndexOf() takes a start of -1 as the last character and would search the whole text.
    const int column = from - (from > 0 ? int(text.lastIndexOf(u'\n', from - 1)) : -1) - 1;
    // Goes over every character of the part, so a span that starts late or ends early fails. The
    // part must lie on one line.
    for (int c = column; c < column + part.size(); ++c)
        QCOMPARE(kindName(Lexer::spanAt(lexed.spans(line), c)), kind);

    // The quicker ways of lexing, for start states alone and for what is not
    // code, agree with the full one on every line.
    for (int k = 0; k < lexed.lineCount(); ++k) {
        const QString l = lexed.line(k);
        const int state = lexed.startState(k);
        // Called without a list of spans, for the end state alone.
        QCOMPARE(Lexer::lexLine(Language(language), l, state), lexed.startState(k + 1));
        QList<Lexer::Span> notCode;
        QCOMPARE(Lexer::lexNonCode(Language(language), l, state, &notCode),
                 lexed.startState(k + 1));
        // The check goes both ways: a column is code in the full result exactly when lexNonCode()
        // reports no span there.
        for (int c = 0; c < l.size(); ++c)
            QVERIFY2(isCode(Lexer::spanAt(lexed.spans(k), c)) == !Lexer::spanAt(notCode, c),
                     qPrintable(QStringLiteral("line %1, column %2").arg(k).arg(c)));
    }
}

// ---- colours in the editor ------------------------------------------------------

void TestColours::nameDecidesColouring_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown"); // the class "public" is shown in

    QTest::newRow("java") << "Hello.java"
                          << "keyword";
    QTest::newRow("html") << "page.html"
                          << "plain"; // not a tag there: text
    QTest::newRow("text") << "notes.txt"
                          << "plain";
    // A name without a suffix gives no colours, and in the next row only the last suffix counts:
    // ".java.bak" is not Java.
    QTest::newRow("new document") << "Untitled"
                                  << "plain";
    QTest::newRow("backup of a java file") << "Hello.java.bak"
                                           << "plain";
}

void TestColours::nameDecidesColouring()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);

    // One line only Java colours and one only HTML colours, so the same text tells the two
    // languages and the plain case apart.
    load(QStringLiteral("public class Hello {}\n<b>\n"), name);
    QCOMPARE(shownOnLine(0, QStringLiteral("public")), shown);
    QCOMPARE(shownOnLine(1, QStringLiteral("<b")),
             name.endsWith(QLatin1String(".html")) ? QStringLiteral("keyword") // tag colour
                                                   : QStringLiteral("plain"));

    // A new name (Save As) switches the colouring, both ways.
    edit->setDocumentName(dir.filePath(QStringLiteral("Renamed.java")));
    // The text is not loaded again. The new name alone must discard the old colours, and painting
    // then shows the result.
    paint();
    QCOMPARE(shownOnLine(0, QStringLiteral("public")), QStringLiteral("keyword"));
    edit->setDocumentName(dir.filePath(QStringLiteral("Renamed.txt")));
    paint();
    QCOMPARE(shownOnLine(0, QStringLiteral("public")), QStringLiteral("plain"));
}

void TestColours::editsRecolourOnlyWhatIsShown()
{
    // Large enough that lexing the whole text even once would go far beyond the limits checked
    // below.
    constexpr int Lines = 100000;
    load(bigJava(Lines), QStringLiteral("Big.java"));
    ParagraphLayout *layout = edit->paragraphLayout();
    const int shown = lastVisibleLine();
    QVERIFY(shown > 3 && shown < 100);
    QCOMPARE(shownOnLine(shown, QStringLiteral("int")), QStringLiteral("keyword"));
    // Loading lexes the first lines only: those shown, and those the caret's
    // placement at the start lays out beside them.
    QVERIFY2(layout->linesLexed() <= 4 * (shown + 1),
             qPrintable(QString::number(layout->linesLexed())));

    // "/*" typed at the top turns every shown line into a comment, and only
    // the shown lines are lexed to find that out.
    edit->setSelStart(0);
    // linesLexed() only counts upwards, so the cost of the typing is the difference to this value.
    const qint64 before = layout->linesLexed();
    // The "/" alone opens nothing; only the "*" changes the state that all lines below start in.
    QTest::keyClicks(edit, QStringLiteral("/*"));
    paint();
    QCOMPARE(edit->Lines[0], QStringLiteral("/*class Big {"));
    for (int line : {1, shown / 2, shown})
        QCOMPARE(shownOnLine(line, QStringLiteral("int")), QStringLiteral("comment"));
    // Each shown line once, and the edited one once for each key.
    QVERIFY2(layout->linesLexed() - before <= lastVisibleLine() + 1 + 2,
             qPrintable(QString::number(layout->linesLexed() - before)));

    // Jumping to the end finds the comment still open there.
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
    paint();
    QCOMPARE(shownOnLine(Lines - 2, QStringLiteral("int")), QStringLiteral("comment"));

    // Taking the "/*" away brings the colours back, at the top and the end.
    QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
    // The first Delete leaves "*class Big {", which opens no comment any more; the second restores
    // the line.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Delete);
    paint();
    QCOMPARE(edit->Lines[0], QStringLiteral("class Big {"));
    QCOMPARE(shownOnLine(0, QStringLiteral("class")), QStringLiteral("keyword"));
    QCOMPARE(shownOnLine(shown, QStringLiteral("int")), QStringLiteral("keyword"));
    // The lines down here were last lexed inside the comment, so this checks that their old states
    // are not used again.
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
    paint();
    QCOMPARE(shownOnLine(Lines - 2, QStringLiteral("int")), QStringLiteral("keyword"));
    QCOMPARE(shownOnLine(Lines - 2, QStringLiteral("1;")), QStringLiteral("literal"));
}

// Watches every sign of a change while the colours of the whole text are worked out: OnChange, the
// modified flag, the undo stack and, at the end, the bytes of the saved file.
void TestColours::colouringIsNotAChange()
{
    // Tabs, a text block, comments, a non-ASCII letter and CR LF line ends.
    QString text = QStringLiteral("/** Gr\u00fc\u00dfe. @since 1 */\r\n@Deprecated\r\n"
                                  "class A {\r\n\tString t = \"\"\"\r\n\t\tx { \"\"\";\r\n");
    // Each round adds two lines, since its comment closes on the next one. Colouring therefore has
    // to carry a state over a line end all through the text.
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("\tint f%1() { return 0x%1; } /* %1\r\n */\r\n").arg(i);
    text += QStringLiteral("}\r\n");
    int changes = 0;
    edit->OnChange = [&changes](RichEdit *) { ++changes; };
    load(text, QStringLiteral("A.java"));
    // The bytes as they are on the disk, to compare with the copy saved at the end. When the file
    // can't be opened the array is empty and that comparison fails.
    const QByteArray loaded = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Loading may report changes of its own; only those after it count. The spies are set up after
    // loading for the same reason.
    changes = 0;
    QSignalSpy modification(edit->document(), &QTextDocument::modificationChanged);
    QSignalSpy undo(edit->document(), &QTextDocument::undoAvailable);

    // Scroll through every page, then jump to the end and back.
    QScrollBar *bar = edit->verticalScrollBar();
    // One page at a time, each painted, so that no line is passed over without having been laid
    // out.
    for (int v = 0; v <= bar->maximum(); v += bar->pageStep()) {
        bar->setValue(v);
        paint();
    }
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
    paint();
    QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
    paint();
    QCOMPARE(shownOnLine(0, QStringLiteral("@since")), QStringLiteral("doctag"));

    QCOMPARE(changes, 0);
    QCOMPARE(modification.count(), 0);
    QCOMPARE(undo.count(), 0);
    QVERIFY(!edit->Modified());
    QVERIFY(!edit->document()->isUndoAvailable());
    // 5 lines at the head, 2 for each of the 400 rounds and the closing brace make 806. The line
    // end after the brace does not count as a further line.
    QCOMPARE(edit->Lines.Count(), 5 + 2 * 400 + 1);

    // The next key press is a change of its own paragraph alone: nothing of
    // the colouring is held over and joined to it.
    const QTextBlock line = edit->document()->findBlockByNumber(7);
    edit->setSelStart(line.position() + 1);
    QSignalSpy contents(edit->document(), &QTextDocument::contentsChange);
    QTest::keyClick(edit, Qt::Key_Z);
    QCOMPARE(contents.count(), 1);
    // The signal gives the position, the characters removed and those added: one character put in
    // behind the tab and nothing else touched. A range reaching over other paragraphs would show
    // up here.
    QCOMPARE(contents.at(0), (QVariantList{line.position() + 1, 0, 1}));
    QCOMPARE(changes, 1);
    // Takes the typed letter away, so that the file saved below can match the loaded one byte for
    // byte.
    QTest::keyClick(edit, Qt::Key_Backspace);

    const QString copy = dir.filePath(QStringLiteral("Copy.java"));
    edit->Lines.SaveToFile(copy);
    QFile saved(copy);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), loaded);
}

// ---- indentation -----------------------------------------------------------------

void TestColours::indentation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("before"); // | marks the caret
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("after");

    const QString java = QStringLiteral("T.java");
    const QString enter = QStringLiteral("\n");
    // Enter copies the blanks of the line the caret was on, character by character: a mix of
    // blanks and tabs stays as it is.
    QTest::newRow("keeps a tab") << java << "\tint a;|" << enter << "\tint a;\n\t|";
    QTest::newRow("keeps mixed blanks") << java << " \t int a;|" << enter << " \t int a;\n \t |";
    QTest::newRow("a level after {") << java << "\tif (x) {|" << enter << "\tif (x) {\n\t\t|";
    QTest::newRow("{ then blanks") << java << "\tif (x) {  |" << enter << "\tif (x) {  \n\t\t|";
    // The text behind the caret moves down and gets the deeper indentation in front of it.
    QTest::newRow("splitting a line")
        << java << "\tif (a) {|b();" << enter << "\tif (a) {\n\t\t|b();";
    QTest::newRow("the document's four blanks")
        << java << "class A {\n    void f() {|" << enter << "class A {\n    void f() {\n        |";
    // The unit is two blanks here: two from the line itself and two for the brace make four.
    QTest::newRow("the document's two blanks")
        << java << "class A {\n  int a;\n  void f() {|" << enter
        << "class A {\n  int a;\n  void f() {\n    |";
    // The line with the brace has no indentation and neither has anything above it, so the unit of
    // three blanks can come only from below the caret.
    QTest::newRow("unit found below the caret")
        << java << "void f() {|\nclass A {\n   int a;" << enter
        << "void f() {\n   |\nclass A {\n   int a;";
    QTest::newRow("a tab when nothing tells") << java << "{|" << enter << "{\n\t|";
    // Braces in comments and strings open no level, so these rows keep the line's own tab and add
    // none. The row after a finished comment shows that the brace there does count.
    QTest::newRow("{ in a line comment") << java << "\tf(); // {|" << enter << "\tf(); // {\n\t|";
    QTest::newRow("{ in a string") << java << "\ts = \"{|" << enter << "\ts = \"{\n\t|";
    QTest::newRow("{ in a block comment")
        << java << "/*\n\tif (x) {|" << enter << "/*\n\tif (x) {\n\t|";
    QTest::newRow("{ after a comment")
        << java << "\tif (x) /* y */ {|" << enter << "\tif (x) /* y */ {\n\t\t|";
    QTest::newRow("no indent, plain Enter") << java << "int a;|" << enter << "int a;\n|";
    QTest::newRow("html keeps blanks") << "p.html"
                                       << "  <p>|" << enter << "  <p>\n  |";
    QTest::newRow("plain document") << "notes.txt"
                                    << "\tint a {|" << enter << "\tint a {\n|";

    const QString close = QStringLiteral("}");
    // A "}" typed on a line of blanks moves back by one unit: two tabs become one, and in the next
    // row eight blanks become four.
    QTest::newRow("} takes a tab") << java << "\t\t|" << close << "\t}|";
    QTest::newRow("} takes the unit")
        << java << "class A {\n    int a;\n        |" << close << "class A {\n    int a;\n    }|";
    // Two blanks are less than the unit of four, so the brace goes to the margin.
    QTest::newRow("} with fewer blanks than a unit")
        << java << "class A {\n    int a;\n  |" << close << "class A {\n    int a;\n}|";
    // With text before the caret the line keeps its indentation; the brace is simply typed.
    QTest::newRow("} after text") << java << "\tfoo|" << close << "\tfoo}|";
    QTest::newRow("} at the margin") << java << "|" << close << "}|";
    QTest::newRow("} in a block comment") << java << "/*\n\t\t|" << close << "/*\n\t\t}|";
    QTest::newRow("} in a plain document") << "notes.txt"
                                           << "\t\t|" << close << "\t\t}|";
}

// Presses one key at the marked caret and checks text, caret, paragraph format, number of changes
// and undo. The expected text carries its own caret mark, so the caret is compared along with the
// text.
void TestColours::indentation()
{
    QFETCH(QString, name);
    QFETCH(QString, before);
    QFETCH(QString, key);
    QFETCH(QString, after);

    const auto [text, caret] = withCaret(before);
    load(text, name);
    // The ruler's indent, set on every paragraph, stays on the new line.
    edit->setSel(0, -1);
    // Selecting everything first puts the indent on each paragraph, including the one Enter is
    // going to split.
    edit->Paragraph.setFirstIndent(10);
    edit->setSelStart(caret);
    int changes = 0;
    // Set only now, so that neither loading nor the paragraph format is counted.
    edit->OnChange = [&changes](RichEdit *) { ++changes; };

    if (key == QLatin1String("\n"))
        QTest::keyClick(edit, Qt::Key_Return);
    else
        QTest::keyClicks(edit, key);
    const auto [expected, expectedCaret] = withCaret(after);
    QString shown = edit->document()->toPlainText();
    // With the caret written into the text, a failure prints both at once in the notation of the
    // table.
    shown.insert(edit->SelStart(), u'|');
    QCOMPARE(shown, after);
    QCOMPARE(edit->SelStart(), expectedCaret);
    QCOMPARE(edit->Paragraph.FirstIndent(), 10);
    // The line break and the blanks put in with it, or the brace and the blanks taken away, must
    // arrive as one change, not two.
    QCOMPARE(changes, 1);
    QVERIFY(edit->Modified());

    // One undo takes the whole key away, indentation and all.
    edit->undo();
    QCOMPARE(edit->document()->toPlainText(), text);
}

void TestColours::typedIndentation_data()
{
    QTest::addColumn<QString>("before"); // | marks the caret
    QTest::addColumn<QString>("typed");  // after an Enter
    QTest::addColumn<QString>("after");

    // After Enter the line already has two tabs. The two typed ones take their place, so the
    // result has two tabs and not four.
    QTest::newRow("tabs typed replace the automatic ones") << "\tif (x) {|"
                                                           << "\t\tf();"
                                                           << "\tif (x) {\n\t\tf();|";
    QTest::newRow("blanks typed replace the automatic ones")
        << "class A {\n    void f() {|"
        << "        x"
        << "class A {\n    void f() {\n        x|";
    // A single typed blank replaces both tabs, so the user can go below the automatic indentation.
    QTest::newRow("fewer blanks than the automatic ones") << "\t\tint a;|"
                                                          << " b"
                                                          << "\t\tint a;\n b|";
    // The four typed blanks first replace the automatic ones, then the brace takes one unit of
    // four away and ends up at the margin.
    QTest::newRow("} after the user's own blanks") << "class A {\n    int a;|"
                                                   << "    }"
                                                   << "class A {\n    int a;\n}|";
    // Once a letter stands on the line, the automatic tab stays and later blanks are ordinary
    // text.
    QTest::newRow("blanks after text are the user's") << "\tint a;|"
                                                      << "x  y"
                                                      << "\tint a;\n\tx  y|";
}

// Enter has to be a real key press here and not part of the loaded text: only then are there
// automatic blanks for the typed ones to replace.
void TestColours::typedIndentation()
{
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    const auto [text, caret] = withCaret(before);
    load(text, QStringLiteral("T.java"));
    edit->setSelStart(caret);
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, typed);
    QString shown = edit->document()->toPlainText();
    shown.insert(edit->SelStart(), u'|');
    QCOMPARE(shown, after);
}

// ---- brackets ------------------------------------------------------------------------

void TestColours::brackets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");   // | marks the caret
    QTest::addColumn<QString>("marked"); // «x» matched, ‹x› without a partner

    const QString java = QStringLiteral("T.java");
    QTest::newRow("before the caret") << java << "f(x)|;"
                                      << "f«(»x«)»;";
    QTest::newRow("after the caret") << java << "f|(x);"
                                     << "f«(»x«)»;";
    // With a bracket on both sides of the caret, the one before it is taken and the other gets no
    // mark.
    QTest::newRow("before wins") << java << "a[0]|(b)"
                                 << "a«[»0«]»(b)";
    QTest::newRow("nested") << java << "|{ { } }"
                            << "«{» { } «}»";
    QTest::newRow("over lines") << java << "{\n  a();\n}|"
                                << "«{»\n  a();\n«}»";
    // The middle line first closes the outer pair and then opens another. Going back from the end,
    // the search must stop at its "{" and not skip the line because its brackets seem to cancel
    // out. The next row is the same case going forward.
    QTest::newRow("partner after a closing on its line") << java << "{\n} {\n}|"
                                                         << "{\n} «{»\n«}»";
    QTest::newRow("partner before an opening on its line") << java << "|{\n} {\n}"
                                                           << "«{»\n«}» {\n}";
    QTest::newRow("in a string") << java << "f(\")\")|"
                                 << "f«(»\")\"«)»";
    QTest::newRow("in a char") << java << "f|(')')"
                               << "f«(»')'«)»";
    QTest::newRow("in a comment") << java << "(/* ) */ x)|"
                                  << "«(»/* ) */ x«)»";
    QTest::newRow("in a line comment") << java << "(// )\n)|"
                                       << "«(»// )\n«)»";
    QTest::newRow("in a text block") << java << "f(\"\"\"\n  )\n  \"\"\")|"
                                     << "f«(»\"\"\"\n  )\n  \"\"\"«)»";
    // A bracket inside a string is not looked up at all, so it gets no warning mark either.
    QTest::newRow("caret in a string") << java << "\"(|)\""
                                       << "\"()\"";
    QTest::newRow("no bracket") << java << "abc|"
                                << "abc";
    QTest::newRow("unmatched opening") << java << "f|(x"
                                       << "f‹(›x";
    QTest::newRow("unmatched closing") << java << "x)|"
                                       << "x‹)›";
    // The "]" meets a "(" that it can't close and is marked as having no partner; the "(" itself
    // stays unmarked.
    QTest::newRow("other kinds do not match") << java << "(]|"
                                              << "(‹]›";
    QTest::newRow("html text") << "p.html"
                               << "<p>(x)|</p>"
                               << "<p>«(»x«)»</p>";
    QTest::newRow("plain document") << "notes.txt"
                                    << "f(x)|"
                                    << "f(x)";

    // Puts the partner 99,991 characters away, which must still be found.
    const QString near(99990, u'x');
    QTest::newRow("partner within the bound")
        << java << QStringLiteral("|{%1}").arg(near) << QStringLiteral("«{»%1«}»").arg(near);
    // Puts the partner 100,011 characters away. Giving up is different from finding no partner:
    // the editor shows no mark at all, not even the warning, since it does not know whether a
    // partner exists.
    const QString far(100010, u'x');
    QTest::newRow("partner beyond the bound")
        << java << QStringLiteral("|{%1}").arg(far) << QStringLiteral("{%1}").arg(far);
    QTest::newRow("closing partner within the bound")
        << java << QStringLiteral("{%1}|").arg(near) << QStringLiteral("«{»%1«}»").arg(near);
    QTest::newRow("closing partner beyond the bound")
        << java << QStringLiteral("{%1}|").arg(far) << QStringLiteral("{%1}").arg(far);
    // Lines of 1,000 characters: the search looks back further than its
    // first line, which starts inside a comment, so the "(" in it is no
    // partner.
    QString lines;
    // 110 lines of 1,001 characters with their line ends make 110,110, more than the distance at
    // which the rows above expect the search to give up.
    for (int i = 0; i < 110; ++i)
        lines += QString(1000, u'x') + u'\n';
    QTest::newRow("comment opened before the search's reach")
        << java << QStringLiteral("(/*\n%1(\n*/\n)|").arg(lines)
        << QStringLiteral("(/*\n%1(\n*/\n)").arg(lines);
    QTest::newRow("partner after the comment in reach")
        << java << QStringLiteral("/*\n%1(\n*/ (\n)|").arg(lines)
        << QStringLiteral("/*\n%1(\n*/ «(»\n«)»").arg(lines);
}

// Writes the editor's marks into the text in the notation of the table, so that one comparison
// covers their places and their kind, and also that there are no others.
void TestColours::brackets()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, marked);

    const auto [plain, caret] = withCaret(text);
    load(plain, name);
    edit->setSelStart(caret);
    // Lets the editor finish whatever it does after the caret has moved before its marks are read.
    QCoreApplication::processEvents();

    QMap<int, QString> marks; // position -> the marks to put around it
    for (const QTextEdit::ExtraSelection &s : edit->extraSelections()) {
        QCOMPARE(s.cursor.selectionEnd() - s.cursor.selectionStart(), 1);
        // A pair is marked without a text colour of its own; only the warning sets a foreground
        // brush.
        const bool warning = s.format.foreground().style() != Qt::NoBrush;
        marks[s.cursor.selectionStart()] = warning ? QStringLiteral("‹›") : QStringLiteral("«»");
    }
    QString shown = plain;
    // From the last mark to the first, since each insertion shifts all that stands behind it. With
    // marks at 1 and 3, doing 1 first would move the bracket at 3 to 5.
    for (auto it = marks.constEnd(); it != marks.constBegin();) {
        --it;
        // The closing sign goes in first, behind the bracket; the opening sign would otherwise
        // push the bracket one place on.
        shown.insert(it.key() + 1, it.value()[1]);
        shown.insert(it.key(), it.value()[0]);
    }
    QCOMPARE(shown, marked);
}

namespace {
// Lines of Java as a list, lexed from the top for each start state, with the
// summaries the bracket search keeps when given a cache.
class ListLines : public EditAids::LineSource {
public:
    QStringList lines;
    // Not owned. Null makes this a source without summaries, so that the search has to read every
    // line it passes.
    EditAids::BracketCache *cache = nullptr;
    // Counts the calls of line(). Mutable because the interface declares line() const.
    mutable int reads = 0;

    int lineCount() const override { return int(lines.size()); }
    QString line(int i) const override
    {
        ++reads;
        return lines.at(i);
    }
    int startState(int i) const override
    {
        // Works on the list directly and not through line(), so finding a start state does not add
        // to the number of reads.
        int state = Lexer::Normal;
        for (int k = 0; k < i; ++k)
            state = Lexer::lexLine(Language::Java, lines.at(k), state);
        return state;
    }
    const EditAids::LineBrackets *brackets(int i, int state) const override
    {
        // The start state is part of the question, since the same line has other brackets in code
        // when it begins inside a comment. Null means there is no summary.
        return cache ? cache->find(i, state) : nullptr;
    }
    void keep(int i, const EditAids::LineBrackets &b) const override
    {
        if (cache)
            cache->keep(i, b);
    }
};

// Puts the result and both positions into one string, so that a single comparison covers them all
// and a failure shows them together.
QString matchText(const EditAids::BracketMatch &m)
{
    return QStringLiteral("%1 %2:%3 %4:%5")
        .arg(int(m.result))
        .arg(m.line)
        .arg(m.column)
        .arg(m.partnerLine)
        .arg(m.partnerColumn);
}
} // namespace

void TestColours::keptSummariesGiveTheSameMatch_data()
{
    QTest::addColumn<int>("seed");
    for (int seed = 1; seed <= 6; ++seed)
        QTest::addRow("seed %d", seed) << seed;
}

// The search passes lines by the summaries it kept from earlier searches;
// whatever the lines and the edits between searches, it must find what a
// search that reads every line finds, also where it gives up for the bound.
void TestColours::keptSummariesGiveTheSameMatch()
{
    QFETCH(int, seed);
    // The same seed gives the same lines and edits each time, so a failing row can be run again as
    // it was.
    QRandomGenerator random(seed);
    // Besides brackets these are pieces that open and close strings and comments, so that an edit
    // in one line can change what the brackets in later lines mean.
    static const QString parts[] = {
        QStringLiteral("("),  QStringLiteral(")"),  QStringLiteral("{"),  QStringLiteral("}"),
        QStringLiteral("["),  QStringLiteral("]"),  QStringLiteral("x"),  QStringLiteral("  "),
        QStringLiteral("\""), QStringLiteral("/*"), QStringLiteral("*/"), QStringLiteral("//"),
        QStringLiteral("'('")};
    const auto randomLine = [&] {
        QString line;
        // The number of parts is drawn once, from 0 to 11, so empty lines occur as well.
        for (int n = int(random.bounded(12)); n > 0; --n)
            line += parts[random.bounded(int(std::size(parts)))];
        return line;
    };
    EditAids::BracketCache cache;
    ListLines kept, fresh;
    // Only this source gets the cache. The other one has the same lines but no summaries, and its
    // answers are the reference.
    kept.cache = &cache;
    for (int i = 0; i < 30; ++i)
        kept.lines << randomLine();
    for (int round = 0; round < 25; ++round) {
        fresh.lines = kept.lines;
        // The two small limits make the search give up within these short texts. All three share
        // one cache, so a summary kept under one limit must also serve under another.
        for (int limit : {15, 60, EditAids::BracketSearchLimit}) {
            for (int i = 0; i < kept.lines.size(); ++i) {
                // Goes up to and including the length, since the caret can stand behind the last
                // character.
                for (int c = 0; c <= kept.lines[i].size(); ++c) {
                    const QString want =
                        matchText(EditAids::matchBracket(Language::Java, fresh, i, c, limit));
                    QCOMPARE(matchText(EditAids::matchBracket(Language::Java, kept, i, c, limit)),
                             want);
                }
            }
        }
        // An edit: a line changed, split or joined with the next.
        const int i = int(random.bounded(int(kept.lines.size())));
        switch (random.bounded(3)) {
        case 0:
            kept.lines[i] = randomLine();
            // The arguments are the first line touched, the last one before the edit and the last
            // one after it. Here one line stays one line; the split below turns i into i to i + 1,
            // and the join turns i to i + 1 into i. The call has to follow every edit, or
            // summaries of old text would be used.
            cache.changed(i, i, i);
            break;
        case 1:
            kept.lines.insert(i + 1, randomLine());
            kept.lines[i] += parts[random.bounded(int(std::size(parts)))];
            cache.changed(i, i, i + 1);
            break;
        default:
            // The last line has no next one to join with; the text then stays as it is, and so
            // does the cache.
            if (i + 1 < kept.lines.size()) {
                kept.lines[i] += kept.lines.takeAt(i + 1);
                cache.changed(i, i + 1, i);
            }
            break;
        }
    }
    // Kept summaries spare the reading: a search over lines searched before
    // reads its own line and the partner's only.
    kept.lines = QStringList{QStringLiteral("{")} + QStringList(200, QStringLiteral("x(y)")) +
                 QStringList{QStringLiteral("}")};
    // All lines were replaced, so no kept summary fits them any more.
    cache.clear();
    const QString first = matchText(EditAids::matchBracket(Language::Java, kept, 0, 0));
    // The first search has read the lines and kept their summaries; only the second one is
    // counted.
    kept.reads = 0;
    QCOMPARE(matchText(EditAids::matchBracket(Language::Java, kept, 0, 0)), first);
    QCOMPARE(kept.reads, 2);
}

// The editor keeps the summaries while the text changes under them: its
// marks after each edit are those of an editor given the same text afresh.
void TestColours::bracketMarksFollowEdits()
{
    QString text = QStringLiteral("class A {\n");
    // Every line has a balanced pair of braces in code and two more closing ones, in a string and
    // in a comment, which must not count. An edit that opens a comment or a string changes this
    // for the lines below it.
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("\tvoid m%1() { f(\"}\", 'x'); } // }\n").arg(i);
    text += QStringLiteral("}\n");
    load(text, QStringLiteral("A.java"));
    // Never shown on the screen. It gets the path of the loaded file as its name, so that it takes
    // the text for Java as well.
    RichEdit other;
    other.setDocumentName(path);
    const auto marksOf = [](RichEdit *e) {
        QList<int> out;
        for (const QTextEdit::ExtraSelection &s : e->extraSelections())
            out << s.cursor.selectionStart();
        // The order in which an editor lists its marks does not matter here, only their places.
        std::sort(out.begin(), out.end());
        return out;
    };
    QTextDocument *doc = edit->document();
    // Each edit, then the caret before the class's "{" and after the last "}".
    const QList<std::function<void()>> edits = {
        [&] { QTextCursor(doc->findBlockByNumber(10)).insertText(QStringLiteral("{\n")); },
        [&] { QTextCursor(doc->findBlockByNumber(3)).insertText(QStringLiteral("/*")); },
        [&] {
            QTextCursor c(doc->findBlockByNumber(20));
            c.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 3);
            c.removeSelectedText();
        },
        [&] { QTextCursor(doc->findBlockByNumber(30)).insertText(QStringLiteral("*/ }")); },
        [&] { doc->undo(); },
        [&] { doc->undo(); },
        [&] { QTextCursor(doc->findBlockByNumber(5)).insertText(QStringLiteral("\"(\n")); },
        [&] { doc->undo(); },
        [&] { doc->undo(); },
    };
    for (const auto &change : edits) {
        change();
        // In "class A {" the brace is at position 8. The other place is counted from the end,
        // leaving out the final line end, and is worked out anew after each edit because the
        // length changes.
        for (const int at : {8, doc->characterCount() - 2}) {
            edit->setSelStart(at);
            QCoreApplication::processEvents();
            // Replacing the whole text makes the second editor start from the text alone, with no
            // edits to follow.
            other.document()->setPlainText(doc->toPlainText());
            other.setSelStart(at);
            QCoreApplication::processEvents();
            QCOMPARE(marksOf(edit), marksOf(&other));
        }
    }
}

// Creates the application object that widgets need and runs the tests of the class.
QTEST_MAIN(TestColours)
#include "tst_colours.moc"
