#pragma once
// A plain-text document layout that honours per-paragraph indents and tab
// stops while keeping QPlainTextDocumentLayout's speed on large documents.
//
// The stock plain-text layout lays every paragraph out with the document's
// default text option and ignores paragraph formats. This layout takes over
// where a paragraph's lines are made: when a paragraph's rectangle is first
// asked for (painting, caret placement and hit testing all ask), and again
// right after the stock layout has handled an edit inside one paragraph.
#include <QList>
#include <QPlainTextDocumentLayout>
#include <QTextFormat>

#include <map>
#include <unordered_map>

// The paragraph attributes live in the block format as custom properties, so
// that a paragraph made by Enter (which copies the current block format)
// inherits them. All values are whole points; a property that is absent
// reads as 0.
namespace ParagraphAttr {
enum : int {
    FirstIndent = QTextFormat::UserProperty + 0x500, // first line, from the left margin
    LeftIndent,                                      // following lines, from the first line's indent
    TabCount,                                        // 0..MaxTabs
    Tab0,                                            // Tab0 + i: stop i, from the left margin
};
constexpr int MaxTabs = 32;
constexpr int DefaultTabPoints = 36; // the distance of the default stops

// The stops that take effect: the first TabCount entries that are > 0, sorted.
QList<int> effectiveTabs(const QTextBlockFormat &format);
} // namespace ParagraphAttr

class ParagraphLayout : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    explicit ParagraphLayout(QTextDocument *document);

    // Device pixels per point of the editor that shows the document.
    void setPixelsPerPoint(qreal scale);
    qreal pixelsPerPoint() const { return m_pxPerPoint; }

    QRectF blockBoundingRect(const QTextBlock &block) const override;
    QSizeF documentSize() const override;

    // Lays the block out again (after its paragraph format changed).
    void relayoutBlock(const QTextBlock &block);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // Makes the block's lines; returns true when the document's size (its
    // line count or its widest line) changed.
    bool layoutParagraph(const QTextBlock &block) const;
    qreal wrapWidth() const;
    qreal blockWidth(const QTextBlock &block) const;
    // The widths of the laid-out paragraphs: each block's own (by its
    // fragment index, which is the block's for as long as it lives) and how
    // many blocks have each width, so the widest line is known at once, also
    // when the widest one gets narrower.
    qreal widestWidth() const { return m_widths.empty() ? 0 : m_widths.rbegin()->first; }
    void recordWidth(const QTextBlock &block, qreal width) const;
    void forgetWidths() const;
    // Counts the widths of every laid-out block afresh.
    void recountWidths() const;
    // A size notice from inside blockBoundingRect is posted, never sent: the
    // editor asks for rectangles while it adjusts its scroll bars, and a
    // direct notice there would re-enter that adjustment.
    void postSizeChanged() const;

    qreal m_pxPerPoint = 96.0 / 72.0;
    // Widths of laid-out blocks, indent and margins included; a width of 0
    // is not kept.
    mutable std::unordered_map<int, qreal> m_widthOf;
    mutable std::map<qreal, int> m_widths;
    // Blocks removed since the last count may still be counted: before the
    // widest width is taken from the counts as narrower, they are counted
    // afresh.
    mutable bool m_widthsStale = false;
    mutable qreal m_layoutWidth = -1;     // wrap width the wrapped layouts were made for
    mutable bool m_sizeChangePosted = false;
    int m_blockCount = 1;                 // block count before the change in progress
};
