/*
 * Places a window against its owner: beside it where the screen has room, otherwise over it but
 * clear of chosen rows if possible. besideOwner measures the widgets and adds the frame to their
 * sizes, and outerRect works on those outer rectangles alone. The frame is taken off again before
 * the resize.
 */
#include "windowplace.h"

#include "application.h"

#include <QMargins>
#include <QWidget>

QRect WindowPlace::outerRect(const QRect &available, const QRect &owner, int keepBottom, QSize size,
                             QSize minimum)
{
    // Keeps minimum <= size <= available, so the bounds given to qBound below never cross.
    size = size.boundedTo(available.size());
    minimum = minimum.boundedTo(size);
    const int w = size.width();
    const int h = size.height();
    const auto atX = [&](int x, int width) {
        // QRect::right() is left + width - 1, hence the + 1: in columns 0 to 999, a width of 300
        // allows x up to 700.
        return qBound(available.left(), x, available.right() - width + 1);
    };
    const auto atY = [&](int y, int height) {
        return qBound(available.top(), y, available.bottom() - height + 1);
    };

    // Beside, below or above the owner, whole.
    if (owner.right() + w <= available.right())
        return QRect(owner.right() + 1, atY(owner.top(), h), w, h);
    // An owner ending at row 599 and a height of 200 just fit a screen ending at row 799.
    if (owner.bottom() + h <= available.bottom())
        return QRect(atX(owner.left(), w), owner.bottom() + 1, w, h);
    if (owner.left() - w >= available.left())
        return QRect(owner.left() - w, atY(owner.top(), h), w, h);
    if (owner.top() - h >= available.top())
        return QRect(atX(owner.left(), w), owner.top() - h, w, h);

    // Over the owner's lower right, where the ends of its longest lines are,
    // below the rows that stay uncovered.
    const int x = atX(owner.right() - w + 1, w);
    const int top = qMax(available.top(), keepBottom + 1);
    const int room = available.bottom() - top + 1;
    if (room >= minimum.height()) {
        const int height = qMin(h, room);
        // Lines up with the owner's bottom edge where it can; height <= room keeps the upper bound
        // at or below the screen's last possible start.
        return QRect(x, qBound(top, owner.bottom() - height + 1, available.bottom() - height + 1),
                     w, height);
    }
    // No room below those rows either: covering as little of them as can be.
    return QRect(x, atY(available.bottom(), minimum.height()), w, minimum.height());
}

void WindowPlace::besideOwner(QWidget *window, const QWidget *owner, const QWidget *keep)
{
    const QRect outerOwner = owner->frameGeometry();
    const QRect innerOwner = owner->geometry();
    // The owner's frame widths are used for the window's too.
    const QMargins frame(innerOwner.left() - outerOwner.left(), innerOwner.top() - outerOwner.top(),
                         outerOwner.right() - innerOwner.right(),
                         outerOwner.bottom() - innerOwner.bottom());
    const QSize extra(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Without a widget to keep, only the rows above the owner's client area stay uncovered.
    const int keepBottom =
        keep ? keep->mapToGlobal(QPoint(0, keep->height() - 1)).y() : innerOwner.top() - 1;
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize()) + extra;
    const QRect outer = outerRect(Application::availableGeometry(owner), outerOwner, keepBottom,
                                  window->size() + extra, minimum);
    // resize() takes the size without the frame.
    window->resize(outer.size() - extra);
    // A top-level window's move() places its frame's corner.
    window->move(outer.topLeft());
}
