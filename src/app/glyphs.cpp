#include "glyphs.h"

#include <QBitmap>
#include <QColor>

// The toolbar pictures, drawn pixel by pixel in the 16 VGA colours. Each is
// 32 x 32 on a silver (#C0C0C0) ground; silver appears nowhere else in them,
// so a mask made from that colour cuts exactly the ground away.
#include "glyphs/close.xpm"
#include "glyphs/closeall.xpm"
#include "glyphs/compile.xpm"
#include "glyphs/help.xpm"
#include "glyphs/load.xpm"
#include "glyphs/new.xpm"
#include "glyphs/paths.xpm"
#include "glyphs/print.xpm"
#include "glyphs/save.xpm"
#include "glyphs/saveas.xpm"
#include "glyphs/view.xpm"

namespace {

// In button order: entry n - 1 is the picture of button n.
const char *const *const kGlyphs[] = {
    new_xpm,     load_xpm, saveas_xpm, save_xpm, close_xpm, closeall_xpm,
    compile_xpm, view_xpm, paths_xpm,  help_xpm, print_xpm,
};

constexpr int kGlyphCount = int(sizeof kGlyphs / sizeof kGlyphs[0]);

} // namespace

QPixmap ToolbarGlyph(int n)
{
    if (n < 1 || n > kGlyphCount)
        return QPixmap();
    QPixmap pm(kGlyphs[n - 1]);
    if (pm.isNull())
        return pm;
    // The silver ground becomes transparent, so the picture sits on whatever
    // colour the toolbar has.
    pm.setMask(pm.createMaskFromColor(QColor(192, 192, 192)));
    return pm;
}
