// Printing a listing to a PDF file through the Print command (without its
// dialog, as Ctrl+Shift+P prints), beside a plain QPainter listing of the same
// lines: the same page size, resolution and font, one drawText a line.
#include "benchutil.h"

#include "printer.h"

#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextBlock>

using namespace bench;

namespace {

int pdfPages(const QString &path)
{
    // Good enough for counting: every page object names its type.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray pdf = f.readAll();
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") +
               pdf.count("/Type /Page>>") + pdf.count("/Type /Page "));
}

// The floor: a plain listing. A QPdfWriter with the printer's page size and
// resolution, the editor's font at its size, and each numbered line drawn
// with one QPainter::drawText, a new page when one is full; nothing else.
double plainListing(const QStringList &lines, const QFont &font, const QString &pdf)
{
    QElapsedTimer t;
    t.start();
    QPdfWriter writer(pdf);
    writer.setPageLayout(Printer().device().pageLayout());
    writer.setResolution(Printer().device().resolution());
    QPainter p(&writer);
    QFont f = font;
    f.setPointSize(font.pointSize());
    p.setFont(f);
    const QFontMetricsF fm(f, &writer);
    const qreal height = writer.height();
    qreal y = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (y + fm.lineSpacing() > height) {
            writer.newPage();
            y = 0;
        }
        p.drawText(QPointF(0, y + fm.ascent()),
                   QString::number(i).rightJustified(3, u'0') + u'\t' + lines.at(i));
        y += fm.lineSpacing();
    }
    p.end();
    return msSince(t);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    for (int lines : {10000, 100000}) {
        Windows w;
        const QString path = writeJava(w.workPath(QStringLiteral("Big.java")), lines);
        RichEdit *e = w.open(path);
        if (!e)
            return 1;
        const QString pdf = w.workPath(QStringLiteral("listing.pdf"));
        Printer().device().setOutputFormat(QPrinter::PdfFormat);
        Printer().device().setOutputFileName(pdf);
        QStringList text;
        for (QTextBlock b = e->document()->firstBlock(); b.isValid(); b = b.next())
            text << b.text();
        if (text.last().isEmpty())
            text.removeLast();
        const QString barePdf = w.workPath(QStringLiteral("bare.pdf"));

        // Three runs each, taking turns, on a machine whose speed wanders.
        std::vector<double> oursRuns, floorRuns;
        takeTurns(
            3,
            [&] {
                QElapsedTimer t;
                t.start();
                Form1->printState().NoPrintDialog = true;
                Form1->ExplorerButton11Click(Form1);
                Form1->printState().NoPrintDialog = false;
                return msSince(t);
            },
            [&] { return plainListing(text, e->font(), barePdf); }, oursRuns, floorRuns);
        const double ours = median(oursRuns);
        const double floor = median(floorRuns);
        const int pages = pdfPages(pdf);
        const int barePages = pdfPages(barePdf);
        turnsRow(QStringLiteral("print to PDF"), sizeName(lines), oursRuns, QStringLiteral("ms"),
                 floorRuns, QStringLiteral("1.1x"));
        row(QStringLiteral("print to PDF, pages per second"), sizeName(lines),
            ours > 0 ? pages * 1000.0 / ours : 0, QStringLiteral("pages/s"),
            floor > 0 ? barePages * 1000.0 / floor : 0);
    }
    return 0;
}
