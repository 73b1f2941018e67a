#pragma once
// The printer object and the text channel bound to it.
//
// PrinterObject is the one application-wide printer (reach it with Printer()):
// a QPrinter with a job name, a canvas font and the begin, new page and end of
// a job. PrinterTextFile is a text channel bound to it: opening it starts a job,
// what is written to it is drawn at once with the canvas font, closing it ends
// the job.
//
// The canvas measures in twips (1/1440 inch) whatever the printer's resolution,
// and the canvas font is sized in twips too, so a printer of any resolution
// gives the same layout in inches: tab stops, line breaks and page breaks land
// at the same places on a 300-dpi printer as on a 1200-dpi one.
#include <QFont>
#include <QObject>
#include <QPainter>
#include <QPrinter>
#include <QString>
#include <QFontMetricsF>
#include <QTextOption>
#include <array>
#include <memory>

class PrinterObject;

// The canvas font: a name and a size in points. Its other attributes stay as
// they are when name or size change.
class PrinterFont {
public:
    QString Name() const { return m_font.family(); }
    void setName(const QString &name) { m_font.setFamily(name); }
    int Size() const { return m_font.pointSize(); } // points
    void setSize(int points);
    const QFont &font() const { return m_font; }

private:
    QFont m_font;
};

class PrinterCanvas {
public:
    PrinterFont Font;
};

class PrinterObject {
public:
    static constexpr int TwipsPerInch = 1440;

    PrinterObject();
    PrinterObject(const PrinterObject &) = delete;
    PrinterObject &operator=(const PrinterObject &) = delete;

    // The job's name in the print queue; a job takes at most its first
    // MaxTitle characters.
    QString Title;
    static constexpr int MaxTitle = 31;
    PrinterCanvas Canvas;

    // True from BeginDoc to EndDoc.
    bool Printing() const { return m_printing; }
    // Starts a job at the top left of the first page. Raises EError when it
    // cannot start: a job already in progress, no printer, or a printer (or
    // output file) that refuses the job.
    void BeginDoc();
    // Ends the current page and starts the next one. While the printer works
    // it lets pending events through, so the windows stay alive during a long
    // job; whoever prints must expect other commands to run in between.
    // Raises EError when the job is no longer running.
    void NewPage();
    // Ends the job; the printer prints it. Nothing happens without a job.
    // Raises EError when the printer could not finish the job.
    void EndDoc();
    // Stops the job at once, as a user's cancel in the print queue does.
    // Where the printer can, it discards the job; a PDF keeps what was drawn.
    // The job counts as running until EndDoc, but nothing more can be drawn.
    void Abort();

    // While a job runs and has not been stopped: the painter, in twips from
    // the top left of the printable area.
    QPainter *canvas();
    // The printable area in twips.
    QSizeF pageSize() const;
    // The canvas font as drawn: sized in twips, so it measures the same on
    // every printer.
    QFont drawingFont() const;

    // The Qt printer behind it: the print dialog sets it up, and a test points
    // it at a PDF file with setOutputFileName.
    QPrinter &device() { return m_device; }

private:
    QPrinter m_device{QPrinter::HighResolution};
    // Made for each job: a painter the printer stopped under it is let go of
    // by freeing it, ready for the next job.
    std::unique_ptr<QPainter> m_painter;
    bool m_printing = false;
    bool m_aborted = false;
    // The printable area of the job in progress, measured once at its start.
    QSizeF m_pageSize;
};

// The application-wide printer; made on first use, freed with the application.
PrinterObject &Printer();

// A text channel bound to a printer. Text is drawn where the last write left
// off: a line end ("\r\n"; a lone "\n" counts as one too, a lone "\r" goes back
// to the start of the line) moves to the start of the next line, a tab to the
// next tab stop (every eight average character widths of the canvas font),
// text wider than the page goes on at the start of the next line, and a new
// page begins when the page is full. The font is taken from the canvas at
// every write, so a font set after opening is the one drawn with.
class PrinterTextFile : public QObject {
    Q_OBJECT
public:
    explicit PrinterTextFile(QObject *parent = nullptr) : QObject(parent) {}
    ~PrinterTextFile() override;

    // Binds the channel to a printer; refused while the channel is open.
    void AssignPrn(PrinterObject &printer);
    // Opens the channel for writing: starts the printer's job (BeginDoc) with
    // the print position at the top left of the first page. Raises EError
    // when the job cannot start; the channel stays closed then.
    void Open();
    bool IsOpen() const { return m_open; }
    // Draws the text at once. Raises EError when the job has stopped.
    void Write(const QString &text);
    // Write, then a line end.
    void WriteLn(const QString &text = QString());
    // Closes the channel and ends the job (EndDoc). Nothing happens when the
    // channel is not open. The channel is closed afterwards even when ending
    // the job raises an error.
    void Close();

private:
    void useCanvasFont();
    void lineEnd();
    void startPageIfDue();
    void tab();
    void drawRun(QStringView run);
    // The run's width in twips: summed from the font's advances where every
    // character has one in the table, else measured as drawn.
    qreal widthOf(QStringView run) const;
    // How much of the run fits in room when a line may break only where
    // mode allows; 0 when nothing does.
    int fitting(const QString &run, qreal room, QTextOption::WrapMode mode) const;
    void drawAt(QStringView run, qreal advance);

    PrinterObject *m_printer = nullptr;
    bool m_open = false;
    // The print position in twips, and whether the page is full: the next
    // thing written goes on a new page.
    qreal m_x = 0;
    qreal m_y = 0;
    bool m_pageFull = false;
    // The font in use and its measures in twips.
    QFont m_canvasFont;
    QFont m_font;
    qreal m_ascent = 0;
    qreal m_lineHeight = 0;
    qreal m_tabWidth = 0;
    std::unique_ptr<QFontMetricsF> m_metrics;
    // The advance of each character below U+0100 in the font in use; 0 for
    // controls and for characters whose glyph comes from another font.
    std::array<qreal, 256> m_advances{};
    QSizeF m_page; // the job's printable area in twips
};
