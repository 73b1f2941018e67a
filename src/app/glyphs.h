#pragma once
#include <QPixmap>

// The picture of toolbar button n (1..11, the button's number): 32 x 32,
// 16 colours, its silver background transparent.
QPixmap ToolbarGlyph(int n);
