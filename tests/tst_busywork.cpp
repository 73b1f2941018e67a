// Long work in steps: nothing shown in its first half second, then a busy
// cursor and the progress in the panel; paints go on between steps while a
// request to close waits until the work is done.
#include "busywork.h"

#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QShortcut>
#include <QTimer>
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
    void escStopsOtherInputIsDropped();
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

void TestBusyWork::escStopsOtherInputIsDropped()
{
    QLineEdit field;
    int saves = 0;
    QShortcut save(QKeySequence(QStringLiteral("Ctrl+S")), &field);
    QObject::connect(&save, &QShortcut::activated, [&saves] { ++saves; });
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    QLabel panel(QStringLiteral("Modified"));
    QObject during; // no stray timer outlives the test
    {
        BusyWork busy(&panel, QStringLiteral("Replace All"), BusyWork::Stop::ByEsc);
        // Keys, shortcuts and clicks that come during a step go nowhere.
        QTimer::singleShot(0, &during, [&] {
            QTest::keyClicks(&field, QStringLiteral("ab"));
            QTest::keyClick(&field, Qt::Key_S, Qt::ControlModifier);
            QTest::mouseDClick(&field, Qt::LeftButton);
        });
        busy.step(10);
        QCOMPARE(field.text(), QString());
        QCOMPARE(saves, 0);
        QVERIFY(!busy.stopped());

        QTimer::singleShot(0, &during, [&] { QTest::keyClick(&field, Qt::Key_Escape); });
        busy.step(20);
        QVERIFY(busy.stopped());
        // Shown, the progress says how to stop it.
        QTest::qSleep(BusyWork::ShowAfterMs + 20);
        busy.step(40);
        QCOMPARE(panel.text(), QStringLiteral("Replace All: 40%   Esc stops"));
    }
    QCOMPARE(panel.text(), QStringLiteral("Modified"));
    // Done, input goes where it did before.
    QTest::keyClicks(&field, QStringLiteral("c"));
    QTest::keyClick(&field, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(field.text(), QStringLiteral("c"));
    QCOMPARE(saves, 1);
}

QTEST_MAIN(TestBusyWork)
#include "tst_busywork.moc"
