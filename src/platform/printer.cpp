#include "printer.h"

#include "errors.h"

#include <QCoreApplication>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <cmath>

namespace {
// A point is 20 twips.
constexpr int TwipsPerPoint = PrinterObject::TwipsPerInch / 72;
// Tab stops lie every this many average character widths.
constexpr int TabChars = 8;

PrinterObject *thePrinter = nullptr;
} // namespace

// ---- the canvas font -----------------------------------------------------------

void PrinterFont::setSize(int points)
{
    m_font.setPointSize(qMax(1, points));
}

// ---- the printer object ----------------------------------------------------------

PrinterObject &Printer()
{
    if (!thePrinter) {
        thePrinter = new PrinterObject;
        // Freed while the application still stands: a QPrinter outliving the
        // application object has no print support left to close down with.
        qAddPostRoutine([] {
            delete thePrinter;
            thePrinter = nullptr;
        });
    }
    return *thePrinter;
}

PrinterObject::PrinterObject() = default;

void PrinterObject::BeginDoc()
{
    if (m_printing)
        throw EError(QStringLiteral("A print job is already in progress"));
    // With no printer installed Qt falls back to writing a PDF, but one
    // without a file to write cannot start; and a painter refused that way
    // would leave the printer stuck as busy, so it is not even tried.
    if (m_device.outputFormat() == QPrinter::PdfFormat && m_device.outputFileName().isEmpty())
        throw EError(QStringLiteral("There is no printer installed"));
    m_device.setDocName(Title.left(MaxTitle));
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(&m_device)) {
        const QString target = m_device.outputFileName().isEmpty() ? m_device.printerName()
                                                                   : m_device.outputFileName();
        throw EError(QStringLiteral("Cannot start printing on %1").arg(target));
    }
    // Everything is drawn in twips; the painter maps them to the printer's
    // own resolution, which may differ across and down the page.
    painter->scale(qreal(m_device.logicalDpiX()) / TwipsPerInch,
                   qreal(m_device.logicalDpiY()) / TwipsPerInch);
    m_painter = std::move(painter);
    const QRectF page = m_device.pageRect(QPrinter::DevicePixel);
    m_pageSize = QSizeF(page.width() * TwipsPerInch / m_device.logicalDpiX(),
                        page.height() * TwipsPerInch / m_device.logicalDpiY());
    m_printing = true;
    m_aborted = false;
}

void PrinterObject::NewPage()
{
    if (!m_printing || m_aborted)
        throw EError(QStringLiteral("The print job was stopped"));
    if (!m_device.newPage())
        throw EError(QStringLiteral("The printer cannot start a new page"));
    // The printer works on the finished page; the windows go on meanwhile.
    QCoreApplication::processEvents();
}

void PrinterObject::EndDoc()
{
    if (!m_printing)
        return;
    const bool aborted = m_aborted;
    m_printing = false;
    m_aborted = false;
    const std::unique_ptr<QPainter> painter = std::move(m_painter);
    if (painter && painter->isActive() && !painter->end() && !aborted)
        throw EError(QStringLiteral("The printer could not finish the print job"));
}

void PrinterObject::Abort()
{
    if (!m_printing || m_aborted)
        return;
    m_aborted = true;
    m_device.abort();
    // Let go of the printer now, whether or not it could discard the job.
    if (m_painter && m_painter->isActive())
        m_painter->end();
    m_painter.reset();
}

QPainter *PrinterObject::canvas()
{
    return (m_printing && !m_aborted && m_painter && m_painter->isActive()) ? m_painter.get()
                                                                            : nullptr;
}

QSizeF PrinterObject::pageSize() const
{
    if (m_printing)
        return m_pageSize;
    const QRectF page = m_device.pageRect(QPrinter::DevicePixel);
    return QSizeF(page.width() * TwipsPerInch / m_device.logicalDpiX(),
                  page.height() * TwipsPerInch / m_device.logicalDpiY());
}

QFont PrinterObject::drawingFont() const
{
    QFont f = Canvas.Font.font();
    const qreal points = f.pointSizeF() > 0 ? f.pointSizeF() : 12;
    f.setPixelSize(qMax(1, qRound(points * TwipsPerPoint)));
    // A listing shows each character as typed: no ligatures (an "fi" stays
    // two letters, also for whoever searches or copies the printed text) and
    // no kerning. Scripts that cannot do without shaping still get it.
    f.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::PreferNoShaping));
    return f;
}

// ---- the text channel -------------------------------------------------------------

PrinterTextFile::~PrinterTextFile()
{
    // A channel that goes away open still ends its job, so the printer is
    // free for the next one.
    if (m_open) {
        try {
            Close();
        } catch (const std::exception &) {
        }
    }
}

void PrinterTextFile::AssignPrn(PrinterObject &printer)
{
    if (m_open)
        throw EError(QStringLiteral("The print channel is in use"));
    m_printer = &printer;
}

void PrinterTextFile::Open()
{
    if (!m_printer)
        throw EError(QStringLiteral("The print channel is not bound to a printer"));
    if (m_open)
        throw EError(QStringLiteral("The print channel is in use"));
    m_printer->BeginDoc();
    m_open = true;
    m_x = 0;
    m_y = 0;
    m_pageFull = false;
    m_canvasFont = QFont();
    m_lineHeight = 0; // no font measured for this job yet
    m_page = m_printer->pageSize();
}

void PrinterTextFile::Close()
{
    if (!m_open)
        return;
    m_open = false;
    m_printer->EndDoc();
}

void PrinterTextFile::WriteLn(const QString &text)
{
    Write(text + QStringLiteral("\r\n"));
}

void PrinterTextFile::Write(const QString &text)
{
    if (!m_open)
        throw EError(QStringLiteral("The print channel is not open"));
    if (!m_printer->canvas())
        throw EError(QStringLiteral("The print job was stopped"));
    useCanvasFont();

    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        if (end > runStart)
            drawRun(QStringView(text).mid(runStart, end - runStart));
        runStart = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\t') {
            flush(i);
            tab();
        } else if (c == u'\n') {
            flush(i);
            lineEnd();
        } else if (c == u'\r') {
            flush(i);
            if (i + 1 < text.size() && text.at(i + 1) == u'\n') {
                ++i;
                runStart = i + 1;
                lineEnd();
            } else {
                m_x = 0;
            }
        }
    }
    flush(text.size());
}

void PrinterTextFile::useCanvasFont()
{
    const QFont &wanted = m_printer->Canvas.Font.font();
    if (m_lineHeight > 0 && wanted == m_canvasFont)
        return;
    m_canvasFont = wanted;
    m_font = m_printer->drawingFont();
    m_metrics = std::make_unique<QFontMetricsF>(m_font, &m_printer->device());
    const QFontMetricsF &fm = *m_metrics;
    m_ascent = fm.ascent();
    m_lineHeight = qMax<qreal>(1, fm.lineSpacing());
    m_tabWidth = TabChars * fm.averageCharWidth();
    if (m_tabWidth <= 0)
        m_tabWidth = TabChars * m_lineHeight / 2;
    // Measuring a run shapes it, which costs about as much as drawing it.
    // Without kerning and ligatures a run of characters the font holds is as
    // wide as their advances summed, so the common ones are measured once.
    const QRawFont raw = QRawFont::fromFont(m_font);
    for (int c = 0; c < 256; ++c) {
        const QChar ch(c);
        m_advances[c] = ch.isPrint() && raw.supportsCharacter(ch) ? fm.horizontalAdvance(ch) : 0;
    }
    m_printer->canvas()->setFont(m_font);
}

void PrinterTextFile::startPageIfDue()
{
    if (!m_pageFull)
        return;
    m_printer->NewPage();
    m_pageFull = false;
    m_x = 0;
    m_y = 0;
}

void PrinterTextFile::lineEnd()
{
    // A line end on a full page is the first line of the next one.
    startPageIfDue();
    m_x = 0;
    m_y += m_lineHeight;
    if (m_y + m_lineHeight > m_page.height())
        m_pageFull = true;
}

void PrinterTextFile::tab()
{
    // The next stop strictly right of the print position; a stop past the
    // right edge means the start of the next line.
    const qreal next = (std::floor(m_x / m_tabWidth + 1e-6) + 1) * m_tabWidth;
    if (next > m_page.width())
        lineEnd();
    else
        m_x = next;
}

int PrinterTextFile::fitting(const QString &run, qreal room, QTextOption::WrapMode mode) const
{
    QTextLayout layout(run, m_font, &m_printer->device());
    QTextOption option;
    option.setWrapMode(mode);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(qMax<qreal>(0, room));
    layout.endLayout();
    // A line that cannot break in time overflows its width.
    return line.naturalTextWidth() <= room ? line.textLength() : 0;
}

qreal PrinterTextFile::widthOf(QStringView run) const
{
    qreal width = 0;
    for (const QChar c : run) {
        const char16_t u = c.unicode();
        const qreal advance = u < 256 ? m_advances[u] : 0;
        if (advance <= 0)
            return m_metrics->horizontalAdvance(run.toString());
        width += advance;
    }
    return width;
}

void PrinterTextFile::drawRun(QStringView text)
{
    const qreal pageWidth = m_page.width();
    QStringView run = text;
    while (!run.isEmpty()) {
        const qreal room = pageWidth - m_x;
        const qreal width = widthOf(run);
        if (width <= room) {
            drawAt(run, width);
            return;
        }
        // Only part of it fits. The line breaks after the last word that
        // fits, and the text goes on at the start of the next line; a word
        // that does not fit beside what the line holds already starts the
        // next line itself. Only a word wider than a whole line is broken,
        // where the page ends.
        const QString whole = run.toString();
        int n = fitting(whole, room, QTextOption::WordWrap);
        if (n == 0) {
            if (m_x > 0 && fitting(whole, pageWidth, QTextOption::WordWrap) > 0) {
                lineEnd();
                continue;
            }
            n = fitting(whole, room, QTextOption::WrapAnywhere);
        }
        if (n == 0) {
            // Not even one character fits on an empty line: it is drawn all
            // the same, or the text would never end.
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, whole);
            n = int(qMax<qsizetype>(1, graphemes.toNextBoundary()));
        }
        const QStringView piece = run.left(n);
        run = run.mid(n);
        drawAt(piece, widthOf(piece));
        if (!run.isEmpty())
            lineEnd();
    }
}

void PrinterTextFile::drawAt(QStringView run, qreal advance)
{
    startPageIfDue();
    QPainter *painter = m_printer->canvas();
    if (!painter)
        throw EError(QStringLiteral("The print job was stopped"));
    painter->drawText(QPointF(m_x, m_y + m_ascent), run.toString());
    m_x += advance;
}
