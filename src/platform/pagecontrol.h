#pragma once
// The page control: tab sheets over a QTabWidget. Unlike a bare QTabWidget it
// can have no active page for a moment (right after the active page is freed).
#include <QTabWidget>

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

private:
    friend class TabSheet;
    bool m_noActive = false;
};
