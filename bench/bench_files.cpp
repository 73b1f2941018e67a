// Saving a document (UTF-8 and Windows-1252) after an edit of one line, and
// after an edit of every line, beside a plain C++ write of the same bytes
// through a temporary file, fsync and rename (after an edit of every line
// also beside the document's whole text read, encoded and written so); Close All of ten documents;
// and a 50 MB file: open, one key press, save.
#include "benchutil.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTextBlock>

#include <fcntl.h>
#include <unistd.h>

using namespace bench;

namespace {

constexpr int Runs = 5;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The floor of a save: the bytes to a temporary file beside the target,
// fsync, rename over it.
void plainSave(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.constData(), target.constData());
}

// What is edited before a save: one line in the middle, as after typing,
// or every line, as after a Replace All of something each line holds.
enum class Edit { OneLine, EveryLine };

void editText(RichEdit *e, Edit edit)
{
    QTextDocument *doc = e->document();
    QTextCursor c(doc);
    c.beginEditBlock();
    if (edit == Edit::OneLine) {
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

// Edits the active document (not timed), then saves it through Save, as the
// user's F4 does.
double saveOnce(RichEdit *e, Edit edit = Edit::OneLine)
{
    const int i = Form1->activeIndex();
    editText(e, edit);
    e->setModified(true);
    Form1->document(i)->setModified(true);
    QElapsedTimer t;
    t.start();
    Form1->saveActiveDocument();
    return msSince(t);
}

void saveRows(Windows &w, const QString &work, const QString &size, const QString &path,
              Edit edit = Edit::OneLine)
{
    RichEdit *e = w.open(path);
    if (!e)
        return;
    // Ours and the floor save in turn, the same bytes, after one save of
    // each that is not counted: the first write of a size pays for the
    // system's caches, whoever makes it.
    const QString floorPath = w.workPath(QStringLiteral("Floor.java"));
    saveOnce(e, edit);
    plainSave(floorPath, readAll(path));
    std::vector<double> ours, floors, wholeFloors;
    for (int i = 0; i < Runs; ++i) {
        ours.push_back(saveOnce(e, edit));
        const QByteArray bytes = readAll(path);
        floors.push_back(medianMs(1, [&] { plainSave(floorPath, bytes); }));
        // After an edit of every line everything is encoded again: the least
        // that can do it reads the document's text, encodes it and writes.
        if (edit == Edit::EveryLine)
            wholeFloors.push_back(
                medianMs(1, [&] { plainSave(floorPath, e->document()->toPlainText().toUtf8()); }));
    }
    // After an edit of every line each run is a turn of its own (a save and
    // the floors' writes of the same bytes): the rows show the spread.
    if (edit == Edit::EveryLine) {
        turnsRow(work, size, ours, QStringLiteral("ms"), floors, QStringLiteral("2x"));
        turnsRow(work + QStringLiteral(", beside the text read, encoded and written"), size, ours,
                 QStringLiteral("ms"), wholeFloors, QStringLiteral("1.3x"));
    } else {
        row(work, size, median(ours), QStringLiteral("ms"), median(floors), QStringLiteral("2x"));
    }
    Form1->closeAllDocuments();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    {
        Windows w;
        for (int lines : {10000, 100000}) {
            const QString utf8 = writeJava(w.workPath(QStringLiteral("Big.java")), lines);
            saveRows(w, QStringLiteral("save, UTF-8"), sizeName(lines), utf8);
            // One byte that is no UTF-8 makes the file Windows-1252.
            QByteArray bytes = javaText(lines).toUtf8();
            bytes.replace("adds its", "adds \xE9ts");
            const QString latin = w.workPath(QStringLiteral("Latin.java"));
            QFile f(latin);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            f.close();
            saveRows(w, QStringLiteral("save, Windows-1252"), sizeName(lines), latin);
            saveRows(w, QStringLiteral("save after every line was edited"), sizeName(lines), utf8,
                     Edit::EveryLine);
        }

        // Close All of ten unchanged documents.
        std::vector<double> ours, floors;
        for (int i = 0; i < 10; ++i)
            writeJava(w.workPath(QStringLiteral("Doc%1.java").arg(i)), 10000);
        for (int run = 0; run < Runs; ++run) {
            for (int i = 0; i < 10; ++i)
                w.open(w.workPath(QStringLiteral("Doc%1.java").arg(i)));
            QApplication::processEvents();
            QElapsedTimer t;
            t.start();
            Form1->closeAllDocuments();
            QApplication::processEvents();
            ours.push_back(msSince(t));

            auto tabs = std::make_unique<QTabWidget>();
            tabs->resize(800, 600);
            const QString text = javaText(10000);
            for (int i = 0; i < 10; ++i) {
                auto *bare = new QPlainTextEdit;
                bare->setPlainText(text);
                tabs->addTab(bare, QString::number(i));
            }
            tabs->show();
            QApplication::processEvents();
            // Each shown once, as our pages are when they open.
            for (int i = tabs->count() - 1; i >= 0; --i) {
                tabs->setCurrentIndex(i);
                QApplication::processEvents();
            }
            t.start();
            tabs.reset();
            QApplication::processEvents();
            floors.push_back(msSince(t));
        }
        row(QStringLiteral("Close All, ten documents"), sizeName(10000), median(ours),
            QStringLiteral("ms"), median(floors), QStringLiteral("1.3x"));
    }

    // ---- the 50 MB file ----
    {
        Windows w;
        const int lines = 850000;
        const QString path = writeJava(w.workPath(QStringLiteral("Huge.java")), lines, true);
        const QString size = QStringLiteral("%1 MB").arg(QFileInfo(path).size() / 1e6, 0, 'f', 0);
        QElapsedTimer t;
        RichEdit *e = nullptr;
        {
            LoadedPaintCounter counter(LoadedPaintCounter::blocksOf(path));
            t.start();
            e = w.open(path);
            processUntilPainted(counter, 0);
        }
        const double open = msSince(t);
        if (!e)
            return 1;
        double bareOpen = 0;
        {
            QPlainTextEdit bare;
            bare.resize(e->size());
            bare.show();
            QApplication::processEvents();
            PaintCounter counter;
            bare.viewport()->installEventFilter(&counter);
            t.start();
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            bare.setPlainText(QString::fromUtf8(f.readAll()));
            processUntilPainted(counter, counter.paints);
            bareOpen = msSince(t);
        }
        row(QStringLiteral("50 MB file: open"), size, open, QStringLiteral("ms"), bareOpen,
            QStringLiteral("1.3x"));

        QTextCursor c(e->document()->findBlockByNumber(lines / 2 + 3));
        e->setTextCursor(c);
        e->centerCursor();
        QApplication::processEvents();
        PaintCounter counter;
        e->viewport()->installEventFilter(&counter);
        const double key = medianMs(21, [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            const int before = counter.paints;
            QApplication::sendEvent(e, &press);
            QApplication::sendEvent(e, &release);
            processUntilPainted(counter, before);
        });
        e->viewport()->removeEventFilter(&counter);
        row(QStringLiteral("50 MB file: key press"), size, key, QStringLiteral("ms"), -1,
            QStringLiteral("2 ms"));

        // Saves and the floor's writes take turns: the first write of so many
        // bytes, whoever makes it, pays for the system's caches.
        const QByteArray bytes = readAll(path);
        const QString floorPath = w.workPath(QStringLiteral("Floor.java"));
        std::vector<double> saves, floors;
        for (int run = 0; run < 3; ++run) {
            t.start();
            plainSave(floorPath, bytes);
            floors.push_back(msSince(t));
            saves.push_back(saveOnce(e));
        }
        row(QStringLiteral("50 MB file: save"), size, median(saves), QStringLiteral("ms"),
            median(floors), QStringLiteral("2x"));
    }
    return 0;
}
