#pragma once
// Where a window that belongs to another (a Run window, the Java shell) first
// stands: beside or below its owner where it fits whole, else over the
// owner but clear of the owner's title, menu bar and toolbar, and never
// larger than the part of the screen that windows may take.
#include <QRect>
#include <QSize>

class QWidget;

namespace WindowPlace {
// The outer rectangle (frame included) for a window of outer size `size`
// beside the owner's outer rectangle `owner` on `available`: to its right,
// below it, to its left or above it, where it fits whole. Else over the
// owner, below the line `keepBottom` (the last of the owner's rows that
// should stay uncovered), as low as the owner reaches and against its right
// edge, smaller down to `minimum` where it must; else as low on the screen
// as it can go, at its minimum height. Never larger than `available`.
QRect outerRect(const QRect &available, const QRect &owner, int keepBottom, QSize size,
                QSize minimum);

// Places `window` so, at its present size, beside `owner` on the owner's
// screen. `keep` is the owner's widget whose bottom ends the rows that stay
// uncovered (its toolbar); without one, the owner's title stays uncovered.
// The window manager is taken to frame the window as it framed the owner.
void besideOwner(QWidget *window, const QWidget *owner, const QWidget *keep);
} // namespace WindowPlace
