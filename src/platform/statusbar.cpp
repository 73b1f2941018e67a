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
    // A fixed size both ways: the caret panel changes at every key, and a
    // label whose size may change lays the whole status bar out again.
    m_panels[0]->setFixedSize(100, m_panels[0]->sizeHint().height());
    addWidget(m_panels[0]);
    addWidget(m_panels[1], 1);
}

QString StatusBar::panelText(int i) const
{
    return m_panels[i]->text();
}

void StatusBar::setPanelText(int i, const QString &text)
{
    // Every key press writes the panels; a label given its own text again
    // would still lay the status bar out and repaint.
    if (m_panels[i]->text() == text)
        return;
    m_panels[i]->setText(text);
}
