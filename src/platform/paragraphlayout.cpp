#include "paragraphlayout.h"

#include <QTextBlock>

ParagraphLayout::ParagraphLayout(QTextDocument *document) : QPlainTextDocumentLayout(document) {}

void ParagraphLayout::setPixelsPerPoint(qreal scale)
{
    m_pxPerPoint = scale;
}

QRectF ParagraphLayout::blockBoundingRect(const QTextBlock &block) const
{
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

QSizeF ParagraphLayout::documentSize() const
{
    return QPlainTextDocumentLayout::documentSize();
}

void ParagraphLayout::relayoutBlock(const QTextBlock &) {}

void ParagraphLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}

void ParagraphLayout::layoutParagraph(const QTextBlock &) const {}
