#include "pagecontrol.h"

#include "filenames.h"

#include <QTabBar>

TabSheet::TabSheet(PageControl *owner) : QWidget(nullptr), m_owner(owner) {}

int TabSheet::PageIndex() const
{
    return m_owner->indexOf(const_cast<TabSheet *>(this));
}

QString TabSheet::Caption() const
{
    return m_caption;
}

void TabSheet::setCaption(const QString &caption)
{
    m_caption = caption;
    const int i = PageIndex();
    if (i >= 0) {
        // '&' would mark a mnemonic in a tab text; a file name's bytes that
        // are not UTF-8 are shown as stand-ins.
        QString shown = DisplayFileName(caption);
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

PageControl::PageControl(QWidget *parent) : QTabWidget(parent)
{
    setUsesScrollButtons(true);
    tabBar()->setExpanding(false);
    connect(this, &QTabWidget::currentChanged, this, [this](int) { m_noActive = false; });
}

TabSheet *PageControl::Pages(int i) const
{
    return qobject_cast<TabSheet *>(widget(i));
}

TabSheet *PageControl::ActivePage() const
{
    if (m_noActive)
        return nullptr;
    return qobject_cast<TabSheet *>(currentWidget());
}

void PageControl::setActivePage(TabSheet *sheet)
{
    if (!sheet)
        return;
    setCurrentWidget(sheet);
    m_noActive = false;
}

TabSheet *PageControl::addSheet()
{
    auto *sheet = new TabSheet(this);
    const bool wasEmpty = count() == 0;
    const bool keepNone = m_noActive;
    addTab(sheet, QString());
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
    const bool wasActive = !m_noActive && currentIndex() == i;
    const bool keepNone = m_noActive;
    removeTab(i);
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
