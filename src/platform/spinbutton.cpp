/*
 * Draws an upper and a lower button in one widget and calls OnUpClick or OnDownClick at once on a
 * left press, then repeatedly while it is held. The press fixes the half; later moves only track
 * whether the pointer is still over it, which decides both the repeats and the sunken look.
 */
#include "spinbutton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

SpinButton::SpinButton(QWidget *parent) : QWidget(parent)
{
    m_repeat.setSingleShot(false);
    // The first timeout comes after FirstDelay; changing the interval here makes the following
    // ones come every RepeatDelay. Off the pressed half the timer runs on without clicks, so they
    // resume when the pointer returns.
    connect(&m_repeat, &QTimer::timeout, this, [this] {
        m_repeat.setInterval(RepeatDelay);
        if (m_inside)
            fire();
    });
}

SpinButton::Half SpinButton::halfAt(const QPoint &p) const
{
    if (!rect().contains(p))
        return None;
    // An odd height gives the spare row to the lower half, as in paintEvent(): at height 15, y 6
    // is Up and y 7 is Down.
    return p.y() < height() / 2 ? Up : Down;
}

void SpinButton::fire()
{
    if (m_pressed == Up && OnUpClick)
        OnUpClick();
    else if (m_pressed == Down && OnDownClick)
        OnDownClick();
}

void SpinButton::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_pressed = halfAt(e->position().toPoint());
    m_inside = m_pressed != None;
    update();
    fire();
    m_repeat.start(FirstDelay);
}

void SpinButton::mouseMoveEvent(QMouseEvent *e)
{
    if (m_pressed == None)
        return;
    const bool inside = halfAt(e->position().toPoint()) == m_pressed;
    if (inside != m_inside) {
        m_inside = inside;
        update();
    }
}

void SpinButton::mouseReleaseEvent(QMouseEvent *)
{
    m_repeat.stop();
    m_pressed = None;
    m_inside = false;
    update();
}

void SpinButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int h = height() / 2;
    const QRect halves[2] = {QRect(0, 0, width(), h), QRect(0, h, width(), height() - h)};
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = halves[i];
        const bool down = m_inside && m_pressed == (i == 0 ? Up : Down);
        opt.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &opt, &p, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = halves[i].adjusted(2, 2, -2, -2);
        if (down)
            arrow.rect.translate(1, 1);
        style()->drawPrimitive(i == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                               &arrow, &p, this);
    }
}
