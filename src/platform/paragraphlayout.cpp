#include "paragraphlayout.h"

#include <QFontMetrics>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <climits>

QList<int> ParagraphAttr::effectiveTabs(const QTextBlockFormat &format)
{
    QList<int> tabs;
    const int count = qBound(0, format.intProperty(TabCount), MaxTabs);
    for (int i = 0; i < count; ++i) {
        const int t = format.intProperty(Tab0 + i);
        if (t > 0)
            tabs.append(t);
    }
    std::sort(tabs.begin(), tabs.end());
    return tabs;
}

namespace {

// The whole view; what the stock layout asks to repaint after a change of
// geometry.
QRectF everything(qreal margin)
{
    return QRectF(0., -margin, 1000000000., 1000000000.);
}

} // namespace

// A calm palette for the light background: colours only, so that no width,
// caret position or line break depends on them.
QTextCharFormat ParagraphLayout::formatOf(Lexer::Kind kind)
{
    static const QList<QTextCharFormat> formats = [] {
        const auto colour = [](QRgb rgb) {
            QTextCharFormat f;
            f.setForeground(QColor(rgb));
            return f;
        };
        QList<QTextCharFormat> list(int(Lexer::Kind::AttrValue) + 1);
        list[int(Lexer::Kind::Keyword)] = colour(0x1f3d8c);    // navy
        list[int(Lexer::Kind::Literal)] = colour(0x9a4d00);    // brown
        list[int(Lexer::Kind::String)] = colour(0x2a7a2a);     // green
        list[int(Lexer::Kind::Comment)] = colour(0x7a7a7a);    // grey
        list[int(Lexer::Kind::Doc)] = colour(0x4f7565);        // grey green
        list[int(Lexer::Kind::DocTag)] = colour(0x6d4f93);     // muted violet
        list[int(Lexer::Kind::Annotation)] = colour(0x7d6a00); // olive
        list[int(Lexer::Kind::Tag)] = colour(0x1f3d8c);
        list[int(Lexer::Kind::AttrName)] = colour(0x9a4d00);
        list[int(Lexer::Kind::AttrValue)] = colour(0x2a7a2a);
        return list;
    }();
    return formats.at(int(kind));
}

ParagraphLayout::ParagraphLayout(QTextDocument *document) : QPlainTextDocumentLayout(document) {}

void ParagraphLayout::setPixelsPerPoint(qreal scale)
{
    if (scale <= 0 || qFuzzyCompare(scale, m_pxPerPoint))
        return;
    m_pxPerPoint = scale;
    // Every indent and stop moves: drop all lines; they are made again when
    // asked for.
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
        b.clearLayout();
    forgetWidths();
    emit documentSizeChanged(documentSize());
    emit update(everything(document()->documentMargin()));
}

qreal ParagraphLayout::wrapWidth() const
{
    // The width QPlainTextEdit gives the layout (its viewport's width) is
    // private to the stock layout. Its frame is as wide as that width or the
    // widest line it measured, whichever is more; with wrapping on no line is
    // wider than the width, so the frame's width is the width. Without
    // wrapping the width only sets how far each line's rectangle reaches.
    return frameBoundingRect(nullptr).width();
}

bool ParagraphLayout::layoutParagraph(const QTextBlock &block, bool colourNow) const
{
    QTextDocument *doc = document();
    const qreal margin = doc->documentMargin();

    // A new wrap width invalidates every line made so far, and with them the
    // widest line. (Without wrapping no line depends on the width.)
    const qreal width = wrapWidth();
    const bool wraps = doc->defaultTextOption().wrapMode() != QTextOption::NoWrap;
    if (wraps && width != m_layoutWidth) {
        m_layoutWidth = width;
        forgetWidths();
    }

    const QTextBlockFormat format = block.blockFormat();
    const int firstPoints = format.intProperty(ParagraphAttr::FirstIndent);
    const int leftPoints = format.intProperty(ParagraphAttr::LeftIndent);
    const qreal firstIndent = qMax<qreal>(0, firstPoints * m_pxPerPoint);
    const qreal restIndent = qMax<qreal>(0, (firstPoints + leftPoints) * m_pxPerPoint);

    // The wrap mode and everything else come from the document's default
    // option; the stops from the paragraph.
    QTextOption option = doc->defaultTextOption();
    const qreal defaultTab = ParagraphAttr::DefaultTabPoints * m_pxPerPoint;
    option.setTabStopDistance(defaultTab);
    const QList<int> stops = ParagraphAttr::effectiveTabs(format);
    if (!stops.isEmpty() || firstIndent > 0) {
        // The text engine measures stops from the start of each line, so on
        // the first line a stop at t points from the margin sits at
        // t - FirstIndent. (Following lines use the same stops, relative to
        // their own start.)
        QList<QTextOption::Tab> tabs;
        qreal last = firstIndent;
        for (int t : stops) {
            const qreal x = t * m_pxPerPoint;
            if (x > firstIndent)
                tabs.append(QTextOption::Tab(x - firstIndent, QTextOption::LeftTab));
            last = qMax(last, x);
        }
        // Past the set stops the engine falls back to multiples of the
        // default distance from the line's start; on an indented line those
        // would not be the margin's default stops, so spell those out.
        if (firstIndent > 0) {
            qreal x = (qFloor(last / defaultTab) + 1) * defaultTab;
            for (int n = 0; n < 64; ++n, x += defaultTab)
                tabs.append(QTextOption::Tab(x - firstIndent, QTextOption::LeftTab));
        }
        option.setTabs(tabs);
    }

    QTextLayout *tl = block.layout();
    tl->setTextOption(option);
    // Any other paragraph gives up glyphs it may still keep from before.
    tl->setCacheEnabled(!m_glyphsKept.isNull() && m_glyphsKept.block() == block);
    // Colours first: new formats drop the lines.
    if (colourNow || m_language == Lexer::Language::None)
        applyColours(block, tl);
    else
        const_cast<QTextBlock &>(block).setUserState(-2); // coloured when shown

    qreal extraMargin = 0;
    if (option.flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
        extraMargin = QFontMetrics(block.charFormat().font()).horizontalAdvance(QChar(0x21B5));

    qreal available = width;
    if (available <= 0)
        available = qreal(INT_MAX); // no width yet: nothing wraps
    available -= 2 * margin + extraMargin;

    qreal height = 0;
    qreal widest = 0;
    tl->beginLayout();
    for (int i = 0;; ++i) {
        QTextLine line = tl->createLine();
        if (!line.isValid())
            break;
        const qreal indent = i == 0 ? firstIndent : restIndent;
        line.setLeadingIncluded(true);
        // Width first, position second: the engine breaks the line and
        // places its tabs while the line still sits at x 0, which is where
        // drawing measures them from too.
        line.setLineWidth(qMax<qreal>(1, available - indent));
        line.setPosition(QPointF(margin + indent, height));
        height += line.height();
        if (line.leading() < 0)
            height += qCeil(line.leading());
        widest = qMax(widest, line.x() + line.naturalTextWidth() + margin);
    }
    tl->endLayout();

    const int oldLines = block.lineCount();
    const_cast<QTextBlock &>(block).setLineCount(block.isVisible() ? tl->lineCount() : 0);
    bool sizeChanged = block.lineCount() != oldLines;

    const qreal before = widestWidth();
    recordWidth(block, widest);
    if (m_widthsStale && widestWidth() < before)
        recountWidths();
    if (widestWidth() != before)
        sizeChanged = true;
    return sizeChanged;
}

void ParagraphLayout::setLanguage(Lexer::Language language)
{
    if (language == m_language)
        return;
    m_language = language;
    m_states.assign(size_t(document()->blockCount()) + 1, Lexer::Normal);
    m_statesKnown = 0;
    // Each paragraph gets its new colours (or loses its old ones) when it is
    // next shown.
    emit update(everything(document()->documentMargin()));
}

int ParagraphLayout::startState(const QTextBlock &block) const
{
    if (m_language == Lexer::Language::None || !block.isValid())
        return Lexer::Normal;
    const int n = block.blockNumber();
    if (m_states.size() < size_t(n) + 2)
        m_states.resize(size_t(document()->blockCount()) + 1);
    if (n > m_statesKnown)
        learnStates(n);
    return m_states[n];
}

void ParagraphLayout::learnStates(int upTo) const
{
    const QTextDocument *doc = document();
    const QTextBlock from = doc->findBlockByNumber(m_statesKnown);
    int state = m_states[m_statesKnown];
    // A line's text costs a search of the document's pieces and a copy; far
    // ahead, one copy of the whole text is cheaper than each line's own.
    constexpr int LinesForWholeText = 4000;
    if (upTo - m_statesKnown > LinesForWholeText) {
        // Positions in the document are indexes into its text, where
        // U+2029 ends each paragraph.
        const QString text = doc->toRawText();
        const QStringView all(text);
        qsizetype at = from.position();
        for (int k = m_statesKnown; k < upTo && at <= all.size(); ++k) {
            qsizetype end = all.indexOf(QChar::ParagraphSeparator, at);
            if (end < 0)
                end = all.size();
            state = Lexer::lexLine(m_language, all.sliced(at, end - at), state);
            m_states[k + 1] = quint8(state);
            ++m_linesLexed;
            at = end + 1;
        }
    } else {
        QTextBlock b = from;
        for (int k = m_statesKnown; k < upTo && b.isValid(); ++k, b = b.next()) {
            state = Lexer::lexLine(m_language, b.text(), state);
            m_states[k + 1] = quint8(state);
            ++m_linesLexed;
        }
    }
    m_statesKnown = upTo;
}

QList<Lexer::Span> ParagraphLayout::spans(const QTextBlock &block) const
{
    QList<Lexer::Span> spans;
    if (m_language != Lexer::Language::None && block.isValid())
        Lexer::lexLine(m_language, block.text(), startState(block), &spans);
    return spans;
}

bool ParagraphLayout::coloursOutdated(const QTextBlock &block) const
{
    if (m_language == Lexer::Language::None)
        return block.userState() != -1;
    return block.userState() != colourTag(startState(block));
}

void ParagraphLayout::applyColours(const QTextBlock &block, QTextLayout *tl) const
{
    QList<QTextLayout::FormatRange> ranges;
    int tag = -1;
    if (m_language != Lexer::Language::None) {
        const int state = startState(block);
        QList<Lexer::Span> spans;
        const QString text = block.text();
        const int end = Lexer::lexLine(m_language, text, state, &spans);
        ++m_linesLexed;
        // The line's end state is the next line's start state.
        const int n = block.blockNumber();
        if (n == m_statesKnown && size_t(n) + 1 < m_states.size()) {
            m_states[n + 1] = quint8(end);
            m_statesKnown = n + 1;
        }
        // Spans of one colour with only blanks between them ("public static
        // final") make one range: the text engine shapes each range apart,
        // and blanks show no colour.
        ranges.reserve(spans.size());
        Lexer::Kind last = Lexer::Kind::Keyword;
        for (const Lexer::Span &span : std::as_const(spans)) {
            if (!ranges.isEmpty() && span.kind == last) {
                QTextLayout::FormatRange &r = ranges.last();
                int k = r.start + r.length;
                while (k < span.start && (text[k] == u' ' || text[k] == u'\t'))
                    ++k;
                if (k == span.start) {
                    r.length = span.start + span.length - r.start;
                    continue;
                }
            }
            ranges.append(QTextLayout::FormatRange{span.start, span.length, formatOf(span.kind)});
            last = span.kind;
        }
        tag = colourTag(state);
    }
    QTextBlock b = block;
    if (b.userState() != tag)
        b.setUserState(tag);
    if (tl->formats() == ranges)
        return;
    tl->setFormats(ranges);
    // The layout reports new formats to the document as a change of the
    // paragraph's layout, which would otherwise be held over and joined to
    // the next edit. Outside an edit it is delivered at once, back here,
    // where it is ignored: nothing about the text changed. (Inside the
    // handling of an edit the document clears it itself.)
    if (!m_inDocumentChanged) {
        m_quietFrom = block.position();
        m_quietLength = block.length();
        document()->markContentsDirty(m_quietFrom, m_quietLength);
        m_quietFrom = m_quietLength = -1;
    }
}

qreal ParagraphLayout::blockWidth(const QTextBlock &block) const
{
    const QTextLayout *tl = block.layout();
    qreal w = 0;
    for (int i = 0; i < tl->lineCount(); ++i) {
        const QTextLine line = tl->lineAt(i);
        w = qMax(w, line.x() + line.naturalTextWidth());
    }
    return tl->lineCount() ? w + document()->documentMargin() : 0;
}

void ParagraphLayout::recordWidth(const QTextBlock &block, qreal width) const
{
    const auto drop = [this](qreal w) {
        const auto it = m_widths.find(w);
        if (it != m_widths.end() && --it->second == 0)
            m_widths.erase(it);
    };
    const int key = block.fragmentIndex();
    const auto it = m_widthOf.find(key);
    if (it != m_widthOf.end()) {
        if (it->second == width)
            return;
        drop(it->second);
        if (width > 0) {
            it->second = width;
        } else {
            m_widthOf.erase(it);
            return;
        }
    } else if (width > 0) {
        m_widthOf.emplace(key, width);
    } else {
        return;
    }
    ++m_widths[width];
}

void ParagraphLayout::forgetWidths() const
{
    m_widthOf.clear();
    m_widths.clear();
    m_widthsStale = false;
}

void ParagraphLayout::recountWidths() const
{
    forgetWidths();
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next())
        recordWidth(b, blockWidth(b));
}

void ParagraphLayout::postSizeChanged() const
{
    if (m_sizeChangePosted)
        return;
    m_sizeChangePosted = true;
    auto *self = const_cast<ParagraphLayout *>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->m_sizeChangePosted = false;
            emit self->documentSizeChanged(self->documentSize());
        },
        Qt::QueuedConnection);
}

QRectF ParagraphLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (!block.isValid())
        return QRectF();
    QTextLayout *tl = block.layout();
    // A paragraph is laid out when first asked for, and coloured again when
    // it is painted with colours made for another start state (after an edit
    // above it). Colours that need states not yet known wait for painting.
    bool layOut = !tl->lineCount();
    bool colourNow = m_painting;
    if (m_language != Lexer::Language::None && !colourNow && layOut)
        colourNow = block.blockNumber() <= m_statesKnown;
    if (!layOut && m_painting && !m_inDocumentChanged)
        layOut = coloursOutdated(block);
    if (layOut && layoutParagraph(block, colourNow))
        postSizeChanged();
    // From here on as the stock layout computes it, with the lines' indents
    // taken into account.
    QRectF br;
    if (block.isVisible()) {
        br = QRectF(QPointF(0, 0), tl->boundingRect().bottomRight());
        if (tl->lineCount() == 1) {
            const QTextLine line = tl->lineAt(0);
            br.setWidth(qMax(br.width(), line.x() + line.naturalTextWidth()));
        }
        const qreal margin = document()->documentMargin();
        br.adjust(0, 0, margin, 0);
        if (!block.next().isValid())
            br.adjust(0, 0, 0, margin);
    }
    return br;
}

QSizeF ParagraphLayout::documentSize() const
{
    const QSizeF stock = QPlainTextDocumentLayout::documentSize();
    return QSizeF(qMax(stock.width(), widestWidth()), stock.height());
}

void ParagraphLayout::relayoutBlock(const QTextBlock &block)
{
    if (!block.isValid())
        return;
    const int oldLines = block.lineCount();
    const bool sizeChanged = layoutParagraph(block, block.blockNumber() <= m_statesKnown);
    if (sizeChanged)
        emit documentSizeChanged(documentSize());
    if (block.lineCount() != oldLines)
        emit update(everything(document()->documentMargin()));
    else
        emit updateBlock(block);
}

void ParagraphLayout::keepGlyphsOf(const QTextBlock &block)
{
    const QTextBlock before = m_glyphsKept.isNull() ? QTextBlock() : m_glyphsKept.block();
    if (before == block)
        return;
    m_glyphsKept = QTextCursor(block);
    // Text typed at the paragraph's start leaves the cursor in it.
    m_glyphsKept.setKeepPositionOnInsert(true);
    // Laid out again without its glyphs kept, which frees them.
    if (before.isValid() && before.layout()->cacheEnabled())
        layoutParagraph(before, before.blockNumber() <= m_statesKnown);
}

void ParagraphLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    // New colours reported by applyColours: not a change of the text.
    if (from == m_quietFrom && charsRemoved == m_quietLength && charsAdded == m_quietLength)
        return;
    const QScopedValueRollback<bool> inChange(m_inDocumentChanged, true);
    QTextDocument *doc = document();
    const int newBlockCount = doc->blockCount();
    const QTextBlock startBlock = doc->findBlock(from);
    const QTextBlock endBlock = doc->findBlock(qMax(0, from + charsRemoved + charsAdded - 1));

    // The same test the stock layout makes: an edit inside one paragraph is
    // laid out at once; anything else drops the changed paragraphs' lines
    // (the stock layout does that) and lays them out when they are asked for.
    const bool oneBlock = startBlock == endBlock && newBlockCount == m_blockCount &&
                          startBlock.isValid() && startBlock.length();

    // Every line after the changed one may start in another state now.
    const int startNumber = startBlock.isValid() ? startBlock.blockNumber() : 0;
    const bool coloured = m_language != Lexer::Language::None;
    const int nextStateBefore =
        coloured && oneBlock && m_statesKnown > startNumber ? m_states[startNumber + 1] : -1;
    m_statesKnown = qMin(m_statesKnown, startNumber);

    if (oneBlock) {
        // Laid out once, here, with the paragraph's indents and stops: the
        // stock layout would lay it out its own way first. Its line count
        // from before the edit tells whether the paragraphs below move.
        const int oldLines = startBlock.lineCount();
        keepGlyphsOf(startBlock);
        if (layoutParagraph(startBlock, startNumber <= m_statesKnown))
            emit documentSizeChanged(documentSize());
        // When the line now ends in another state (a "/*" typed, a "*/"
        // removed) the lines after it show other colours.
        const bool nextStateChanged =
            coloured && (nextStateBefore < 0 || m_statesKnown <= startNumber ||
                         m_states[startNumber + 1] != nextStateBefore);
        if (startBlock.lineCount() != oldLines || nextStateChanged)
            emit update(everything(doc->documentMargin()));
        else
            emit updateBlock(startBlock);
        return;
    }

    // Removed paragraphs leave their widths behind; they are counted afresh
    // once the widest width would be taken as narrower.
    if (charsRemoved > 0)
        m_widthsStale = true;
    m_blockCount = newBlockCount;
    if (coloured)
        m_states.resize(size_t(newBlockCount) + 1);

    // When every paragraph's lines are dropped (new text, new font, new
    // default option) the widest line is found again from scratch.
    if (!startBlock.previous().isValid() && (!endBlock.isValid() || !endBlock.next().isValid()))
        forgetWidths();

    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}
