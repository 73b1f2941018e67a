// Printing the active document as a numbered listing.
#include "main.h"

#include "busywork.h"
#include "printer.h"
#include "statusbar.h"

#include <QDir>
#include <QFile>
#include <QPageRanges>

#include <optional>

namespace {

// The file the print dialog proposes for printing to a file: the listing
// beside its document, named after it.
QString listingFileFor(const QString &documentPath)
{
    return documentPath + QStringLiteral(".pdf");
}

// The proposal the dialog made last; a printer still set to it was not
// pointed at a file of the user's choosing.
QString lastProposal;

// Shows the print dialog with the document's own listing file as the file
// proposed for printing to a file, in place of a file in the home folder.
// A file the user chose for an earlier listing stays proposed; so does a
// printer: proposing a file does not make printing to a file the choice.
// Cancel leaves the printer as it was.
bool runPrintDialog(QWidget *owner, QPrinter &device, const QString &documentPath)
{
    const QString fileBefore = device.outputFileName();
    const QPrinter::OutputFormat formatBefore = device.outputFormat();
    const QString printerBefore = device.printerName();
    if (fileBefore.isEmpty() || fileBefore == lastProposal) {
        lastProposal = listingFileFor(documentPath);
        device.setOutputFileName(lastProposal); // a ".pdf" name also selects PDF output
        if (formatBefore == QPrinter::NativeFormat && !printerBefore.isEmpty())
            device.setPrinterName(printerBefore); // back to the printer, the file kept
    }
    if (Dialogs::printDialog(owner, device))
        return true;
    if (device.outputFileName() != fileBefore)
        device.setOutputFileName(fileBefore);
    if (formatBefore == QPrinter::NativeFormat && !printerBefore.isEmpty() &&
        device.printerName() != printerBefore)
        device.setPrinterName(printerBefore);
    return false;
}

// Where a listing went, for the status bar: the file it was written to, or
// the printer.
QString printedWhere(const QPrinter &device)
{
    if (device.outputFormat() == QPrinter::PdfFormat && !device.outputFileName().isEmpty())
        return QStringLiteral("to ") + QDir::toNativeSeparators(device.outputFileName());
    if (device.printerName().isEmpty())
        return QStringLiteral("on the default printer");
    return QStringLiteral("on the printer ") + device.printerName();
}

} // namespace

QString TForm1::ListingLabel(int line)
{
    return QString::number(line).rightJustified(3, u'0');
}

void TForm1::ExplorerButton11Click(QObject *)
{
    printActiveDocument();
}

void TForm1::printActiveDocument()
{
    if (PageControl1->PageCount() == 0)
        return;
    const int p = activeIndex();
    if (p < 0 || p >= docCount() || !editorAt(p))
        return;
    // The printer lets events through while it works on a page, so a Print
    // can arrive while a listing is still printing. It is ignored, before
    // any dialog: the listing in progress keeps its printer, its settings
    // and its channel.
    if (m_print.PrintFile && m_print.PrintFile->IsOpen())
        return;

    PrinterObject &printer = Printer();
    if (!m_print.NoPrintDialog) {
        if (!runPrintDialog(this, printer.device(), sheetAt(p)->Hint()))
            return;
        // Of the dialog only OK and the printer chosen count: the whole
        // document is printed, whatever page range it offered.
        printer.device().setPrintRange(QPrinter::AllPages);
        printer.device().setPageRanges(QPageRanges());
    }

    RichEdit *E = editorAt(p);
    const QString caption = PageControl1->Pages(p)->Caption();
    printer.Title = caption;
    // The listing is the document as it is now: while the printer lets
    // events through, edits (or closing the page) must not tear it.
    const QString fontName = E->FontName();
    const int fontSize = E->FontSize();
    QStringList lines;
    const int count = E->Lines.Count();
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines << E->Lines[i];

    if (!m_print.PrintFile)
        m_print.PrintFile = new PrinterTextFile(this);
    m_print.PrintFile->AssignPrn(printer);
    // A long listing prints in slices, between which the window paints and
    // shows how far it has got. Esc stops it, and every other key and click
    // meanwhile is dropped; a stopped job is taken back whole: a printer
    // discards it, and a file is removed rather than left half written.
    std::optional<BusyWork> busy;
    busy.emplace(StatusBar1->panel(1), QStringLiteral("Printing %1").arg(caption),
                 BusyWork::Stop::ByEsc);
    m_print.PrintFile->Open(); // starts the job, or raises before anything is printed
    bool stopped = false;
    try {
        printer.Canvas.Font.setName(fontName);
        printer.Canvas.Font.setSize(fontSize);
        for (int i = 0; i < lines.size(); ++i) {
            if (busy->due()) {
                busy->step(int(qint64(i) * 100 / lines.size()));
                if (busy->stopped()) {
                    stopped = true;
                    break;
                }
            }
            m_print.PrintLabel = ListingLabel(i);
            m_print.PrintFile->Write(m_print.PrintLabel + u'\t');
            m_print.PrintFile->WriteLn(lines.at(i));
        }
    } catch (...) {
        // The job ends even when writing failed: what was written is printed
        // and the printer is free again. The write's error is the one the
        // error box shows, so a second one from closing is dropped.
        try {
            m_print.PrintFile->Close();
        } catch (...) {
        }
        throw;
    }
    if (stopped) {
        const QString file = printer.device().outputFormat() == QPrinter::PdfFormat
                                 ? printer.device().outputFileName()
                                 : QString();
        printer.Abort();
        try {
            m_print.PrintFile->Close();
        } catch (...) {
        }
        if (!file.isEmpty())
            QFile::remove(file);
        busy.reset();
        const RichEdit *active = activeEditor();
        StatusBar1->setPanelNote(
            1, (active && active->Modified() ? QStringLiteral("Modified   ") : QString()) +
                   QStringLiteral("Printing %1 stopped: nothing was printed").arg(caption));
        return;
    }
    m_print.PrintFile->Close();
    busy.reset();

    // Say what went where, the direct print above all, which asks nothing.
    // The panel shows it until the document's state is shown again (at the
    // next edit or change of page), shortened in the middle when it is too
    // long, whole in its tooltip; "Modified" stays in front of it.
    const RichEdit *active = activeEditor();
    StatusBar1->setPanelNote(
        1, (active && active->Modified() ? QStringLiteral("Modified   ") : QString()) +
               QStringLiteral("Printed %1 %2").arg(caption, printedWhere(printer.device())));
}
