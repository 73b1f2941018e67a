// Figures for the editor control on a large Java file: loading it, one key
// press in its middle, and scrolling to its end, each until the view has
// painted; RichEdit beside a bare QPlainTextEdit in the same run.
//
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "paragraphlayout.h"
#include "richedit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Lines = 100000;
constexpr int LoadRuns = 5;
constexpr int KeyRuns = 41;

QString javaText(int lines)
{
    QString t;
    t.reserve(lines * 32);
    t += QStringLiteral("package bench;\n\nimport java.util.List;\n\npublic class Big {\n");
    int n = 5;
    for (int m = 0; n < lines - 1; ++m) {
        t += QStringLiteral("\t/** Method %1 adds its arguments. */\n").arg(m);
        t += QStringLiteral("\tpublic int method%1(int a, int b) {\n").arg(m);
        t += QStringLiteral("\t\tint sum = a + b;\t// line %1\n").arg(n + 2);
        t += QStringLiteral("\t\tif (sum > %1) {\n\t\t\tsum -= %1;\n\t\t}\n").arg(m);
        t += QStringLiteral("\t\treturn sum * %1;\n\t}\n\n").arg(m % 17);
        n += 9;
    }
    t += QStringLiteral("}\n");
    return t;
}

// Counts the paints of a viewport, so a figure can wait until the view shows
// the result.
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
    while (counter.paints == before && guard.elapsed() < 2000);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double msSince(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

struct Figures {
    double load = 0;
    double key = 0;
    double scrollEnd = 0;
};

Figures measure(QPlainTextEdit &edit, const std::function<void()> &load)
{
    edit.resize(800, 600);
    edit.show();
    PaintCounter counter;
    edit.viewport()->installEventFilter(&counter);
    QApplication::processEvents();

    Figures f;
    std::vector<double> loads, scrolls, keys;
    for (int run = 0; run < LoadRuns; ++run) {
        QElapsedTimer t;
        int before = counter.paints;
        t.start();
        load();
        processUntilPainted(counter, before);
        loads.push_back(msSince(t));

        // Scrolling to the end lays out the paragraphs shown there for the
        // first time.
        QScrollBar *bar = edit.verticalScrollBar();
        before = counter.paints;
        t.start();
        bar->setValue(bar->maximum());
        processUntilPainted(counter, before);
        scrolls.push_back(msSince(t));
    }

    // A key press in the middle of the text.
    QTextCursor c(edit.document()->findBlockByNumber(edit.document()->blockCount() / 2));
    c.movePosition(QTextCursor::EndOfWord);
    edit.setTextCursor(c);
    edit.centerCursor();
    edit.setFocus();
    QApplication::processEvents();
    const int charsBefore = edit.document()->characterCount();
    const int paintsBefore = counter.paints;
    for (int run = 0; run < KeyRuns; ++run) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QElapsedTimer t;
        const int before = counter.paints;
        t.start();
        QApplication::sendEvent(&edit, &press);
        QApplication::sendEvent(&edit, &release);
        processUntilPainted(counter, before);
        keys.push_back(msSince(t));
    }
    // Each press must have typed its letter and painted, or the figure means nothing.
    if (edit.document()->characterCount() - charsBefore != KeyRuns
        || counter.paints - paintsBefore < KeyRuns)
        std::fprintf(stderr, "warning: %d letters typed, %d paints for %d key presses\n",
                     edit.document()->characterCount() - charsBefore,
                     counter.paints - paintsBefore, KeyRuns);
    edit.viewport()->removeEventFilter(&counter);
    edit.hide();

    f.load = median(loads);
    f.scrollEnd = median(scrolls);
    f.key = median(keys);
    return f;
}

void print(const char *name, const Figures &f)
{
    std::printf("%-38s %10.1f %12.2f %14.1f\n", name, f.load, f.key, f.scrollEnd);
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

    std::printf("%d lines, %lld characters; median of %d loads and %d key presses, ms\n\n",
                int(text.count(u'\n')), qint64(text.size()), LoadRuns, KeyRuns);
    std::printf("%-38s %10s %12s %14s\n", "editor", "load", "key press", "scroll to end");

    {
        QPlainTextEdit plain;
        plain.setLineWrapMode(QPlainTextEdit::NoWrap);
        print("QPlainTextEdit, setPlainText", measure(plain, [&] { plain.setPlainText(text); }));
    }
    {
        RichEdit edit;
        print("RichEdit, setPlainText", measure(edit, [&] { edit.setPlainText(text); }));
    }
    {
        RichEdit edit;
        print("RichEdit, Lines.LoadFromFile", measure(edit, [&] { edit.Lines.LoadFromFile(path); }));
    }
    {
        // Indents and stops set on the empty editor hold for every loaded line.
        RichEdit edit;
        edit.Paragraph.setFirstIndent(12);
        edit.Paragraph.setLeftIndent(24);
        edit.Paragraph.setTabCount(3);
        edit.Paragraph.setTab(0, 30);
        edit.Paragraph.setTab(1, 60);
        edit.Paragraph.setTab(2, 90);
        print("RichEdit, LoadFromFile, indents+tabs",
              measure(edit, [&] { edit.Lines.LoadFromFile(path); }));
    }
    {
        RichEdit edit;
        edit.setWordWrap(true);
        edit.Paragraph.setFirstIndent(12);
        edit.Paragraph.setLeftIndent(24);
        print("RichEdit, LoadFromFile, wrap+indents",
              measure(edit, [&] { edit.Lines.LoadFromFile(path); }));
    }
    return 0;
}
