// The editor in the main window against a bare QPlainTextEdit of the same
// size, font and text: a file to an editable page, one key press until the
// view has painted (middle and top, wrapped, indented), the area it repaints,
// Backspace on the widest line, and the caret display after a key and after
// a click. Each at 10,000 and 100,000 lines.
#include "benchutil.h"

#include "paragraphlayout.h"
#include "statusbar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

using namespace bench;

namespace {

constexpr int LoadRuns = 5;
constexpr int KeyRuns = 100;

// Sends one key press and release and waits for the paint that shows it.
[[gnu::noinline]] double keyOnce(QPlainTextEdit &edit, PaintCounter &counter, int key,
                                 const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QElapsedTimer t;
    const int before = counter.paints;
    t.start();
    QApplication::sendEvent(&edit, &press);
    QApplication::sendEvent(&edit, &release);
    processUntilPainted(counter, before);
    return msSince(t);
}

struct KeyFigures {
    double ms = 0;
    double areaPerKey = 0;
};

// Puts the caret at pos and shows it.
void placeCaret(QPlainTextEdit &edit, int pos)
{
    QTextCursor c(edit.document());
    c.setPosition(pos);
    edit.setTextCursor(c);
    edit.centerCursor();
    edit.setFocus();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Types KeyRuns keys into each editor, one press in ours, then one in the
// floor, and so on, so that both see the same load of the machine.
std::pair<KeyFigures, KeyFigures> typeBoth(QPlainTextEdit &ours, int ourPos, QPlainTextEdit &floor,
                                           int floorPos, int key = Qt::Key_X,
                                           const QString &text = QStringLiteral("x"))
{
    placeCaret(ours, ourPos);
    placeCaret(floor, floorPos);
    PaintCounter a, b;
    ours.viewport()->installEventFilter(&a);
    floor.viewport()->installEventFilter(&b);
    std::vector<double> va, vb;
    for (int i = 0; i < KeyRuns; ++i) {
        va.push_back(keyOnce(ours, a, key, text));
        vb.push_back(keyOnce(floor, b, key, text));
    }
    ours.viewport()->removeEventFilter(&a);
    floor.viewport()->removeEventFilter(&b);
    KeyFigures fa{median(va), double(a.area) / KeyRuns};
    KeyFigures fb{median(vb), double(b.area) / KeyRuns};
    return {fa, fb};
}

// Types KeyRuns letters at pos (for a profiler).
void typeAt(QPlainTextEdit &edit, int pos)
{
    placeCaret(edit, pos);
    PaintCounter counter;
    edit.viewport()->installEventFilter(&counter);
    for (int i = 0; i < KeyRuns; ++i)
        keyOnce(edit, counter, Qt::Key_X, QStringLiteral("x"));
    edit.viewport()->removeEventFilter(&counter);
}

// The end of the widest line, for Backspace.
int widestLineEnd(QTextDocument *doc)
{
    QTextBlock widest = doc->firstBlock();
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next())
        if (b.length() > widest.length())
            widest = b;
    return widest.position() + widest.length() - 1;
}

int middlePos(QTextDocument *doc)
{
    QTextBlock b = doc->findBlockByNumber(doc->blockCount() / 2 + 3);
    return b.position() + qMin(6, b.length() - 1);
}

int topPos(QTextDocument *doc)
{
    QTextBlock b = doc->findBlockByNumber(4);
    return b.position() + qMin(6, b.length() - 1);
}

// A bare editor as the floor: its own window, the size and font of ours.
std::unique_ptr<QPlainTextEdit> bareEditor(const RichEdit *like, bool wrap)
{
    auto e = std::make_unique<QPlainTextEdit>();
    e->setFont(like->font());
    e->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    e->resize(like->size());
    e->show();
    QApplication::processEvents();
    return e;
}

void bareLoad(QPlainTextEdit &e, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    e.setPlainText(QString::fromUtf8(f.readAll()));
}

// Medians of the caret display's refresh, as counted by counter: after an
// arrow key, and after a click in the text (paced so that no two clicks make
// a double click).
struct CaretTimes {
    double key = 0;
    double click = 0;
};

CaretTimes caretTimes(QPlainTextEdit *e, const PaintCounter &counter)
{
    std::vector<double> keys, clicks;
    for (int i = 0; i < KeyRuns; ++i) {
        const int key = i % 2 ? Qt::Key_Left : Qt::Key_Right;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QElapsedTimer t;
        const int before = counter.paints;
        t.start();
        QApplication::sendEvent(e, &press);
        QApplication::sendEvent(e, &release);
        processUntilPainted(counter, before);
        keys.push_back(msSince(t));
    }
    for (int i = 0; i < KeyRuns; ++i) {
        const QPointF at(40 + 20 * (i % 2), e->viewport()->height() / 2 + 17 * (i % 3));
        QMouseEvent press(QEvent::MouseButtonPress, at, e->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, e->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QElapsedTimer t;
        const int before = counter.paints;
        t.start();
        QApplication::sendEvent(e->viewport(), &press);
        QApplication::sendEvent(e->viewport(), &release);
        processUntilPainted(counter, before);
        clicks.push_back(msSince(t));
        QElapsedTimer gap;
        gap.start();
        while (gap.elapsed() < 2)
            QApplication::processEvents();
    }
    return {median(keys), median(clicks)};
}

void measureSize(int lines)
{
    const QString size = sizeName(lines);
    Windows w;
    const QString path = writeJava(w.workPath(QStringLiteral("Big.java")), lines);

    // ---- a file to an editable page ----
    const int blocks = LoadedPaintCounter::blocksOf(path);
    std::vector<double> ours, floors;
    RichEdit *e = nullptr;
    for (int run = 0; run < LoadRuns; ++run) {
        if (run)
            Form1->closeAllDocuments();
        QApplication::processEvents();
        QElapsedTimer t;
        {
            LoadedPaintCounter counter(blocks);
            t.start();
            e = w.open(path);
            if (!e)
                return;
            processUntilPainted(counter, 0);
        }
        ours.push_back(msSince(t));

        auto bare = bareEditor(e, false);
        PaintCounter bareCounter;
        bare->viewport()->installEventFilter(&bareCounter);
        t.start();
        bareLoad(*bare, path);
        processUntilPainted(bareCounter, 0);
        floors.push_back(msSince(t));
        bare->viewport()->removeEventFilter(&bareCounter);
    }
    row(QStringLiteral("file to editable page"), size, median(ours), QStringLiteral("ms"),
        median(floors), QStringLiteral("1.0x"));

    // ---- what the line numbers add to a load: the same file with the
    // numbers off (the breakpoint column, of fixed width, stays) ----
    {
        std::vector<double> with, without;
        for (int run = 0; run < LoadRuns; ++run) {
            for (const bool numbers : {true, false}) {
                if (e->lineNumbersShown() != numbers)
                    Form1->LineNumbers1Click(Form1);
                Form1->ExplorerButton6Click(Form1);
                QApplication::processEvents();
                LoadedPaintCounter counter(blocks);
                QElapsedTimer t;
                t.start();
                e = w.open(path);
                if (!e)
                    return;
                processUntilPainted(counter, 0);
                (numbers ? with : without).push_back(msSince(t));
            }
        }
        if (!e->lineNumbersShown())
            Form1->LineNumbers1Click(Form1);
        // What the numbers add: the load with them less the load without.
        row(QStringLiteral("line numbers' share of a file to editable page"), size,
            median(with) - median(without), QStringLiteral("ms"), -1, QStringLiteral("3 ms"));
    }

    // ---- key presses ----
    QString text;
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        text = QString::fromUtf8(f.readAll());
    }
    const auto keyRows = [&](const QString &work, bool wrap, bool indents, bool top) {
        Form1->closeAllDocuments();
        e = w.open(path);
        e->setWordWrap(wrap);
        if (indents) {
            e->selectAll();
            e->Paragraph.setFirstIndent(18);
            e->Paragraph.setLeftIndent(18);
        }
        QApplication::processEvents();
        QTextDocument *doc = e->document();
        auto bare = bareEditor(e, wrap);
        bare->setPlainText(text);
        QApplication::processEvents();
        const auto [f, b] = typeBoth(*e, top ? topPos(doc) : middlePos(doc), *bare,
                                     top ? topPos(bare->document()) : middlePos(bare->document()));
        row(work, size, f.ms, QStringLiteral("ms"), b.ms, QStringLiteral("1.3x"));
        if (!wrap && !indents && !top)
            row(QStringLiteral("area repainted per key"), size, f.areaPerKey, QStringLiteral("px2"),
                b.areaPerKey, QStringLiteral("1.3x"));
    };
    keyRows(QStringLiteral("key press, middle"), false, false, false);
    keyRows(QStringLiteral("key press, top"), false, false, true);
    keyRows(QStringLiteral("key press, middle, word wrap"), true, false, false);
    keyRows(QStringLiteral("key press, middle, indents"), false, true, false);
    keyRows(QStringLiteral("key press, middle, wrap + indents"), true, true, false);

    // ---- Backspace at the end of the widest line ----
    {
        Form1->closeAllDocuments();
        e = w.open(path);
        QApplication::processEvents();
        auto bare = bareEditor(e, false);
        bare->setPlainText(text);
        QApplication::processEvents();
        const auto [f, b] = typeBoth(*e, widestLineEnd(e->document()), *bare,
                                     widestLineEnd(bare->document()), Qt::Key_Backspace, QString());
        row(QStringLiteral("Backspace on the widest line"), size, f.ms, QStringLiteral("ms"), b.ms,
            QStringLiteral("1.3x"));
    }

    // ---- the caret display after a key and after a click ----
    {
        Form1->closeAllDocuments();
        e = w.open(path);
        QApplication::processEvents();
        StatusBar *bar = Form1->StatusBar1;
        QLabel *panel = bar->panel(0);
        PaintCounter counter;
        panel->installEventFilter(&counter);
        QTextCursor c(e->document()->findBlockByNumber(e->document()->blockCount() / 2));
        e->setTextCursor(c);
        e->centerCursor();
        QApplication::processEvents();
        const CaretTimes ours = caretTimes(e, counter);
        panel->removeEventFilter(&counter);

        // The floor: a bare editor whose caret moves fill a label.
        auto bare = bareEditor(e, false);
        bare->setPlainText(text);
        QLabel label;
        label.resize(panel->size());
        label.show();
        QObject::connect(bare.get(), &QPlainTextEdit::cursorPositionChanged, &label, [&] {
            const QTextCursor cur = bare->textCursor();
            label.setText(QString::asprintf("Line: %3d   Col: %3d", cur.blockNumber() + 1,
                                            cur.positionInBlock() + 1));
        });
        PaintCounter bareCounter;
        label.installEventFilter(&bareCounter);
        bare->setTextCursor(
            QTextCursor(bare->document()->findBlockByNumber(bare->document()->blockCount() / 2)));
        bare->centerCursor();
        QApplication::processEvents();
        const CaretTimes floor = caretTimes(bare.get(), bareCounter);
        row(QStringLiteral("caret display after a key"), size, ours.key, QStringLiteral("ms"),
            floor.key, QStringLiteral("1.3x"));
        row(QStringLiteral("caret display after a click"), size, ours.click, QStringLiteral("ms"),
            floor.click, QStringLiteral("1.3x"));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        note(QStringLiteral("editor: no X server; key presses measured offscreen"));
    // For a profiler: nothing but key presses in our editor at 100,000 lines.
    if (QCoreApplication::arguments().value(1) == QLatin1String("--profile-keys")) {
        Windows w;
        RichEdit *e = w.open(writeJava(w.workPath(QStringLiteral("Big.java")), 100000));
        QApplication::processEvents();
        for (int i = 0; i < 5; ++i)
            typeAt(*e, middlePos(e->document()));
        return 0;
    }
    if (QCoreApplication::arguments().value(1) == QLatin1String("--profile-bare-keys")) {
        Windows w;
        RichEdit *e = w.open(writeJava(w.workPath(QStringLiteral("Big.java")), 100000));
        auto bare = bareEditor(e, false);
        bare->setPlainText(e->toPlainText());
        QApplication::processEvents();
        for (int i = 0; i < 5; ++i)
            typeAt(*bare, middlePos(bare->document()));
        return 0;
    }
    for (int lines : {10000, 100000})
        measureSize(lines);
    return 0;
}
