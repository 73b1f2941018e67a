#pragma once
// A menu that shows every shortcut of an item beside its caption ("F1, Ctrl+N"),
// where QMenu shows only the first, and is wide enough for them.
#include <QMenu>

class Menu : public QMenu {
    Q_OBJECT
public:
    explicit Menu(const QString &title, QWidget *parent = nullptr);
    // Public so that what an item shows can be read back.
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override;
    QSize sizeHint() const override;

protected:
    void actionEvent(QActionEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    // QMenu sizes its shortcut column for each item's first shortcut; the
    // column and the menu grow by what the longest list of them needs more.
    // Measured once the items are complete, when the menu is sized or about
    // to show, not at each item added: a menu of n items built at start-up
    // would measure n² keys.
    void fitShortcuts();
    bool m_fitted = false;
    int m_extra = 0;
};
