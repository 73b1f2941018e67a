#include "richedit.h"

#include "errors.h"
#include "paragraphlayout.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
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
    // Selected by positions: moving to the end of the block would lay the
    // paragraph out to find its last line.
    QTextCursor c(m_edit->document());
    c.setPosition(b.position());
    c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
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
    // toPlainText would turn no-break spaces into blanks; the raw text keeps
    // every character, with U+2029 between paragraphs.
    QString text = m_edit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    TextFile::save(path, text, m_edit->m_encoding);
}

// ---- the control -----------------------------------------------------------

RichEdit::RichEdit(QWidget *parent) : QPlainTextEdit(parent)
{
    m_layout = new ParagraphLayout(document());
    // The stock layout QPlainTextEdit made drew for the viewport; so does this one.
    m_layout->setPaintDevice(viewport());
    document()->setDocumentLayout(m_layout);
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
}

RichEdit::~RichEdit() = default;

void RichEdit::setTextQuietly(const QString &text)
{
    // One edit for the document: no undo history, one layout pass, one change
    // notification (a long load with OnLoadProgress set: one per piece).
    // Unlike setPlainText it keeps the paragraph format of the
    // first paragraph and gives it to every loaded line, so indents and tab
    // stops set on an empty editor hold for the text loaded into it.
    QTextDocument *doc = document();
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
        qsizetype from = 0;
        while (from < all.size()) {
            qsizetype to = qMin(all.size(), from + LoadPieceChars);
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
