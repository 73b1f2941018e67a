#pragma once
// A plain-text document layout that honours per-paragraph indents and tab
// stops while keeping QPlainTextDocumentLayout's speed on large documents.
#include <QPlainTextDocumentLayout>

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
    void layoutParagraph(const QTextBlock &block) const;

    qreal m_pxPerPoint = 96.0 / 72.0;
    mutable qreal m_maxWidth = 0;
};
