#include "statusbar.h"

StatusBar::StatusBar(QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    for (int i = 0; i < 2; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setFrameShape(QFrame::Panel);
        m_panels[i]->setFrameShadow(QFrame::Sunken);
        m_panels[i]->setTextFormat(Qt::PlainText);
    }
    m_panels[0]->setFixedWidth(100);
    addWidget(m_panels[0]);
    addWidget(m_panels[1], 1);
}

QString StatusBar::panelText(int i) const
{
    return m_panels[i]->text();
}

void StatusBar::setPanelText(int i, const QString &text)
{
    m_panels[i]->setText(text);
}
