// Long work in steps: nothing shown in its first half second, then a busy
// cursor and the progress in the panel; paints go on between steps while a
// request to close waits until the work is done.
#include "busywork.h"

#include <QLabel>
#include <QPaintEvent>
#include <QtTest>

namespace {

// Counts a widget's paints.
class Seen : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

Qt::CursorShape overrideShape()
{
    const QCursor *c = QApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
}

} // namespace

class TestBusyWork : public QObject {
    Q_OBJECT
private slots:
    void shownOnlyAfterHalfASecond();
    void paintsGoOnCloseWaits();
};

void TestBusyWork::shownOnlyAfterHalfASecond()
{
    QLabel panel(QStringLiteral("Modified"));
    {
        BusyWork busy(&panel, QStringLiteral("Loading Big.java"));
        busy.step(10);
        QVERIFY(!busy.shown());
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(panel.text(), QStringLiteral("Modified"));

        QTest::qSleep(BusyWork::ShowAfterMs + 20);
        busy.step(40);
        QVERIFY(busy.shown());
        QCOMPARE(overrideShape(), Qt::WaitCursor);
        QCOMPARE(panel.text(), QStringLiteral("Loading Big.java: 40%"));
        busy.step(100);
        QCOMPARE(panel.text(), QStringLiteral("Loading Big.java: 100%"));
    }
    // Done: the cursor and the panel as they were.
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(panel.text(), QStringLiteral("Modified"));
}

void TestBusyWork::paintsGoOnCloseWaits()
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Seen seen;
    window.installEventFilter(&seen);
    {
        BusyWork busy(nullptr, QStringLiteral("Saving"));
        window.update();
        busy.step(20);
        QVERIFY(seen.paints > 0);

        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        busy.step(90);
        QVERIFY(window.isVisible());
    }
    QTRY_VERIFY(!window.isVisible());
}

QTEST_MAIN(TestBusyWork)
#include "tst_busywork.moc"
