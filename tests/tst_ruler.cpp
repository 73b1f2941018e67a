// The tab ruler on the main window's surface: its painting, the presses,
// drags and double-clicks that edit it, and how it reaches the editors. Every
// case runs twice: with plain documents, and with Java sources, whose margin
// (line numbers, breakpoints) moves the ruler's origin right with the text.
#include "formsfixture.h"

#include <QTabBar>
#include <QtTest>

namespace {

// A tab position this far beyond the window's width (see atWidth).
constexpr int AtWidth = 100000;

// A marker expected in the ruler band. The position is in pixels from the ruler's origin, so the
// same row of data serves both passes.
struct Marker {
    int position;
    QColor colour;
};

} // namespace

class TestRuler : public QObject {
    Q_OBJECT
public:
    // The flag picks the file type that newDoc() creates, and through it whether the origin moves.
    // The test cases themselves hardly ask which pass they run in.
    explicit TestRuler(bool margin) : m_margin(margin) {}

private slots:
    void init();
    void cleanup();

    void painting_data();
    void painting();
    void band_data();
    void band();
    void pick_data();
    void pick();
    void doubleClickRules_data();
    void doubleClickRules();
    void dragLeftOfOrigin();
    void dragBeyondWidth();
    void rightClickAtOrLeftOfOrigin_data();
    void rightClickAtOrLeftOfOrigin();
    void appliedInPoints_data();
    void appliedInPoints();
    void clearTabs_data();
    void clearTabs();
    void switchingDocumentsKeepsTheRuler();
    void pressesOnControls_data();
    void pressesOnControls();
    void rulerLinesUpWithTheText();

private:
    QWidget *surface() const { return Form1->Surface; }
    // The ruler's origin on the surface: RulerLeft plus the active editor's margin.
    int left() const { return Form1->rulerOrigin(); }
    // In the margin pass, a Java source open, so that the ruler has a margin to follow.
    void marginDoc();
    // Data functions run before init(), so a row cannot ask the window for its width and writes
    // AtWidth plus an offset instead. With a width of 800, AtWidth + 1 becomes 801, while 200 is
    // below the halfway mark and stays 200.
    int atWidth(int v) const { return v >= AtWidth / 2 ? Form1->Width() + v - AtWidth : v; }
    // Presses and releases as the platform reports them on the surface.
    void click(Qt::MouseButton button, int x, int y);
    // With release false the button stays down, so the caller can look at DraggingTab and must
    // send the release itself.
    void doubleClick(int x, int y, bool release = true);
    // Writes the ruler's state directly. Nothing reaches an editor until a later release on the
    // surface applies it.
    void setRuler(int indent, const QList<int> &tabs);
    RichEdit *newDoc();
    QImage shot() const { return surface()->grab().toImage(); }
    // Empty when the ruler band of the image shows exactly the base lines,
    // the ticks and these markers, painted in this order; otherwise the first
    // pixel that differs.
    QString bandMismatch(const QImage &image, const QList<Marker> &markers) const;
    bool hasColour(const QImage &image, const QColor &colour) const;

    // Made in init() and destroyed in cleanup(), so each data row starts with an unedited ruler
    // and no documents.
    std::unique_ptr<FormsFixture> fx;
    bool m_margin;
    // Numbers the files of newDoc() within one row, so that two documents never share a path.
    int m_docs = 0;
    // The colour of the tab markers; green is that of the indent marker.
    const QColor navy{0, 0, 128};
    const QColor green{0, 128, 0};
};

// Settings are written before the start so that they are there to be read. Form1 is used only
// after it, and the wait makes sure the window is on screen before a case sends presses or takes a
// picture.
void TestRuler::init()
{
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    fx->start();
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void TestRuler::cleanup()
{
    fx.reset();
    m_docs = 0;
}

// The release matters as much as the press: it ends a drag and hands the ruler to the active
// editor. Tests use a click at y 49, below the band, to apply the ruler without editing it. QTest
// takes the point (0, 0) as "not given" and presses the widget's centre instead.
void TestRuler::click(Qt::MouseButton button, int x, int y)
{
    QTest::mousePress(surface(), button, {}, QPoint(x, y));
    QTest::mouseRelease(surface(), button, {}, QPoint(x, y));
}

void TestRuler::doubleClick(int x, int y, bool release)
{
    // Press, release, then the double-click in place of the second press.
    click(Qt::LeftButton, x, y);
    QTest::mouseDClick(surface(), Qt::LeftButton, {}, QPoint(x, y));
    if (release)
        QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(x, y));
}

// The tabs list may hold at most 24 values, the size of TabStops. Entries after the last one keep
// -1, the mark of an unused entry, so that whole arrays can be compared afterwards.
void TestRuler::setRuler(int indent, const QList<int> &tabs)
{
    Form1->rulerState().IndentMark = indent;
    Form1->rulerState().TabStops.fill(-1);
    for (qsizetype i = 0; i < tabs.size(); ++i)
        Form1->rulerState().TabStops[i] = atWidth(tabs[i]);
    Form1->rulerState().TabCount = int(tabs.size());
}

// Opening a Java source moves the origin, so left() has to be read after this call, not kept from
// before it.
RichEdit *TestRuler::newDoc()
{
    // A Java source has numbered lines and a breakpoint column; a text file
    // has no margin.
    const QString path =
        fx->workPath(QStringLiteral("Doc%1.%2").arg(++m_docs).arg(m_margin ? "java" : "txt"));
    fx->writeFile(path, "class Doc {\n}\n");
    Form1->DropFiles({path});
    RichEdit *e = Form1->editorAt(Form1->docCount() - 1);
    // On failure QCOMPARE leaves its function with a plain return, which would not compile in one
    // that returns a pointer. Inside the lambda the failure is still recorded, and newDoc() goes
    // on to return the editor.
    [&] { QCOMPARE(e->marginWidth() > 0, m_margin); }();
    return e;
}

// In the plain pass this opens nothing, so its callers also cover a ruler with no document at all.
void TestRuler::marginDoc()
{
    if (m_margin)
        newDoc();
}

// Works out each pixel's colour from the layout rules and compares it with the image. Image pixels
// are matched to widget coordinates one to one, which supposes a device pixel ratio of 1.
QString TestRuler::bandMismatch(const QImage &image, const QList<Marker> &markers) const
{
    const QColor background = Form1->palette().color(QPalette::Window);
    const QColor shadow = Form1->palette().color(QPalette::Dark);
    const QColor light = Form1->palette().color(QPalette::Light);
    // With two equal colours a swapped or absent line would still match, so the comparison would
    // prove nothing.
    if (background == shadow || background == light || shadow == light)
        return QStringLiteral("the palette does not tell the colours apart");
    const int W = Form1->Width();
    const int h = Form1->rulerState().RulerStep / 2;
    // Follows the painting order: each later layer overwrites the colour of the earlier ones, so
    // the last one to cover a pixel wins.
    const auto expected = [&](int x, int y) {
        QColor c = background;
        // The base line is two pixels high, light in row 43 above dark in row 44, and its last
        // column is W - 19.
        if (x >= left() && x <= W - 19 && (y == 43 || y == 44))
            c = y == 44 ? shadow : light;
        // Long ticks cover rows 40 to 47 and short ones, half a step on, rows 42 to 45. Each is a
        // dark column with a light one to its right. The count follows from the window's width,
        // not from where the base line ends.
        for (int k = 0; k <= W / Form1->rulerState().RulerStep; ++k) {
            const int t = left() + k * Form1->rulerState().RulerStep;
            if ((x == t || x == t + 1) && y >= 40 && y <= 47)
                c = x == t ? shadow : light;
            if ((x == t + h || x == t + h + 1) && y >= 42 && y <= 45)
                c = x == t + h ? shadow : light;
        }
        // A marker is a triangle with its tip up, 2, 4, 6 and 8 pixels wide in rows 40 to 43. At
        // position 100 the tip covers 100 and 101 from the origin, the same two columns a tick
        // there would take, and the lowest row covers 97 to 104.
        for (const Marker &m : markers) {
            const int centre = left() + m.position + 1;
            const int k = y - 39;
            if (k >= 1 && k <= 4 && x >= centre - k && x <= centre + k - 1)
                c = m.colour;
        }
        return c;
    };
    // Goes from above the ticks to below them, so that stray paint in the empty rows is found too.
    // This is more than the rows that take presses, which end at 45 (see band_data).
    for (int y = 37; y <= 51; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor want = expected(x, y);
            const QColor got = image.pixelColor(x, y);
            if (got.rgb() != want.rgb())
                return QStringLiteral("(%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(got.name(), want.name());
        }
    }
    return QString();
}

// Looks for an exact colour anywhere in the rows that bandMismatch() checks, for cases that ask
// only whether a marker shows.
bool TestRuler::hasColour(const QImage &image, const QColor &colour) const
{
    for (int y = 37; y <= 51; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
    return false;
}

void TestRuler::painting_data()
{
    QTest::addColumn<int>("indent");
    QTest::addColumn<QList<int>>("tabs");
    QTest::addColumn<QList<int>>("drawn"); // the tab markers that show

    QTest::newRow("empty ruler") << 0 << QList<int>{} << QList<int>{};
    QTest::newRow("indent and two tabs") << 30 << QList<int>{100, 250} << QList<int>{100, 250};
    // The tab is painted after the indent. In the lowest row the indent covers 47 to 54 and the
    // tab 50 to 57, so 50 to 54 must be navy and 47 to 49 stay green.
    QTest::newRow("a tab covers the indent") << 50 << QList<int>{53} << QList<int>{53};
    QTest::newRow("negative indent is none") << -5 << QList<int>{} << QList<int>{};
    // Only -1 stands for an unused entry; other negative positions are drawn, left of the origin.
    QTest::newRow("tab left of the origin") << 0 << QList<int>{-4} << QList<int>{-4};
    // The unused entry is passed over and does not end the painting, so the tab at 60 still shows.
    QTest::newRow("a tab at -1 is not drawn") << 0 << QList<int>{-1, 60} << QList<int>{60};
    QTest::newRow("a tab at the width lets later ones show")
        << 0 << QList<int>{100, AtWidth, 200} << QList<int>{100, AtWidth, 200};
    // The limit is strict, and the tab that crosses it is still painted itself. With a width of
    // 800, a tab at 800 lets the one at 200 show, and a tab at 801 hides it.
    QTest::newRow("a tab past the width hides later ones")
        << 0 << QList<int>{100, AtWidth + 1, 200} << QList<int>{100, AtWidth + 1};
}

void TestRuler::painting()
{
    QFETCH(int, indent);
    QFETCH(QList<int>, tabs);
    QFETCH(QList<int>, drawn);

    marginDoc();
    setRuler(indent, tabs);
    QList<Marker> markers;
    // Zero and negative indents have no marker. The indent goes in first because the tabs are
    // painted over it.
    if (indent > 0)
        markers << Marker{indent, green};
    for (int t : drawn)
        markers << Marker{atWidth(t), navy};
    const QString mismatch = bandMismatch(shot(), markers);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// The rows that take edits are 37 to 45, both included; each end is tested from both sides.
void TestRuler::band_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("inside");
    QTest::newRow("36") << 36 << false;
    QTest::newRow("37") << 37 << true;
    QTest::newRow("45") << 45 << true;
    QTest::newRow("46") << 46 << false;
}

void TestRuler::band()
{
    QFETCH(int, y);
    QFETCH(bool, inside);

    marginDoc();
    doubleClick(left() + 100, y);
    QCOMPARE(Form1->rulerState().TabCount, inside ? 1 : 0);
    // Gives every row the same single tab. Without it, the press outside the band would find
    // nothing to pick simply because the double-click had added nothing.
    setRuler(0, {100});

    QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(left() + 100, y));
    QCOMPARE(Form1->rulerState().DraggingTab, inside);
    // A left press is recorded at any height, inside the band or not.
    QCOMPARE(Form1->rulerState().LastDownY, y);
    QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(left() + 100, y));
    QVERIFY(!Form1->rulerState().DraggingTab);

    click(Qt::RightButton, left() + 30, y);
    QCOMPARE(Form1->rulerState().IndentMark, inside ? 30 : 0);
}

// The tabs stand at 100 and 103 and are picked from up to 4 pixels away. At 104 both are in reach
// and index 0 wins; at 105 the first is 5 away, so the second, 2 away, is taken.
void TestRuler::pick_data()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("picked"); // -1: none

    QTest::newRow("4 left") << 96 << 0;
    QTest::newRow("5 left") << 95 << -1;
    QTest::newRow("within both, the lower index") << 104 << 0;
    QTest::newRow("5 right of the first") << 105 << 1;
    QTest::newRow("4 right of the second") << 107 << 1;
    QTest::newRow("5 right of the second") << 108 << -1;
}

void TestRuler::pick()
{
    QFETCH(int, at);
    QFETCH(int, picked);

    marginDoc();
    doubleClick(left() + 100, 40);
    // The presses of this double-click also pick the tab at 100, 3 pixels away. Without a move in
    // between, the release leaves it where it is.
    doubleClick(left() + 103, 40);
    QCOMPARE(Form1->rulerState().TabCount, 2);

    QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(left() + at, 40));
    QCOMPARE(Form1->rulerState().DraggingTab, picked >= 0);
    // The drag shows which one was taken.
    QTest::mouseMove(surface(), QPoint(left() + 150, 40));
    QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(left() + 150, 40));
    // DraggingTab tells only that some tab was picked. The one that moved to 150 gives the index,
    // and in the -1 rows neither may move.
    QCOMPARE(Form1->rulerState().TabStops[0], picked == 0 ? 150 : 100);
    QCOMPARE(Form1->rulerState().TabStops[1], picked == 1 ? 150 : 103);
}

// A new tab must lie right of the last one added, which need not be the rightmost, and right of
// the indent marker if there is one.
void TestRuler::doubleClickRules_data()
{
    QTest::addColumn<int>("indent");
    QTest::addColumn<QList<int>>("tabs");
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("added");
    QTest::addColumn<bool>("picked"); // by the double-click's second press

    // Fills all entries with 10 to 240. The press at 300 is right of them all, so only the lack of
    // a free entry can refuse it.
    QList<int> full;
    for (int i = 1; i <= 24; ++i)
        full << 10 * i;
    QTest::newRow("first tab") << 0 << QList<int>{} << 40 << true << true;
    QTest::newRow("right of the most recent tab") << 0 << QList<int>{100} << 101 << true << true;
    QTest::newRow("at the most recent tab") << 0 << QList<int>{100} << 100 << false << true;
    // The last entry is 50, so 80 is accepted although the first tab stands at 100.
    QTest::newRow("most recent dragged left: between")
        << 0 << QList<int>{100, 50} << 80 << true << true;
    QTest::newRow("left of the most recent tab")
        << 0 << QList<int>{100, 50} << 40 << false << false;
    QTest::newRow("at the indent marker") << 60 << QList<int>{} << 60 << false << false;
    QTest::newRow("right of the indent marker") << 60 << QList<int>{} << 61 << true << true;
    // An indent of 0 sets no limit, so a tab may go left of the origin.
    QTest::newRow("left of the origin") << 0 << QList<int>{} << -4 << true << true;
    // The stored position equals the mark of an unused entry: the count rises to 1, but the press
    // that follows passes over the entry.
    QTest::newRow("at -1: counted, not picked") << 0 << QList<int>{} << -1 << true << false;
    QTest::newRow("all 24 entries in use") << 0 << full << 300 << false << false;
}

void TestRuler::doubleClickRules()
{
    QFETCH(int, indent);
    QFETCH(QList<int>, tabs);
    QFETCH(int, at);
    QFETCH(bool, added);
    QFETCH(bool, picked);

    RichEdit *e = newDoc();
    setRuler(indent, tabs);
    // A copy of the whole array, so that a change to any other entry shows as well.
    const auto before = Form1->rulerState().TabStops;
    const int count = Form1->rulerState().TabCount;

    // The button stays down here because the release would clear DraggingTab before it could be
    // read.
    doubleClick(left() + at, 40, false);
    QCOMPARE(Form1->rulerState().DraggingTab, picked);
    QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(left() + at, 40));

    auto want = before;
    // New tabs go in at the end, in the order they were added, not sorted by position. In the full
    // row nothing is added, so the index stays within the array.
    if (added)
        want[count] = at;
    QCOMPARE(Form1->rulerState().TabStops, want);
    QCOMPARE(Form1->rulerState().TabCount, count + (added ? 1 : 0));
    // Holds for refused double-clicks too: the releases hand over the tabs that setRuler() had put
    // only into the ruler's state.
    QCOMPARE(e->Paragraph.TabCount(), Form1->rulerState().TabCount);
}

// Positions left of the origin are ignored during a drag, and the tab keeps its last valid place.
// The origin itself is valid and gives 0.
void TestRuler::dragLeftOfOrigin()
{
    RichEdit *e = newDoc();
    doubleClick(left() + 100, 40);
    QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(left() + 101, 40));
    QTest::mouseMove(surface(), QPoint(left() + 20, 300)); // the height plays no part
    // The tab was gripped one pixel to its right, yet it lands on the pointer: that offset is not
    // kept.
    QCOMPARE(Form1->rulerState().TabStops[0], 20);
    QTest::mouseMove(surface(), QPoint(left() - 1, 40));
    QTest::mouseMove(surface(), QPoint(-30, 40));
    QCOMPARE(Form1->rulerState().TabStops[0], 20);
    QTest::mouseMove(surface(), QPoint(left(), 40));
    QCOMPARE(Form1->rulerState().TabStops[0], 0);
    // The release ends the drag without moving the tab to where it happens, so the 0 from the last
    // valid move is what the editor gets.
    QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(-30, 40));
    QVERIFY(!Form1->rulerState().DraggingTab);
    QCOMPARE(e->Paragraph.Tab(0), 0);
    QCOMPARE(e->Paragraph.TabCount(), 1);
}

// A drag has no limit on the right. Once the first tab is past the width, the one at 200 is hidden
// as well, so no marker is expected.
void TestRuler::dragBeyondWidth()
{
    marginDoc();
    doubleClick(left() + 100, 40);
    doubleClick(left() + 200, 40);
    const int W = Form1->Width();
    QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(left() + 100, 40));
    QTest::mouseMove(surface(), QPoint(left() + W + 5, 40));
    QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(left() + W + 5, 40));
    QCOMPARE(Form1->rulerState().TabStops[0], W + 5);
    const QString mismatch = bandMismatch(shot(), {});
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestRuler::rightClickAtOrLeftOfOrigin_data()
{
    QTest::addColumn<int>("x"); // from the origin
    QTest::addColumn<int>("points");
    QTest::newRow("at the origin") << 0 << 0;
    QTest::newRow("left of the origin") << -5 << 0;
    // Pixels become points at three quarters: 4 * 3 / 4 = 3.
    QTest::newRow("right of the origin") << 4 << 3;
}

void TestRuler::rightClickAtOrLeftOfOrigin()
{
    QFETCH(int, x);
    QFETCH(int, points);

    RichEdit *e = newDoc();
    // Starts from an indent of 30 points (40 pixels), so that the zeros expected later show a real
    // change.
    click(Qt::RightButton, left() + 40, 40);
    QCOMPARE(e->Paragraph.FirstIndent(), 30);
    // Leaves a known recorded press, outside the band, for the checks at the end.
    QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(200, 49));
    QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(200, 49));

    click(Qt::RightButton, left() + x, 40);
    // The ruler keeps the raw position, even -5; only the editor's indent is held at 0.
    QCOMPARE(Form1->rulerState().IndentMark, x);
    QCOMPARE(hasColour(shot(), green), x > 0);
    QCOMPARE(e->Paragraph.FirstIndent(), points);
    QCOMPARE(e->Paragraph.LeftIndent(), points);
    // A right-click in the band is not recorded as a press.
    QCOMPARE(Form1->rulerState().LastDownX, 200 - left());
    QCOMPARE(Form1->rulerState().LastDownY, 49);
}

// Fractions of a point are cut off, not rounded: 10 pixels give 7.5 and so 7, 97 give 72.75 and so
// 72, and -5 give -3.75 and so -3.
void TestRuler::appliedInPoints_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("points");
    QTest::newRow("48 px") << 48 << 36;
    QTest::newRow("10 px") << 10 << 7;
    QTest::newRow("97 px") << 97 << 72;
    QTest::newRow("-1 px") << -1 << 0;
    QTest::newRow("-5 px, toward zero") << -5 << -3;
}

void TestRuler::appliedInPoints()
{
    QFETCH(int, pixels);
    QFETCH(int, points);

    RichEdit *e = newDoc();
    doubleClick(left() + pixels, 40);
    QCOMPARE(e->Paragraph.TabCount(), 1);
    QCOMPARE(e->Paragraph.Tab(0), points);
    click(Qt::RightButton, left() + pixels, 40);
    // A tab may be negative in the editor too, but an indent left of the origin counts as none.
    const int indent = pixels > 0 ? points : 0;
    QCOMPARE(e->Paragraph.LeftIndent(), indent);
    QCOMPARE(e->Paragraph.FirstIndent(), indent);
}

void TestRuler::clearTabs_data()
{
    QTest::addColumn<int>("documents");
    QTest::newRow("no document") << 0;
    QTest::newRow("two documents") << 2;
}

// Clearing resets the ruler and also reaches the editors, including one that is not active.
void TestRuler::clearTabs()
{
    QFETCH(int, documents);

    for (int i = 0; i < documents; ++i)
        newDoc();
    // The order counts: with the indent at 20, the tabs at 50 and 100 are each right of all that
    // came before and so are accepted.
    click(Qt::RightButton, left() + 20, 40);
    doubleClick(left() + 50, 40);
    doubleClick(left() + 100, 40);
    if (documents) {
        // Both editors take the ruler; the second stays active.
        Form1->PageControl1->setActivePage(Form1->sheetAt(0));
        click(Qt::LeftButton, 200, 49);
        Form1->PageControl1->setActivePage(Form1->sheetAt(1));
        click(Qt::LeftButton, 200, 49);
    }
    // Picks the second tab so that DragIndex is 1. It keeps that value after the release, which
    // lets the reset to 0 be seen.
    QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(left() + 100, 40));
    QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(left() + 100, 40));
    QCOMPARE(Form1->rulerState().DragIndex, 1);

    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QCOMPARE(Form1->rulerState().TabCount, 0);
    QCOMPARE(Form1->rulerState().IndentMark, 0);
    QCOMPARE(Form1->rulerState().DragIndex, 0);
    std::array<int, 24> cleared;
    cleared.fill(-1);
    QCOMPARE(Form1->rulerState().TabStops, cleared);
    const QString mismatch = bandMismatch(shot(), {});
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    for (int i = 0; i < documents; ++i) {
        RichEdit *e = Form1->editorAt(i);
        const bool active = i == 1;
        // Both editors lose their stops and indents, but only the active one has its count set to
        // 0. The other still counts 2 entries, both reading -1.
        QCOMPARE(e->Paragraph.TabCount(), active ? 0 : 2);
        QCOMPARE(e->Paragraph.Tab(0), -1);
        QCOMPARE(e->Paragraph.Tab(1), -1);
        QCOMPARE(e->Paragraph.LeftIndent(), 0);
        QCOMPARE(e->Paragraph.FirstIndent(), 0);
    }
}

// There is one ruler for all documents. Switching pages neither loads the new document's tabs into
// it nor applies it to that document; the next click on the surface does.
void TestRuler::switchingDocumentsKeepsTheRuler()
{
    RichEdit *a = newDoc();
    RichEdit *b = newDoc();
    Form1->PageControl1->setActivePage(Form1->sheetAt(0));
    click(Qt::RightButton, left() + 40, 40);
    doubleClick(left() + 100, 40);
    // 100 pixels are 75 points. Only the active editor took them.
    QCOMPARE(a->Paragraph.Tab(0), 75);
    QCOMPARE(b->Paragraph.TabCount(), 0);

    Form1->PageControl1->setActivePage(Form1->sheetAt(1));
    QCOMPARE(Form1->rulerState().IndentMark, 40);
    QCOMPARE(Form1->rulerState().TabCount, 1);
    QCOMPARE(Form1->rulerState().TabStops[0], 100);
    QCOMPARE(b->Paragraph.TabCount(), 0);
    QCOMPARE(b->Paragraph.FirstIndent(), 0);

    click(Qt::LeftButton, 200, 49);
    QCOMPARE(b->Paragraph.TabCount(), 1);
    QCOMPARE(b->Paragraph.Tab(0), 75);
    QCOMPARE(b->Paragraph.FirstIndent(), 30);
    QCOMPARE(b->Paragraph.LeftIndent(), 30);
}

// The right button is included because on the surface it would set the indent.
void TestRuler::pressesOnControls_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("editor, left") << "editor" << Qt::LeftButton;
    QTest::newRow("editor, right") << "editor" << Qt::RightButton;
    QTest::newRow("editor, middle") << "editor" << Qt::MiddleButton;
    QTest::newRow("toolbar panel") << "panel" << Qt::LeftButton;
    QTest::newRow("page control beside its tabs") << "pages" << Qt::LeftButton;
}

void TestRuler::pressesOnControls()
{
    QFETCH(QString, target);
    QFETCH(Qt::MouseButton, button);

    RichEdit *e = newDoc();
    e->setPlainText(QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix"));
    e->setSelStart(0);
    doubleClick(left() + 100, 40);
    // Values that no press here would produce, so that any write to these fields shows.
    Form1->displayState().CaretLine = -7;
    Form1->rulerState().LastDownX = Form1->rulerState().LastDownY = -9;

    // Each press at a tab's x and inside the band, in the coordinates of the
    // control pressed.
    QWidget *w = e->viewport();
    // The point is given in the editor's coordinates, margin included, and converted to those of
    // the viewport, which receives the press.
    QPoint at = e->viewport()->mapFrom(e, QPoint(left() + 100, 40));
    if (target == QLatin1String("panel")) {
        w = Form1->Panel1;
        at = QPoint(left() + 100, 30);
    } else if (target == QLatin1String("pages")) {
        w = Form1->PageControl1;
        // Near the right end of the tab row. The check below makes sure that the tab bar does not
        // reach this far and take the press itself.
        at = QPoint(w->width() - 10, Form1->PageControl1->tabBar()->height() / 2);
        QVERIFY(!Form1->PageControl1->tabBar()->geometry().contains(at));
    }
    QTest::mousePress(w, button, {}, at);
    QVERIFY(!Form1->rulerState().DraggingTab);
    QCOMPARE(Form1->rulerState().IndentMark, 0);
    if (w == e->viewport()) {
        // Recorded in the editor's coordinates; the caret display follows.
        QCOMPARE(Form1->rulerState().LastDownX, 100);
        QCOMPARE(Form1->rulerState().LastDownY, 40);
        QCOMPARE(Form1->displayState().CaretLine, e->lineFromChar(-1) + 1);
    } else {
        QCOMPARE(Form1->rulerState().LastDownX, -9);
        QCOMPARE(Form1->rulerState().LastDownY, -9);
        QCOMPARE(Form1->displayState().CaretLine, -7);
    }

    // Nor is a release there a release on the surface: the ruler, changed
    // meanwhile, does not reach the editor.
    const int tabs = e->Paragraph.TabCount();
    const int first = e->Paragraph.Tab(0);
    // Were this applied, the editor's first tab would change from 75 points to 15.
    Form1->rulerState().TabStops[0] = 20;
    QTest::mouseRelease(w, button, {}, at);
    QCOMPARE(e->Paragraph.TabCount(), tabs);
    QCOMPARE(e->Paragraph.Tab(0), first);
}

void TestRuler::rulerLinesUpWithTheText()
{
    // Where the text of a line starts, and where a character after a tab
    // stands, both on the surface and from the ruler's origin: the same
    // for a plain document and for a Java source with its margin.
    const auto measure = [&](RichEdit *e, int *start, int *afterTab) {
        // Position 0 is the start of the line and position 1 is the X behind the tab, so the two x
        // values differ by the width of the tab.
        e->setPlainText(QStringLiteral("\tX"));
        e->setSelStart(0);
        click(Qt::LeftButton, 200, 49); // applies the ruler
        const auto x = [&](int pos) {
            QTextCursor c(e->document());
            c.setPosition(pos);
            // Subtracting left() takes the margin out of the result. It follows the active editor,
            // so the document being measured must be the one on show.
            return e->viewport()->mapTo(surface(), e->cursorRect(c).topLeft()).x() - left();
        };
        *start = x(0);
        *afterTab = x(1);
    };
    // Set before any document is open; each measurement then applies this same tab to its own
    // editor.
    doubleClick(left() + 100, 40);
    QCOMPARE(Form1->rulerState().TabStops[0], 100);

    fx->writeFile(fx->workPath(QStringLiteral("plain.txt")), "text\n");
    Form1->DropFiles({fx->workPath(QStringLiteral("plain.txt"))});
    RichEdit *plain = Form1->editorAt(Form1->docCount() - 1);
    QCOMPARE(plain->marginWidth(), 0);
    int plainStart = 0, plainTab = 0;
    measure(plain, &plainStart, &plainTab);

    const QString path = fx->workPath(QStringLiteral("Aligned.java"));
    fx->writeFile(path, "class Aligned {}\n");
    Form1->DropFiles({path});
    RichEdit *java = Form1->editorAt(Form1->docCount() - 1);
    QVERIFY(java->marginWidth() > 0);
    QCOMPARE(Form1->rulerOrigin(), Form1->rulerState().RulerLeft + java->marginWidth());
    int javaStart = 0, javaTab = 0;
    measure(java, &javaStart, &javaTab);
    QCOMPARE(javaStart, plainStart);
    QCOMPARE(javaTab, plainTab);
    // The stop is where the ruler shows it (its points rounded to pixels).
    QVERIFY2(qAbs(javaTab - javaStart - 100) <= 1,
             qPrintable(QString::number(javaTab - javaStart)));

    // The ruler is painted from the moved origin.
    const QString mismatch = bandMismatch(shot(), {Marker{100, navy}});
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// Both passes get the same arguments, so a test named on the command line runs in each. The second
// runs even if the first fails, and the combined result is nonzero if either had failures.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestRuler plain(false);
    TestRuler margin(true);
    int rc = QTest::qExec(&plain, argc, argv);
    rc |= QTest::qExec(&margin, argc, argv);
    return rc;
}

#include "tst_ruler.moc"
