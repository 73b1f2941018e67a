// The output view of the Run window: text appended in pieces cut anywhere
// ends up as the same lines, the last ones when there are more than the
// limit; overlong lines are broken; styles follow the text; selection by
// mouse and keys, copy; following the end and staying where the user
// scrolled while older lines are dropped.
#include "outputview.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QtTest>

namespace {

enum Style { Plain, Red };

QList<QTextCharFormat> styles()
{
    QList<QTextCharFormat> f(2);
    f[Plain].setForeground(Qt::black);
    f[Red].setForeground(Qt::red);
    return f;
}

// The lines the text makes with at most `limit` kept, and how many go.
QString lastLines(const QString &text, int limit, qint64 *dropped)
{
    QStringList lines = text.split(u'\n');
    *dropped = limit > 0 ? std::max<qsizetype>(0, lines.size() - limit) : 0;
    return lines.mid(*dropped).join(u'\n');
}

// The text of the lines from..to-1, each ended.
QString numbered(int from, int to)
{
    QString t;
    for (int i = from; i < to; ++i)
        t += QStringLiteral("line %1\n").arg(i);
    return t;
}

// The middle of a line's row in the view.
QPoint rowPoint(const OutputView &v, int row, int x)
{
    return QPoint(x, 4 + row * v.fontMetrics().height() + v.fontMetrics().height() / 2);
}

} // namespace

class TestOutputView : public QObject {
    Q_OBJECT
private slots:
    void pieces_data();
    void pieces();
    void longLines();
    void stylesFollowTheText();
    void selectAndCopy();
    void followAndStay();
};

void TestOutputView::pieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    const QString mixed = QStringLiteral("one\ntwo\n\nfour \u00e4\u20ac\nfive\nsix");
    QTest::newRow("no limit") << mixed << 0;
    QTest::newRow("limit 1") << mixed << 1;
    QTest::newRow("limit 3") << mixed << 3;
    QTest::newRow("ends with a line end, limit 2") << mixed + u'\n' << 2;
    QTest::newRow("only line ends, limit 3") << QStringLiteral("\n\n\n\n\n") << 3;
    QTest::newRow("many lines, limit 100") << numbered(0, 1000) << 100;
}

void TestOutputView::pieces()
{
    // Every way of cutting the text into pieces of one size, in each size:
    // no line lost, doubled or joined at the edges of the pieces.
    QFETCH(QString, text);
    QFETCH(int, limit);
    qint64 dropped = 0;
    const QString expected = lastLines(text, limit, &dropped);
    for (int size : {1, 2, 3, 7, 64, int(text.size())}) {
        for (int offset = 0; offset < std::min<int>(size, 8); ++offset) {
            OutputView v;
            v.setMaximumLines(limit);
            QStringView rest(text);
            v.append(rest.left(offset), Plain);
            for (rest = rest.mid(offset); !rest.isEmpty(); rest = rest.mid(size))
                v.append(rest.left(size), Plain);
            const QString where = QStringLiteral("pieces of %1 after %2").arg(size).arg(offset);
            QVERIFY2(v.text() == expected, qPrintable(where));
            QCOMPARE(v.droppedLines(), dropped);
            QCOMPARE(v.lineCount(), qint64(expected.count(u'\n') + 1));
            QCOMPARE(v.lineText(v.lineCount() - 1), expected.section(u'\n', -1));
            QCOMPARE(v.atLineStart(), expected.endsWith(u'\n') || expected.isEmpty());
        }
    }
}

void TestOutputView::longLines()
{
    // A line longer than the most a line holds is broken there, in pieces
    // as they come or at once; one of just that length is not.
    const qsizetype most = OutputView::MaxLineChars;
    QString wide;
    for (qsizetype i = 0; i < 2 * most + most / 2; ++i)
        wide += QChar(char16_t(u'a' + i % 26));
    for (qsizetype piece : {qsizetype(4096), wide.size()}) {
        OutputView v;
        v.setStyles(styles());
        for (qsizetype i = 0; i < wide.size(); i += piece)
            v.append(QStringView(wide).mid(i, piece), Plain);
        v.append(u"\n", Plain);
        v.append(QString(most, u'x') + u'\n', Red);
        QCOMPARE(v.lineCount(), qint64(5));
        QCOMPARE(v.lineText(0), wide.left(most));
        QCOMPARE(v.lineText(1), wide.mid(most, most));
        QCOMPARE(v.lineText(2), wide.mid(2 * most));
        QCOMPARE(v.lineText(3), QString(most, u'x'));
        QCOMPARE(v.formatAt(3, 0).foreground().color(), QColor(Qt::red));
        QCOMPARE(v.lineText(4), QString());
    }
}

void TestOutputView::stylesFollowTheText()
{
    OutputView v;
    v.setStyles(styles());
    v.setMaximumLines(3);
    v.append(u"drop\nab", Plain);
    v.append(u"cd\nef", Red);
    v.append(u"g\nh", Plain);
    QCOMPARE(v.text(), QStringLiteral("abcd\nefg\nh"));
    const auto colour = [&](int line, int column) {
        return v.formatAt(line, column).foreground().color();
    };
    QCOMPARE(colour(0, 1), QColor(Qt::black));
    QCOMPARE(colour(0, 2), QColor(Qt::red));
    QCOMPARE(colour(1, 1), QColor(Qt::red));
    QCOMPARE(colour(1, 2), QColor(Qt::black));
    QCOMPARE(colour(2, 0), QColor(Qt::black));

    // A line well after the start of its style, in the same append.
    OutputView w;
    w.setStyles(styles());
    w.append(u"x", Red);
    w.append(u"1\n2\n3\n", Plain);
    QCOMPARE(w.formatAt(0, 0).foreground().color(), QColor(Qt::red));
    QCOMPARE(w.formatAt(0, 1).foreground().color(), QColor(Qt::black));
    QCOMPARE(w.formatAt(2, 0).foreground().color(), QColor(Qt::black));
}

void TestOutputView::selectAndCopy()
{
    OutputView v;
    v.resize(400, 200);
    v.append(u"hello world\nsecond line\nthird", Plain);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QWidget *vp = v.viewport();

    // A drag from the left of the first line to the far right of the second.
    QTest::mousePress(vp, Qt::LeftButton, {}, rowPoint(v, 0, 1));
    QTest::mouseMove(vp, rowPoint(v, 1, 390));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, rowPoint(v, 1, 390));
    QCOMPARE(v.selectedText(), QStringLiteral("hello world\nsecond line"));
    // Shift extends it.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, rowPoint(v, 2, 390));
    QCOMPARE(v.selectedText(), QStringLiteral("hello world\nsecond line\nthird"));

    // A double-click takes the word; Ctrl+C copies it.
    const int w = v.fontMetrics().horizontalAdvance(QStringLiteral("hello wo"));
    QTest::mouseDClick(vp, Qt::LeftButton, {}, rowPoint(v, 0, 4 + w));
    QCOMPARE(v.selectedText(), QStringLiteral("world"));
    QTest::keyClick(&v, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("world"));

    QTest::keyClick(&v, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(v.selectedText(), v.text());

    // A selection partly in lines that are then dropped keeps what stays.
    v.select(0, 6, 1, 6);
    v.setMaximumLines(2);
    QCOMPARE(v.selectedText(), QStringLiteral("second"));
}

void TestOutputView::followAndStay()
{
    OutputView v;
    v.resize(300, 200);
    v.setMaximumLines(1000);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    v.append(numbered(0, 1000), Plain);
    v.showNow();
    QScrollBar *bar = v.verticalScrollBar();
    QVERIFY(v.followsEnd());
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(bar->maximum() > 900);

    // Scrolled up, the same lines stay in sight while older ones are
    // dropped beneath them.
    bar->setValue(500);
    QVERIFY(!v.followsEnd());
    const QString top = v.lineText(v.topLine());
    v.append(numbered(1000, 1100), Plain);
    v.showNow();
    QCOMPARE(v.droppedLines(), qint64(101));
    QCOMPARE(v.lineText(v.topLine()), top);
    QVERIFY(!v.followsEnd());

    // Back at the end, it follows again.
    QTest::keyClick(&v, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(v.followsEnd());
    v.append(numbered(1100, 1200), Plain);
    v.showNow();
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(v.topLine(), v.lineCount() - bar->pageStep());
    QCOMPARE(v.lineText(v.lineCount() - 2), QStringLiteral("line 1199"));
}

QTEST_MAIN(TestOutputView)
#include "tst_outputview.moc"
