/*
 * Stacks a list and a note label in a frame inside the editor's viewport, so its position is in
 * viewport coordinates. setRows fills the list and picks the current row; a change of that row
 * refreshes the note and, while the popup is visible, lays it out again. Filling does not show it:
 * showAtCaret does, sizing it to rows and note. A click just emits picked.
 */
#include "completionpopup.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

CompletionPopup::CompletionPopup(QPlainTextEdit *editor)
    : QFrame(editor->viewport()), m_editor(editor), m_list(new QListWidget(this)),
      m_note(new QLabel(this))
{
    setObjectName(QStringLiteral("CompletionPopup"));
    setFrameShape(QFrame::Box);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->viewport()->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_note->setWordWrap(true);
    m_note->setFocusPolicy(Qt::NoFocus);
    m_note->setMargin(3);
    QPalette dim = m_note->palette();
    dim.setColor(QPalette::Window, palette().color(QPalette::ToolTipBase));
    dim.setColor(QPalette::WindowText, palette().color(QPalette::ToolTipText));
    m_note->setPalette(dim);
    m_note->setAutoFillBackground(true);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(1, 1, 1, 1);
    box->setSpacing(0);
    box->addWidget(m_list);
    box->addWidget(m_note);
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { showNote(); });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { emit picked(m_list->row(item)); });
    hide();
}

void CompletionPopup::setRows(const QList<Row> &rows, int current)
{
    m_list->clear();
    for (const Row &r : rows) {
        auto *item = new QListWidgetItem(
            r.detail.isEmpty() ? r.text : r.text + QStringLiteral("  ") + r.detail, m_list);
        // The item shows text and detail joined, so rowText reads the bare text from here.
        item->setData(Qt::UserRole, r.text);
        item->setData(Qt::UserRole + 1, r.note);
        item->setToolTip(r.note);
    }
    setCurrent(current);
}

int CompletionPopup::rowCount() const
{
    return m_list->count();
}

QString CompletionPopup::rowText(int row) const
{
    const QListWidgetItem *item = m_list->item(row);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

int CompletionPopup::current() const
{
    return m_list->currentRow();
}

void CompletionPopup::setCurrent(int row)
{
    // With no rows the upper limit below would be -1, under the lower one.
    if (m_list->count() == 0)
        return;
    m_list->setCurrentRow(qBound(0, row, m_list->count() - 1));
    m_list->scrollToItem(m_list->currentItem());
}

void CompletionPopup::moveCurrent(int delta)
{
    setCurrent(current() + delta);
}

QString CompletionPopup::note() const
{
    const QListWidgetItem *item = m_list->currentItem();
    return item ? item->data(Qt::UserRole + 1).toString() : QString();
}

void CompletionPopup::showNote()
{
    const QString text = note();
    m_note->setText(text);
    // Set before the layout, which leaves room for the note only if it isn't hidden.
    m_note->setVisible(!text.isEmpty());
    if (isVisible())
        showAtCaret();
}

void CompletionPopup::showAtCaret()
{
    const QWidget *area = m_editor->viewport();
    const QFontMetrics fm(m_list->font());
    // 25 entries give 10 rows and scrolling; an empty list still gets the height of one.
    const int rows = qBound(1, m_list->count(), VisibleRows);
    const int rowHeight = qMax(m_list->sizeHintForRow(0), fm.height());
    int widest = 0;
    for (int i = 0; i < m_list->count(); ++i)
        widest = qMax(widest, fm.horizontalAdvance(m_list->item(i)->text()));
    // In a viewport 200 wide, a popup wanting 260 gets 196; in one under 104 it stays at 100.
    const int width = qMin(qMax(widest + 24 + m_list->verticalScrollBar()->sizeHint().width(), 260),
                           qMax(area->width() - 4, 100));
    m_list->setFixedHeight(rows * rowHeight + 4);
    m_note->setFixedWidth(width - 2);
    // isVisibleTo disregards that the popup itself may still be hidden, so its first layout counts
    // the note too.
    const int noteHeight = m_note->isVisibleTo(this) ? m_note->heightForWidth(width - 2) : 0;
    const int height = rows * rowHeight + 6 + noteHeight;
    const QRect caret = m_editor->cursorRect();
    int x = qMin(caret.left(), area->width() - width);
    int y = caret.bottom() + 2;
    // With the caret from 180 to 195, height 100 and a viewport 250 high, 197 + 100 overflows, so
    // y becomes 78. Without room above either, it stays below.
    if (y + height > area->height() && caret.top() - height - 2 >= 0)
        y = caret.top() - height - 2;
    setGeometry(qMax(0, x), qMax(0, y), width, height);
    show();
    raise();
}
