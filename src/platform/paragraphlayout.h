#pragma once
// A plain-text document layout that honours per-paragraph indents and tab
// stops while keeping QPlainTextDocumentLayout's speed on large documents.
//
// The stock plain-text layout lays every paragraph out with the document's
// default text option and ignores paragraph formats. This layout takes over
// where a paragraph's lines are made: when a paragraph's rectangle is first
// asked for (painting, caret placement and hit testing all ask), and again
// right after the stock layout has handled an edit inside one paragraph.
#include "javalexer.h"

#include <QList>
#include <QPlainTextDocumentLayout>
#include <QTextCursor>
#include <QTextFormat>

#include <map>
#include <unordered_map>
#include <vector>

// The paragraph attributes live in the block format as custom properties, so
// that a paragraph made by Enter (which copies the current block format)
// inherits them. All values are whole points; a property that is absent
// reads as 0.
namespace ParagraphAttr {
enum : int {
    FirstIndent = QTextFormat::UserProperty + 0x500, // first line, from the left margin
    LeftIndent, // following lines, from the first line's indent
    TabCount,   // 0..MaxTabs
    Tab0,       // Tab0 + i: stop i, from the left margin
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

    // Colours for source documents. They are made for a paragraph when it is
    // laid out (or painted with colours made from an outdated start state),
    // from the lexer's state at the paragraph's start; those states are
    // worked out on demand from the last one still known, so an edit costs
    // only the lines up to the one shown. The colours live in the layout
    // alone: they are no change of the text, no undo step, and never saved.
    void setLanguage(Lexer::Language language);
    Lexer::Language language() const { return m_language; }
    // Set while the view paints: only then are colours worked out for lines
    // whose start state is not yet known (others ask for a line's geometry
    // too, such as the caret passing the end of a text being loaded).
    void setPainting(bool painting) { m_painting = painting; }
    // The lexer's state at the start of the block.
    int startState(const QTextBlock &block) const;
    // The block's coloured spans (empty without a language).
    QList<Lexer::Span> spans(const QTextBlock &block) const;
    // The format a colour class is shown in.
    static QTextCharFormat formatOf(Lexer::Kind kind);
    // Lines lexed so far, for colours or for start states; for tests and
    // figures.
    qint64 linesLexed() const { return m_linesLexed; }

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // Makes the block's lines; returns true when the document's size (its
    // line count or its widest line) changed.
    bool layoutParagraph(const QTextBlock &block, bool colourNow = true) const;
    // The paragraph being typed in keeps its shaped glyphs from its layout
    // through the caret's placing to its painting, each of which would
    // shape the line again; the paragraph typed in before gives its up.
    void keepGlyphsOf(const QTextBlock &block);
    // Gives the block's layout the colours for its current start state.
    void applyColours(const QTextBlock &block, QTextLayout *layout) const;
    // Whether the block's colours were made for another start state.
    bool coloursOutdated(const QTextBlock &block) const;
    // Works out the start states of the blocks up to block upTo.
    void learnStates(int upTo) const;
    int colourTag(int state) const { return int(m_language) * 16 + state; }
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
    mutable qreal m_layoutWidth = -1; // wrap width the wrapped layouts were made for
    mutable bool m_sizeChangePosted = false;
    int m_blockCount = 1; // block count before the change in progress

    Lexer::Language m_language = Lexer::Language::None;
    // m_states[k] is the state block k starts in, known for k <= m_statesKnown.
    mutable std::vector<quint8> m_states{0};
    mutable int m_statesKnown = 0;
    mutable qint64 m_linesLexed = 0;
    bool m_inDocumentChanged = false;
    bool m_painting = false;
    QTextCursor m_glyphsKept; // in the paragraph whose glyphs are kept

    // A block whose new colours are being reported to the document as a
    // change of layout only; that report comes back here and is ignored.
    mutable int m_quietFrom = -1;
    mutable int m_quietLength = -1;
};
