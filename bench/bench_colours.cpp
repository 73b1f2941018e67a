// Figures for colouring a large Java file, side by side in one run: the
// editor without colours (a document not named .java), with its lazy colours,
// and with a QSyntaxHighlighter over the same lexer instead.
//   load          Lines.LoadFromFile until the first page has painted
//   key           one key press in the middle, until painted
//   "/*" at top   typing "/*" at the start of the text, until the view has
//                 repainted (then taken away again, not timed)
//   scroll        from the top to the end page by page, each page painted
//   jump to end   the scroll bar moved to its end at once, until painted
//
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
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
#include <vector>

namespace {

constexpr int Lines = 100000;
constexpr int LoadRuns = 5;
constexpr int KeyRuns = 41;
constexpr int CommentRuns = 11;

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

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void processUntilPainted(PaintCounter &counter, int before)
{
    QElapsedTimer guard;
    guard.start();
    do
        QApplication::processEvents();
    while (counter.paints == before && guard.elapsed() < 5000);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double msSince(const QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

void key(QWidget *w, int k, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

struct Figures {
    double load = 0, key = 0, comment = 0, scroll = 0, jump = 0;
    qint64 scanned = 0; // lines lexed after "/*" at the top
};

enum class Variant { Plain, Lazy, Highlighter };

Figures measure(Variant variant, const QString &path)
{
    RichEdit edit;
    edit.setDocumentName(variant == Variant::Lazy ? path : path + QStringLiteral(".txt"));
    LexerHighlighter *highlighter = nullptr;
    if (variant == Variant::Highlighter)
        highlighter = new LexerHighlighter(edit.document());
    edit.resize(800, 600);
    edit.show();
    PaintCounter counter;
    edit.viewport()->installEventFilter(&counter);
    QApplication::processEvents();

    Figures f;
    std::vector<double> loads, jumps, keys, comments;
    for (int run = 0; run < LoadRuns; ++run) {
        QElapsedTimer t;
        int before = counter.paints;
        t.start();
        edit.Lines.LoadFromFile(path);
        processUntilPainted(counter, before);
        loads.push_back(msSince(t));

        QScrollBar *bar = edit.verticalScrollBar();
        before = counter.paints;
        t.start();
        bar->setValue(bar->maximum());
        processUntilPainted(counter, before);
        jumps.push_back(msSince(t));
    }

    // Page by page from the top of a freshly loaded text to its end.
    edit.Lines.LoadFromFile(path);
    QApplication::processEvents();
    {
        QScrollBar *bar = edit.verticalScrollBar();
        QElapsedTimer t;
        t.start();
        for (int v = 0;; v += bar->pageStep()) {
            const int before = counter.paints;
            bar->setValue(qMin(v, bar->maximum()));
            processUntilPainted(counter, before);
            if (v >= bar->maximum())
                break;
        }
        f.scroll = msSince(t);
    }

    // One key press in the middle.
    QTextCursor c(edit.document()->findBlockByNumber(edit.document()->blockCount() / 2));
    c.movePosition(QTextCursor::EndOfWord);
    edit.setTextCursor(c);
    edit.centerCursor();
    edit.setFocus();
    QApplication::processEvents();
    for (int run = 0; run < KeyRuns; ++run) {
        QElapsedTimer t;
        const int before = counter.paints;
        t.start();
        key(&edit, Qt::Key_X, QStringLiteral("x"));
        processUntilPainted(counter, before);
        keys.push_back(msSince(t));
    }

    // "/*" at the top, until the view shows the comment running on.
    edit.moveCursor(QTextCursor::Start);
    QApplication::processEvents();
    const qint64 scannedBefore = edit.paragraphLayout()->linesLexed();
    for (int run = 0; run < CommentRuns; ++run) {
        QElapsedTimer t;
        const int before = counter.paints;
        t.start();
        key(&edit, Qt::Key_Slash, QStringLiteral("/"));
        key(&edit, Qt::Key_Asterisk, QStringLiteral("*"));
        processUntilPainted(counter, before);
        comments.push_back(msSince(t));
        key(&edit, Qt::Key_Backspace, QString());
        key(&edit, Qt::Key_Backspace, QString());
        QApplication::processEvents();
    }
    f.scanned = (edit.paragraphLayout()->linesLexed() - scannedBefore) / CommentRuns;

    edit.viewport()->removeEventFilter(&counter);
    delete highlighter;
    f.load = median(loads);
    f.jump = median(jumps);
    f.key = median(keys);
    f.comment = median(comments);
    return f;
}

void print(const char *name, const Figures &f, const Figures &base)
{
    std::printf("%-28s %8.1f %6.2fx %8.2f %10.2f %10.0f %6.2fx %10.1f\n", name, f.load,
                f.load / base.load, f.key, f.comment, f.scroll, f.scroll / base.scroll, f.jump);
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

    std::printf("%d lines, %lld characters; medians of %d loads, %d key presses, %d \"/*\", ms\n\n",
                int(text.count(u'\n')), qint64(text.size()), LoadRuns, KeyRuns, CommentRuns);
    std::printf("%-28s %8s %7s %8s %10s %10s %7s %10s\n", "editor", "load", "", "key",
                "\"/*\" top", "scroll", "", "jump end");
    measure(Variant::Plain, path); // warms the caches; not shown
    const Figures plain = measure(Variant::Plain, path);
    print("RichEdit, no colours", plain, plain);
    const Figures lazy = measure(Variant::Lazy, path);
    print("RichEdit, lazy colours", lazy, plain);
    const Figures highlighter = measure(Variant::Highlighter, path);
    print("RichEdit + QSyntaxHighlighter", highlighter, plain);
    std::printf("\nlines lexed per \"/*\" at the top (lazy): %lld\n",
                lazy.scanned);
    return 0;
}
