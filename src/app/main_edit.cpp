// Editing tools: clipboard and view commands, line numbers, and the tab ruler.
#include "main.h"

#include "application.h"
#include "preferences.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPainter>

// ---- clipboard -------------------------------------------------------------------

namespace {
bool clipboardHasText()
{
    // mimeData() can return a null pointer, so it is checked before hasText() is called.
    const QMimeData *m = QApplication::clipboard()->mimeData();
    return m && m->hasText();
}
} // namespace

void TForm1::CopyToClip()
{
    if (docCount() > 0 && activeIndex() >= 0)
        editorAt(activeIndex())->CopyToClipboard();
}

// Cuts through the editor, then reads the text back from the clipboard into m_cut. Setting
// CutSaved to 1 is what lets UndoClip run; when the clipboard holds no text afterwards, the
// earlier saved cut stays as it was.
void TForm1::CutToClip()
{
    if (docCount() <= 0 || activeIndex() < 0)
        return;
    editorAt(activeIndex())->CutToClipboard();
    if (clipboardHasText()) {
        m_cut.CutText = QApplication::clipboard()->text();
        m_cut.CutLength = int(m_cut.CutText.size());
        m_cut.CutBuffer = m_cut.CutText;
        m_cut.CutSaved = 1;
    }
}

void TForm1::PasteClip()
{
    if (docCount() > 0 && activeIndex() >= 0)
        editorAt(activeIndex())->PasteFromClipboard();
}

// Brings back the saved cut by putting it on the clipboard, replacing what was there, and pasting
// it into the active document at its current position, which need not be where it was cut.
// Clearing CutSaved makes this work once per cut: a second call returns at the guard.
void TForm1::UndoClip()
{
    if (docCount() <= 0 || activeIndex() < 0 || m_cut.CutSaved != 1)
        return;
    QApplication::clipboard()->setText(m_cut.CutBuffer);
    m_cut.CutBuffer.clear();
    editorAt(activeIndex())->PasteFromClipboard();
    m_cut.CutSaved = 0;
}

void TForm1::SelectAll1Click(QObject *)
{
    selectAllText();
}

void TForm1::selectAllText()
{
    if (PageControl1->PageCount() == 0 || !activeEditor())
        return;
    // The flag belongs to the window, not to a document, and flips at each call: one call selects
    // from position 0 with length -1, the next collapses the selection to length 0 at the start.
    m_display.AllSelected = !m_display.AllSelected;
    RichEdit *e = activeEditor();
    e->setSelStart(0);
    e->setSelLength(m_display.AllSelected ? -1 : 0);
}

void TForm1::SpinButton1UpClick(QObject *)
{
    enlargeFont();
}

void TForm1::enlargeFont()
{
    RichEdit *e = PageControl1->PageCount() > 0 ? activeEditor() : nullptr;
    if (!e || e->FontSize() >= 72)
        return;
    // Steps of 2 are clamped to the limit, so 71 goes to 72 rather than 73.
    e->setFontSize(qMin(72, e->FontSize() + 2));
    e->Refresh();
}

void TForm1::SpinButton1DownClick(QObject *)
{
    reduceFont();
}

void TForm1::reduceFont()
{
    RichEdit *e = PageControl1->PageCount() > 0 ? activeEditor() : nullptr;
    if (!e || e->FontSize() <= 8)
        return;
    // Clamped at the lower limit in the same way: 9 goes to 8 rather than 7.
    e->setFontSize(qMax(8, e->FontSize() - 2));
    e->Refresh();
}

void TForm1::CheckBox1Click(QObject *)
{
    applyWordWrap();
}

void TForm1::applyWordWrap()
{
    // The check box governs every open page, not just the active one; CreatePage reads the same
    // box for pages opened later.
    for (int i = PageControl1->PageCount() - 1; i >= 0; --i) {
        if (!editorAt(i))
            continue;
        editorAt(i)->setWordWrap(CheckBox1->isChecked());
        editorAt(i)->Update();
    }
}

// ---- line numbers ----------------------------------------------------------------

namespace {
bool isJavaDocument(const QString &name)
{
    return name.endsWith(QLatin1String(".java"), Qt::CaseInsensitive);
}
QString lineNumbersKey(bool java)
{
    return java ? QStringLiteral("editor/lineNumbersJava")
                : QStringLiteral("editor/lineNumbersOther");
}
} // namespace

bool TForm1::lineNumbersFor(const QString &documentName) const
{
    // On for Java sources and off for other documents until the user says
    // otherwise; read once, then kept.
    const bool java = isJavaDocument(documentName);
    // Slot 0 is for Java sources and slot 1 for other documents. A negative entry means the
    // preference has not been read yet; the reference lets this const method fill it in.
    int &known = m_lineNumbers[java ? 0 : 1];
    if (known < 0)
        known = Preferences::flag(lineNumbersKey(java), java) ? 1 : 0;
    return known == 1;
}

// Sets up the margin from the editor's document name, so it has to run again whenever that name
// may have changed kind, as it does after Save As.
void TForm1::applyMargin(RichEdit *editor)
{
    if (!editor)
        return;
    const QString name = editor->documentName();
    // Breakpoints belong to Java sources; their column stays while the
    // numbers are off, so that the dots can still be seen and clicked.
    editor->setBreakpointsEnabled(isJavaDocument(name));
    editor->setLineNumbersShown(lineNumbersFor(name));
}

void TForm1::updateLineNumbersItem()
{
    RichEdit *e = activeEditor();
    LineNumbers1->setEnabled(e != nullptr);
    // Without an editor the item is only disabled and its check mark keeps its last state.
    if (e)
        LineNumbers1->setChecked(e->lineNumbersShown());
}

void TForm1::LineNumbers1Click(QObject *)
{
    toggleLineNumbers();
}

void TForm1::toggleLineNumbers()
{
    RichEdit *active = activeEditor();
    if (!active) {
        updateLineNumbersItem();
        return;
    }
    const bool java = isJavaDocument(active->documentName());
    const bool on = !active->lineNumbersShown();
    // The new state must be stored before the loop below, because applyMargin reads it back
    // through lineNumbersFor. The loop touches only documents of the same kind, so toggling in a
    // Java source leaves HTML pages alone.
    m_lineNumbers[java ? 0 : 1] = on ? 1 : 0;
    Preferences::setValue(lineNumbersKey(java), on);
    for (int i = 0; i < docCount(); ++i)
        if (editorAt(i) && isJavaDocument(editorAt(i)->documentName()) == java)
            applyMargin(editorAt(i));
    updateLineNumbersItem();
}

// ---- the tab ruler -----------------------------------------------------------------

int TForm1::rulerOrigin() const
{
    // Indent and tab positions are stored in pixels relative to this origin, so the marks move
    // along with the text when the active editor's margin changes width.
    const RichEdit *e = activeEditor();
    return m_ruler.RulerLeft + (e ? e->marginWidth() : 0);
}

namespace {
constexpr bool inRulerBand(int y)
{
    // Both bounds are exclusive: y from 37 to 45 counts as the ruler.
    return y > 36 && y < 46;
}
int toPoints(int pixels)
{
    // For example, 50 pixels give 37.5, stored as 37 points.
    return int(pixels * 0.75); // truncates toward zero
}
} // namespace

void TForm1::FormPaint(QPainter &p)
{
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor highlight = palette().color(QPalette::Light);
    const int W = Width();
    const int rulerLeft = rulerOrigin();
    // Lines stop one pixel short of their end point.
    const auto line = [&p](int x1, int y1, int x2, int y2) {
        // QPainter includes the end point of an integer line, so one pixel is taken off: a line
        // from y 40 to 48 paints rows 40 to 47.
        if (x1 == x2)
            p.drawLine(x1, y1, x2, y2 - (y2 > y1 ? 1 : -1));
        else
            p.drawLine(x1, y1, x2 - (x2 > x1 ? 1 : -1), y2);
    };
    p.setPen(QPen(shadow, 1));
    line(rulerLeft, 44, W - 18, 44);
    p.setPen(QPen(highlight, 1));
    line(rulerLeft, 43, W - 18, 43);
    const int h = m_ruler.RulerStep / 2;
    // RulerStep is a divisor here and must not be 0. Each step draws a long tick and, half a step
    // on, a short one, with a highlight one pixel to the right of each.
    for (int k = 0; k <= W / m_ruler.RulerStep; ++k) {
        const int x = rulerLeft + k * m_ruler.RulerStep;
        p.setPen(QPen(shadow, 1));
        line(x, 40, x, 48);
        line(x + h, 42, x + h, 46);
        p.setPen(QPen(highlight, 1));
        line(x + 1, 40, x + 1, 48);
        line(x + h + 1, 42, x + h + 1, 46);
    }
    const auto marker = [&](int m, const QColor &c) {
        p.setPen(QPen(c, 1));
        const int cx = rulerLeft + m + 1;
        // Four rows, y 40 to 43, growing 2, 4, 6 and 8 pixels wide, form a small triangle with its
        // tip at the top.
        for (int k = 1; k <= 4; ++k)
            line(cx - k, 39 + k, cx + k, 39 + k);
    };
    // Zero means no indent. A right press left of the origin stores a negative mark, which is
    // likewise not drawn and which UpdateTabs treats as 0.
    if (m_ruler.IndentMark > 0)
        marker(m_ruler.IndentMark, QColor(0, 128, 0));
    for (int i = 0; i < m_ruler.TabCount; ++i) {
        if (m_ruler.TabStops[i] == -1)
            continue;
        marker(m_ruler.TabStops[i], QColor(0, 0, 128));
        if (m_ruler.TabStops[i] > W)
            break;
    }
}

void TForm1::FormMouseDown(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers, int x,
                           int y)
{
    // Presses in an editor are never ruler presses: they only place the caret.
    const bool onSurface = sender == this;
    const int rulerLeft = rulerOrigin();
    if (onSurface && button == Qt::RightButton && inRulerBand(y)) {
        m_ruler.IndentMark = x - rulerLeft;
        Surface->repaint();
        return;
    }
    // Kept for FormDblClick, which gets no position of its own.
    m_ruler.LastDownX = x - rulerLeft;
    m_ruler.LastDownY = y;
    if (onSurface && inRulerBand(y)) {
        for (int i = 0; i < m_ruler.TabCount; ++i) {
            if (m_ruler.TabStops[i] == -1)
                continue;
            // A stop can be grabbed within 4 pixels either side: one at 100 takes presses from 96
            // to 104. Where two overlap, the first in the table wins.
            if (m_ruler.TabStops[i] - 4 <= m_ruler.LastDownX &&
                m_ruler.LastDownX <= m_ruler.TabStops[i] + 4) {
                m_ruler.DraggingTab = true;
                m_ruler.DragIndex = i;
                break;
            }
        }
        return;
    }
    if (PageControl1->PageCount() > 0)
        UpdateCursorPos();
}

void TForm1::FormMouseMove(QObject *, Qt::KeyboardModifiers, int x, int)
{
    if (!m_ruler.DraggingTab)
        return;
    const int pos = x - rulerOrigin();
    // Positions left of the origin are ignored and the stop stays at its last valid place. This
    // also keeps a drag from writing -1, which marks an unused stop.
    if (pos >= 0) {
        m_ruler.TabStops[m_ruler.DragIndex] = pos;
        Surface->repaint();
    }
}

void TForm1::FormMouseUp(QObject *, Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    m_ruler.DraggingTab = false;
    // Runs whether or not a tab was dragged, so an indent set by a right press reaches the editor
    // here too. While dragging, only the ruler is repainted.
    UpdateTabs();
}

void TForm1::FormDblClick(QObject *)
{
    if (m_ruler.LastDownY <= 36 || m_ruler.LastDownY >= 46)
        return;
    // A new stop must lie to the right of both the indent mark and the last stop: with the last at
    // 100, a press at 100 adds nothing and one at 101 is appended.
    if (m_ruler.IndentMark > 0 && m_ruler.IndentMark >= m_ruler.LastDownX)
        return;
    if (m_ruler.TabCount > 0 && m_ruler.TabStops[m_ruler.TabCount - 1] >= m_ruler.LastDownX)
        return;
    // A full table takes no further tab.
    if (m_ruler.TabCount >= int(m_ruler.TabStops.size()))
        return;
    m_ruler.TabStops[m_ruler.TabCount] = m_ruler.LastDownX;
    m_ruler.TabCount += 1;
    Surface->repaint();
}

void TForm1::UpdateTabs()
{
    if (PageControl1->PageCount() == 0)
        return;
    TabSheet *page = PageControl1->ActivePage();
    if (!page)
        return;
    RichEdit *e = editorAt(page->TabIndex());
    // CreatePage calls this before it adds the new document to the list, so a page may have no
    // editor to find yet.
    if (!e)
        return;
    // Both indents get the same value, so the first line moves with the rest of the paragraph; a
    // mark at 60 pixels gives 45 points.
    const int v = m_ruler.IndentMark > 0 ? toPoints(m_ruler.IndentMark) : 0;
    e->Paragraph.setLeftIndent(v);
    e->Paragraph.setFirstIndent(v);
    e->Paragraph.setTabCount(m_ruler.TabCount);
    for (int i = 0; i < m_ruler.TabCount; ++i)
        e->Paragraph.setTab(i, toPoints(m_ruler.TabStops[i]));
}

void TForm1::Button1Click(QObject *)
{
    clearTabs();
}

void TForm1::clearTabs()
{
    if (PageControl1->PageCount() > 0) {
        // The editors are cleared before TabCount is reset below, since the inner loop needs the
        // old count to reach each stop.
        for (int s = 0; s < docCount(); ++s) {
            RichEdit *e = editorAt(s);
            if (!e)
                continue;
            for (int i = 0; i < m_ruler.TabCount; ++i)
                e->Paragraph.setTab(i, -1);
            e->Paragraph.setLeftIndent(0);
            e->Paragraph.setFirstIndent(0);
        }
    }
    for (int i = 0; i < m_ruler.TabCount; ++i)
        m_ruler.TabStops[i] = -1;
    m_ruler.TabCount = 0;
    m_ruler.DragIndex = 0;
    m_ruler.IndentMark = 0;
    // With the count now 0, this passes the empty tab table to the active editor.
    UpdateTabs();
    Surface->repaint();
}
