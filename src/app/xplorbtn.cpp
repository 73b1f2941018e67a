#include "xplorbtn.h"

#include <QPainter>

TExplorerButton::TExplorerButton(QWidget *owner) : QAbstractButton(owner)
{
    setGeometry(0, 0, 33, 33);
    setEnabled(false);
    setFocusPolicy(Qt::NoFocus);
}

void TExplorerButton::setGlyph(const QPixmap &glyph)
{
    m_glyph = glyph;
    update();
}

void TExplorerButton::enterEvent(QEnterEvent *e)
{
    QAbstractButton::enterEvent(e);
    if (!Disable)
        setEnabled(true);
    update();
}

void TExplorerButton::leaveEvent(QEvent *e)
{
    QAbstractButton::leaveEvent(e);
    setEnabled(false);
    update();
}

void TExplorerButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int W = width();
    const int H = height();
    const QColor face = palette().color(QPalette::Button);
    p.fillRect(rect(), face);

    // The glyph in full colour, centred; pressed, it moves one pixel down-right.
    if (!m_glyph.isNull()) {
        const qreal dpr = m_glyph.devicePixelRatio();
        const QSize gs = (QSizeF(m_glyph.size()) / dpr).toSize();
        QPoint at((W - gs.width()) / 2, (H - gs.height()) / 2);
        if (isDown())
            at += QPoint(1, 1);
        p.drawPixmap(at, m_glyph);
    }

    // Cover the left, bottom and right edges with the button face.
    QPen cover(face, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(cover);
    const QPoint edge[] = {{0, 0}, {0, H - 2}, {W - 2, H - 2}, {W - 2, 0}};
    p.drawPolyline(edge, 4);

    // The raised frame, only while enabled. Each stroke stops one pixel short
    // of its end point.
    if (isEnabled()) {
        p.setPen(QPen(Qt::white, 1));
        p.drawLine(2, 1, 2, H - 3);
        p.setPen(QPen(palette().color(QPalette::WindowText), 1));
        p.drawLine(2, H - 2, W - 3, H - 2);
        p.drawLine(W - 2, H - 2, W - 2, 1);
    }
}
