// Files of open documents changed behind the editor's back: rewritten,
// replaced by a rename, deleted, their mode changed, touched; with and without
// changes of the user's; the look again at activation; the question before a
// save overwrites a changed file; and our own saves changing nothing.
#include "diskwatch.h"
#include "formsfixture.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// What another program does to the file.
enum class Change { Rewrite, Rename, Delete, Chmod, Touch, DeleteAndBack };

void change(const QString &path, Change how, const QByteArray &theirs)
{
    const QByteArray name = QFile::encodeName(path);
    switch (how) {
    case Change::Rewrite: // in place, as a plain editor writes: same inode
        writeBytes(path, theirs);
        break;
    case Change::Rename: { // a new file renamed over the old, as git and most editors do
        const QString temp = path + QStringLiteral(".new");
        writeBytes(temp, theirs);
        QCOMPARE(::rename(QFile::encodeName(temp).constData(), name.constData()), 0);
        break;
    }
    case Change::Delete:
        QVERIFY(QFile::remove(path));
        break;
    case Change::Chmod:
        QCOMPARE(::chmod(name.constData(), 0400), 0);
        break;
    case Change::Touch: { // a new time, the same bytes
        struct timespec times[2] = {{0, UTIME_NOW}, {::time(nullptr) + 100, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
        break;
    }
    case Change::DeleteAndBack: { // a checkout away and back: the same bytes in a new file
        const QByteArray same = contents(path);
        QVERIFY(QFile::remove(path));
        writeBytes(path, same);
        break;
    }
    }
}
} // namespace

class TestDiskWatch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void outsideChange_data();
    void outsideChange();
    void activationSeesWhatNoNotificationTold_data();
    void activationSeesWhatNoNotificationTold();
    void saveAfterOutsideChangeAsks_data();
    void saveAfterOutsideChangeAsks();
    void saveOfDeletedFileWritesItAgain();
    void ownSavesChangeNothing();

private:
    RichEdit *open(const QByteArray &bytes);
    void settle();
    std::unique_ptr<FormsFixture> fx;
    QString path;
};

static const QByteArray Ours = "class A {\n\tint x;\n\tint y;\n}\n";
static const QByteArray Theirs = "class A {\n\tint x; // theirs\n\tint yy;\n\tint z;\n}\n";

void TestDiskWatch::init()
{
    DiskWatch::SettleMs = 20;
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    fx->start(true);
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    path = fx->workPath("A.java");
}

void TestDiskWatch::cleanup()
{
    fx.reset();
    DiskWatch::SettleMs = 100;
}

RichEdit *TestDiskWatch::open(const QByteArray &bytes)
{
    fx->writeFile(path, bytes);
    Form1->DropFiles({path});
    RichEdit *e = Form1->activeEditor();
    // The digest of the loaded file is made behind; it tells a touch from a change.
    Form1->diskWatch()->waitForWork();
    return e;
}

// Lets the notifications of a change arrive and be looked at.
void TestDiskWatch::settle()
{
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(DiskWatch::SettleMs * 3);
        Form1->diskWatch()->waitForWork();
    }
}

void TestDiskWatch::outsideChange_data()
{
    QTest::addColumn<Change>("how");
    QTest::addColumn<bool>("modified"); // the user typed before the change
    QTest::addColumn<int>("answer");    // to "Reload it?": 0 none expected, 1 Yes, 2 No
    QTest::addColumn<bool>("reloaded");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("modifiedAfter");

    QTest::newRow("rewrite, unmodified: reloaded")
        << Change::Rewrite << false << 0 << true << false << false;
    QTest::newRow("rewrite, modified, Yes")
        << Change::Rewrite << true << 1 << true << false << false;
    QTest::newRow("rewrite, modified, No")
        << Change::Rewrite << true << 2 << false << false << true;
    QTest::newRow("rename, unmodified: reloaded")
        << Change::Rename << false << 0 << true << false << false;
    QTest::newRow("rename, modified, Yes") << Change::Rename << true << 1 << true << false << false;
    QTest::newRow("rename, modified, No") << Change::Rename << true << 2 << false << false << true;
    QTest::newRow("delete, unmodified") << Change::Delete << false << 0 << false << true << true;
    QTest::newRow("delete, modified") << Change::Delete << true << 0 << false << true << true;
    QTest::newRow("chmod, unmodified") << Change::Chmod << false << 0 << false << false << false;
    QTest::newRow("chmod, modified") << Change::Chmod << true << 0 << false << false << true;
    QTest::newRow("touch, unmodified") << Change::Touch << false << 0 << false << false << false;
    QTest::newRow("touch, modified") << Change::Touch << true << 0 << false << false << true;
    QTest::newRow("deleted and back, unmodified")
        << Change::DeleteAndBack << false << 0 << false << false << false;
    QTest::newRow("deleted and back, modified")
        << Change::DeleteAndBack << true << 0 << false << false << true;
}

void TestDiskWatch::outsideChange()
{
    QFETCH(Change, how);
    QFETCH(bool, modified);
    QFETCH(int, answer);
    QFETCH(bool, reloaded);
    QFETCH(bool, deleted);
    QFETCH(bool, modifiedAfter);

    RichEdit *e = open(Ours);
    // The caret on line 2, column 4.
    e->setSelStart(e->lineIndex(1) + 3);
    if (modified)
        e->textCursor().insertText(QStringLiteral("mine "));
    const QString before = e->toPlainText();
    const int caret = e->SelStart();
    if (answer)
        fx->dialogs.answer(answer == 1 ? MsgResult::Yes : MsgResult::No);

    change(path, how, Theirs);
    settle();

    const QString question =
        QStringLiteral("A.java has changed on disk. Reload it and lose your changes?");
    QCOMPARE(fx->dialogs.texts(), answer ? QStringList{question} : QStringList());
    QCOMPARE(fx->dialogs.unscripted, 0);
    QCOMPARE(e->toPlainText(), reloaded ? QString::fromUtf8(Theirs) : before);
    if (reloaded)
        QCOMPARE(e->SelStart(), e->lineIndex(1) + (modified ? 8 : 3)); // same line and column
    else
        QCOMPARE(e->SelStart(), caret);
    const int tab = Form1->sheetAt(0)->PageIndex();
    QCOMPARE(Form1->PageControl1->tabText(tab),
             deleted ? QStringLiteral("A.java (deleted)") : QStringLiteral("A.java"));
    QCOMPARE(Form1->sheetAt(0)->Caption(), QStringLiteral("A.java")); // the caption rule is kept
    QCOMPARE(e->Modified(), modifiedAfter);
    QCOMPARE(Form1->isModified(0), modifiedAfter);
    QCOMPARE(Form1->StatusBar1->panelText(1),
             modifiedAfter ? QStringLiteral("Modified") : QString());

    // A change answered once is not asked about again at the next activation.
    Form1->diskWatch()->checkAll(true);
    QCOMPARE(fx->dialogs.messages.size(), answer ? 1 : 0);
}

void TestDiskWatch::activationSeesWhatNoNotificationTold_data()
{
    QTest::addColumn<Change>("how");
    QTest::addColumn<bool>("modified");
    QTest::newRow("rewrite, unmodified") << Change::Rewrite << false;
    QTest::newRow("rename, modified") << Change::Rename << true;
    QTest::newRow("delete") << Change::Delete << false;
}

void TestDiskWatch::activationSeesWhatNoNotificationTold()
{
    // A file system that notifies nothing: only the activation's look sees
    // the change (here before any notification could arrive).
    QFETCH(Change, how);
    QFETCH(bool, modified);
    RichEdit *e = open(Ours);
    if (modified)
        e->textCursor().insertText(QStringLiteral("mine "));
    fx->dialogs.answer(MsgResult::Yes);
    change(path, how, Theirs);
    Form1->diskWatch()->checkAll(true);
    if (how == Change::Delete) {
        QCOMPARE(Form1->PageControl1->tabText(0), QStringLiteral("A.java (deleted)"));
        QVERIFY(e->Modified());
    } else {
        QCOMPARE(e->toPlainText(), QString::fromUtf8(Theirs));
        QCOMPARE(fx->dialogs.messages.size(), modified ? 1 : 0);
        QVERIFY(!e->Modified());
    }
}

void TestDiskWatch::saveAfterOutsideChangeAsks_data()
{
    QTest::addColumn<Change>("how");
    QTest::addColumn<int>("answer"); // to "Overwrite it?": 0 none expected, 1 Yes, 2 No
    QTest::addColumn<bool>("written");
    QTest::newRow("rewrite, Yes") << Change::Rewrite << 1 << true;
    QTest::newRow("rewrite, No") << Change::Rewrite << 2 << false;
    QTest::newRow("rename, Yes") << Change::Rename << 1 << true;
    QTest::newRow("rename, No") << Change::Rename << 2 << false;
    QTest::newRow("touch: the same bytes, no question") << Change::Touch << 0 << true;
    QTest::newRow("chmod: no question") << Change::Chmod << 0 << true;
}

void TestDiskWatch::saveAfterOutsideChangeAsks()
{
    QFETCH(Change, how);
    QFETCH(int, answer);
    QFETCH(bool, written);
    RichEdit *e = open(Ours);
    e->textCursor().insertText(QStringLiteral("// mine\n"));
    const QByteArray mine = "// mine\n" + Ours;
    change(path, how, Theirs);
    if (how == Change::Chmod) // still ours to write
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    const QByteArray theirs = contents(path);
    if (answer)
        fx->dialogs.answer(answer == 1 ? MsgResult::Yes : MsgResult::No);
    // Saved before any look at the file: the save itself sees the change.
    Form1->ExplorerButton4Click(nullptr);
    QCOMPARE(fx->dialogs.texts(),
             answer ? QStringList{"A.java has changed on disk since it was loaded. Overwrite it?"}
                    : QStringList());
    QCOMPARE(fx->dialogs.messages.value(0).kind, answer ? MsgKind::Question : MsgKind::Notice);
    QCOMPARE(contents(path), written ? mine : theirs);
    QCOMPARE(e->Modified(), !written);
    // Declined, a close stops as a cancelled save does: the page stays.
    if (!written) {
        fx->dialogs.answer(MsgResult::Yes); // "Save A.java"
        fx->dialogs.answer(MsgResult::No);  // "Overwrite it?"
        Form1->ExplorerButton5Click(nullptr);
        QCOMPARE(Form1->docCount(), 1);
        QCOMPARE(contents(path), theirs);
    }
    // Written, nothing more is asked: the file is the document's again.
    settle();
    Form1->diskWatch()->checkAll(true);
    QCOMPARE(fx->dialogs.unscripted, 0);
}

void TestDiskWatch::saveOfDeletedFileWritesItAgain()
{
    RichEdit *e = open(Ours);
    QVERIFY(QFile::remove(path));
    settle();
    QCOMPARE(Form1->PageControl1->tabText(0), QStringLiteral("A.java (deleted)"));
    QVERIFY(e->Modified());
    // Closing asks, as for any unsaved text.
    Form1->ExplorerButton5Click(nullptr); // unscripted: Cancel
    QCOMPARE(fx->dialogs.texts(), QStringList{"Save A.java"});
    fx->dialogs.unscripted = 0;
    Form1->ExplorerButton4Click(nullptr);
    QCOMPARE(contents(path), Ours);
    QCOMPARE(Form1->PageControl1->tabText(0), QStringLiteral("A.java"));
    QVERIFY(!e->Modified());
    settle();
    QVERIFY(!e->Modified());
    QCOMPARE(fx->dialogs.messages.size(), 1);
}

void TestDiskWatch::ownSavesChangeNothing()
{
    // Save, Save As onto the same name, and a Save As to a new name: none is
    // an outside change (no question, no reload: the undo history stays).
    RichEdit *e = open(Ours);
    for (int round = 0; round < 3; ++round) {
        e->textCursor().insertText(QStringLiteral("x"));
        if (round == 0) {
            Form1->ExplorerButton4Click(nullptr);
        } else {
            path = fx->workPath(round == 1 ? "A.java" : "B.java");
            fx->dialogs.chooseFile(path, 1);
            Form1->ExplorerButton3Click(nullptr);
        }
        settle();
        Form1->diskWatch()->checkAll(true);
        QVERIFY(!e->Modified());
        QVERIFY(e->document()->isUndoAvailable());
        QCOMPARE(contents(path), QByteArray(round + 1, 'x') + Ours);
    }
    QCOMPARE(fx->dialogs.messages.size(), 0);
    // The old file is no longer the document's: a change to it is no concern.
    change(fx->workPath("A.java"), Change::Rewrite, Theirs);
    settle();
    Form1->diskWatch()->checkAll(true);
    QCOMPARE(e->toPlainText(), QString::fromUtf8("xxx" + Ours));
    // The new one is.
    change(path, Change::Rewrite, Theirs);
    settle();
    QCOMPARE(e->toPlainText(), QString::fromUtf8(Theirs));
    QCOMPARE(fx->dialogs.messages.size(), 0);
}

QTEST_MAIN(TestDiskWatch)
#include "tst_diskwatch.moc"
