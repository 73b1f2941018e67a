// Printing a listing to a PDF file through the Print command (without its
// dialog, as Ctrl+Shift+P prints), beside a bare QPainter drawing the same listing:
// label, tab, line, in the same font, a new page when one is full.
#include "benchutil.h"

#include "printer.h"

#include <QPainter>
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

double barePrint(const QStringList &lines, const QFont &font, const QString &pdf)
{
    QElapsedTimer t;
    t.start();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QPainter p(&printer);
    QFont f = font;
    f.setPointSize(font.pointSize());
    p.setFont(f);
    const QFontMetricsF fm(f, &printer);
    const qreal tab = 8 * fm.averageCharWidth();
    const qreal height = printer.pageRect(QPrinter::DevicePixel).height();
    qreal y = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (y + fm.lineSpacing() > height) {
            printer.newPage();
            y = 0;
        }
        const QString label = QString::number(i).rightJustified(3, u'0');
        p.drawText(QPointF(0, y + fm.ascent()), label);
        qreal x = (std::floor(fm.horizontalAdvance(label) / tab) + 1) * tab;
        // Tabs in the line go to the next stop, as the listing's do.
        const QStringList pieces = lines.at(i).split(u'\t');
        for (int k = 0; k < pieces.size(); ++k) {
            if (k)
                x = (std::floor(x / tab) + 1) * tab;
            if (pieces.at(k).isEmpty())
                continue;
            p.drawText(QPointF(x, y + fm.ascent()), pieces.at(k));
            // Only a piece that a tab follows needs its width.
            if (k + 1 < pieces.size())
                x += fm.horizontalAdvance(pieces.at(k));
        }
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
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer t;
            t.start();
            Form1->printState().NoPrintDialog = true;
            Form1->ExplorerButton11Click(Form1);
            Form1->printState().NoPrintDialog = false;
            oursRuns.push_back(msSince(t));
            floorRuns.push_back(barePrint(text, e->font(), barePdf));
        }
        const double ours = median(oursRuns);
        const double floor = median(floorRuns);
        const int pages = pdfPages(pdf);
        const int barePages = pdfPages(barePdf);
        row(QStringLiteral("print to PDF"), sizeName(lines), ours, QStringLiteral("ms"), floor,
            QStringLiteral("1.1x"));
        row(QStringLiteral("print to PDF, pages per second"), sizeName(lines),
            ours > 0 ? pages * 1000.0 / ours : 0, QStringLiteral("pages/s"),
            floor > 0 ? barePages * 1000.0 / floor : 0);
    }
    return 0;
}
