#include "menu.h"

#include <QStyleOptionMenuItem>

void Menu::initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const
{
    QMenu::initStyleOption(option, action);
    const QList<QKeySequence> keys = action->shortcuts();
    if (keys.size() < 2 || action->text().contains(u'\t'))
        return;
    QStringList shown;
    for (const QKeySequence &k : keys)
        shown << k.toString(QKeySequence::NativeText);
    const qsizetype tab = option->text.indexOf(u'\t');
    option->text = (tab < 0 ? option->text : option->text.left(tab)) + u'\t' +
                   shown.join(QStringLiteral(", "));
}
