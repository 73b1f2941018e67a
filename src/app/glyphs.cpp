#include "glyphs.h"

#include <QBitmap>
#include <QPainter>

// Stand-in pictures until the drawn ones are in.
QPixmap ToolbarGlyph(int n)
{
    QPixmap pm(32, 32);
    pm.fill(QColor(192, 192, 192));
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawRect(4, 4, 23, 23);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QString::number(n));
    p.end();
    pm.setMask(pm.createMaskFromColor(QColor(192, 192, 192)));
    return pm;
}
