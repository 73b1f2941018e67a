/*
 * Supplies the arrow icons of a tool bar's extension button as pixmaps painted on request, and
 * passes other icon requests to the base class. standardIcon settles size, direction and colours,
 * then has chevrons paint one pixmap for the normal mode and one for the disabled mode. install
 * hands an instance to the application.
 */
#include "style.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>

namespace {
// Two chevrons pointing the way the hidden items lie, in the text colour.
QPixmap chevrons(QSize size, bool horizontal, bool mirrored, const QColor &colour)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 1.2));
    const qreal w = size.width(), h = size.height();
    for (int i = 0; i < 2; ++i) {
        const qreal o = 3.0 * i;
        if (horizontal) {
            // In the 8 pixel width, x is 1.5 and then 4.5, so the chevrons span 1.5 to 4 and 4.5
            // to 7.
            const qreal x = w / 2 - 2.5 + o;
            if (mirrored)
                p.drawPolyline(QPolygonF{{x + 2.5, h / 2 - 3}, {x, h / 2}, {x + 2.5, h / 2 + 3}});
            else
                p.drawPolyline(QPolygonF{{x, h / 2 - 3}, {x + 2.5, h / 2}, {x, h / 2 + 3}});
        } else {
            const qreal y = h / 2 - 2.5 + o;
            p.drawPolyline(QPolygonF{{w / 2 - 3, y}, {w / 2, y + 2.5}, {w / 2 + 3, y}});
        }
    }
    return pm;
}
} // namespace

QIcon Style::standardIcon(StandardPixmap icon, const QStyleOption *option,
                          const QWidget *widget) const
{
    if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(icon, option, widget);
    const bool horizontal = icon == SP_ToolBarHorizontalExtensionButton;
    const bool mirrored =
        (option ? option->direction : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
    // Both pointers may be null: the option's palette wins, then the widget's, then the default
    // one.
    const QPalette pal = option ? option->palette : widget ? widget->palette() : QPalette();
    const QSize size = horizontal ? QSize(8, 16) : QSize(16, 8);
    QIcon i;
    i.addPixmap(
        chevrons(size, horizontal, mirrored, pal.color(QPalette::Active, QPalette::ButtonText)));
    // Without a pixmap for this mode, QIcon would derive a greyed one from the normal pixmap.
    i.addPixmap(
        chevrons(size, horizontal, mirrored, pal.color(QPalette::Disabled, QPalette::ButtonText)),
        QIcon::Disabled);
    return i;
}

void Style::install()
{
    // QApplication takes ownership of the style.
    QApplication::setStyle(new Style);
}
