#include "richedit.h"

#include "afterrepaints.h"
#include "editaids.h"
#include "encodedlines.h"
#include "errors.h"
#include "paragraphlayout.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QToolTip>
#include <utility>

#include <algorithm>

// The margin at the left of the text: painted by its editor.
class RichEditMargin : public QWidget {
public:
    explicit RichEditMargin(RichEdit *edit) : QWidget(edit), m_edit(edit)
    {
        setCursor(Qt::ArrowCursor);
    }
    QSize sizeHint() const override { return QSize(m_edit->marginWidth(), 0); }

protected:
    void paintEvent(QPaintEvent *e) override { m_edit->paintMargin(e); }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton || !m_edit->breakpointsEnabled())
            return;
        const int line = m_edit->lineAt(int(e->position().y()));
        if (line >= 0)
            m_edit->toggleBreakpoint(line);
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(e);
            const QString text = m_edit->markTextOnLine(m_edit->lineAt(help->pos().y()));
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), text, this);
            return true;
        }
        return QWidget::event(e);
    }
    void wheelEvent(QWheelEvent *e) override
    {
        // Turning the wheel over the margin scrolls the text.
        QCoreApplication::sendEvent(m_edit->viewport(), e);
    }

private:
    RichEdit *m_edit;
};

// ---- lines ---------------------------------------------------------------

int RichEditLines::Count() const
{
    QTextDocument *doc = m_edit->document();
    int n = doc->blockCount();
    if (doc->lastBlock().length() <= 1) // only the end-of-block position
        --n;
    return n;
}

QString RichEditLines::operator[](int i) const
{
    if (i < 0)
        return QString();
    const QTextBlock b = m_edit->document()->findBlockByNumber(i);
    return b.isValid() ? b.text() : QString();
}

void RichEditLines::Put(int i, const QString &text, bool placeCaret)
{
    const QTextBlock b = m_edit->document()->findBlockByNumber(i);
    if (!b.isValid())
        return;
    // Selected by positions: moving to the end of the block would lay the
    // paragraph out to find its last line.
    QTextCursor c(m_edit->document());
    c.setPosition(b.position());
    c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
    c.insertText(text);
    if (placeCaret) {
        m_edit->setTextCursor(c);
        m_edit->ensureCursorVisible();
    }
}

void RichEditLines::Clear()
{
    m_edit->setTextQuietly(QString());
    m_edit->m_format = TextFormat();
}

void RichEditLines::LoadFromFile(const QString &path)
{
    m_edit->loadContent(TextFile::load(path));
}

void RichEdit::loadContent(TextContent content)
{
    setTextQuietly(content.text);
    m_format = std::move(content.format);
    QTextDocument *doc = document();
    for (const OtherLineEnd &o : content.otherLineEnds) {
        QTextBlock b = doc->findBlockByNumber(o.line);
        if (b.isValid())
            b.setUserData(new LineEndData(o.end));
    }
    // The first save then only encodes what was edited.
    if (m_format.standIns.isEmpty())
        m_encoded->fill(content.text, m_format, content.otherLineEnds);
}

void RichEditLines::SaveToFile(const QString &path) const
{
    const TextFormat &format = m_edit->m_format;
    if (!format.standIns.isEmpty()) {
        TextFile::save(path, m_edit->rawText(), format, m_edit->otherLineEnds());
        return;
    }
    if (!m_edit->m_encoded->update(format))
        throw EError(QStringLiteral("Cannot create file %1").arg(path));
    TextFile::write(path, m_edit->m_encoded->bytes(format));
}

// ---- the control -----------------------------------------------------------

RichEdit::RichEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    m_layout = new ParagraphLayout(document());
    // The stock layout QPlainTextEdit made drew for the viewport; so does this one.
    m_layout->setPaintDevice(viewport());
    document()->setDocumentLayout(m_layout);
    m_encoded = new EncodedLines(document());
    m_layout->setPixelsPerPoint(pointsToPixels(1.0));
    // The default stops of a paragraph without its own are every 36 points;
    // the document's default option says the same, so that the stock layout
    // QPlainTextEdit still runs now and then measures tabs alike.
    setTabStopDistance(pointsToPixels(ParagraphAttr::DefaultTabPoints));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(false); // the Tab key inserts a tab character
    setAcceptDrops(false);     // a dropped file is opened by the window, not inserted
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_formatting && OnChange)
            OnChange(this);
    });
    // The bracket marks follow the caret once an edit or a move is complete
    // (while a text is loaded the caret passes its end, where no one looks),
    // and after the view has shown it: the search for a far partner never
    // holds up the key's own repaint.
    auto *marksLater = new AfterRepaints(this, [this] { updateBracketMarks(); });
    const auto marksDue = [this, marksLater] {
        if (m_bracketMarksDue)
            return;
        m_bracketMarksDue = true;
        marksLater->post();
    };
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, marksDue);
    connect(this, &QPlainTextEdit::textChanged, this, marksDue);

    m_margin = new RichEditMargin(this);
    m_margin->hide();
    // The margin repaints the strips the text repaints, and scrolls with it.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &rect, int dy) {
        if (!m_marginWidth)
            return;
        if (dy) {
            m_margin->scroll(0, dy);
            return;
        }
        const int blocks = document()->blockCount();
        if (blocks != m_marginBlocks) {
            // Lines came or went: every number below moves.
            m_marginBlocks = blocks;
            m_margin->update(0, rect.y(), m_marginWidth, m_margin->height() - rect.y());
            return;
        }
        // A change inside the caret's line that leaves it as high as it was
        // (typing, the caret blinking) moves no number: nothing to paint.
        const QRectF line = blockBoundingGeometry(textCursor().block()).translated(contentOffset());
        if (rect.top() >= line.top() - 1 && rect.bottom() <= line.bottom() + 1)
            return;
        m_margin->update(0, rect.y(), m_marginWidth, rect.height());
    });
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] {
        if (m_lineNumbers)
            updateMarginWidth();
    });
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        if (!m_marks.isEmpty())
            dropEditedMarks(position, added);
    });
    // The bracket search's summaries of lines follow the edits: those of the
    // lines an edit touched go, those after them move with their lines. The
    // change's first line has the same number before and after it; its last
    // line before it follows from the growth in lines.
    m_bracketCache = std::make_unique<EditAids::BracketCache>();
    m_bracketCacheBlocks = document()->blockCount();
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        QTextDocument *doc = document();
        const int blocks = doc->blockCount();
        const int end = qMax(0, doc->characterCount() - 1);
        const int first = doc->findBlock(qBound(0, position, end)).blockNumber();
        const int lastNew = doc->findBlock(qBound(0, position + added, end)).blockNumber();
        const int lastOld = qMax(first, lastNew - (blocks - m_bracketCacheBlocks));
        m_bracketCacheBlocks = blocks;
        m_bracketCache->changed(first, lastOld, lastNew);
    });
}

RichEdit::~RichEdit() = default;

// ---- the margin ---------------------------------------------------------------

QWidget *RichEdit::margin() const
{
    return m_margin;
}

void RichEdit::setLineNumbersShown(bool shown)
{
    if (shown == m_lineNumbers)
        return;
    m_lineNumbers = shown;
    updateMarginWidth();
}

void RichEdit::setBreakpointsEnabled(bool enabled)
{
    if (enabled == m_breakpointsEnabled)
        return;
    m_breakpointsEnabled = enabled;
    if (!enabled)
        m_breakpoints.clear();
    updateMarginWidth();
}

namespace {
// Room for a dot as large as a line is high.
int dotColumnWidth(const QFontMetrics &fm)
{
    return fm.height() + 4;
}
} // namespace

void RichEdit::updateMarginWidth()
{
    const QFontMetrics fm(font());
    int digits = 0;
    int width = 0;
    if (m_lineNumbers) {
        // At least three digits, so that the text does not move while a
        // short document grows.
        digits = 3;
        for (int n = qMax(document()->blockCount(), m_loadingBlocks); n >= 1000; n /= 10)
            ++digits;
        width += 4 + digits * fm.horizontalAdvance(QLatin1Char('9')) + 6;
    }
    if (m_breakpointsEnabled)
        width += dotColumnWidth(fm);
    width += markColumnWidth();
    m_marginDigits = digits;
    if (width == m_marginWidth && m_margin->isVisible() == (width > 0))
        return;
    m_marginWidth = width;
    setViewportMargins(width, 0, 0, 0);
    const QRect r = contentsRect();
    m_margin->setGeometry(r.left(), r.top(), width, r.height());
    m_margin->setVisible(width > 0);
    m_margin->update();
    emit marginWidthChanged(width);
}

void RichEdit::paintMargin(QPaintEvent *e)
{
    QPainter p(m_margin);
    const QRect area = e->rect();
    p.fillRect(area, QColor(0xf0, 0xf0, 0xf0));
    p.setPen(QColor(0xd8, 0xd8, 0xd8));
    p.drawLine(m_marginWidth - 1, area.top(), m_marginWidth - 1, area.bottom());

    const QFontMetrics fm(font());
    const int dotWidth = m_breakpointsEnabled ? dotColumnWidth(fm) : 0;
    // The marks of the lines on the screen only: the breakpoints are few,
    // and each knows its line by the document's own index.
    QList<int> marked = breakpointLines();
    // The compile marks' lines, an error winning over a warning on one line.
    const int markWidth = markColumnWidth();
    QHash<int, bool> markLines; // line -> has an error
    for (const MarkSpan &m : m_marks) {
        bool &error = markLines[m.span.block().blockNumber()];
        error = error || !m.warning;
    }
    const int numbersRight = m_marginWidth - markWidth;
    const int execution = executionLine();

    p.setFont(font());
    QTextBlock block = firstVisibleBlock();
    const QPointF offset = contentOffset();
    int top = int(blockBoundingGeometry(block).translated(offset).top());
    while (block.isValid() && top <= area.bottom()) {
        const int height = int(blockBoundingRect(block).height());
        const int bottom = top + height;
        if (block.isVisible() && bottom >= area.top()) {
            const int line = block.blockNumber();
            const int lineHeight = block.layout() && block.layout()->lineCount() > 0
                                       ? int(block.layout()->lineAt(0).height())
                                       : fm.height();
            if (markWidth) {
                const auto found = markLines.constFind(line);
                if (found != markLines.cend()) {
                    // A small diamond in the mark's colour.
                    const qreal d = markWidth - 4;
                    const QPointF c(markWidth / 2.0, top + lineHeight / 2.0);
                    const QPolygonF diamond{{c.x(), c.y() - d / 2},
                                            {c.x() + d / 2, c.y()},
                                            {c.x(), c.y() + d / 2},
                                            {c.x() - d / 2, c.y()}};
                    p.setRenderHint(QPainter::Antialiasing, true);
                    p.setPen(Qt::NoPen);
                    p.setBrush(*found ? QColor(0xd0, 0x20, 0x20) : QColor(0xe0, 0x98, 0x00));
                    p.drawPolygon(diamond);
                    p.setRenderHint(QPainter::Antialiasing, false);
                }
            }
            p.save();
            p.translate(markWidth, 0);
            if (m_lineNumbers) {
                p.setPen(line == execution ? QColor(0x20, 0x20, 0x20) : QColor(0x90, 0x90, 0x90));
                p.drawText(QRect(dotWidth, top, numbersRight - dotWidth - 6, lineHeight),
                           Qt::AlignRight | Qt::AlignVCenter, QString::number(line + 1));
            }
            if (dotWidth) {
                const int d = qMin(dotWidth - 4, lineHeight - 2);
                const QRectF dot(2 + (dotWidth - 4 - d) / 2.0, top + (lineHeight - d) / 2.0, d, d);
                p.setRenderHint(QPainter::Antialiasing, true);
                if (std::binary_search(marked.cbegin(), marked.cend(), line)) {
                    p.setPen(QColor(0x90, 0x10, 0x10));
                    p.setBrush(QColor(0xd8, 0x20, 0x20));
                    p.drawEllipse(dot);
                }
                if (line == execution) {
                    // An arrow pointing at the line; over a breakpoint, a
                    // smaller one, so that the red dot still shows round it.
                    const QRectF a = std::binary_search(marked.cbegin(), marked.cend(), line)
                                         ? dot.adjusted(d * 0.2, d * 0.2, -d * 0.2, -d * 0.2)
                                         : dot;
                    const qreal h = a.height();
                    const QPolygonF arrow{
                        {a.left(), a.top() + h * 0.25}, {a.center().x(), a.top() + h * 0.25},
                        {a.center().x(), a.top()},      {a.right() + 1, a.center().y()},
                        {a.center().x(), a.bottom()},   {a.center().x(), a.top() + h * 0.75},
                        {a.left(), a.top() + h * 0.75}};
                    p.setPen(QColor(0x40, 0x60, 0x10));
                    p.setBrush(QColor(0xa0, 0xd0, 0x30));
                    p.drawPolygon(arrow);
                }
                p.setRenderHint(QPainter::Antialiasing, false);
            }
            p.restore();
        }
        block = block.next();
        top = bottom;
    }
}

int RichEdit::lineAt(int viewportY) const
{
    const QTextBlock b = cursorForPosition(QPoint(0, viewportY)).block();
    return b.isValid() ? b.blockNumber() : -1;
}

void RichEdit::updateMarginLine(int line)
{
    if (!m_marginWidth || line < 0)
        return;
    const QTextBlock b = document()->findBlockByNumber(line);
    if (!b.isValid())
        return;
    const QRectF r = blockBoundingGeometry(b).translated(contentOffset());
    if (r.bottom() < 0 || r.top() > viewport()->height())
        return;
    m_margin->update(0, int(r.top()), m_marginWidth, int(r.height()) + 1);
}

QList<int> RichEdit::breakpointLines() const
{
    QList<int> lines;
    lines.reserve(m_breakpoints.size());
    for (const QTextCursor &c : m_breakpoints)
        lines.append(c.blockNumber());
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

int RichEdit::findBreakpoint(int line) const
{
    for (qsizetype i = 0; i < m_breakpoints.size(); ++i)
        if (m_breakpoints[i].blockNumber() == line)
            return int(i);
    return -1;
}

bool RichEdit::hasBreakpoint(int line) const
{
    return findBreakpoint(line) >= 0;
}

void RichEdit::setBreakpoint(int line, bool on)
{
    if (!m_breakpointsEnabled || line < 0 || line >= document()->blockCount())
        return;
    if (on == hasBreakpoint(line))
        return;
    if (on) {
        QTextCursor c(document()->findBlockByNumber(line));
        m_breakpoints.append(c);
    } else {
        // Lines joined by an edit may hold two; both go.
        for (int i; (i = findBreakpoint(line)) >= 0;)
            m_breakpoints.removeAt(i);
    }
    updateMarginLine(line);
    emit breakpointToggled(line, on);
}

void RichEdit::moveBreakpoint(int from, int to)
{
    if (!m_breakpointsEnabled || from == to || !hasBreakpoint(from) || to < 0 ||
        to >= document()->blockCount())
        return;
    for (int i; (i = findBreakpoint(from)) >= 0;)
        m_breakpoints.removeAt(i);
    if (!hasBreakpoint(to))
        m_breakpoints.append(QTextCursor(document()->findBlockByNumber(to)));
    updateMarginLine(from);
    updateMarginLine(to);
}

bool RichEdit::toggleBreakpoint(int line)
{
    setBreakpoint(line, !hasBreakpoint(line));
    return hasBreakpoint(line);
}

void RichEdit::setExecutionLine(int line)
{
    const int old = executionLine();
    if (line < 0 || line >= document()->blockCount())
        line = -1;
    if (line == old)
        return;
    m_execution = line < 0 ? QTextCursor() : QTextCursor(document()->findBlockByNumber(line));
    updateMarginLine(old);
    updateMarginLine(line);
    applyExtraSelections();
}

int RichEdit::executionLine() const
{
    return m_execution.isNull() ? -1 : m_execution.blockNumber();
}

int RichEdit::markColumnWidth() const
{
    // A source that can have breakpoints keeps the column for the marks
    // whether or not it has any, so that the text does not move sideways
    // each time a check finds an error or the last one is mended.
    return m_markColumn || m_breakpointsEnabled ? QFontMetrics(font()).height() / 2 + 6 : 0;
}

void RichEdit::setMarks(const QList<Mark> &marks)
{
    QList<MarkSpan> spans;
    QTextDocument *doc = document();
    for (const Mark &m : marks) {
        const QTextBlock b = doc->findBlockByNumber(m.line);
        if (!b.isValid())
            continue;
        const int length = b.length() - 1;
        const int from = qBound(0, m.from, length);
        const int to = qBound(from, m.to, length);
        QTextCursor c(doc);
        c.setPosition(b.position() + from);
        c.setPosition(b.position() + to, QTextCursor::KeepAnchor);
        spans.append({c, b.text(), m.warning, m.text});
    }
    std::stable_sort(spans.begin(), spans.end(), [](const MarkSpan &a, const MarkSpan &b) {
        return a.span.selectionStart() < b.span.selectionStart();
    });
    m_marks = spans;
    const bool column = !spans.isEmpty();
    if (column != m_markColumn) {
        m_markColumn = column;
        updateMarginWidth();
    }
    applyExtraSelections();
    if (m_margin->isVisible())
        m_margin->update();
}

QList<RichEdit::Mark> RichEdit::marks() const
{
    QList<Mark> out;
    for (const MarkSpan &m : m_marks) {
        const QTextBlock b = m.span.block();
        const int start = m.span.selectionStart() - b.position();
        out.append({b.blockNumber(), start,
                    start + int(m.span.selectionEnd() - m.span.selectionStart()), m.warning,
                    m.text});
    }
    return out;
}

QString RichEdit::markTextAt(int position) const
{
    QStringList texts;
    for (const MarkSpan &m : m_marks)
        if (position >= m.span.selectionStart() && position <= m.span.selectionEnd())
            texts.append(m.text);
    return texts.join(u'\n');
}

QString RichEdit::markTextOnLine(int line) const
{
    QStringList texts;
    for (const MarkSpan &m : m_marks)
        if (line >= 0 && m.span.block().blockNumber() == line)
            texts.append(m.text);
    return texts.join(u'\n');
}

QString RichEdit::gotoNextMark()
{
    if (m_marks.isEmpty())
        return QString();
    const int caret = textCursor().position();
    const MarkSpan *next = &m_marks.first(); // wrapping round
    for (const MarkSpan &m : m_marks) {
        if (m.span.selectionStart() > caret) {
            next = &m;
            break;
        }
    }
    QTextCursor c = textCursor();
    c.setPosition(next->span.selectionStart());
    setTextCursor(c);
    ensureCursorVisible();
    return next->text;
}

void RichEdit::dropEditedMarks(int position, int added)
{
    // Only lines the edit reached can have changed; of those, a mark goes
    // when its line no longer reads as it did (a line moved by lines
    // inserted or removed above it still does).
    QTextDocument *doc = document();
    const int first = doc->findBlock(position).blockNumber();
    const int last = doc->findBlock(position + added).blockNumber();
    bool dropped = false;
    for (qsizetype i = m_marks.size() - 1; i >= 0; --i) {
        const QTextBlock b = m_marks[i].span.block();
        const int line = b.blockNumber();
        if ((line >= first && (line <= last || last < 0)) && b.text() != m_marks[i].lineText) {
            m_marks.removeAt(i);
            dropped = true;
        }
    }
    if (!dropped)
        return;
    applyExtraSelections();
    if (m_margin->isVisible())
        m_margin->update();
}

void RichEdit::applyExtraSelections()
{
    QList<QTextEdit::ExtraSelection> all;
    // The marks first: what follows (the debugger's line, the brackets, and
    // the selection QPlainTextEdit paints last) is painted over them. They
    // only underline, so a found text stays readable over them.
    for (const MarkSpan &m : std::as_const(m_marks)) {
        QTextEdit::ExtraSelection s;
        s.cursor = m.span;
        if (!s.cursor.hasSelection()) {
            // An empty line: nothing to underline, the margin shows it.
            continue;
        }
        s.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        s.format.setUnderlineColor(m.warning ? QColor(0xe0, 0x98, 0x00) : QColor(0xd0, 0x20, 0x20));
        all.append(s);
    }
    if (!m_execution.isNull()) {
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(m_execution.block());
        s.format.setBackground(QColor(0xe4, 0xf2, 0xc0));
        s.format.setProperty(QTextFormat::FullWidthSelection, true);
        all.append(s);
    }
    all.append(m_bracketSelections);
    setExtraSelections(all);
}

void RichEdit::changeEvent(QEvent *e)
{
    QPlainTextEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange && m_marginWidth)
        updateMarginWidth();
}

QList<OtherLineEnd> RichEdit::otherLineEnds() const
{
    QList<OtherLineEnd> out;
    int line = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next(), ++line)
        if (const auto *d = static_cast<const LineEndData *>(b.userData()))
            out.append({line, d->end});
    return out;
}

bool RichEdit::saveBytes(QList<QByteArray> *pieces)
{
    if (!m_format.standIns.isEmpty()) {
        const QString text = rawText();
        if (!TextFile::fits(TextFile::original(text, m_format), m_format.encoding))
            return false;
        *pieces = {TextFile::encode(text, m_format, otherLineEnds())};
        return true;
    }
    if (!m_encoded->update(m_format))
        return false;
    *pieces = m_encoded->bytes(m_format);
    return true;
}

int RichEdit::linesToEncode() const
{
    return m_format.standIns.isEmpty() ? m_encoded->linesToEncode(m_format)
                                       : document()->blockCount();
}

bool RichEdit::encodeSome(int maxLines)
{
    return m_format.standIns.isEmpty() && m_encoded->update(m_format, nullptr, maxLines);
}

bool RichEdit::textFitsEncoding(Unencodable *bad)
{
    if (m_format.standIns.isEmpty())
        return m_encoded->update(m_format, bad);
    return TextFile::fits(TextFile::original(rawText(), m_format), m_format.encoding, 0, bad);
}

QString RichEdit::rawText() const
{
    // toPlainText would turn no-break spaces into blanks; the raw text keeps
    // every character, with U+2029 between paragraphs.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void RichEdit::setTextQuietly(const QString &text)
{
    // One edit for the document: no undo history, one layout pass, one change
    // notification (a long load with OnLoadProgress set: one per piece).
    // Unlike setPlainText it keeps the paragraph format of the
    // first paragraph and gives it to every loaded line, so indents and tab
    // stops set on an empty editor hold for the text loaded into it.
    QTextDocument *doc = document();
    // A new text has no breakpoints, no line being executed and no marks.
    m_breakpoints.clear();
    m_execution = QTextCursor();
    if (!m_marks.isEmpty()) {
        m_marks.clear();
        applyExtraSelections();
    }
    const QTextBlockFormat paragraph = doc->firstBlock().blockFormat();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false); // also drops the old history
    QTextCursor c(doc);
    c.beginEditBlock();
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    c.setBlockFormat(paragraph);
    if (text.size() <= LoadInPiecesAbove || !OnLoadProgress) {
        c.insertText(text);
        c.endEditBlock();
    } else {
        c.endEditBlock();
        // A long text goes in in pieces that end at a line end; between
        // them the window can paint and show how far the load has got.
        const QStringView all(text);
        // The margin is as wide from the start as the whole text needs: a
        // margin that widened on the way would narrow the text, and every
        // line loaded so far would be laid out again at once.
        m_loadingBlocks = int(qMin<qsizetype>(all.count(u'\n') + 1, INT_MAX));
        const auto loaded = qScopeGuard([this] { m_loadingBlocks = 0; });
        if (m_lineNumbers)
            updateMarginWidth();
        qsizetype from = 0;
        while (from < all.size()) {
            qsizetype to = qMin(all.size(), from + LoadPieceChars);
            // A line longer than a piece is laid out again with every piece
            // that adds to it: it goes in in larger ones.
            if (to < all.size() && all.lastIndexOf(u'\n', to - 1) < from)
                to = qMin(all.size(), from + LongLinePieceChars);
            if (to < all.size()) {
                const qsizetype lf = all.lastIndexOf(u'\n', to - 1);
                if (lf >= from)
                    to = lf + 1;
                else if (all[to - 1].isHighSurrogate())
                    --to; // a line longer than a piece: the page painted between
                          // pieces never shows half a character
            }
            c.movePosition(QTextCursor::End);
            c.insertText(all.sliced(from, to - from).toString());
            from = to;
            OnLoadProgress(int(from * 100 / all.size()));
        }
    }
    doc->setUndoRedoEnabled(undo);
    doc->setModified(false);
    // A loaded text shows from its start, with the caret there.
    setTextCursor(QTextCursor(doc));
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

int RichEdit::SelStart() const
{
    return textCursor().selectionStart();
}

void RichEdit::setSelStart(int pos)
{
    QTextCursor c = textCursor();
    const int end = document()->characterCount() - 1;
    c.setPosition(qBound(0, pos, end));
    setTextCursor(c);
}

int RichEdit::SelLength() const
{
    const QTextCursor c = textCursor();
    return c.selectionEnd() - c.selectionStart();
}

void RichEdit::setSelLength(int length)
{
    const int start = SelStart();
    const int end = document()->characterCount() - 1;
    QTextCursor c = textCursor();
    c.setPosition(start);
    c.setPosition(length < 0 ? end : qBound(start, start + length, end), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

bool RichEdit::Modified() const
{
    return document()->isModified();
}

void RichEdit::setModified(bool modified)
{
    document()->setModified(modified);
}

bool RichEdit::WordWrap() const
{
    return lineWrapMode() == QPlainTextEdit::WidgetWidth;
}

void RichEdit::setWordWrap(bool wrap)
{
    const bool modified = Modified();
    setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    setModified(modified);
}

int RichEdit::FontSize() const
{
    return font().pointSize();
}

void RichEdit::setFontSize(int points)
{
    QFont f = font();
    f.setPointSize(points);
    setFont(f);
}

QString RichEdit::FontName() const
{
    return font().family();
}

int RichEdit::lineFromChar(int pos) const
{
    if (pos < 0)
        pos = SelStart();
    // A position past the end is on the last line.
    pos = qMin(pos, document()->characterCount() - 1);
    return document()->findBlock(pos).blockNumber();
}

int RichEdit::lineIndex(int line) const
{
    if (line == -1) // the caret's line, which with a selection may be its end
        line = document()->findBlock(textCursor().position()).blockNumber();
    if (line < 0 || line >= document()->blockCount())
        return -1;
    return document()->findBlockByNumber(line).position();
}

void RichEdit::lineScroll(int lines)
{
    QScrollBar *bar = verticalScrollBar();
    const QTextBlock first = firstVisibleBlock();
    int target = (first.isValid() ? first.blockNumber() : 0) + lines;
    target = qBound(0, target, document()->blockCount() - 1);
    const QTextBlock b = document()->findBlockByNumber(target);
    bar->setValue(b.firstLineNumber());
}

void RichEdit::setSel(int from, int to)
{
    QTextCursor c = textCursor();
    const int end = document()->characterCount() - 1;
    if (from < 0) {
        c.clearSelection();
        setTextCursor(c);
        return;
    }
    c.setPosition(qBound(0, from, end));
    c.setPosition(qBound(0, to < 0 ? end : to, end), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void RichEdit::CopyToClipboard()
{
    copy();
}

void RichEdit::CutToClipboard()
{
    cut();
}

void RichEdit::PasteFromClipboard()
{
    paste();
}

void RichEdit::SetFocus()
{
    if (QWidget *w = window()) {
        w->raise();
        w->activateWindow();
    }
    setFocus(Qt::OtherFocusReason);
}

void RichEdit::Refresh()
{
    viewport()->repaint();
}

void RichEdit::Update()
{
    viewport()->update();
}

qreal RichEdit::pointsToPixels(qreal points) const
{
    return points * logicalDpiX() / 72.0;
}

void RichEdit::keyPressEvent(QKeyEvent *e)
{
    if (OnKeyDown) {
        int key = e->key();
        OnKeyDown(this, key, e->modifiers());
        if (key == 0) {
            e->accept();
            return;
        }
    }
    if (m_layout->language() != Lexer::Language::None && !isReadOnly() && sourceKey(e)) {
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

// ---- source aids ---------------------------------------------------------------

namespace {

// The document's lines for the aids, with the layout's start states; walking
// to the next or previous line costs no search.
class DocumentLines : public EditAids::LineSource {
public:
    DocumentLines(QTextDocument *doc, const ParagraphLayout *layout,
                  EditAids::BracketCache *cache = nullptr)
        : m_doc(doc), m_layout(layout), m_cache(cache)
    {
    }
    int lineCount() const override { return m_doc->blockCount(); }
    QString line(int i) const override { return block(i).text(); }
    int startState(int i) const override { return m_layout->startState(block(i)); }
    const EditAids::LineBrackets *brackets(int i, int state) const override
    {
        return m_cache ? m_cache->find(i, state) : nullptr;
    }
    void keep(int i, const EditAids::LineBrackets &brackets) const override
    {
        if (m_cache)
            m_cache->keep(i, brackets);
    }

private:
    QTextBlock block(int i) const
    {
        if (m_block.isValid() && i == m_number + 1)
            m_block = m_block.next();
        else if (m_block.isValid() && i == m_number - 1)
            m_block = m_block.previous();
        else if (!m_block.isValid() || i != m_number)
            m_block = m_doc->findBlockByNumber(i);
        m_number = i;
        return m_block;
    }

    QTextDocument *m_doc;
    const ParagraphLayout *m_layout;
    EditAids::BracketCache *m_cache;
    mutable QTextBlock m_block;
    mutable int m_number = -1;
};

} // namespace

void RichEdit::setDocumentName(const QString &name)
{
    m_documentName = name;
    if (Lexer::languageOf(name) != m_layout->language())
        m_bracketCache->clear(); // made by another lexer
    m_layout->setLanguage(Lexer::languageOf(name));
    updateBracketMarks();
}

bool RichEdit::sourceKey(QKeyEvent *e)
{
    const Qt::KeyboardModifiers modifiers = e->modifiers() & ~Qt::KeypadModifier;
    QTextCursor c = textCursor();
    const DocumentLines lines(document(), m_layout);
    auto unitAround = [&](const QTextBlock &block) {
        return EditAids::indentUnit([&](int i) { return lines.line(i); }, lines.lineCount(),
                                    block.blockNumber());
    };

    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        // The new line starts with the indentation of the text before the
        // caret, one level deeper after a "{". Like a plain Enter it keeps
        // the paragraph's format (the ruler's indents and stops).
        const QTextBlock block = document()->findBlock(c.selectionStart());
        const QString before = block.text().left(c.selectionStart() - block.position());
        const QString unit =
            EditAids::endsInOpeningBrace(m_layout->language(), before, m_layout->startState(block))
                ? unitAround(block)
                : QString();
        const QString indent = EditAids::indentForNewLine(before, unit);
        if (indent.isEmpty())
            return false;
        c.beginEditBlock();
        c.insertBlock();
        c.insertText(indent);
        c.endEditBlock();
        setTextCursor(c);
        ensureCursorVisible();
        m_autoIndent = {c.position(), int(indent.size()), document()->revision()};
        return true;
    }

    // The user typing the indentation of a new line themselves: the first
    // blank typed replaces the automatic indentation.
    const AutoIndent autoIndent = std::exchange(m_autoIndent, AutoIndent{});
    if ((e->text() == QLatin1String(" ") || e->text() == QLatin1String("\t")) &&
        (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier && !c.hasSelection() &&
        !overwriteMode() && autoIndent.position == c.position() &&
        autoIndent.revision == document()->revision() && c.positionInBlock() == autoIndent.length) {
        c.beginEditBlock();
        c.setPosition(c.block().position());
        c.setPosition(autoIndent.position, QTextCursor::KeepAnchor);
        c.insertText(e->text());
        c.endEditBlock();
        setTextCursor(c);
        ensureCursorVisible();
        return true;
    }

    if (e->text() == QLatin1String("}") && !c.hasSelection() && !overwriteMode()) {
        // A "}" typed as the first non-blank of a line (not inside a comment
        // or text block) takes one level of indentation away.
        const QTextBlock block = c.block();
        const QString before = block.text().left(c.positionInBlock());
        if (before.isEmpty() || EditAids::leadingBlanks(before).size() != before.size() ||
            m_layout->startState(block) != Lexer::Normal)
            return false;
        const QString less = EditAids::outdented(before, unitAround(block));
        c.beginEditBlock();
        c.setPosition(block.position());
        c.setPosition(block.position() + int(before.size()), QTextCursor::KeepAnchor);
        c.insertText(less + u'}');
        c.endEditBlock();
        setTextCursor(c);
        ensureCursorVisible();
        return true;
    }
    return false;
}

void RichEdit::updateBracketMarks()
{
    m_bracketMarksDue = false;
    // marks[1] == -2: the bracket at marks[0] has no partner.
    int marks[2] = {-1, -1};
    const Lexer::Language language = m_layout->language();
    const QTextCursor caret = textCursor();
    const QTextBlock block = caret.block();
    if (language != Lexer::Language::None && !caret.hasSelection() &&
        EditAids::besideBracket(block.text(), caret.positionInBlock())) {
        const DocumentLines lines(document(), m_layout, m_bracketCache.get());
        const EditAids::BracketMatch m =
            EditAids::matchBracket(language, lines, block.blockNumber(), caret.positionInBlock());
        if (m.result == EditAids::BracketMatch::Matched) {
            marks[0] = block.position() + m.column;
            marks[1] = document()->findBlockByNumber(m.partnerLine).position() + m.partnerColumn;
        } else if (m.result == EditAids::BracketMatch::Unmatched) {
            marks[0] = block.position() + m.column;
            marks[1] = -2;
        }
    }
    if (marks[0] == m_bracketMarks[0] && marks[1] == m_bracketMarks[1])
        return;
    m_bracketMarks[0] = marks[0];
    m_bracketMarks[1] = marks[1];

    QList<QTextEdit::ExtraSelection> selections;
    auto mark = [&](int pos, QRgb background, QRgb foreground) {
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(document());
        s.cursor.setPosition(pos);
        s.cursor.setPosition(pos + 1, QTextCursor::KeepAnchor);
        s.format.setBackground(QColor(background));
        if (foreground)
            s.format.setForeground(QColor(foreground));
        selections.append(s);
    };
    if (marks[1] == -2) {
        mark(marks[0], 0xf6c4c4, 0xa00000); // a warning: no partner
    } else if (marks[0] >= 0) {
        mark(marks[0], 0xcfe0f4, 0);
        mark(marks[1], 0xcfe0f4, 0);
    }
    m_bracketSelections = selections;
    applyExtraSelections();
}

void RichEdit::mousePressEvent(QMouseEvent *e)
{
    QPlainTextEdit::mousePressEvent(e);
    if (OnMouseDown) {
        const QPoint p = viewport()->mapTo(this, e->position().toPoint());
        OnMouseDown(this, e->button(), e->modifiers(), p.x(), p.y());
    }
}

void RichEdit::resizeEvent(QResizeEvent *e)
{
    QPlainTextEdit::resizeEvent(e);
    const QRect r = contentsRect();
    m_margin->setGeometry(r.left(), r.top(), m_marginWidth, r.height());
}

bool RichEdit::viewportEvent(QEvent *e)
{
    if (e->type() == QEvent::ToolTip && !m_marks.isEmpty()) {
        auto *help = static_cast<QHelpEvent *>(e);
        const QTextCursor at = cursorForPosition(help->pos());
        // Only over the text itself, not the empty space right of a line.
        const QRect caret = cursorRect(at);
        QString text;
        if (qAbs(caret.center().x() - help->pos().x()) <= fontMetrics().averageCharWidth() * 2)
            text = markTextAt(at.position());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    if (e->type() != QEvent::Paint)
        return QPlainTextEdit::viewportEvent(e);
    // The lines painted now are the ones whose colours must be right.
    m_layout->setPainting(true);
    const bool handled = QPlainTextEdit::viewportEvent(e);
    m_layout->setPainting(false);
    return handled;
}

// ---- paragraph attributes ----------------------------------------------------

static_assert(RichEditParagraph::MaxTabs == ParagraphAttr::MaxTabs);

QTextBlockFormat RichEdit::paragraphFormat() const
{
    return document()->findBlock(SelStart()).blockFormat();
}

void RichEdit::changeParagraphs(const std::function<void(QTextBlockFormat &)> &change)
{
    QTextDocument *doc = document();
    const QTextCursor selection = textCursor();
    const QTextBlock first = doc->findBlock(selection.selectionStart());
    QTextBlock last = doc->findBlock(selection.selectionEnd());
    // A selection that ends where a paragraph starts holds none of it.
    if (selection.hasSelection() && last != first && selection.selectionEnd() == last.position())
        last = last.previous();

    const bool modified = doc->isModified();
    const bool nothingToUndo = doc->availableUndoSteps() == 0;
    const bool redo = doc->isRedoAvailable();
    QList<QTextBlock> changed;
    m_formatting = true;
    {
        // Not a text change: the document's signals (text changed,
        // modification changed, undo available) stay quiet. The layout hears
        // of the change directly and lays the paragraphs out again.
        const QSignalBlocker quiet(doc);
        QTextCursor c(doc);
        c.beginEditBlock();
        for (QTextBlock b = first; b.isValid(); b = b.next()) {
            QTextBlockFormat f = b.blockFormat();
            change(f);
            if (f != b.blockFormat()) {
                c.setPosition(b.position());
                c.setBlockFormat(f);
                changed.append(b);
            }
            if (b == last)
                break;
        }
        c.endEditBlock();
        // The public API cannot change a format without recording an undo
        // step (which cannot be joined to a typed one either). Where there was
        // nothing to undo before (a freshly loaded or cleared text) the step
        // is dropped again, so Undo cannot take the format away; after edits
        // it stays, and Undo takes the format back like any rich editor.
        if (!changed.isEmpty() && nothingToUndo)
            doc->clearUndoRedoStacks();
        doc->setModified(modified);
    }
    m_formatting = false;
    if (changed.isEmpty())
        return;
    // Any new undo record ends the redo history; that one notice is still due.
    if (redo && !doc->isRedoAvailable())
        emit doc->redoAvailable(false);
    // The document reports a format change as a change of twice the
    // paragraph's length, which the layout takes for a change across several
    // paragraphs: it only drops their lines. Lay a moderate number out now,
    // so line counts and the document's width (the scroll bars) are right at
    // once; a larger range is laid out as it is shown.
    if (changed.size() <= 256) {
        for (const QTextBlock &b : std::as_const(changed))
            m_layout->relayoutBlock(b);
    }
    viewport()->update();
}

int RichEditParagraph::FirstIndent() const
{
    return m_edit->paragraphFormat().intProperty(ParagraphAttr::FirstIndent);
}

int RichEditParagraph::LeftIndent() const
{
    return m_edit->paragraphFormat().intProperty(ParagraphAttr::LeftIndent);
}

int RichEditParagraph::TabCount() const
{
    return m_edit->paragraphFormat().intProperty(ParagraphAttr::TabCount);
}

int RichEditParagraph::Tab(int i) const
{
    if (i < 0 || i >= MaxTabs)
        return 0;
    return m_edit->paragraphFormat().intProperty(ParagraphAttr::Tab0 + i);
}

namespace {

// A zero is stored as no property at all, so a paragraph whose attributes are
// all back to zero shares the plain paragraph format again.
void setOrClear(QTextBlockFormat &f, int property, int value)
{
    if (value)
        f.setProperty(property, value);
    else
        f.clearProperty(property);
}

} // namespace

void RichEditParagraph::setFirstIndent(int points)
{
    m_edit->changeParagraphs(
        [points](QTextBlockFormat &f) { setOrClear(f, ParagraphAttr::FirstIndent, points); });
}

void RichEditParagraph::setLeftIndent(int points)
{
    m_edit->changeParagraphs(
        [points](QTextBlockFormat &f) { setOrClear(f, ParagraphAttr::LeftIndent, points); });
}

void RichEditParagraph::setTabCount(int count)
{
    count = qBound(0, count, MaxTabs);
    m_edit->changeParagraphs(
        [count](QTextBlockFormat &f) { setOrClear(f, ParagraphAttr::TabCount, count); });
}

void RichEditParagraph::setTab(int i, int points)
{
    if (i < 0 || i >= MaxTabs)
        return;
    m_edit->changeParagraphs(
        [i, points](QTextBlockFormat &f) { setOrClear(f, ParagraphAttr::Tab0 + i, points); });
}
