#pragma once
// A status bar with two text panels: the first 100 pixels wide, the second
// taking the rest.
#include <QLabel>
#include <QStatusBar>

class StatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBar(QWidget *parent = nullptr);
    QString panelText(int i) const;
    void setPanelText(int i, const QString &text);
    QLabel *panel(int i) const { return m_panels[i]; }

private:
    QLabel *m_panels[2];
};
