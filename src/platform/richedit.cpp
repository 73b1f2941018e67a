#include "richedit.h"

#include "errors.h"
#include "paragraphlayout.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>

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

void RichEditLines::Put(int i, const QString &text)
{
    const QTextBlock b = m_edit->document()->findBlockByNumber(i);
    if (!b.isValid())
        return;
    QTextCursor c(b);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(text);
}

void RichEditLines::Clear()
{
    m_edit->setTextQuietly(QString());
}

void RichEditLines::LoadFromFile(const QString &path)
{
    TextContent content = TextFile::load(path);
    m_edit->m_encoding = content.encoding;
    m_edit->setTextQuietly(content.text);
}

void RichEditLines::SaveToFile(const QString &path) const
{
    TextFile::save(path, m_edit->toPlainText(), m_edit->m_encoding);
}

// ---- the control -----------------------------------------------------------

RichEdit::RichEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    m_layout = new ParagraphLayout(document());
    document()->setDocumentLayout(m_layout);
    m_layout->setPixelsPerPoint(pointsToPixels(1.0));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(false); // the Tab key inserts a tab character
    setAcceptDrops(false);     // a dropped file is opened by the window, not inserted
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_formatting && OnChange)
            OnChange(this);
    });
}

RichEdit::~RichEdit() = default;

void RichEdit::setTextQuietly(const QString &text)
{
    // setPlainText is one edit for the document: no undo history, one layout
    // pass, one change notification.
    setPlainText(text);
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
    return document()->findBlock(pos).blockNumber();
}

int RichEdit::lineIndex(int line) const
{
    if (line == -1)
        line = lineFromChar(-1);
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
    QPlainTextEdit::keyPressEvent(e);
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
}

// ---- paragraph attributes ----------------------------------------------------
// (kept simple until the paragraph layout lands)

int RichEditParagraph::FirstIndent() const { return 0; }
void RichEditParagraph::setFirstIndent(int) {}
int RichEditParagraph::LeftIndent() const { return 0; }
void RichEditParagraph::setLeftIndent(int) {}
int RichEditParagraph::TabCount() const { return 0; }
void RichEditParagraph::setTabCount(int) {}
int RichEditParagraph::Tab(int) const { return 0; }
void RichEditParagraph::setTab(int, int) {}
