#include "help.h"

#include "application.h"
#include "glyphs.h"

#include <QCloseEvent>

TForm3 *Form3 = nullptr;

TForm3 *HelpForm()
{
    if (!Form3)
        Form3 = new TForm3();
    return Form3;
}

namespace {
struct Row {
    int glyph; // toolbar button number
    QRect image;
    QPoint label;
    const char *text;
};

const Row rows[] = {
    {1, {4, 4, 19, 27}, {40, 10}, "Opens up a new blank file. F1"},
    {2, {4, 30, 21, 23}, {40, 34}, "Open an existing file. F2"},
    {3, {4, 54, 21, 21}, {40, 58}, "Save file with specified filename. F3"},
    {4, {4, 76, 21, 21}, {40, 80}, "Save active  document. F4"},
    {5, {4, 98, 23, 23}, {40, 106}, "Close active document. F5"},
    {6, {4, 122, 23, 29}, {40, 130}, "Close all open docs. F6"},
    {7, {4, 152, 25, 27}, {40, 158}, "Compile active document. F7"},
    {8, {4, 178, 25, 27}, {40, 184}, "Appletview active document. F8"},
    {11, {4, 204, 25, 25}, {40, 208}, "Print active document. F9"},
    {9, {4, 228, 25, 23}, {40, 232}, "Set path for default work directory. F10"},
    {10, {4, 250, 25, 27}, {40, 256}, "Show this message."},
};

struct Line {
    QPoint at;
    const char *text;
};

const Line lines[] = {
    {{4, 288}, "Spinbutton : Increase/Decrease font size"},
    {{4, 304}, "Wordwrap  : Toggle wordwrap on/off. "},
    {{4, 320}, "Clear Tabs :  Clears all tab positions."},
    {{4, 336}, "Tabs Bar    : Lets You specify tab positions."},
};

QLabel *addLabel(QWidget *parent, QPoint at, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->move(at);
    l->adjustSize();
    // A substitute font can be wider than the one the card was laid out for;
    // a line that would run past the window's right edge moves left, keeping
    // the same margin as on the left, so that it is always read whole.
    const int margin = 4;
    const int room = parent->width() - margin;
    if (l->x() + l->width() > room)
        l->move(qMax(margin, room - l->width()), l->y());
    return l;
}
} // namespace

TForm3::TForm3(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Help"));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    setFont(f);
    resize(285, 404);

    for (int i = 0; i < 11; ++i) {
        const Row &r = rows[i];
        auto *img = new QLabel(this);
        img->setGeometry(r.image);
        img->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // A small copy of the toolbar picture, fitted into the image's square.
        const int side = qMin(r.image.width(), r.image.height());
        img->setPixmap(ToolbarGlyph(r.glyph).scaled(side, side, Qt::KeepAspectRatio,
                                                    Qt::SmoothTransformation));
        Images[i] = img;
        addLabel(this, r.label, QString::fromLatin1(r.text));
    }
    for (const Line &l : lines)
        addLabel(this, l.at, QString::fromLatin1(l.text));
    Label19 =
        addLabel(this, {42, 354}, QStringLiteral("Right-click a document for more commands."));
    FormCreate();
    // The designed size is the outer size, frame included.
    Application::keepDesignedOuterSize(this);
}

void TForm3::FormCreate()
{
    move(Application::ScreenWidth() / 2 - width() / 2,
         Application::ScreenHeight() / 2 - height() / 2);
}

void TForm3::showHelp()
{
    show();
    raise();
    activateWindow();
}

void TForm3::closeEvent(QCloseEvent *e)
{
    // Closing only hides the window; it keeps its place and size.
    e->accept();
}
