/*
 * Shows all keys of an item in the shortcut column and widens the menu to hold them. fitShortcuts
 * measures how far the key lists exceed what QMenu reserves, and initStyleOption adds that
 * difference to each item. A changed action, font or style clears m_fitted, so the next sizeHint
 * or aboutToShow measures again.
 */
#include "menu.h"

#include <QActionEvent>
#include <QStyleOptionMenuItem>

namespace {
// The keys an item shows beside its caption; empty when QMenu's own one is
// enough (one key, or keys written into the caption after a tab).
QString keysShown(const QAction *action)
{
    const QList<QKeySequence> keys = action->shortcuts();
    if (keys.size() < 2 || action->text().contains(u'\t'))
        return QString();
    QStringList shown;
    for (const QKeySequence &k : keys)
        shown << k.toString(QKeySequence::NativeText);
    return shown.join(QStringLiteral(", "));
}
} // namespace

Menu::Menu(const QString &title, QWidget *parent) : QMenu(title, parent)
{
    connect(this, &QMenu::aboutToShow, this, &Menu::fitShortcuts);
}

QSize Menu::sizeHint() const
{
    // The size may be asked for before aboutToShow is emitted, and it must already include the
    // extra width.
    if (!m_fitted)
        const_cast<Menu *>(this)->fitShortcuts();
    return QMenu::sizeHint();
}

void Menu::initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const
{
    QMenu::initStyleOption(option, action);
    option->reservedShortcutWidth += m_extra;
    const QString keys = keysShown(action);
    if (keys.isEmpty())
        return;
    // A tab here comes from QMenu, as keysShown returns nothing for captions with their own. The
    // key after it is replaced, or it would show twice.
    const qsizetype tab = option->text.indexOf(u'\t');
    option->text = (tab < 0 ? option->text : option->text.left(tab)) + u'\t' + keys;
}

void Menu::actionEvent(QActionEvent *e)
{
    QMenu::actionEvent(e);
    m_fitted = false;
}

void Menu::changeEvent(QEvent *e)
{
    QMenu::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        m_fitted = false;
}

void Menu::fitShortcuts()
{
    if (m_fitted)
        return;
    m_fitted = true;
    const QFontMetrics fm(font());
    int first = 0; // what QMenu reserves: its widest first shortcut
    int all = 0;   // what the items show
    for (const QAction *a : actions()) {
        const QKeySequence key = a->shortcut();
        const int own =
            key.isEmpty() ? 0 : fm.horizontalAdvance(key.toString(QKeySequence::NativeText));
        const QString keys = keysShown(a);
        first = qMax(first, own);
        all = qMax(all, keys.isEmpty() ? own : fm.horizontalAdvance(keys));
    }
    // With a widest first key of 40 pixels and a widest list of 90, the column needs 50 more.
    m_extra = all - first;
    // The old minimum goes first, so a menu that lost keys can become narrower again.
    setMinimumWidth(0);
    if (m_extra > 0)
        setMinimumWidth(QMenu::sizeHint().width() + m_extra);
}
