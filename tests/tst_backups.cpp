// Backups of unsaved text: the file format and what it refuses, the text
// kept byte for byte in every encoding and line-end style, when a backup is
// written and when it goes, a folder that cannot be written, the offer at the
// next start (Yes, No, Cancel; damaged, foreign and already saved files; a
// file changed since; a run still running), and the real program killed at
// several moments with what the next start offers.
#include "backups.h"
#include "encodedlines.h"
#include "formsfixture.h"
#include "xsession.h"

#include <QTextBlock>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray joined(const QList<QByteArray> &pieces)
{
    QByteArray out;
    for (const QByteArray &p : pieces)
        out += p;
    return out;
}

QStringList folderFiles()
{
    return QDir(Backups::folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QStringList backupFiles()
{
    return QDir(Backups::folder()).entryList({QStringLiteral("*.backup")}, QDir::Files, QDir::Name);
}

// A run that ended without ending its lock, as a crash leaves it.
const QString DeadRun = QStringLiteral("00000000000000d1");

QString plant(int number, const BackupFile::Record &record, const QString &run = DeadRun)
{
    QDir().mkpath(Backups::folder());
    const QString path = QStringLiteral("%1/%2-%3.backup").arg(Backups::folder(), run).arg(number);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(joined(BackupFile::compose(record, {record.payload})));
    return path;
}

BackupFile::Record record(const QString &path, const QByteArray &payload)
{
    BackupFile::Record r;
    r.path = path;
    r.encoding = TextEncoding::Utf8;
    r.lineEnd = LineEnd::Lf;
    r.payloadEncoding = TextEncoding::Utf8;
    r.file = FileStamp::of(path);
    r.payload = payload;
    return r;
}

// The real program on an X server of the test's own, with its backups in
// stateHome and the files on its command line, typed into with xdotool. An
// empty skip and fail: it runs with the keyboard focus in its document.
void startProgram(XSession &x, const QTemporaryDir &folder, const QString &stateHome,
                  const QString &work, const QStringList &files, QString *skip, QString *fail)
{
    *skip = x.startServer(QSize(1024, 768), false);
    if (!skip->isEmpty())
        return;
    x.env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    x.env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    // A copy of its own, with settings beside it: no Paths dialog.
    if (!x.startProgram(folder.path(), "\r\n" + QFile::encodeName(work) + "\r\n0\r\n", files)) {
        *fail = QStringLiteral("the program did not start");
        return;
    }
    const QString id = x.window(QStringLiteral("TARN 1.7"));
    // A machine busy with other tests may take a while to start it.
    if (id.isEmpty() || !x.waitFocus(id, 45000))
        *fail = QStringLiteral("the window did not appear with the focus");
}

// Whether a backup in the folder holds exactly these bytes.
bool backupHolds(const QByteArray &bytes)
{
    for (const QString &name : backupFiles()) {
        BackupFile::Record r;
        if (BackupFile::parse(contents(Backups::folder() + u'/' + name), &r) && r.payload == bytes)
            return true;
    }
    return false;
}
} // namespace

class TestBackups : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void formatRefusesDamage_data();
    void formatRefusesDamage();
    void backupHoldsTheTextByteForByte_data();
    void backupHoldsTheTextByteForByte();
    void writtenAfterAQuietMomentOrWhileTypingGoesOn();
    void longEditIsEncodedInSlices();
    void backupGoesWithTheUnsavedText_data();
    void backupGoesWithTheUnsavedText();
    void unwritableFolderIsSaidOnce();

    void offerAtTheNextStart_data();
    void offerAtTheNextStart();
    void onlyWholeUnsavedBackupsAreOffered();
    void restoredFileChangedSinceSaysSo_data();
    void restoredFileChangedSinceSaysSo();
    void runningTarnKeepsItsBackups();

    void killedProgram_data();
    void killedProgram();
    void secondRunningProgramDoesNotTakeThem();

private:
    RichEdit *open(const QString &name, const QByteArray &bytes);
    void waitForBackup(RichEdit *e);
    std::unique_ptr<FormsFixture> fx;
};

void TestBackups::init()
{
    Backups::DelayMs = 50;
    Backups::LongestDelayMs = 10000;
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
}

void TestBackups::cleanup()
{
    const int unscripted = fx->dialogs.unscripted;
    fx.reset();
    Backups::DelayMs = 2000;
    QCOMPARE(unscripted, 0);
}

RichEdit *TestBackups::open(const QString &name, const QByteArray &bytes)
{
    const QString path = fx->workPath(name);
    fx->writeFile(path, bytes);
    Form1->DropFiles({path});
    return Form1->activeEditor();
}

void TestBackups::waitForBackup(RichEdit *e)
{
    QTRY_VERIFY_WITH_TIMEOUT(!Form1->backups()->backupOf(e).isEmpty(), 5000);
    Form1->backups()->waitForWrites();
}

// ---- the format -------------------------------------------------------------

enum class Damage {
    None,
    CutShort,
    ByteChanged,
    ByteAdded,
    OtherMagic,
    NoDigest,
    KeyTwice,
    RelativePath
};

void TestBackups::formatRefusesDamage_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<bool>("parses");
    QTest::newRow("whole") << Damage::None << true;
    QTest::newRow("cut short by a byte") << Damage::CutShort << false;
    QTest::newRow("a byte of the text changed") << Damage::ByteChanged << false;
    QTest::newRow("a byte added") << Damage::ByteAdded << false;
    QTest::newRow("another first line") << Damage::OtherMagic << false;
    QTest::newRow("no digest") << Damage::NoDigest << false;
    QTest::newRow("a key twice") << Damage::KeyTwice << false;
    QTest::newRow("a relative path") << Damage::RelativePath << false;
}

void TestBackups::formatRefusesDamage()
{
    QFETCH(Damage, damage);
    QFETCH(bool, parses);
    BackupFile::Record r =
        record(QStringLiteral("/home/a b/caf\u00e9\n%.java"), "line\r\nnext\xC3\xA9\n");
    r.encoding = TextEncoding::Windows1252;
    r.lineEnd = LineEnd::Cr;
    r.file.exists = true;
    r.file.size = 12;
    r.file.mtimeNs = 1234567890123456789;
    r.file.inode = 77;
    r.file.device = 2049;
    if (damage == Damage::RelativePath)
        r.path = QStringLiteral("A.java");
    QByteArray bytes = joined(BackupFile::compose(r, {r.payload.left(5), r.payload.mid(5)}));
    switch (damage) {
    case Damage::CutShort:
        bytes.chop(1);
        break;
    case Damage::ByteChanged:
        bytes[bytes.size() - 3] = 'X';
        break;
    case Damage::ByteAdded:
        bytes += '\n';
        break;
    case Damage::OtherMagic:
        bytes.replace("TARN-BACKUP 1", "TARN-BACKUP 2");
        break;
    case Damage::NoDigest:
        bytes.replace("md5=", "sum=");
        break;
    case Damage::KeyTwice:
        bytes.replace("line-end=cr\n", "line-end=cr\nline-end=lf\n");
        break;
    case Damage::None:
    case Damage::RelativePath:
        break;
    }
    BackupFile::Record back;
    QCOMPARE(BackupFile::parse(bytes, &back), parses);
    if (!parses)
        return;
    QCOMPARE(back.path, r.path);
    QCOMPARE(back.encoding, r.encoding);
    QCOMPARE(back.lineEnd, r.lineEnd);
    QCOMPARE(back.payloadEncoding, r.payloadEncoding);
    QVERIFY(back.file == r.file);
    QCOMPARE(back.payload, r.payload);
}

// ---- what a backup holds ------------------------------------------------------

void TestBackups::backupHoldsTheTextByteForByte_data()
{
    QTest::addColumn<QByteArray>("file"); // null: a new document
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("asSaved"); // the payload is what a save would write
    QTest::newRow("UTF-8, LF") << QByteArray("class A {\n\tString s = \"caf\xC3\xA9\";\n}\n")
                               << "int i;\n"
                               << true;
    QTest::newRow("UTF-8 with a mark, CR LF") << QByteArray("\xEF\xBB\xBF"
                                                            "a\r\nb\r\n")
                                              << "x\ny" << true;
    QTest::newRow("Windows-1252, CR") << QByteArray("caf\xE9\rna\xEFve\r") << "\u00fc\n" << true;
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\nc\rd") << "1\n2" << true;
    QTest::newRow("a character the editor stands in for")
        << QByteArray("x\xE2\x80\xA9y\n") << "z" << true;
    QTest::newRow("Windows-1252 with a character it cannot hold")
        << QByteArray("caf\xE9\n") << "\u2192 and \U0001F600" << false;
    QTest::newRow("a new document") << QByteArray() << "public class Hello {\n}\n" << true;
    QTest::newRow("emptied") << QByteArray("gone\n") << "" << true;
}

void TestBackups::backupHoldsTheTextByteForByte()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, typed);
    QFETCH(bool, asSaved);
    fx->start();
    const QString path = fx->workPath("A.java");
    RichEdit *e = nullptr;
    if (file.isNull()) {
        Form1->ExplorerButton1Click(nullptr);
        e = Form1->activeEditor();
    } else {
        e = open("A.java", file);
    }
    QTextCursor c = e->textCursor();
    c.movePosition(QTextCursor::Down);
    c.insertText(typed);
    if (typed.isEmpty()) {
        e->selectAll();
        e->textCursor().removeSelectedText();
    }
    QVERIFY(e->Modified());
    Form1->backups()->backupNow(e);
    Form1->backups()->waitForWrites();
    const QString backup = Form1->backups()->backupOf(e);
    QVERIFY(!backup.isEmpty());

    BackupFile::Record r;
    QVERIFY(BackupFile::parse(contents(backup), &r));
    QCOMPARE(r.path, file.isNull() ? QString() : path);
    QCOMPARE(r.payloadEncoding == r.encoding, asSaved);
    TextContent content;
    QVERIFY(BackupFile::content(r, &content));
    RichEdit back;
    back.loadContent(content);
    QCOMPARE(back.rawText(), e->rawText());
    QCOMPARE(back.format().encoding, e->format().encoding);
    QCOMPARE(back.format().lineEnd, e->format().lineEnd);
    QList<QByteArray> ours, theirs;
    QCOMPARE(e->saveBytes(&ours), asSaved);
    QCOMPARE(back.saveBytes(&theirs), asSaved);
    QCOMPARE(joined(theirs), joined(ours));
    if (asSaved)
        QCOMPARE(r.payload, joined(ours));
    // The document's own file is never touched.
    if (!file.isNull())
        QCOMPARE(contents(path), file);
}

void TestBackups::writtenAfterAQuietMomentOrWhileTypingGoesOn()
{
    fx->start();
    RichEdit *e = open("A.java", "class A {}\n");
    const FileStamp loaded = FileStamp::of(fx->workPath("A.java"));
    Backups::DelayMs = 300;
    e->textCursor().insertText(QStringLiteral("x"));
    QVERIFY(Form1->backups()->backupOf(e).isEmpty()); // not yet: the typing may go on
    waitForBackup(e);
    QVERIFY(backupHolds("xclass A {}\n"));
    // Typing that never pauses is backed up all the same, within the longest delay.
    Backups::DelayMs = 400;
    Backups::LongestDelayMs = 300;
    int typed = 0;
    for (; backupHolds("xclass A {}\n") && typed < 40; ++typed) {
        e->textCursor().insertText(QStringLiteral("x"));
        QTest::qWait(100);
        Form1->backups()->waitForWrites();
    }
    QVERIFY2(typed > 1 && typed < 40, "no backup while the typing went on");
    QVERIFY(backupHolds(QByteArray(typed + 1, 'x') + "class A {}\n"));
    QVERIFY(FileStamp::of(fx->workPath("A.java")) == loaded);
    QCOMPARE(folderFiles().filter(QStringLiteral(".lock")).size(), 1); // this run's
    // The user's alone.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(Form1->backups()->backupOf(e)).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(::stat(QFile::encodeName(Backups::folder()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
}

void TestBackups::longEditIsEncodedInSlices()
{
    // After an edit of every line the text is encoded a few lines a turn,
    // with typing between the turns; what is written is the whole text as a
    // save writes it, and so is the next save.
    EncodedLines::LinesPerPiece = 4;
    Backups::EncodeSliceLines = 8;
    fx->start();
    QByteArray bytes;
    for (int i = 0; i < 100; ++i)
        bytes += "line " + QByteArray::number(i) + (i % 7 == 3 ? "\n" : "\r\n");
    RichEdit *e = open("A.java", bytes);
    Backups::DelayMs = 0;
    QTextCursor c(e->document());
    c.beginEditBlock();
    for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next()) {
        c.setPosition(b.position());
        c.insertText(QStringLiteral("\u00e9"));
    }
    c.endEditBlock();
    int turns = 0;
    for (; e->linesToEncode() > 0 && turns < 100; ++turns) {
        QCoreApplication::processEvents();
        if (turns == 3) { // typed into a line already encoded
            QTextCursor t(e->document()->findBlockByNumber(1));
            t.insertText(QStringLiteral("t"));
        }
    }
    QVERIFY2(turns > 5, "encoded all at once");
    QTRY_VERIFY(!Form1->backups()->backupOf(e).isEmpty());
    Form1->backups()->waitForWrites();
    const QByteArray expected = TextFile::encode(e->rawText(), e->format(), e->otherLineEnds());
    BackupFile::Record r;
    QVERIFY(BackupFile::parse(contents(Form1->backups()->backupOf(e)), &r));
    QCOMPARE(r.payload, expected);
    Form1->ExplorerButton4Click(nullptr);
    QCOMPARE(contents(fx->workPath("A.java")), expected);
    EncodedLines::LinesPerPiece = 256;
    Backups::EncodeSliceLines = 2048;
}

void TestBackups::backupGoesWithTheUnsavedText_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("kept");
    QTest::newRow("save") << "save" << false;
    QTest::newRow("undo to the saved text") << "undo" << false;
    QTest::newRow("close, No") << "close No" << false;
    QTest::newRow("close, Cancel") << "close Cancel" << true;
    QTest::newRow("Close All, No") << "close all No" << false;
    QTest::newRow("reloaded after the file changed") << "reload" << false;
    QTest::newRow("more typing") << "type" << true;
    QTest::newRow("quit, No") << "quit No" << false;
}

void TestBackups::backupGoesWithTheUnsavedText()
{
    QFETCH(QString, action);
    QFETCH(bool, kept);
    fx->start(true);
    RichEdit *e = open("A.java", "class A {}\n");
    e->textCursor().insertText(QStringLiteral("x"));
    waitForBackup(e);
    const QString backup = Form1->backups()->backupOf(e);
    QVERIFY(QFile::exists(backup));
    if (action == "save") {
        Form1->ExplorerButton4Click(nullptr);
    } else if (action == "undo") {
        e->undo();
    } else if (action.startsWith("close")) {
        fx->dialogs.answer(action.endsWith("No") ? MsgResult::No : MsgResult::Cancel);
        if (action.startsWith("close all"))
            Form1->ExplorerButton6Click(nullptr);
        else
            Form1->ExplorerButton5Click(nullptr);
    } else if (action == "reload") {
        fx->dialogs.answer(MsgResult::Yes);
        fx->writeFile(fx->workPath("A.java"), "class A { int theirs; }\n");
        Form1->diskWatch()->checkAll(true);
    } else if (action == "type") {
        e->textCursor().insertText(QStringLiteral("y"));
        QTRY_VERIFY(backupHolds("xyclass A {}\n"));
    } else if (action == "quit No") {
        fx->dialogs.answer(MsgResult::No);
        QVERIFY(Form1->close());
        DestroyForms();
        // A normal end leaves nothing behind, not even its lock.
        QCOMPARE(folderFiles(), QStringList());
        return;
    }
    Form1->backups()->waitForWrites();
    QCOMPARE(QFile::exists(backup), kept);
    QCOMPARE(backupFiles().size(), kept ? 1 : 0);
}

void TestBackups::unwritableFolderIsSaidOnce()
{
    // A state folder that is a file: no backup can be made there.
    const QString notAFolder = fx->workPath("state");
    fx->writeFile(notAFolder, "a file");
    qputenv("XDG_STATE_HOME", QFile::encodeName(notAFolder));
    fx->start();
    RichEdit *e = open("A.java", "class A {}\n");
    e->textCursor().insertText(QStringLiteral("x"));
    Form1->backups()->backupNow(e);
    Form1->backups()->waitForWrites();
    QVERIFY2(Form1->StatusBar1->panelText(1).startsWith("Unsaved changes cannot be backed up in " +
                                                        notAFolder + "/tarn/backups: "),
             qPrintable(Form1->StatusBar1->panelText(1)));
    QVERIFY(Form1->backups()->backupOf(e).isEmpty());
    // Once a run; editing goes on.
    e->textCursor().insertText(QStringLiteral("y"));
    QCOMPARE(Form1->StatusBar1->panelText(1), QStringLiteral("Modified"));
    Form1->backups()->backupNow(e);
    Form1->backups()->waitForWrites();
    QCOMPARE(Form1->StatusBar1->panelText(1), QStringLiteral("Modified"));
    QCOMPARE(e->toPlainText(), QStringLiteral("xyclass A {}\n"));
    QVERIFY(fx->dialogs.messages.isEmpty());
}

// ---- the offer at the next start ----------------------------------------------------

void TestBackups::offerAtTheNextStart_data()
{
    QTest::addColumn<MsgResult>("answer");
    QTest::newRow("Yes") << MsgResult::Yes;
    QTest::newRow("No") << MsgResult::No;
    QTest::newRow("Cancel") << MsgResult::Cancel;
}

void TestBackups::offerAtTheNextStart()
{
    QFETCH(MsgResult, answer);
    const QString a = fx->workPath("A.java");
    fx->writeFile(a, "class A {}\n");
    const QByteArray unsavedA = "class A { /* unsaved */ }\n";
    const QByteArray unsavedNew = "public class Hello {\r\n}\r\n";
    BackupFile::Record fresh = record(QString(), unsavedNew);
    fresh.lineEnd = LineEnd::CrLf;
    const QStringList planted{plant(1, record(a, unsavedA)), plant(2, fresh)};
    fx->dialogs.answer(answer);
    fx->start(true);
    QTRY_COMPARE(fx->dialogs.messages.size(), 1);
    QCOMPARE(fx->dialogs.messages[0].kind, MsgKind::Confirm);
    QCOMPARE(fx->dialogs.lastText(),
             QStringLiteral("Tarn did not end normally. Restore 2 unsaved documents?"));
    QCOMPARE(contents(a), QByteArray("class A {}\n")); // never touched

    if (answer == MsgResult::Cancel) {
        QCOMPARE(Form1->docCount(), 0);
        QCOMPARE(backupFiles().size(), 2);
        // Kept for the next start, which asks again.
        DestroyForms();
        fx->dialogs.answer(MsgResult::No);
        fx->start(true);
        QTRY_COMPARE(fx->dialogs.messages.size(), 2);
        QCOMPARE(fx->dialogs.messages[1].text, fx->dialogs.messages[0].text);
        QTRY_COMPARE(folderFiles(), QStringList());
        return;
    }
    if (answer == MsgResult::No) {
        QCOMPARE(Form1->docCount(), 0);
        QCOMPARE(folderFiles(), QStringList()); // the backups and the ended run's lock
        return;
    }
    // Restored in order, modified, with their paths; a new one stays new.
    QCOMPARE(Form1->docCount(), 2);
    QCOMPARE(Form1->sheetAt(0)->Caption(), QStringLiteral("A.java"));
    QCOMPARE(Form1->sheetAt(0)->Hint(), a);
    QCOMPARE(Form1->editorAt(0)->toPlainText(), QString::fromUtf8(unsavedA));
    QVERIFY(Form1->isUntitled(1));
    QCOMPARE(Form1->sheetAt(1)->Caption(), QStringLiteral("Untitled"));
    QCOMPARE(Form1->editorAt(1)->format().lineEnd, LineEnd::CrLf);
    for (int k = 0; k < 2; ++k) {
        QVERIFY(Form1->editorAt(k)->Modified());
        QVERIFY(Form1->isModified(k));
    }
    QCOMPARE(Form1->StatusBar1->panelText(1), QStringLiteral("Modified"));
    // Each keeps its backup, now this run's, until it is saved or discarded.
    for (const QString &old : planted)
        QVERIFY(!QFile::exists(old));
    QCOMPARE(backupFiles().size(), 2);
    const QString backupA = Form1->backups()->backupOf(Form1->editorAt(0));
    QVERIFY(QFile::exists(backupA));
    QVERIFY(!backupA.contains(DeadRun));
    QVERIFY(!folderFiles().contains(DeadRun + QStringLiteral(".lock")));
    Form1->PageControl1->setActivePage(Form1->sheetAt(0));
    Form1->ExplorerButton4Click(nullptr);
    QCOMPARE(contents(a), unsavedA);
    Form1->backups()->waitForWrites();
    QVERIFY(!QFile::exists(backupA));
    // The new document is saved through Save As, its class's name proposed.
    Form1->PageControl1->setActivePage(Form1->sheetAt(1));
    fx->dialogs.chooseFile(fx->workPath("Hello.java"), 1);
    Form1->ExplorerButton4Click(nullptr);
    QCOMPARE(fx->dialogs.filesSeen.last().fileName, QStringLiteral("Hello.java"));
    QCOMPARE(contents(fx->workPath("Hello.java")), unsavedNew);
    Form1->backups()->waitForWrites();
    QCOMPARE(backupFiles(), QStringList());
}

void TestBackups::onlyWholeUnsavedBackupsAreOffered()
{
    const QString a = fx->workPath("A.java");
    const QString b = fx->workPath("B.java");
    fx->writeFile(a, "class A {}\n");
    fx->writeFile(b, "class B {}\n");
    plant(1, record(a, "class A { int unsaved; }\n"));
    // Damaged: a byte of its text changed after it was written.
    const QString damaged = plant(2, record(b, "class B { int unsaved; }\n"));
    QByteArray bytes = contents(damaged);
    bytes[bytes.size() - 4] = '?';
    fx->writeFile(damaged, bytes);
    // Saved after all: the run ended between the save and the backup's removal.
    const QString saved = plant(3, record(b, "class B {}\n"));
    // Foreign files, whatever they hold.
    fx->writeFile(Backups::folder() + "/notes.txt", "mine");
    fx->writeFile(Backups::folder() + "/" + DeadRun + "-4.backup", "TARN-BACKUP 1\nsomething else");
    fx->dialogs.answer(MsgResult::No);
    fx->start(true);
    QTRY_COMPARE(fx->dialogs.texts(),
                 QStringList{"Tarn did not end normally. Restore 1 unsaved document?"});
    QCOMPARE(contents(damaged), bytes);
    QVERIFY(!QFile::exists(saved));
    QCOMPARE(folderFiles(),
             QStringList({DeadRun + "-2.backup", DeadRun + "-4.backup", "notes.txt"}));
    QCOMPARE(contents(b), QByteArray("class B {}\n"));
    // Nothing whole left: the next start asks nothing.
    DestroyForms();
    fx->start(true);
    QTest::qWait(50);
    QCOMPARE(fx->dialogs.messages.size(), 1);
}

void TestBackups::restoredFileChangedSinceSaysSo_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("changed") << false;
    QTest::newRow("deleted") << true;
}

void TestBackups::restoredFileChangedSinceSaysSo()
{
    QFETCH(bool, deleted);
    const QString a = fx->workPath("A.java");
    fx->writeFile(a, "class A {}\n");
    plant(1, record(a, "class A { int unsaved; }\n"));
    // Another program's since.
    if (deleted)
        QVERIFY(QFile::remove(a));
    else
        fx->writeFile(a, "class A { int theirs; }\n");
    fx->dialogs.answer(MsgResult::Yes);
    fx->start(true);
    QTRY_COMPARE(fx->dialogs.messages.size(), 2);
    QCOMPARE(fx->dialogs.messages[1].kind, MsgKind::Notice);
    QCOMPARE(fx->dialogs.messages[1].text,
             a + (deleted ? " is no longer on disk."
                          : " has changed on disk since its backup was made."));
    QCOMPARE(Form1->editorAt(0)->toPlainText(), QStringLiteral("class A { int unsaved; }\n"));
    QCOMPARE(Form1->PageControl1->tabText(0), deleted ? "A.java (deleted)" : "A.java");
    // Not asked again as a reload; the save asks before it overwrites theirs.
    Form1->diskWatch()->checkAll(true);
    QCOMPARE(fx->dialogs.messages.size(), 2);
    if (!deleted)
        fx->dialogs.answer(MsgResult::Yes);
    Form1->ExplorerButton4Click(nullptr);
    QCOMPARE(fx->dialogs.messages.size(), deleted ? 2 : 3);
    if (!deleted)
        QCOMPARE(fx->dialogs.lastText(),
                 "A.java has changed on disk since it was loaded. Overwrite it?");
    QCOMPARE(contents(a), QByteArray("class A { int unsaved; }\n"));
}

void TestBackups::runningTarnKeepsItsBackups()
{
    // Another Tarn runs: it holds its lock, and its backups are its own.
    const QString run = QStringLiteral("00000000000000e2");
    const QString a = fx->workPath("A.java");
    fx->writeFile(a, "class A {}\n");
    const QString backup = plant(1, record(a, "class A { int unsaved; }\n"), run);
    const QByteArray lock = QFile::encodeName(Backups::folder() + "/" + run + ".lock");
    int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    fx->start(true);
    QTest::qWait(50);
    QVERIFY(fx->dialogs.messages.isEmpty());
    QVERIFY(QFile::exists(backup));
    // Once it has ended, they are offered.
    ::close(fd);
    DestroyForms();
    fx->dialogs.answer(MsgResult::No);
    fx->start(true);
    QTRY_COMPARE(fx->dialogs.messages.size(), 1);
    QVERIFY(!QFile::exists(backup));
}

// ---- the real program, killed -----------------------------------------------------

void TestBackups::killedProgram_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("right after typing") << "typing";
    QTest::newRow("after the backup") << "backup";
    QTest::newRow("during a save") << "save";
}

void TestBackups::killedProgram()
{
    QFETCH(QString, moment);
    Backups::DelayMs = 2000; // the program's own
    // Two documents: A stays unchanged, B is typed into (the last opened is
    // the active one). B is long enough for its save to take a moment.
    const QString a = fx->workPath("A.java");
    const QString b = fx->workPath("B.java");
    fx->writeFile(a, "class A {}\n");
    QByteArray original = "class B {\n\tString s = \"caf\xC3\xA9\";\n";
    for (int i = 0; i < 40000; ++i)
        original += "\tint field" + QByteArray::number(i) + ";\n";
    original += "}\n";
    fx->writeFile(b, original);
    XSession x;
    QTemporaryDir programDir;
    QString skip, fail;
    startProgram(x, programDir, fx->stateDir.path(), fx->work->path(), {a, b}, &skip, &fail);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QVERIFY2(fail.isEmpty(), qPrintable(fail));

    x.type(QStringLiteral("first"));
    QTRY_VERIFY_WITH_TIMEOUT(backupHolds("first" + original), 20000);
    QByteArray unsaved = "first" + original;
    if (moment == "typing") {
        x.type(QStringLiteral("second")); // killed before its backup
    } else if (moment == "backup") {
        x.type(QStringLiteral("second"));
        unsaved = "firstsecond" + original;
        QTRY_VERIFY_WITH_TIMEOUT(backupHolds(unsaved), 20000);
    } else {
        x.key(QStringLiteral("ctrl+s"));
        QTest::qWait(5);
    }
    x.program.kill(); // SIGKILL: nothing of the program's runs any more
    x.program.waitForFinished(5000);
    // During a save the kill leaves the old file or the new one: only in the
    // first case is anything unsaved.
    const bool offered = contents(b) != unsaved;
    if (moment != "save")
        QVERIFY(offered);
    QCOMPARE(contents(a), QByteArray("class A {}\n"));

    fx->dialogs.answer(MsgResult::Yes);
    fx->start(true);
    if (!offered) {
        QTest::qWait(100);
        QCOMPARE(fx->dialogs.messages.size(), 0);
        fx->dialogs.answers.clear();
        QCOMPARE(backupFiles(), QStringList());
        return;
    }
    QTRY_COMPARE(fx->dialogs.texts(),
                 QStringList{"Tarn did not end normally. Restore 1 unsaved document?"});
    QCOMPARE(Form1->docCount(), 1);
    QCOMPARE(Form1->sheetAt(0)->Hint(), b);
    QVERIFY(Form1->editorAt(0)->Modified());
    QList<QByteArray> bytes;
    QVERIFY(Form1->editorAt(0)->saveBytes(&bytes));
    QVERIFY(joined(bytes) == unsaved);
}

void TestBackups::secondRunningProgramDoesNotTakeThem()
{
    Backups::DelayMs = 2000;
    const QString a = fx->workPath("A.java");
    fx->writeFile(a, "class A {}\n");
    XSession x;
    QTemporaryDir programDir;
    QString skip, fail;
    startProgram(x, programDir, fx->stateDir.path(), fx->work->path(), {a}, &skip, &fail);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QVERIFY2(fail.isEmpty(), qPrintable(fail));
    x.type(QStringLiteral("mine"));
    QTRY_VERIFY_WITH_TIMEOUT(backupHolds("mineclass A {}\n"), 20000);
    // A second Tarn while the first runs: nothing offered, nothing taken.
    fx->start(true);
    QTest::qWait(100);
    QVERIFY(fx->dialogs.messages.isEmpty());
    QVERIFY(backupHolds("mineclass A {}\n"));
    DestroyForms();
    // Once the first has died, the next start offers its text.
    x.program.kill(); // SIGKILL: nothing of the program's runs any more
    x.program.waitForFinished(5000);
    fx->dialogs.answer(MsgResult::Yes);
    fx->start(true);
    QTRY_COMPARE(fx->dialogs.messages.size(), 1);
    QCOMPARE(Form1->editorAt(0)->toPlainText(), QStringLiteral("mineclass A {}\n"));
}

QTEST_MAIN(TestBackups)
#include "tst_backups.moc"
