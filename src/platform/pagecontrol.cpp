/*
 * Keeps a set of tabbed pages and draws their tabs wrapped into rows. A sheet stores its caption,
 * mark and hint and pushes them to its tab through the owner. The page control lays a flag over
 * Qt's current tab to say that no page is active: freeing the active page sets it, a change of the
 * current tab clears it. The tab bar stores no tab rectangles; painting, hit testing and size
 * hints all call layOut(), the hints with the room the style allows, the others with the bar's
 * actual width.
 */
#include "pagecontrol.h"

#include "filenames.h"

#include <QHelpEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QToolTip>

// Starts without a parent; addTab() in addSheet() gives it one.
TabSheet::TabSheet(PageControl *owner) : QWidget(nullptr), m_owner(owner) {}

int TabSheet::PageIndex() const
{
    // Gives -1 while the sheet is not among the owner's tabs; the setters then just store their
    // value.
    return m_owner->indexOf(const_cast<TabSheet *>(this));
}

QString TabSheet::Caption() const
{
    return m_caption;
}

void TabSheet::setCaption(const QString &caption)
{
    m_caption = caption;
    showCaption();
}

void TabSheet::setMark(const QString &mark)
{
    m_mark = mark;
    showCaption();
}

void TabSheet::showCaption()
{
    const int i = PageIndex();
    if (i >= 0) {
        // '&' would mark a mnemonic in a tab text; a file name's bytes that
        // are not UTF-8 are shown as stand-ins.
        QString shown = DisplayFileName(
            m_mark.isEmpty() ? m_caption : m_caption + QStringLiteral(" (") + m_mark + u')');
        // Doubled last, so that an '&' in the mark is covered too: "a&b" marked "deleted" becomes
        // "a&&b (deleted)".
        m_owner->setTabText(i, shown.replace(u'&', QStringLiteral("&&")));
    }
}

void TabSheet::setHint(const QString &hint)
{
    m_hint = hint;
    const int i = PageIndex();
    if (i >= 0)
        m_owner->setTabToolTip(i, DisplayFileName(hint));
}

PageControl::PageControl(QWidget *parent) : QTabWidget(parent), m_bar(new RowTabBar(this))
{
    setTabBar(m_bar);
    connect(this, &QTabWidget::currentChanged, this, [this](int) { m_noActive = false; });
}

TabSheet *PageControl::Pages(int i) const
{
    return qobject_cast<TabSheet *>(widget(i));
}

TabSheet *PageControl::ActivePage() const
{
    // Qt still has a current tab while the flag is set, so the flag has to be asked first.
    if (m_noActive)
        return nullptr;
    return qobject_cast<TabSheet *>(currentWidget());
}

void PageControl::setActivePage(TabSheet *sheet)
{
    if (!sheet)
        return;
    setCurrentWidget(sheet);
    // Needed besides the currentChanged handler: a sheet that is already Qt's current one causes
    // no signal.
    m_noActive = false;
}

TabSheet *PageControl::addSheet()
{
    auto *sheet = new TabSheet(this);
    const bool wasEmpty = count() == 0;
    const bool keepNone = m_noActive;
    addTab(sheet, QString());
    // The first page becomes active even if the flag was left set by freeing the last one; a later
    // page leaves the flag as it was.
    if (wasEmpty)
        setActivePage(sheet);
    else
        m_noActive = keepNone;
    return sheet;
}

void PageControl::freePage(TabSheet *sheet)
{
    const int i = indexOf(sheet);
    if (i < 0)
        return;
    // Both values are read before removeTab(), which can make a neighbour current and so clear the
    // flag through currentChanged. The flag is set again at the end for the same reason.
    const bool wasActive = !m_noActive && currentIndex() == i;
    const bool keepNone = m_noActive;
    removeTab(i);
    // removeTab() takes the page out of the control but does not delete it.
    delete sheet;
    m_noActive = wasActive || keepNone;
}

void PageControl::SelectNextPage(bool forward)
{
    const int n = count();
    if (n == 0)
        return;
    int target;
    if (ActivePage() == nullptr)
        target = forward ? 0 : n - 1;
    else
        target = (currentIndex() + (forward ? 1 : n - 1)) % n;
    setCurrentIndex(target);
    m_noActive = false;
}

void PageControl::Update()
{
    repaint();
}

int PageControl::tabBarRoom() const
{
    // What the style makes of a tab bar wider than any: the most it gives.
    // (Not through initStyleOption, which asks the tab bar for its size.)
    QStyleOptionTabWidgetFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.shape = m_bar->shape();
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // Four times the control's width asks for more than there is room for, so the style's answer
    // shows its limit. The result is kept between 1 and the control's own width.
    option.tabBarSize = QSize(qMax(width(), 1) * 4, 1);
    const QRect r = style()->subElementRect(QStyle::SE_TabWidgetTabBar, &option, this);
    return qBound(1, r.width(), qMax(width(), 1));
}

// ---- the tab bar in rows ------------------------------------------------------------

RowTabBar::RowTabBar(QWidget *parent) : QTabBar(parent)
{
    setUsesScrollButtons(false);
    setExpanding(false);
    setElideMode(Qt::ElideNone); // shortened here, only where a tab is wider than the bar
    setAttribute(Qt::WA_Hover, true);
    setMouseTracking(true);
}

int RowTabBar::wrapWidth() const
{
    if (const auto *owner = qobject_cast<const PageControl *>(parentWidget()))
        return owner->tabBarRoom();
    return width();
}

RowTabBar::Rows RowTabBar::layOut(int width) const
{
    Rows out;
    const int n = count();
    if (n == 0)
        return out;
    width = qMax(width, 1);
    out.rects.resize(n);

    // Rows of tabs in order, each as many as fit; a tab alone in its row is
    // at most as wide as the bar.
    int height = 0;
    QVector<int> widths(n);
    QVector<QVector<int>> rows(1);
    int x = 0;
    for (int i = 0; i < n; ++i) {
        const QSize hint = tabSizeHint(i);
        height = qMax(height, hint.height());
        widths[i] = qMin(hint.width(), width);
        // In a width of 100, tabs of 60, 50 and 40 give two rows: 60 + 50 is too wide, 50 + 40
        // fits.
        if (x + widths[i] > width && !rows.last().isEmpty()) {
            rows.append(QVector<int>());
            x = 0;
        }
        rows.last().append(i);
        x += widths[i];
    }
    out.count = int(rows.size());

    // Several rows are each filled to the bar's width.
    if (rows.size() > 1) {
        for (const QVector<int> &row : rows) {
            int used = 0;
            for (int i : row)
                used += widths[i];
            // Never negative, as no row was filled past the width. The pixels left by the division
            // go to the last tabs: 11 spare over 3 tabs adds 3, 4 and 4, so the row ends exactly
            // at the edge.
            const int extra = width - used;
            const int k = int(row.size());
            for (int j = 0; j < k; ++j)
                widths[row[j]] += extra / k + (j >= k - extra % k ? 1 : 0);
        }
    }

    // The current tab's row next to the pages (at the bottom); the rows after
    // it go to the top, in order, followed by the ones before it.
    int currentRow = out.count - 1;
    for (int r = 0; r < out.count; ++r)
        if (rows[r].contains(currentIndex()))
            currentRow = r;
    for (int r = 0; r < out.count; ++r) {
        // With three rows and the current tab in row 0, row 0 is shown at 2, row 1 at 0 and row 2
        // at 1. Adding count - 1 keeps the left side of % from going negative.
        const int shownAt = (r - currentRow + out.count - 1) % out.count;
        int left = 0;
        for (int i : rows[r]) {
            out.rects[i] = QRect(left, shownAt * height, widths[i], height);
            left += widths[i];
        }
    }
    return out;
}

QRect RowTabBar::tabRectInRows(int i) const
{
    if (i < 0 || i >= count())
        return QRect();
    return layOut(width()).rects.at(i);
}

int RowTabBar::rowCount() const
{
    return layOut(width()).count;
}

int RowTabBar::tabAtPoint(const QPoint &pos) const
{
    const Rows rows = layOut(width());
    for (int i = 0; i < rows.rects.size(); ++i)
        if (rows.rects.at(i).contains(pos))
            return i;
    return -1;
}

QSize RowTabBar::sizeHint() const
{
    if (count() == 0)
        return QTabBar::sizeHint();
    // One row is as wide as its tabs, several fill the width.
    const Rows rows = layOut(wrapWidth());
    QRect all;
    for (const QRect &r : rows.rects)
        all |= r;
    // QRect::right() and bottom() name the last pixel inside, one less than the size when the
    // union starts at 0.
    return QSize(all.right() + 1, all.bottom() + 1);
}

QSize RowTabBar::minimumSizeHint() const
{
    // No minimum width, so long names do not stop the control from shrinking; the height still
    // covers all the rows.
    return QSize(0, sizeHint().height());
}

void RowTabBar::setHover(int index)
{
    // Mouse moves within one tab end here and cause no repaint.
    if (index == m_hover)
        return;
    m_hover = index;
    update();
}

bool RowTabBar::event(QEvent *e)
{
    // The base class would find tabs by its own one-row layout.
    switch (e->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        setHover(tabAtPoint(static_cast<QHoverEvent *>(e)->position().toPoint()));
        return true;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        setHover(-1);
        // Goes past QTabBar to QWidget, as the hover state is kept here in m_hover.
        return QWidget::event(e);
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(e);
        const int i = tabAtPoint(help->pos());
        if (i >= 0 && !tabToolTip(i).isEmpty())
            QToolTip::showText(help->globalPos(), tabToolTip(i), this, tabRectInRows(i));
        else
            QToolTip::hideText();
        return true;
    }
    default:
        return QTabBar::event(e);
    }
}

void RowTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    const Rows rows = layOut(width());
    const int current = currentIndex();
    const auto draw = [&](int i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        const QRect r = rows.rects.at(i);
        // The rectangle and the positions below replace those initStyleOption() took from the
        // one-row layout.
        option.rect = r;
        // Its place within its own row.
        const auto sameRow = [&](int j) {
            return j >= 0 && j < rows.rects.size() && rows.rects.at(j).top() == r.top();
        };
        const bool first = !sameRow(i - 1), last = !sameRow(i + 1);
        option.position = first && last ? QStyleOptionTab::OnlyOneTab
                          : first       ? QStyleOptionTab::Beginning
                          : last        ? QStyleOptionTab::End
                                        : QStyleOptionTab::Middle;
        option.selectedPosition =
            sameRow(i - 1) && i - 1 == current   ? QStyleOptionTab::PreviousIsSelected
            : sameRow(i + 1) && i + 1 == current ? QStyleOptionTab::NextIsSelected
                                                 : QStyleOptionTab::NotAdjacent;
        option.state.setFlag(QStyle::State_MouseOver, i == m_hover);
        // A tab wider than the bar shortens its name to what fits.
        const int natural = tabSizeHint(i).width();
        if (natural > r.width()) {
            // What the hint holds beyond the text is padding and is kept: a hint of 300 with 260
            // of text, drawn 200 wide, leaves 160 for the name.
            const int room =
                r.width() - (natural - option.fontMetrics.horizontalAdvance(option.text));
            option.text =
                option.fontMetrics.elidedText(option.text, Qt::ElideMiddle, qMax(room, 0));
        }
        painter.drawControl(QStyle::CE_TabBarTab, option);
    };
    for (int i = 0; i < rows.rects.size(); ++i)
        if (i != current)
            draw(i);
    // The current tab last: it may reach over its neighbours.
    if (current >= 0 && current < rows.rects.size())
        draw(current);
}

void RowTabBar::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    const int i = tabAtPoint(e->position().toPoint());
    if (i < 0) {
        e->ignore();
        return;
    }
    emit tabBarClicked(i);
    setCurrentIndex(i);
    e->accept();
}

void RowTabBar::mouseMoveEvent(QMouseEvent *e)
{
    setHover(tabAtPoint(e->position().toPoint()));
    e->accept();
}

void RowTabBar::mouseReleaseEvent(QMouseEvent *e)
{
    // The press has already selected the tab, so nothing is left to do here.
    e->accept();
}

void RowTabBar::mouseDoubleClickEvent(QMouseEvent *e)
{
    const int i = tabAtPoint(e->position().toPoint());
    if (i >= 0 && e->button() == Qt::LeftButton)
        emit tabBarDoubleClicked(i);
    e->accept();
}

void RowTabBar::resizeEvent(QResizeEvent *e)
{
    QTabBar::resizeEvent(e);
    // Rows depend on the width, so a resize can move tabs anywhere in the bar.
    update();
}

void RowTabBar::tabLayoutChange()
{
    QTabBar::tabLayoutChange();
    update();
}

void RowTabBar::tabInserted(int index)
{
    QTabBar::tabInserted(index);
    // The old index may now mean another tab; the next mouse move finds the right one.
    m_hover = -1;
    // Another tab can add a row, so the parent has to ask for the size hint again.
    updateGeometry();
}

void RowTabBar::tabRemoved(int index)
{
    QTabBar::tabRemoved(index);
    m_hover = -1;
    updateGeometry();
}
