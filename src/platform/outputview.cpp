/*
 * Shows styled text that is only ever appended, with selection, copying and a view that can follow
 * the end. append collects the unfinished last line in m_open and packs finished lines into
 * chunks; dropBeyondLimit then removes the oldest. Lines carry absolute numbers that dropping does
 * not change: m_base is the first one held, and m_top, m_anchor and m_cursor count the same way,
 * while the scroll bar and the line numbers callers pass count from m_base. Appending only starts
 * a timer; showAppended later updates bars and viewport together. Painting and mouse hits both lay
 * out single lines through layLine.
 */
#include "outputview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>

namespace {

// What was appended shows at most once in this time.
constexpr int FrameMs = 16;
// Blank space around the text, as a plain text editor leaves it.
constexpr int Margin = 4;
// Tab stops, as a plain text editor sets them.
constexpr qreal TabStop = 80;
// The width a line is laid out in; no line wraps.
constexpr qreal NoWidth = 1e6;

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

// Needs runs sorted by start. Returns the end iterator when the list is empty or the offset lies
// before the first run, so callers have to test for it before reading the style.
std::vector<OutputView::StyleRun>::const_iterator
OutputView::runAt(const std::vector<StyleRun> &runs, qsizetype offset)
{
    // The last run that starts at or before the offset.
    auto it = std::upper_bound(runs.begin(), runs.end(), offset,
                               [](qsizetype at, const StyleRun &r) { return at < r.start; });
    return it == runs.begin() ? runs.end() : std::prev(it);
}

OutputView::OutputView(QWidget *parent) : QAbstractScrollArea(parent)
{
    viewport()->setBackgroundRole(QPalette::Base);
    // The viewport is filled with the base colour before each paint, so paintEvent has to draw
    // nothing but text.
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::ClickFocus);
    m_showTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, &OutputView::showAppended);
    m_autoScroll.setInterval(50);
    connect(&m_autoScroll, &QTimer::timeout, this, &OutputView::autoScroll);
    updateScrollBars();
}

OutputView::~OutputView() = default;

// Runs store an index into this list, not a format, so a repaint is enough to recolour text that
// is already held.
void OutputView::setStyles(const QList<QTextCharFormat> &formats)
{
    m_styles = formats;
    viewport()->update();
}

// Zero or a negative number means no limit. A lower limit takes effect on the held text at once,
// without waiting for the next append.
void OutputView::setMaximumLines(qint64 lines)
{
    m_maximum = lines;
    dropBeyondLimit();
    scheduleShow();
}

// Line numbers start again from 0, so the selection and m_top must be reset along with m_base. The
// styles and the line limit stay. The view is updated at once rather than through the timer.
void OutputView::clear()
{
    m_chunks.clear();
    m_open.clear();
    m_openStyles.clear();
    m_base = m_complete = 0;
    m_widest = 0;
    m_paintedWidest = 0;
    m_top = 0;
    m_follow = true;
    m_anchor = m_cursor = Place();
    m_selecting = false;
    m_autoScroll.stop();
    showAppended();
}

// Text may arrive in pieces of any size, with or without line ends. For example, with "abcde" open
// in style 1, appending "fg\nhi" in style 2 makes a chunk "abcdefg" with runs at 0 and 5, and
// leaves "hi" open with one run at 0.
void OutputView::append(QStringView text, int style)
{
    if (text.isEmpty())
        return;
    const qsizetype lastEnd = text.lastIndexOf(u'\n');
    if (lastEnd >= 0) {
        // The open line and every line the text ends go into one chunk;
        // what follows the last line end starts the next open line.
        std::vector<StyleRun> styles = std::move(m_openStyles);
        // A new run is needed only where the style changes; text in the same style extends the
        // last run, since a run reaches to the start of the next.
        if (styles.empty() || styles.back().style != style)
            styles.push_back({m_open.size(), style});
        QString ended;
        ended.reserve(m_open.size() + lastEnd);
        ended += m_open;
        ended += text.left(lastEnd);
        m_open.clear();
        m_openStyles.clear();
        addChunk(std::move(ended), std::move(styles));
        text = text.mid(lastEnd + 1);
    }
    if (!text.isEmpty()) {
        if (m_openStyles.empty() || m_openStyles.back().style != style)
            m_openStyles.push_back({m_open.size(), style});
        m_open += text;
        m_widest = std::max(m_widest, m_open.size());
        // If MaxLineChars were 10, 25 open characters would be cut at 20 and leave 5, while 20
        // would be cut at 10 and leave 10. The subtraction of 1 keeps the open piece from ever
        // becoming empty.
        if (m_open.size() > MaxLineChars) {
            // A line without end is broken every MaxLineChars characters;
            // the last piece stays open.
            const qsizetype cut = (m_open.size() - 1) / MaxLineChars * MaxLineChars;
            std::vector<StyleRun> before, after;
            for (const StyleRun &r : m_openStyles) {
                if (r.start < cut)
                    before.push_back(r);
                else
                    after.push_back({r.start - cut, r.style});
            }
            // The remaining piece needs a run at 0. When the cut falls inside a run, that run
            // began before it, so its style is carried over; before cannot be empty, as the first
            // run starts at 0.
            if (after.empty() || after.front().start > 0)
                after.insert(after.begin(), {0, before.back().style});
            addChunk(m_open.left(cut), std::move(before));
            m_open.remove(0, cut);
            m_openStyles = std::move(after);
        }
    }
    dropBeyondLimit();
    scheduleShow();
}

// Stores finished lines as one string plus a pair of offsets for each line, start and end, without
// the line end itself. "a\n\nb" gives the pairs 0-1, 2-2 and 3-4, so an empty line counts too, and
// an empty text is one empty line.
void OutputView::addChunk(QString text, std::vector<StyleRun> styles)
{
    // Every piece between line ends is a line; the text ends with one.
    Chunk c;
    // The chunk takes over the number of the open line, so this has to be read before m_complete
    // grows below.
    c.first = lastLine();
    c.styles = std::move(styles);
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = text.indexOf(u'\n', start);
        const qsizetype end = nl < 0 ? text.size() : nl;
        // The comparison is strict: a line of exactly MaxLineChars stays whole and is not followed
        // by an empty piece.
        while (end - start > MaxLineChars) {
            c.bounds.push_back(start);
            c.bounds.push_back(start + MaxLineChars);
            start += MaxLineChars;
        }
        c.bounds.push_back(start);
        c.bounds.push_back(end);
        m_widest = std::max(m_widest, end - start);
        if (nl < 0)
            break;
        start = nl + 1;
    }
    c.text = std::move(text);
    m_complete += c.lines();
    m_chunks.push_back(std::move(c));
}

void OutputView::dropBeyondLimit()
{
    if (m_maximum <= 0 || lineCount() <= m_maximum)
        return;
    // Only finished lines can go; the open line stays whatever the limit is.
    const qint64 excess = std::min(lineCount() - m_maximum, m_complete);
    m_base += excess;
    m_complete -= excess;
    // A chunk is freed only when all its lines are dropped. One with first 0 and 30 lines stays
    // whole while m_base is 20, its first 20 lines merely out of reach, and goes when m_base gets
    // to 30.
    while (!m_chunks.empty() && m_chunks.front().first + m_chunks.front().lines() <= m_base)
        m_chunks.pop_front();
    // A selection in what was dropped starts at the first line held.
    const Place first{m_base, 0};
    m_anchor = std::max(m_anchor, first);
    m_cursor = std::max(m_cursor, first);
}

// Finds a line by its absolute number, which must not be below m_base. The returned text and
// styles point into the chunk or the open line, so they must not be kept across an append, a drop
// or a clear. offset is where the line starts in the text that the runs count from.
OutputView::LineRef OutputView::lineAt(qint64 absolute) const
{
    if (absolute >= lastLine())
        return {QStringView(m_open), &m_openStyles, 0};
    // Chunks are ordered by first, so the one before the first chunk that starts after the line
    // holds it.
    auto it = std::upper_bound(m_chunks.begin(), m_chunks.end(), absolute,
                               [](qint64 line, const Chunk &c) { return line < c.first; });
    const Chunk &c = *std::prev(it);
    const qsizetype i = qsizetype(absolute - c.first);
    const qsizetype start = c.bounds[2 * i], end = c.bounds[2 * i + 1];
    return {QStringView(c.text).mid(start, end - start), &c.styles, start};
}

QString OutputView::lineText(qint64 i) const
{
    return lineAt(m_base + i).text.toString();
}

QTextCharFormat OutputView::formatAt(qint64 i, qsizetype column) const
{
    const LineRef r = lineAt(m_base + i);
    const auto run = runAt(*r.styles, r.offset + column);
    // value() yields a default format for a style number outside the list.
    return m_styles.value(run == r.styles->end() ? 0 : run->style);
}

QString OutputView::text() const
{
    return textBetween({m_base, 0}, {lastLine(), m_open.size()});
}

QString OutputView::textBetween(const Place &from, const Place &to) const
{
    QString out;
    for (qint64 line = from.line; line <= to.line; ++line) {
        QStringView t = lineAt(line).text;
        // The end is cut before the start because both columns count from the start of the line.
        // From 2 to 5 in "abcdefg", left gives "abcde" and mid then "cde".
        if (line == to.line)
            t = t.left(to.column);
        if (line == from.line)
            t = t.mid(std::min(from.column, t.size()));
        out += t;
        if (line != to.line)
            out += u'\n';
    }
    return out;
}

int OutputView::lineHeight() const
{
    return std::max(1, fontMetrics().height());
}

int OutputView::visibleLines() const
{
    return std::max(1, (viewport()->height() - 2 * Margin) / lineHeight());
}

void OutputView::updateScrollBars()
{
    // Setting range or value calls back into scrollContentsBy, which would take the change for the
    // user's scrolling and overwrite m_top and m_follow.
    m_updatingBars = true;
    QScrollBar *v = verticalScrollBar();
    const int page = visibleLines();
    const qint64 most = std::max<qint64>(0, lineCount() - page);
    v->setRange(0, int(std::min<qint64>(most, INT_MAX)));
    v->setPageStep(page);
    v->setSingleStep(1);
    m_top = m_follow ? m_base + most : std::clamp(m_top, m_base, m_base + most);
    v->setValue(int(m_top - m_base));

    QScrollBar *h = horizontalScrollBar();
    // An estimate from the character count, since measuring all the lines would be slow;
    // paintEvent corrects it for wider text. The count is capped so that the product fits an int.
    const int widest = std::max(m_paintedWidest, int(std::min<qsizetype>(m_widest, 1 << 20) *
                                                     fontMetrics().horizontalAdvance(u'0')));
    h->setRange(0, std::max(0, widest + 2 * Margin - viewport()->width()));
    h->setPageStep(viewport()->width());
    h->setSingleStep(fontMetrics().horizontalAdvance(u'0') * 2);
    m_updatingBars = false;
}

void OutputView::scrollContentsBy(int, int)
{
    if (!m_updatingBars) {
        // The user scrolled: the view follows the end only from the end.
        QScrollBar *v = verticalScrollBar();
        m_top = m_base + v->value();
        // The last two steps count as the end: with a maximum of 100, following resumes from 98.
        m_follow = v->value() >= v->maximum() - 2;
    }
    viewport()->update();
}

void OutputView::scheduleShow()
{
    // A running timer is left alone; restarting it at each append would put the update off for as
    // long as output keeps coming.
    if (m_showTimer.isActive())
        return;
    // If the last update was 5 ms ago, this waits 11 ms; after 40 ms, or before any update, it
    // waits 0, which still lets the current event finish and so gathers its appends.
    const qint64 wait = m_lastShow.isValid() ? FrameMs - m_lastShow.elapsed() : 0;
    m_showTimer.start(int(std::max<qint64>(0, wait)));
}

void OutputView::showNow()
{
    showAppended();
}

void OutputView::showAppended()
{
    // showNow and clear come here while the timer may be running; stopping it avoids a second
    // update for the same text.
    m_showTimer.stop();
    m_lastShow.start();
    updateScrollBars();
    viewport()->update();
    emit shown();
}

qint64 OutputView::topLine() const
{
    return m_top - m_base;
}

bool OutputView::followsEnd() const
{
    return m_follow;
}

// Builds the layout for one line. Run offsets count from the start of the chunk's text and are
// moved to the line: for a line at 3 to 7 with runs at 0 and 5, the formats cover columns 0-2 and
// 2-4.
void OutputView::layLine(QTextLayout &layout, qint64 absolute, bool withSelection) const
{
    const LineRef r = lineAt(absolute);
    layout.setText(r.text.toString());
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(TabStop);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    const qsizetype end = r.offset + r.text.size();
    // The runs over the line, from the one it starts in.
    auto run = runAt(*r.styles, r.offset);
    if (run == r.styles->end())
        run = r.styles->begin();
    for (; run != r.styles->end() && run->start < end; ++run) {
        const qsizetype from = std::max(run->start, r.offset);
        const auto next = std::next(run);
        const qsizetype to = next != r.styles->end() ? std::min(next->start, end) : end;
        if (to > from)
            formats.append({int(from - r.offset), int(to - from), m_styles.value(run->style)});
    }
    // The selection is added after the styles so that its colours lie over theirs.
    if (withSelection && hasSelection()) {
        const Place a = std::min(m_anchor, m_cursor), b = std::max(m_anchor, m_cursor);
        if (absolute >= a.line && absolute <= b.line) {
            const qsizetype from = absolute == a.line ? a.column : 0;
            const qsizetype to = absolute == b.line ? b.column : r.text.size();
            QTextCharFormat selected;
            selected.setBackground(palette().brush(QPalette::Highlight));
            selected.setForeground(palette().brush(QPalette::HighlightedText));
            if (to > from)
                formats.append({int(from), int(to - from), selected});
        }
    }
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(NoWidth);
    layout.endLayout();
}

void OutputView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const int lh = lineHeight();
    const qreal x = Margin - horizontalScrollBar()->value();
    // One row more for the division's remainder and one for the margin, so a line partly visible
    // at the bottom is drawn too.
    const int rows = viewport()->height() / lh + 2;
    // An append may have raised m_base above m_top while the bars wait for the timer, and a
    // repaint can come in between.
    const qint64 top = std::clamp(m_top, m_base, lastLine());
    int widest = m_paintedWidest;
    for (int k = 0; k < rows && top + k <= lastLine(); ++k) {
        QTextLayout layout;
        layLine(layout, top + k, true);
        layout.draw(&p, QPointF(x, Margin + k * lh));
        widest = std::max(widest, int(layout.lineAt(0).naturalTextWidth()) + 1);
    }
    if (widest > m_paintedWidest) {
        // Characters wider than the font's digits: room to scroll to them.
        m_paintedWidest = widest;
        // Put off until painting is over, because new ranges can show a scroll bar and resize the
        // viewport.
        QTimer::singleShot(0, this, [this] { updateScrollBars(); });
    }
}

void OutputView::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

void OutputView::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange) {
        // The width was measured in the old font; the next paint finds the new one.
        m_paintedWidest = 0;
        updateScrollBars();
        viewport()->update();
    }
}

OutputView::Place OutputView::placeAt(const QPoint &pos) const
{
    // The division rounds towards zero, so a position just above the text would give row 0; -1
    // names the line above, which a drag upwards needs.
    const qint64 row = pos.y() < Margin ? -1 : (pos.y() - Margin) / lineHeight();
    const qint64 line = std::clamp(m_top + row, m_base, lastLine());
    if (m_top + row < m_base)
        return {m_base, 0};
    if (m_top + row > lastLine())
        return {lastLine(), m_open.size()};
    QTextLayout layout;
    layLine(layout, line, false);
    const qreal x = pos.x() - Margin + horizontalScrollBar()->value();
    return {line, layout.lineAt(0).xToCursor(x)};
}

bool OutputView::hasSelection() const
{
    return m_anchor != m_cursor;
}

QString OutputView::selectedText() const
{
    if (!hasSelection())
        return QString();
    return textBetween(std::min(m_anchor, m_cursor), std::max(m_anchor, m_cursor));
}

// Lines count from the first one held. Both ends are clamped to existing text, and the end may lie
// before the start.
void OutputView::select(qint64 fromLine, qsizetype fromColumn, qint64 toLine, qsizetype toColumn)
{
    const auto place = [this](qint64 line, qsizetype column) {
        const qint64 l = std::clamp(m_base + line, m_base, lastLine());
        return Place{l, std::clamp<qsizetype>(column, 0, lineAt(l).text.size())};
    };
    m_anchor = place(fromLine, fromColumn);
    m_cursor = place(toLine, toColumn);
    viewport()->update();
    updatePrimary();
}

void OutputView::selectAll()
{
    m_anchor = {m_base, 0};
    m_cursor = {lastLine(), m_open.size()};
    viewport()->update();
    updatePrimary();
}

void OutputView::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

// Fills the selection that a middle click pastes, on platforms that have one. An empty selection
// leaves its content as it was.
void OutputView::updatePrimary() const
{
    QClipboard *c = QApplication::clipboard();
    if (c->supportsSelection() && hasSelection())
        c->setText(selectedText(), QClipboard::Selection);
}

void OutputView::setSelectionTo(const Place &p)
{
    if (p == m_cursor)
        return;
    m_cursor = p;
    viewport()->update();
}

void OutputView::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const QPoint pos = e->position().toPoint();
    const Place p = placeAt(pos);
    // Qt reports the third click as an ordinary press, so it is recognised by its time and
    // distance from the double click.
    if (m_lastDoubleClick.isValid() &&
        m_lastDoubleClick.elapsed() < QApplication::styleHints()->mouseDoubleClickInterval() &&
        (pos - m_doubleClickPos).manhattanLength() < QApplication::startDragDistance()) {
        // A third click: the whole line, with its line end where there is one.
        m_lastDoubleClick.invalidate();
        m_anchor = {p.line, 0};
        // Ending at column 0 of the next line makes the copied text include the line end.
        m_cursor = p.line < lastLine() ? Place{p.line + 1, 0} : Place{p.line, m_open.size()};
        viewport()->update();
        updatePrimary();
        return;
    }
    // With Shift the anchor stays, and the selection extends from it to the click.
    if (!(e->modifiers() & Qt::ShiftModifier))
        m_anchor = p;
    m_cursor = p;
    m_selecting = true;
    m_dragPos = pos;
    viewport()->update();
}

void OutputView::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_selecting || !(e->buttons() & Qt::LeftButton))
        return;
    // Kept for autoScroll, which has to go on while the mouse rests outside and sends no moves.
    m_dragPos = e->position().toPoint();
    setSelectionTo(placeAt(m_dragPos));
    const bool outside = m_dragPos.y() < 0 || m_dragPos.y() >= viewport()->height();
    if (outside && !m_autoScroll.isActive())
        m_autoScroll.start();
    else if (!outside)
        m_autoScroll.stop();
}

void OutputView::autoScroll()
{
    if (!m_selecting) {
        m_autoScroll.stop();
        return;
    }
    QScrollBar *v = verticalScrollBar();
    // setValue updates m_top through scrollContentsBy before it returns, so placeAt below already
    // sees the scrolled lines. Three lines every 50 ms make about 60 a second.
    v->setValue(v->value() + (m_dragPos.y() < 0 ? -3 : 3));
    setSelectionTo(placeAt(m_dragPos));
}

void OutputView::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        m_autoScroll.stop();
        // Done once at the end of the drag, as building the selected text at each move could be
        // slow.
        updatePrimary();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(e);
}

void OutputView::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(e);
        return;
    }
    // The word under the mouse.
    const QPoint pos = e->position().toPoint();
    const Place p = placeAt(pos);
    const QStringView t = lineAt(p.line).text;
    qsizetype from = p.column, to = p.column;
    while (from > 0 && isWordChar(t[from - 1]))
        --from;
    while (to < t.size() && isWordChar(t[to]))
        ++to;
    // No word on either side: the single character after the position is selected, or nothing at
    // the end of a line.
    if (from == to && to < t.size())
        ++to;
    m_anchor = {p.line, from};
    m_cursor = {p.line, to};
    // A drag after the double click does not change the selected word.
    m_selecting = false;
    m_lastDoubleClick.start();
    m_doubleClickPos = pos;
    viewport()->update();
    updatePrimary();
}

void OutputView::keyPressEvent(QKeyEvent *e)
{
    if (e == QKeySequence::Copy) {
        copy();
        e->accept();
        return;
    }
    if (e == QKeySequence::SelectAll) {
        selectAll();
        e->accept();
        return;
    }
    QScrollBar *v = verticalScrollBar();
    if (e == QKeySequence::MoveToStartOfDocument) {
        v->setValue(0);
        e->accept();
        return;
    }
    if (e == QKeySequence::MoveToEndOfDocument) {
        // Like any scrolling by the user, this goes through scrollContentsBy, so arriving at the
        // end turns following on again.
        v->setValue(v->maximum());
        e->accept();
        return;
    }
    // Arrows and page keys scroll; anything else is the window's.
    QAbstractScrollArea::keyPressEvent(e);
}

void OutputView::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(tr("&Copy"), this, &OutputView::copy);
    // These shortcuts last only as long as the menu, which exec keeps open until it returns;
    // otherwise keyPressEvent handles the keys.
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    menu.addSeparator();
    QAction *all = menu.addAction(tr("Select All"), this, &OutputView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    menu.exec(e->globalPos());
}
