#pragma once
// A status bar with two text panels: the first of a fixed width, the second
// taking the rest. Each panel is at least as wide as its specified width and
// as wide as the longest text it is given room for, in the font in use, so
// that no character of such a text is cut off.
#include <QLabel>
#include <QStatusBar>

class StatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBar(QWidget *parent = nullptr);
    QString panelText(int i) const;
    void setPanelText(int i, const QString &text);
    // A text that may be longer than the panel (a note with a path in it):
    // shortened in the middle to the panel's present width, whole in the
    // panel's tooltip until the panel's next text.
    void setPanelNote(int i, const QString &text);
    QString panelNote(int i) const { return m_panels[i]->toolTip(); }
    QLabel *panel(int i) const { return m_panels[i]; }

    // The widths asked for and the texts each panel must show whole.
    void setPanelRoom(int i, int width, const QString &longest);

protected:
    void changeEvent(QEvent *e) override;

private:
    void fitPanels();
    QLabel *m_panels[2];
    int m_width[2] = {100, 50};
    QString m_longest[2];
};
