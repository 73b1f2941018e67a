#include "statusbar.h"

#include "filenames.h"

#include <QEvent>

StatusBar::StatusBar(QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    for (int i = 0; i < 2; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setFrameShape(QFrame::Panel);
        m_panels[i]->setFrameShadow(QFrame::Sunken);
        m_panels[i]->setTextFormat(Qt::PlainText);
    }
    addWidget(m_panels[0]);
    addWidget(m_panels[1], 1);
    fitPanels();
}

QString StatusBar::panelText(int i) const
{
    return m_panels[i]->text();
}

void StatusBar::setPanelText(int i, const QString &text)
{
    // The caret display is set after every key: an unchanged text costs nothing.
    // A file name's bytes that are not UTF-8 are shown as stand-ins.
    const QString shown = DisplayFileName(text);
    if (m_panels[i]->text() != shown)
        m_panels[i]->setText(shown);
    if (!m_panels[i]->toolTip().isEmpty())
        m_panels[i]->setToolTip(QString());
}

void StatusBar::setPanelNote(int i, const QString &text)
{
    QLabel *p = m_panels[i];
    const QFontMetrics fm = p->fontMetrics();
    // The room inside the frame, less the indent a framed label keeps.
    const int room = p->contentsRect().width() - fm.horizontalAdvance(u'x') - 2 * p->margin();
    const QString shown = fm.horizontalAdvance(text) <= room
                              ? text
                              : fm.elidedText(text, Qt::ElideMiddle, qMax(room, 0));
    setPanelText(i, shown);
    p->setToolTip(DisplayFileName(text));
}

void StatusBar::setPanelRoom(int i, int width, const QString &longest)
{
    m_width[i] = width;
    m_longest[i] = longest;
    fitPanels();
}

void StatusBar::changeEvent(QEvent *e)
{
    QStatusBar::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        fitPanels();
}

void StatusBar::fitPanels()
{
    for (int i = 0; i < 2; ++i) {
        QLabel *p = m_panels[i];
        // What the label needs around its text: frame, margins and the
        // indent a framed label keeps on both sides (half an "x" each).
        const QMargins m = p->contentsMargins();
        const int around =
            m.left() + m.right() + 2 * p->margin() +
            (p->indent() >= 0 ? 2 * p->indent() : p->fontMetrics().horizontalAdvance(u'x'));
        // The label measures its text by its bounding box, which can be a
        // pixel wider than the advance.
        const QFontMetrics fm = p->fontMetrics();
        const int text = qMax(
            fm.horizontalAdvance(m_longest[i]),
            fm.boundingRect(QRect(0, 0, 4096, 256), int(p->alignment()), m_longest[i]).width());
        const int need = text + around;
        const int w = qMax(m_width[i], need);
        // A fixed size both ways for the caret panel: it changes at every
        // key, and a label whose size may change lays the status bar out again.
        if (i == 0)
            p->setFixedSize(w, p->sizeHint().height());
        else
            p->setMinimumWidth(w);
    }
}
