// Backups of unsaved text in a 100,000-line document: what one costs the
// interface thread after an edit of one line (and of every line) beside a
// Save after the same edit, the whole backup with its writing behind, and
// typing at 10 keys a second while backups are made beside the same typing
// without any.
#include "benchutil.h"

#include "backups.h"

#include <QKeyEvent>
#include <QTextBlock>

using namespace bench;

namespace {

constexpr int Runs = 7;
constexpr int Blocks = 10;       // of typing with and without backups, in turn
constexpr int KeysPerBlock = 10; // one second at 10 keys a second

void editOneLine(RichEdit *e, bool everyLine = false)
{
    QTextDocument *doc = e->document();
    QTextCursor c(doc);
    c.beginEditBlock();
    if (!everyLine) {
        c.setPosition(doc->findBlockByNumber(doc->blockCount() / 2 + 3).position());
        c.insertText(QStringLiteral("x"));
    } else {
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            c.setPosition(b.position());
            c.insertText(QStringLiteral("x"));
        }
    }
    c.endEditBlock();
}

double saveAfterEdit(RichEdit *e, bool everyLine)
{
    editOneLine(e, everyLine);
    Form1->document(Form1->activeIndex())->setModified(true);
    QElapsedTimer t;
    t.start();
    Form1->ExplorerButton4Click(Form1);
    return msSince(t);
}

struct BackupTimes {
    double ui = 0;    // the part on the interface thread
    double whole = 0; // until written, fsync and the folder's flush included
};

BackupTimes backupAfterEdit(RichEdit *e, bool everyLine)
{
    editOneLine(e, everyLine);
    Backups *b = Form1->backups();
    QElapsedTimer t;
    t.start();
    b->backupNow(e);
    BackupTimes out;
    out.ui = msSince(t);
    b->waitForWrites();
    out.whole = msSince(t);
    return out;
}

struct Typing {
    std::vector<double> keys;
    double longestPause = 0; // the longest the interface was busy between keys
    int backups = 0;
};

// One second of typing at 10 keys a second: each key until its repaint,
// and between keys the event loop, each turn of it timed.
void typeBlock(RichEdit *e, PaintCounter &counter, Typing &out)
{
    const QString before = Form1->backups()->backupOf(e);
    for (int k = 0; k < KeysPerBlock; ++k) {
        QElapsedTimer interval;
        interval.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        const int paints = counter.paints;
        QElapsedTimer t;
        t.start();
        QApplication::sendEvent(e, &press);
        QApplication::sendEvent(e, &release);
        processUntilPainted(counter, paints);
        out.keys.push_back(msSince(t));
        while (interval.elapsed() < 100) {
            QElapsedTimer turn;
            turn.start();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            out.longestPause = std::max(out.longestPause, msSince(turn));
        }
    }
    Form1->backups()->waitForWrites();
    out.backups += !Form1->backups()->backupOf(e).isEmpty() && before.isEmpty() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Windows w;
    const int lines = 100000;
    const QString size = sizeName(lines);
    RichEdit *e = w.open(writeJava(w.workPath(QStringLiteral("Big.java")), lines));
    if (!e)
        return 1;
    // No backup of its own accord while the figures are taken.
    Backups::DelayMs = 1 << 30;
    Backups::LongestDelayMs = 1 << 30;

    for (const bool everyLine : {false, true}) {
        // Ours and the floor in turn, after one of each that is not counted.
        backupAfterEdit(e, everyLine);
        saveAfterEdit(e, everyLine);
        std::vector<double> ui, whole, saves;
        for (int i = 0; i < Runs; ++i) {
            const BackupTimes b = backupAfterEdit(e, everyLine);
            ui.push_back(b.ui);
            whole.push_back(b.whole);
            saves.push_back(saveAfterEdit(e, everyLine));
        }
        const QString edit = everyLine ? QStringLiteral("every line") : QStringLiteral("one line");
        if (everyLine) {
            // As its timer makes it: in slices, each a turn of the event loop.
            std::vector<double> turns;
            for (int i = 0; i < Runs; ++i) {
                editOneLine(e, true);
                for (int k = 0; k < 5; ++k) // the edit's own repaint is no backup's
                    QApplication::processEvents();
                Backups::DelayMs = 0;
                Backups::LongestDelayMs = 0;
                e->textCursor().insertText(QStringLiteral("y")); // starts its timer
                Backups::DelayMs = 1 << 30;
                Backups::LongestDelayMs = 1 << 30;
                double longest = 0;
                for (QElapsedTimer guard; !guard.isValid() || guard.elapsed() < 5000;) {
                    if (!guard.isValid())
                        guard.start();
                    QElapsedTimer turn;
                    turn.start();
                    QApplication::processEvents();
                    longest = std::max(longest, msSince(turn));
                    if (e->linesToEncode() == 0 && !Form1->backups()->backupOf(e).isEmpty())
                        break;
                }
                Form1->backups()->waitForWrites();
                turns.push_back(longest);
                saveAfterEdit(e, false);
            }
            row(QStringLiteral(
                    "backup after an edit of every line, longest turn of the interface thread"),
                size, median(turns), QStringLiteral("ms"), median(saves), QStringLiteral("0.1x"));
        }
        row(QStringLiteral("backup after an edit of %1, on the interface thread, beside Save")
                .arg(edit),
            size, median(ui), QStringLiteral("ms"), median(saves),
            everyLine ? QStringLiteral("-") : QStringLiteral("0.1x"));
        if (everyLine)
            note(QStringLiteral(
                "bench_backup: the row \"on the interface thread\" after an edit of every line "
                "is every slice at once; its timer does them one a turn"));
        row(QStringLiteral("backup after an edit of %1, written behind, beside Save").arg(edit),
            size, median(whole), QStringLiteral("ms"), median(saves));
    }

    // Typing, with a backup every second while it goes on (more often than
    // the two seconds' pause and ten seconds' longest wait of a real run),
    // and without backups, a second of each in turn.
    e->setSelStart(e->lineIndex(lines / 2));
    e->centerCursor();
    e->setFocus();
    PaintCounter counter;
    e->viewport()->installEventFilter(&counter);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    Typing with, without;
    for (int block = 0; block < Blocks; ++block) {
        Form1->ExplorerButton4Click(Form1); // saved: the next key starts a new backup
        Backups::DelayMs = 2000;
        Backups::LongestDelayMs = 500;
        typeBlock(e, counter, with);
        Form1->ExplorerButton4Click(Form1);
        Backups::DelayMs = 1 << 30;
        Backups::LongestDelayMs = 1 << 30;
        typeBlock(e, counter, without);
    }
    row(QStringLiteral("key press at 10 keys a second, backups every second, beside none"), size,
        median(with.keys), QStringLiteral("ms"), median(without.keys), QStringLiteral("1.1x"));
    row(QStringLiteral(
            "longest turn of the event loop between keys, backups every second, beside none"),
        size, with.longestPause, QStringLiteral("ms"), without.longestPause, QStringLiteral("-"));
    note(QStringLiteral("bench_backup: %1 of %2 seconds of typing made a backup; medians of %3 "
                        "backups and saves")
             .arg(with.backups)
             .arg(Blocks)
             .arg(Runs));
    Form1->ExplorerButton6Click(Form1);
    return 0;
}
