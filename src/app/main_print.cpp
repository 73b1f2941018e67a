// Printing the active document as a numbered listing.
#include "main.h"

#include "printer.h"

#include <QPageRanges>

QString TForm1::ListingLabel(int line)
{
    return QString::number(line).rightJustified(3, u'0');
}

void TForm1::ExplorerButton11Click(QObject *)
{
    if (PageControl1->PageCount() == 0)
        return;
    const int p = activeIndex();
    if (p < 0 || p >= DocCount || !Editors[p])
        return;
    // The printer lets events through while it works on a page, so a Print
    // can arrive while a listing is still printing. It is ignored, before
    // any dialog: the listing in progress keeps its printer, its settings
    // and its channel.
    if (PrintFile && PrintFile->IsOpen())
        return;

    PrinterObject &printer = Printer();
    if (!NoPrintDialog) {
        if (!Dialogs::seam().printDialog(this, printer.device()))
            return;
        // Of the dialog only OK and the printer chosen count: the whole
        // document is printed, whatever page range it offered.
        printer.device().setPrintRange(QPrinter::AllPages);
        printer.device().setPageRanges(QPageRanges());
    }

    RichEdit *E = Editors[p];
    printer.Title = PageControl1->Pages(p)->Caption();
    // The listing is the document as it is now: while the printer lets
    // events through, edits (or closing the page) must not tear it.
    const QString fontName = E->FontName();
    const int fontSize = E->FontSize();
    QStringList lines;
    const int count = E->Lines.Count();
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines << E->Lines[i];

    if (!PrintFile)
        PrintFile = new PrinterTextFile(this);
    PrintFile->AssignPrn(printer);
    PrintFile->Open(); // starts the job, or raises before anything is printed
    try {
        printer.Canvas.Font.setName(fontName);
        printer.Canvas.Font.setSize(fontSize);
        for (int i = 0; i < lines.size(); ++i) {
            PrintLabel = ListingLabel(i);
            PrintFile->Write(PrintLabel + u'\t');
            PrintFile->WriteLn(lines.at(i));
        }
    } catch (...) {
        // The job ends even when writing failed: what was written is printed
        // and the printer is free again. The write's error is the one the
        // error box shows, so a second one from closing is dropped.
        try {
            PrintFile->Close();
        } catch (...) {
        }
        throw;
    }
    PrintFile->Close();
}
