// Figures for colouring a large Java file, side by side in one run: the
// editor without colours (the same text in a document not named .java), with
// its lazy colours, and with a QSyntaxHighlighter over the same lexer
// instead. The three editors take turns run by run, so that a busy machine
// slows them alike.
//   load            Lines.LoadFromFile until the first page has painted
//   key, middle     one key press in the middle, until painted
//   key at "{"      a key typed just before the class's "{", whose partner
//                   lies beyond the bracket search's bound: until the key's
//                   repaint, and until the bracket search after it is done
//   Enter after "{" Enter at the end of a method's first line (the new line
//                   indented), until painted; taken back with Undo, untimed
//   "/*" at top     typing "/*" at the start of the text, until the view has
//                   repainted, and the work after that repaint (then taken
//                   away again, untimed)
//   scroll          from the top to the end page by page, each page painted
//   jump to end     the scroll bar moved to its end at once, until painted
//
// Prints one BENCH row per figure (work, size, value, unit, floor, target,
// separated by tabs; the floor is the editor without colours), then notes.
// "bench_colours lazy" (or plain, highlighter) runs one editor alone, for a
// profiler. Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "benchutil.h"
#include "javalexer.h"
#include "paragraphlayout.h"
#include "richedit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTemporaryDir>
#include <QTextBlock>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int Lines = 100000;
constexpr int LoadRuns = 9;
constexpr int ScrollRuns = 5;
constexpr int KeyRuns = 41;
constexpr int CommentRuns = 11;
// The key beside the far "{" and "/*" at the top are measured in turns, each
// turn the runs above for every editor; a row shows the median of the turns'
// medians and their spread.
constexpr int BracketTurns = 5;
constexpr int CommentTurns = 3;

QString javaText(int lines)
{
    QString t;
    t.reserve(lines * 34);
    t += QStringLiteral("package bench;\n\nimport java.util.List;\n\npublic class Big {\n");
    int n = 5;
    for (int m = 0; n < lines - 1; ++m) {
        // Line comments only: a "/*" typed at the top then runs to the end.
        t += QStringLiteral("\t// Method %1 adds its arguments.\n").arg(m);
        t += QStringLiteral("\t@Deprecated public int method%1(int a, int b) {\n").arg(m);
        t += QStringLiteral("\t\tint sum = a + b;\t// line %1\n").arg(n + 2);
        t += QStringLiteral("\t\tif (sum > 0x%1L) {\n\t\t\tsum -= %1;\n\t\t}\n").arg(m);
        t += QStringLiteral("\t\treturn sum * %1 + \"text\".length();\n\t}\n\n").arg(m % 17);
        n += 9;
    }
    t += QStringLiteral("}\n");
    return t;
}

// The same lexer behind Qt's own highlighter, which colours every line up
// front and again whenever a line's end state changes.
class LexerHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString &text) override
    {
        QList<Lexer::Span> spans;
        const int state = qMax(0, previousBlockState());
        setCurrentBlockState(Lexer::lexLine(Lexer::Language::Java, text, state, &spans));
        for (const Lexer::Span &s : std::as_const(spans))
            setFormat(s.start, s.length, ParagraphLayout::formatOf(s.kind));
    }
};

// The time at which the editor's work after its repaints (the bracket
// marks) starts: the key's repaint is done then.
class AfterRepaintsClock : public QObject {
public:
    QObject *editor = nullptr;
    const QElapsedTimer *since = nullptr;
    double at = -1;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::User && at < 0 && since && o->parent() == editor)
            at = since->nsecsElapsed() / 1e6;
        return false;
    }
};

using bench::median;
using bench::msSince;
using bench::PaintCounter;

void key(QWidget *w, int k, const QString &text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, k, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, k, modifiers, text);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

enum Variant { Plain, Lazy, Highlighter, VariantCount };
const char *const VariantNames[VariantCount] = {"plain", "lazy", "highlighter"};

// One editor and its figures.
struct Subject {
    Variant variant;
    QString path;
    std::unique_ptr<RichEdit> edit;
    LexerHighlighter *highlighter = nullptr;
    PaintCounter counter;
    std::vector<double> loads, jumps, scrolls, keys, bracketKeys, bracketMarks, bracketAfter,
        enters, comments, commentsAfter;
    // The medians of each turn of the figures above measured in turns.
    std::vector<double> bracketKeyTurns, bracketMarkTurns, bracketAfterTurns, commentTurns,
        commentAfterTurns;
    AfterRepaintsClock clock;
    qint64 scanned = 0; // lines lexed after "/*" at the top, all runs

    Subject(Variant v, const QString &javaPath) : variant(v), path(javaPath), edit(new RichEdit)
    {
        // The same file; only the name the editor knows it by decides.
        edit->setDocumentName(v == Lazy ? path : path + QStringLiteral(".txt"));
        if (v == Highlighter)
            highlighter = new LexerHighlighter(edit->document());
        edit->resize(800, 600);
        edit->show();
        edit->viewport()->installEventFilter(&counter);
        clock.editor = edit.get();
        qApp->installEventFilter(&clock);
        QApplication::processEvents();
    }
    ~Subject()
    {
        qApp->removeEventFilter(&clock);
        edit->viewport()->removeEventFilter(&counter);
    }

    // Runs work and waits until the view has painted; the time it took.
    template <typename Work> double timed(Work work)
    {
        const int before = counter.paints;
        QElapsedTimer t;
        clock.at = -1;
        clock.since = &t;
        t.start();
        work();
        QElapsedTimer guard;
        guard.start();
        do
            QApplication::processEvents();
        while (counter.paints == before && guard.elapsed() < 5000);
        const double ms = msSince(t);
        clock.since = nullptr;
        return ms;
    }

    void load()
    {
        loads.push_back(timed([&] { edit->Lines.LoadFromFile(path); }));
        QScrollBar *bar = edit->verticalScrollBar();
        jumps.push_back(timed([&] { bar->setValue(bar->maximum()); }));
    }

    void scroll()
    {
        timed([&] { edit->Lines.LoadFromFile(path); });
        QScrollBar *bar = edit->verticalScrollBar();
        QElapsedTimer t;
        t.start();
        // The first page is on show already.
        for (int v = bar->pageStep();; v += bar->pageStep()) {
            timed([&] { bar->setValue(qMin(v, bar->maximum())); });
            if (v >= bar->maximum())
                break;
        }
        scrolls.push_back(msSince(t));
    }

    void placeCaret(const QTextCursor &c)
    {
        edit->setTextCursor(c);
        edit->centerCursor();
        edit->setFocus();
        QApplication::processEvents();
    }

    QTextBlock line(int number) const { return edit->document()->findBlockByNumber(number); }

    void toMiddle()
    {
        QTextCursor c(line(edit->document()->blockCount() / 2));
        c.movePosition(QTextCursor::EndOfWord);
        placeCaret(c);
    }
    void keyInMiddle()
    {
        keys.push_back(timed([&] { key(edit.get(), Qt::Key_X, "x"); }));
    }

    void toClassBrace()
    {
        // "public class Big {": the caret right before its "{".
        const QTextBlock b = line(4);
        QTextCursor c(b);
        c.setPosition(b.position() + int(b.text().indexOf(u'{')));
        placeCaret(c);
    }
    void keyAtBrace()
    {
        bracketMarks.push_back(timed([&] { key(edit.get(), Qt::Key_Y, "y"); }));
        bracketKeys.push_back(clock.at >= 0 ? clock.at : bracketMarks.back());
        bracketAfter.push_back(bracketMarks.back() - bracketKeys.back());
    }

    void toMethodStart()
    {
        // The end of a method's first line, "... (int a, int b) {".
        QTextBlock b = line(edit->document()->blockCount() / 2);
        while (b.isValid() && !b.text().endsWith(u'{'))
            b = b.next();
        QTextCursor c(b);
        c.setPosition(b.position() + b.length() - 1);
        placeCaret(c);
    }
    void enterAfterBrace()
    {
        enters.push_back(timed([&] { key(edit.get(), Qt::Key_Return, "\r"); }));
        edit->undo();
        QApplication::processEvents();
    }

    void toTop()
    {
        edit->moveCursor(QTextCursor::Start);
        QApplication::processEvents();
    }
    void commentAtTop()
    {
        const qint64 before = edit->paragraphLayout()->linesLexed();
        comments.push_back(timed([&] {
            key(edit.get(), Qt::Key_Slash, "/");
            key(edit.get(), Qt::Key_Asterisk, "*");
        }));
        commentsAfter.push_back(clock.at >= 0 ? comments.back() - clock.at : 0);
        scanned += edit->paragraphLayout()->linesLexed() - before;
        key(edit.get(), Qt::Key_Backspace, QString());
        key(edit.get(), Qt::Key_Backspace, QString());
        QApplication::processEvents();
    }
};

// The median of the last runs figures: one turn's.
void closeTurn(const std::vector<double> &figures, int runs, std::vector<double> &turns)
{
    const auto from = figures.end() - std::min<std::ptrdiff_t>(runs, figures.size());
    turns.push_back(median(std::vector<double>(from, figures.end())));
}

void row(const char *work, double value, const char *floor, const char *target)
{
    std::printf("BENCH\t%s\t100,000 lines\t%.3f\tms\t%s\t%s\n", work, value, floor, target);
}

void rows(const char *what, const std::vector<double> &values, const Subject *plain,
          const std::vector<double> Subject::*figures, const char *target)
{
    char floor[32] = "-";
    if (plain)
        std::snprintf(floor, sizeof floor, "%.3f", median(plain->*figures));
    row(what, median(values), floor, target);
}

// A row measured in turns, beside the editor without colours in the same turns.
void turnRows(const char *what, const std::vector<double> &turns, const Subject *plain,
              const std::vector<double> Subject::*floorTurns, const char *target)
{
    bench::turnsRow(QString::fromUtf8(what), QStringLiteral("100,000 lines"), turns,
                    QStringLiteral("ms"), plain ? plain->*floorTurns : std::vector<double>(),
                    QString::fromUtf8(target));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString text = javaText(Lines);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Big.java"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(text.toUtf8());
    }

    std::vector<std::unique_ptr<Subject>> subjects;
    for (int v = 0; v < VariantCount; ++v)
        if (argc < 2 || qstrcmp(argv[1], VariantNames[v]) == 0)
            subjects.push_back(std::make_unique<Subject>(Variant(v), path));
    if (subjects.empty()) {
        std::fprintf(stderr, "usage: %s [plain|lazy|highlighter]\n", argv[0]);
        return 2;
    }
    const auto each = [&](auto step) {
        for (auto &s : subjects)
            step(*s);
    };
    // The same in a turn: the editors in the other order in odd turns.
    const auto eachInTurn = [&](int turn, auto step) {
        if (turn % 2 == 0)
            return each(step);
        for (auto s = subjects.rbegin(); s != subjects.rend(); ++s)
            step(**s);
    };

    each([](Subject &s) { s.load(); }); // warms the caches; not counted
    each([](Subject &s) { s.loads.clear(), s.jumps.clear(); });
    for (int run = 0; run < LoadRuns; ++run)
        each([](Subject &s) { s.load(); });
    for (int run = 0; run < ScrollRuns; ++run)
        each([](Subject &s) { s.scroll(); });

    each([](Subject &s) { s.toMiddle(); });
    for (int run = 0; run < KeyRuns; ++run)
        each([](Subject &s) { s.keyInMiddle(); });
    each([](Subject &s) { s.toMethodStart(); });
    for (int run = 0; run < KeyRuns; ++run)
        each([](Subject &s) { s.enterAfterBrace(); });
    each([](Subject &s) { s.toClassBrace(); });
    for (int turn = 0; turn < BracketTurns; ++turn) {
        for (int run = 0; run < KeyRuns; ++run)
            eachInTurn(turn, [](Subject &s) { s.keyAtBrace(); });
        each([](Subject &s) {
            closeTurn(s.bracketKeys, KeyRuns, s.bracketKeyTurns);
            closeTurn(s.bracketMarks, KeyRuns, s.bracketMarkTurns);
            closeTurn(s.bracketAfter, KeyRuns, s.bracketAfterTurns);
        });
    }
    each([](Subject &s) { s.toTop(); });
    for (int turn = 0; turn < CommentTurns; ++turn) {
        for (int run = 0; run < CommentRuns; ++run)
            eachInTurn(turn, [](Subject &s) { s.commentAtTop(); });
        each([](Subject &s) {
            closeTurn(s.comments, CommentRuns, s.commentTurns);
            closeTurn(s.commentsAfter, CommentRuns, s.commentAfterTurns);
        });
    }

    const Subject *plain = subjects.front()->variant == Plain ? subjects.front().get() : nullptr;
    for (const auto &s : subjects) {
        if (s->variant == Plain && subjects.size() > 1)
            continue;
        const bool lazy = s->variant == Lazy;
        const char *name = s->variant == Lazy    ? "lazy colours"
                           : s->variant == Plain ? "no colours"
                                                 : "QSyntaxHighlighter";
        char work[96];
        const auto label = [&](const char *what) {
            std::snprintf(work, sizeof work, "%s, %s", what, name);
            return work;
        };
        rows(label("load to an editable page"), s->loads, plain, &Subject::loads,
             lazy ? "1.1x" : "-");
        rows(label("key press in the middle"), s->keys, plain, &Subject::keys, lazy ? "2 ms" : "-");
        turnRows(label("key press beside a far \"{\", to its repaint"), s->bracketKeyTurns, plain,
                 &Subject::bracketKeyTurns, lazy ? "2 ms" : "-");
        turnRows(label("key press beside a far \"{\", to the bracket searched"),
                 s->bracketMarkTurns, plain, &Subject::bracketMarkTurns, "-");
        turnRows(label("key press beside a far \"{\", the work after its repaint"),
                 s->bracketAfterTurns, plain, &Subject::bracketAfterTurns, lazy ? "2 ms" : "-");
        rows(label("Enter after \"{\""), s->enters, plain, &Subject::enters, "-");
        turnRows(label("\"/*\" typed at the top"), s->commentTurns, plain, &Subject::commentTurns,
                 lazy ? "16 ms" : "-");
        turnRows(label("\"/*\" typed at the top, the work after its repaint"),
                 s->commentAfterTurns, plain, &Subject::commentAfterTurns, lazy ? "2 ms" : "-");
        rows(label("scroll top to end by pages"), s->scrolls, plain, &Subject::scrolls,
             lazy ? "1.5x" : "-");
        rows(label("jump to the end"), s->jumps, plain, &Subject::jumps, "-");
        if (lazy)
            std::printf("lines lexed for one \"/*\" at the top, to the repainted view: %lld\n",
                        s->scanned / (CommentRuns * CommentTurns));
    }
    std::printf("medians of %d loads, %d scrolls, %d key presses, %d \"/*\"; beside a far "
                "\"{\" %d turns of %d keys, \"/*\" %d turns of %d; the floor is the same editor "
                "without colours\n",
                LoadRuns, ScrollRuns, KeyRuns, CommentRuns, BracketTurns, KeyRuns, CommentTurns,
                CommentRuns);
    return 0;
}
