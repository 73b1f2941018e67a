#pragma once
// The page control: tab sheets over a QTabWidget. Unlike a bare QTabWidget it
// can have no active page for a moment (right after the active page is freed),
// and its tabs wrap into rows (RowTabBar), so that every tab is always in
// view, however many documents and however long their names.
#include <QTabBar>
#include <QTabWidget>
#include <QVector>

class PageControl;

class TabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TabSheet(PageControl *owner);
    PageControl *pageControl() const { return m_owner; }
    int PageIndex() const;
    int TabIndex() const { return PageIndex(); }
    QString Caption() const;
    void setCaption(const QString &caption);
    // A word shown after the caption in the tab ("deleted"), not part of
    // Caption(); empty for none.
    QString mark() const { return m_mark; }
    void setMark(const QString &mark);
    QString Hint() const { return m_hint; }
    void setHint(const QString &hint); // also the tab's tooltip

private:
    friend class PageControl;
    PageControl *m_owner;
    void showCaption();
    QString m_caption;
    QString m_mark;
    QString m_hint;
};

// A tab bar whose tabs wrap into as many rows as they need within its width,
// with no scroll buttons. With more than one row, each row's tabs are widened
// to fill the row, and the row of the current tab is the one next to the
// pages (the rows after it go to the top, in turn), so the current tab always
// joins its page. A tab wider than the bar shows its name shortened, with the
// full name (the hint) as its tooltip.
class RowTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit RowTabBar(QWidget *parent = nullptr);

    // Where tab i stands in the bar; an empty rectangle for no tab.
    QRect tabRectInRows(int i) const;
    int rowCount() const;
    // The tab at pos in the bar, or -1.
    int tabAtPoint(const QPoint &pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void tabLayoutChange() override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    struct Rows {
        QVector<QRect> rects; // per tab, in the bar
        int count = 0;        // rows
    };
    // The tabs laid out in rows within the given width. Cheap for the few
    // tabs there are, so it is worked out whenever asked.
    Rows layOut(int width) const;
    // The width the tabs wrap within: the room the owner gives its tab bar at
    // its present size (the bar itself may not have been placed yet).
    int wrapWidth() const;
    void setHover(int index);
    int m_hover = -1;
};

class PageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit PageControl(QWidget *parent = nullptr);

    int PageCount() const { return count(); }
    TabSheet *Pages(int i) const;
    // The selected page, or nullptr.
    TabSheet *ActivePage() const;
    void setActivePage(TabSheet *sheet);
    // Creates a sheet owned by this control and attaches it as the last page;
    // when it is the only page it becomes the active page at once.
    TabSheet *addSheet();
    // Removes the page and the editor on it; if it was the active page, no
    // page is active afterwards.
    void freePage(TabSheet *sheet);
    // false: the page before the active one (before the first comes the last);
    // with no active page, the last page. true: the page after it.
    void SelectNextPage(bool forward);
    void Update();
    RowTabBar *rowTabBar() const { return m_bar; }
    // The width the style gives the tab bar at the control's present size.
    int tabBarRoom() const;

private:
    friend class TabSheet;
    RowTabBar *m_bar;
    bool m_noActive = false;
};
