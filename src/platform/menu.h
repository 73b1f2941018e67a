#pragma once
// A menu that shows every shortcut of an item beside its caption ("F1, Ctrl+N"),
// where QMenu shows only the first.
#include <QMenu>

class Menu : public QMenu {
    Q_OBJECT
public:
    using QMenu::QMenu;
    // Public so that what an item shows can be read back.
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override;
};
