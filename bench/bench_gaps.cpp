// The event loop's longest gap during the long steps of a big file: opening
// it through the Open dialog (F2), Replace All, and Print. A timer ticks every
// millisecond while the step runs; the longest time between two ticks is how
// long the window could not paint. For the open also the time from the
// dialog's closing to the window's first paint (the dialog's closing leaves
// the window to repaint where it stood), and for each step its whole time.
#include "benchutil.h"

#include "finddialog.h"
#include "printer.h"

#include <QFileInfo>
#include <QPushButton>

using namespace bench;

namespace {

constexpr int Turns = 3;
const QString Target = QStringLiteral("100 ms");

// The Open dialog answered with one file. Closing it leaves the main window
// to repaint, as the window system asks when a dialog goes away.
class OpenDialogs : public QuietDialogs {
public:
    OpenDialogs(const QString &path, DialogSeam *after) : m_path(path), m_after(after) {}
    ~OpenDialogs() override { Dialogs::setSeam(m_after); }
    bool fileDialog(QWidget *, FileDialog &dialog) override
    {
        dialog.FileName = m_path;
        dialog.FilterIndex = 1;
        Form1->update();
        closed.start();
        return true;
    }
    QElapsedTimer closed;

private:
    QString m_path;
    DialogSeam *m_after;
};

// The time of the first paint of the main window or anything in it after
// the clock given has started, in ms from it; -1 while there was none.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer &since) : m_since(since)
    {
        qApp->installEventFilter(this);
    }
    ~FirstPaint() override { qApp->removeEventFilter(this); }
    double at = -1;
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (at < 0 && e->type() == QEvent::Paint && m_since.isValid() && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == Form1)
            at = msSince(m_since);
        return false;
    }

private:
    const QElapsedTimer &m_since;
};

// Runs the step from the event loop, as a key's handler runs, and the loop
// until done() holds (at most two minutes); the longest gap, and the whole
// time in whole.
double runStep(const std::function<void()> &step, const std::function<bool()> &done,
               double &whole)
{
    GapMeter gaps;
    QElapsedTimer t;
    bool ran = false;
    QTimer::singleShot(0, [&] {
        step();
        ran = true;
    });
    gaps.start();
    t.start();
    while ((!ran || !done()) && t.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    whole = msSince(t);
    return gaps.stop();
}

void openThroughDialog(const QString &size, const QString &path)
{
    std::vector<double> gapTurns, firstTurns, wholeTurns;
    Windows w;
    for (int turn = 0; turn < Turns; ++turn) {
        Form1->closeAllDocuments();
        QApplication::processEvents();
        OpenDialogs dialogs(path, &w.dialogs);
        FirstPaint first(dialogs.closed);
        LoadedPaintCounter loaded(LoadedPaintCounter::blocksOf(path));
        double whole = 0;
        const double gap = runStep([] { Form1->ExplorerButton2Click(Form1); },
                                   [&] { return loaded.paints > 0; }, whole);
        gapTurns.push_back(gap);
        firstTurns.push_back(first.at);
        wholeTurns.push_back(whole);
    }
    turnsRow(QStringLiteral("open via F2, longest event-loop gap"), size, gapTurns,
             QStringLiteral("ms"), {}, Target);
    turnsRow(QStringLiteral("open via F2, dialog closed to the first paint"), size, firstTurns,
             QStringLiteral("ms"), {}, Target);
    turnsRow(QStringLiteral("open via F2, to the whole text shown"), size, wholeTurns,
             QStringLiteral("ms"), {});
}

void replaceAll(int lines)
{
    const QString size = sizeName(lines);
    std::vector<double> gapTurns, wholeTurns;
    Windows w;
    const QString path = writeJava(w.workPath(QStringLiteral("Big.java")), lines);
    int replaced = 0;
    for (int turn = 0; turn < Turns; ++turn) {
        Form1->closeAllDocuments();
        if (!w.open(path))
            return;
        QApplication::processEvents();
        Form1->Replace1Click(Form1);
        Form1->findState().ReplaceDialog1->setFindText(FindText);
        Form1->findState().ReplaceDialog1->setReplaceText(ReplaceText);
        QApplication::processEvents();
        double whole = 0;
        const double gap = runStep(
            [] { Form1->findState().ReplaceDialog1->ReplaceAllButton->click(); },
            [] { return true; }, whole);
        replaced = Form1->findState().ReplacedCount;
        gapTurns.push_back(gap);
        wholeTurns.push_back(whole);
    }
    turnsRow(QStringLiteral("Replace All, longest event-loop gap (%1 replaced)").arg(replaced),
             size, gapTurns, QStringLiteral("ms"), {}, Target);
    turnsRow(QStringLiteral("Replace All, whole"), size, wholeTurns, QStringLiteral("ms"), {});
}

void print(int lines)
{
    const QString size = sizeName(lines);
    std::vector<double> gapTurns, wholeTurns;
    Windows w;
    const QString path = writeJava(w.workPath(QStringLiteral("Big.java")), lines);
    if (!w.open(path))
        return;
    Printer().device().setOutputFormat(QPrinter::PdfFormat);
    Printer().device().setOutputFileName(w.workPath(QStringLiteral("listing.pdf")));
    for (int turn = 0; turn < Turns; ++turn) {
        QApplication::processEvents();
        double whole = 0;
        const double gap = runStep(
            [] {
                Form1->printState().NoPrintDialog = true;
                Form1->ExplorerButton11Click(Form1);
                Form1->printState().NoPrintDialog = false;
            },
            [] { return true; }, whole);
        gapTurns.push_back(gap);
        wholeTurns.push_back(whole);
    }
    turnsRow(QStringLiteral("print to PDF, longest event-loop gap"), size, gapTurns,
             QStringLiteral("ms"), {}, Target);
    turnsRow(QStringLiteral("print to PDF, whole"), size, wholeTurns, QStringLiteral("ms"), {});
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The steps named on the command line (open, replace, print), else all.
    QStringList only = app.arguments().mid(1);
    const auto wanted = [&](const char *step) {
        return only.isEmpty() || only.contains(QLatin1String(step));
    };
    if (wanted("open")) {
        QTemporaryDir files;
        const QString lines = writeJava(files.filePath(QStringLiteral("Lines.java")), 1000000);
        const QString wide = writeJava(files.filePath(QStringLiteral("Wide.java")), 850000, true);
        openThroughDialog(sizeName(1000000), lines);
        openThroughDialog(QStringLiteral("%1 MB").arg(QFileInfo(wide).size() / 1000000), wide);
    }
    if (wanted("replace"))
        replaceAll(1000000);
    if (wanted("print"))
        print(100000);
    return 0;
}
