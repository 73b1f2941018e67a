// Where a save goes: never-named documents, one page per file, the command
// line's relative names, names the Save dialog must take literally, long
// names, and the question before a text is saved in another encoding.
#include "filenames.h"
#include "formsfixture.h"

#include <QLineEdit>
#include <QtTest>

namespace {
// A file that cannot be opened gives "<missing>", so an absent file compares unequal to an empty
// one. The cancelled rows of saveOfNeverNamedDocument expect exactly this text for the target.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Hidden and system entries count too, so a temporary file left by a save, whose name may begin
// with a dot, spoils a comparison. Subfolders are not listed.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}
} // namespace

// Each row of each test gets its own FormsFixture, and the tests drive the global Form1 as a user
// would. Answers to dialogs are queued in fx->dialogs before the action that opens them, because
// the action runs through to its end inside one call. Documents are addressed by slot, which is
// the page's index.
class TestSaveFlow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void newDocumentsSavedOneAfterTheOther();
    void saveOfNeverNamedDocument_data();
    void saveOfNeverNamedDocument();
    void oneFileOnePage_data();
    void oneFileOnePage();
    void saveAsOntoAnotherOpenDocument_data();
    void saveAsOntoAnotherOpenDocument();
    void relativeCommandLineNameIsTheStartFoldersFile();
    void saveDialogTakesTypedNameLiterally_data();
    void saveDialogTakesTypedNameLiterally();
    void longNamesSave_data();
    void longNamesSave();
    void saveAsNameTooLong_data();
    void saveAsNameTooLong();
    void textTheEncodingCannotHold_data();
    void textTheEncodingCannotHold();

private:
    void newDocWith(const QString &text);
    void type(int slot, const QString &text);
    // Held by pointer because relativeCommandLineNameIsTheStartFoldersFile has to replace the
    // fixture halfway through.
    std::unique_ptr<FormsFixture> fx;
};

void TestSaveFlow::init()
{
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    fx->start();
}

void TestSaveFlow::cleanup()
{
    // QtTest calls this after a failed check too, so the forms and the work folder of one row
    // never reach the next.
    fx.reset();
}

// Relies on newDocument() adding its page last, so that docCount() - 1 is the new slot. type()
// also leaves that page active, which is what lets a following saveActiveDocument() act on it.
void TestSaveFlow::newDocWith(const QString &text)
{
    Form1->newDocument();
    type(Form1->docCount() - 1, text);
}

// Activates the page and leaves it active, then inserts at the cursor. In a file just opened the
// cursor is at the start, so "new " before "b" gives "new b"; after earlier typing it is behind
// that text, so "one" and then "1" gives "one1".
void TestSaveFlow::type(int slot, const QString &text)
{
    Form1->PageControl1->setActivePage(Form1->sheetAt(slot));
    Form1->editorAt(slot)->textCursor().insertText(text);
}

void TestSaveFlow::newDocumentsSavedOneAfterTheOther()
{
    newDocWith("one");
    fx->dialogs.chooseFile(fx->workPath("One.java"), 1);
    Form1->saveActiveDocument();
    newDocWith("two");
    fx->dialogs.chooseFile(fx->workPath("Two.java"), 1);
    Form1->saveActiveDocument();
    QCOMPARE(contents(fx->workPath("One.java")), QByteArray("one"));
    QCOMPARE(contents(fx->workPath("Two.java")), QByteArray("two"));
    QCOMPARE(Form1->sheetAt(0)->Caption(), QStringLiteral("One.java"));
    QCOMPARE(Form1->sheetAt(1)->Hint(), fx->workPath("Two.java"));
    // Once named, a document saves to its file without asking.
    type(0, "1");
    Form1->saveActiveDocument();
    QCOMPARE(contents(fx->workPath("One.java")), QByteArray("one1"));
    // Still the two dialogs of the first saves: the third save went straight to One.java.
    QCOMPARE(fx->dialogs.filesSeen.size(), 2);

    // Shutdown with two new documents, both answered Yes: both are kept.
    newDocWith("three");
    newDocWith("four");
    // The script fits only if the document made last is asked about first. In the other order
    // Four.java would hold "three", and the contents checked below would differ.
    fx->dialogs.answer(MsgResult::Yes);
    fx->dialogs.chooseFile(fx->workPath("Four.java"), 1);
    fx->dialogs.answer(MsgResult::Yes);
    fx->dialogs.chooseFile(fx->workPath("Three.java"), 1);
    QVERIFY(Form1->FormClose());
    QCOMPARE(contents(fx->workPath("Three.java")), QByteArray("three"));
    QCOMPARE(contents(fx->workPath("Four.java")), QByteArray("four"));
    // "Untitled" is only a caption and must not turn into a file name in the default folder.
    QVERIFY(!QFile::exists(fx->workPath("Untitled")));
    QCOMPARE(fx->dialogs.unscripted, 0);
}

void TestSaveFlow::saveOfNeverNamedDocument_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("staysOpen");
    for (const char *caller : {"F4", "Close", "Close All", "shutdown", "Compile"}) {
        // An answered save leaves the page open only for F4 and Compile, while a cancelled one
        // leaves it open for every caller. "Close" thus gives staysOpen false when answered and
        // true when cancelled.
        const bool keeps = QByteArray(caller) == "F4" || QByteArray(caller) == "Compile";
        QTest::addRow("%s, Save As answered", caller) << caller << true << keeps;
        QTest::addRow("%s, Save As cancelled", caller) << caller << false << true;
    }
}

void TestSaveFlow::saveOfNeverNamedDocument()
{
    QFETCH(QString, caller);
    QFETCH(bool, answered);
    QFETCH(bool, staysOpen);
    newDocWith("class A {}");
    const QString target = fx->workPath("A.java");
    // A save that took the caption for a path would overwrite this file, which is compared again
    // after the action.
    fx->writeFile(fx->workPath("Untitled"), "someone else's file");
    // The closing callers first ask whether to save, so they need a Yes before the Save As dialog.
    // F4 and Compile go to the dialog directly.
    const bool asks = caller != "F4" && caller != "Compile";
    if (asks)
        fx->dialogs.answer(MsgResult::Yes);
    if (answered)
        fx->dialogs.chooseFile(target, 1);
    else
        fx->dialogs.cancelFile();

    // Only Close All and shutdown set this, and it is compared only for those two.
    bool result = true;
    Application::guarded([&] {
        if (caller == "F4")
            Form1->saveActiveDocument();
        else if (caller == "Close")
            Form1->closeActiveDocument();
        else if (caller == "Close All")
            result = Form1->closeAllDocuments();
        else if (caller == "shutdown")
            result = Form1->FormClose();
        else
            Form1->compileActiveDocument();
    });

    QCOMPARE(fx->dialogs.filesSeen.size(), 1);
    QCOMPARE(fx->dialogs.filesSeen[0].kind, FileDialog::Save);
    QCOMPARE(contents(fx->workPath("Untitled")), QByteArray("someone else's file"));
    QCOMPARE(contents(target), answered ? QByteArray("class A {}") : QByteArray("<missing>"));
    // A cancelled dialog has to come back as false, or the caller would go on closing with the
    // text unsaved.
    if (caller == "Close All" || caller == "shutdown")
        QCOMPARE(result, answered);
    QCOMPARE(Form1->docCount(), staysOpen ? 1 : 0);
    // The list of documents and the pages must shrink together, since a slot indexes both.
    QCOMPARE(Form1->PageControl1->PageCount(), Form1->docCount());
    if (staysOpen) {
        // The form and the editor each keep a modified mark. A save clears both and a cancel
        // leaves both set.
        QCOMPARE(int(Form1->isModified(0)), answered ? 0 : 1);
        QCOMPARE(Form1->editorAt(0)->Modified(), !answered);
        QCOMPARE(Form1->sheetAt(0)->Caption(),
                 answered ? QStringLiteral("A.java") : QStringLiteral("Untitled"));
    }
    // A cancelled compile runs nothing; an answered one goes on to the launcher.
    if (caller == "Compile")
        QCOMPARE(fx->dialogs.texts().contains(QStringLiteral("Compile Failed !")), answered);
    QCOMPARE(fx->dialogs.unscripted, 0);
}

void TestSaveFlow::oneFileOnePage_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("path"); // relative to the work folder, or as given
    QTest::newRow("the same path, dropped") << "drop"
                                            << "A.java";
    QTest::newRow("a relative path, dropped") << "drop relative"
                                              << "A.java";
    QTest::newRow("through a symbolic link") << "drop"
                                             << "link.java";
    QTest::newRow("through a linked folder") << "drop"
                                             << "linkdir/A.java";
    QTest::newRow("a/../a") << "drop"
                            << "sub/../A.java";
    QTest::newRow("the Open dialog") << "open"
                                     << "A.java";
    QTest::newRow("the command line") << "command line"
                                      << "A.java";
}

void TestSaveFlow::oneFileOnePage()
{
    QFETCH(QString, how);
    QFETCH(QString, path);
    fx->writeFile(fx->workPath("A.java"), "a");
    QVERIFY(QDir(fx->work->path()).mkdir("sub"));
    QVERIFY(QFile::link(fx->workPath("A.java"), fx->workPath("link.java")));
    QVERIFY(QFile::link(fx->work->path(), fx->workPath("linkdir")));
    Form1->DropFiles({fx->workPath("A.java")});
    TabSheet *page = Form1->sheetAt(0);
    Form1->newDocument(); // another page is the active one
    // This unsaved text shows a reload: the page reads "edited a" if it was kept and "a" if the
    // file was read again.
    type(0, "edited ");

    if (how == "drop") {
        Form1->DropFiles({fx->workPath(path)});
    } else if (how == "drop relative") {
        Form1->DropFiles({path});
    } else if (how == "open") {
        fx->dialogs.chooseFile(fx->workPath(path));
        Form1->openDocument();
    } else {
        // Follows the command line route by hand: an absolute path first, then OpenFromPath set
        // only around CreatePage(). PendingName is filled here and must be empty afterwards, so
        // CreatePage() has to clear it even when it adds no page.
        Form1->openRequest().OpenPath = CommandLinePath(path, fx->work->path());
        Form1->openRequest().OpenFromPath = true;
        Form1->openRequest().PendingName = ExtractFileName(Form1->openRequest().OpenPath);
        Form1->CreatePage();
        Form1->openRequest().OpenFromPath = false;
    }
    // One page for A.java and one for the new document; a third would be the same file opened
    // twice.
    QCOMPARE(Form1->docCount(), 2);
    QCOMPARE(Form1->PageControl1->ActivePage(), page);
    QVERIFY(Form1->openRequest().PendingName.isEmpty());
    QCOMPARE(Form1->editorAt(0)->toPlainText(), QStringLiteral("edited a")); // not reloaded
    QVERIFY(fx->dialogs.messages.isEmpty());
}

void TestSaveFlow::saveAsOntoAnotherOpenDocument_data()
{
    QTest::addColumn<MsgResult>("answer");
    QTest::newRow("Yes") << MsgResult::Yes;
    QTest::newRow("No") << MsgResult::No;
}

void TestSaveFlow::saveAsOntoAnotherOpenDocument()
{
    QFETCH(MsgResult, answer);
    fx->writeFile(fx->workPath("A.java"), "a");
    fx->writeFile(fx->workPath("B.java"), "b");
    Form1->DropFiles({fx->workPath("A.java")});
    Form1->DropFiles({fx->workPath("B.java")});
    type(0, "changed ");
    type(1, "new ");
    TabSheet *b = Form1->sheetAt(1);
    // Both replies are queued up front. The question itself follows the file dialog, as its text
    // begins with the path chosen there.
    fx->dialogs.answer(answer);
    fx->dialogs.chooseFile(fx->workPath("A.java"), 1);
    Form1->saveActiveDocumentAs();

    QCOMPARE(fx->dialogs.messages.size(), 1);
    QCOMPARE(fx->dialogs.messages[0].kind, MsgKind::Question);
    QVERIFY(fx->dialogs.lastText().startsWith(fx->workPath("A.java")));
    // Whatever the answer, B.java keeps its old bytes: Yes writes to the other name and No writes
    // nothing.
    QCOMPARE(contents(fx->workPath("B.java")), QByteArray("b"));
    if (answer == MsgResult::Yes) {
        // The other page went unsaved; this one now is A.java.
        QCOMPARE(contents(fx->workPath("A.java")), QByteArray("new b"));
        QCOMPARE(Form1->docCount(), 1);
        // The page that held A.java is closed and its "changed " is lost, so b moves from slot 1
        // to slot 0.
        QCOMPARE(Form1->sheetAt(0), b);
        QCOMPARE(Form1->PageControl1->ActivePage(), b);
        QCOMPARE(b->Hint(), fx->workPath("A.java"));
        QCOMPARE(int(Form1->isModified(0)), 0);
    } else {
        QCOMPARE(contents(fx->workPath("A.java")), QByteArray("a"));
        QCOMPARE(Form1->docCount(), 2);
        QCOMPARE(b->Hint(), fx->workPath("B.java"));
        QCOMPARE(int(Form1->isModified(1)), 1);
        // A No leaves both pages with their unsaved text, the one that was to be replaced
        // included.
        QCOMPARE(int(Form1->isModified(0)), 1);
    }
}

void TestSaveFlow::relativeCommandLineNameIsTheStartFoldersFile()
{
    // The default directory (the fixture's work folder) holds a file of the
    // same name as the one in the folder the program is started in.
    QTemporaryDir start;
    // Destroys the first fixture before the second is built; assigning alone would build the new
    // one while the old still existed. start() is not called this time, because the current folder
    // must change before the forms are created.
    fx.reset();
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    fx->writeFile(fx->workPath("Rel.java"), "default folder's");
    fx->writeFile(start.filePath("Rel.java"), "start folder's");
    QDir::setCurrent(start.path());
    CreateForms();
    // As start-up takes it from the command line, before anything moves.
    Form1->openRequest().OpenPath = CommandLinePath(QStringLiteral("Rel.java"), GetCurrentDir());
    Application::guarded([] { Form1->FormShow(); });
    // FormShow() has moved to the default folder, where a bare "Rel.java" names the other file.
    // The save below reaches the right one only because the path was made absolute earlier.
    QCOMPARE(QDir::currentPath(), fx->work->path());
    QCOMPARE(Form1->docCount(), 1);
    QCOMPARE(Form1->editorAt(0)->toPlainText(), QStringLiteral("start folder's"));
    type(0, "edited ");
    Form1->saveActiveDocument();
    QCOMPARE(contents(start.filePath("Rel.java")), QByteArray("edited start folder's"));
    QCOMPARE(contents(fx->workPath("Rel.java")), QByteArray("default folder's"));
    QVERIFY(fx->dialogs.messages.isEmpty());
    QCOMPARE(CommandLinePath("/abs/A.java", "/x"), QStringLiteral("/abs/A.java"));
    // /x/a/../b/./B.java is reduced to /x/b/B.java. An absolute name, as in the line above,
    // ignores the folder passed with it.
    QCOMPARE(CommandLinePath("../b/./B.java", "/x/a"), QStringLiteral("/x/b/B.java"));
}

void TestSaveFlow::saveDialogTakesTypedNameLiterally_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen"); // relative to the dialog's folder
    // Qt's own file dialog reads quotes as marks around several names and would take only hi from
    // this text. Here the whole text must come back as one name.
    QTest::newRow("quoted word") << R"(say "hi".java)"
                                 << R"(say "hi".java)";
    QTest::newRow("two quoted parts") << R"("a" "b".java)"
                                      << R"("a" "b".java)";
    QTest::newRow("one quote") << R"(it"s.java)"
                               << R"(it"s.java)";
    QTest::newRow("plain name") << "Plain.java"
                                << "Plain.java";
}

void TestSaveFlow::saveDialogTakesTypedNameLiterally()
{
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    TarnFileDialog fd;
    // The line edit looked up below exists only in Qt's own dialog, not in a native one.
    fd.setOption(QFileDialog::DontUseNativeDialog, true);
    fd.setAcceptMode(QFileDialog::AcceptSave);
    fd.setFileMode(QFileDialog::AnyFile);
    fd.setOption(QFileDialog::DontConfirmOverwrite, true);
    fd.setDirectory(fx->work->path());
    fd.show();
    auto *edit = fd.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(typed);
    QSignalSpy accepted(&fd, &QDialog::accepted);
    // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so the override of the most derived class still runs.
    static_cast<QDialog &>(fd).accept();
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(fd.chosenFile(), fx->workPath(chosen));
}

void TestSaveFlow::longNamesSave_data()
{
    QTest::addColumn<int>("bytes");
    QTest::newRow("243") << 243;
    QTest::newRow("244") << 244;
    // The longest name the file system takes. Nothing can be appended to it, so a save that made a
    // second file by lengthening this name would fail here.
    QTest::newRow("255") << 255;
}

void TestSaveFlow::longNamesSave()
{
    QFETCH(int, bytes);
    // ".java" takes 5 bytes and every character is ASCII, so 243 means 238 letters and the
    // extension.
    const QString name = QString(bytes - 5, u'n') + QStringLiteral(".java");
    const QString path = fx->workPath(name);
    fx->writeFile(path, "old");
    Form1->DropFiles({path});
    type(0, "new ");
    Application::guarded([] { Form1->saveActiveDocument(); });
    QVERIFY2(fx->dialogs.messages.isEmpty(), qPrintable(fx->dialogs.lastText()));
    QCOMPARE(contents(path), QByteArray("new old"));
    QCOMPARE(filesIn(fx->work->path()), QStringList{name});
}

void TestSaveFlow::saveAsNameTooLong_data()
{
    QTest::addColumn<QString>("relative"); // to the work folder
    QTest::addColumn<QString>("reason");   // %1: the full path's length in bytes
    QTest::newRow("a name of 256 bytes")
        << QString(251, u'n') + QStringLiteral(".java")
        << "the name is too long (256 bytes; the file system allows at most 255 in one name)";
    // Every name short, the whole longer than the system takes.
    QStringList parts;
    // 50 names of 99 bytes with 49 slashes make 4999 bytes, and "/A.java" makes 5006 before the
    // work folder is added. That is over 4095, though each name is far below 255.
    for (int i = 0; i < 50; ++i)
        parts << QString(99, u'd');
    QTest::newRow("a path of more than 4095 bytes")
        << parts.join(u'/') + QStringLiteral("/A.java")
        << "the path is too long (%1 bytes; the system allows at most 4095)";
}

void TestSaveFlow::saveAsNameTooLong()
{
    QFETCH(QString, relative);
    QFETCH(QString, reason);
    const QString path = fx->workPath(relative);
    newDocWith("class A {}");
    fx->dialogs.chooseFile(path, 1);
    Application::guarded([] { Form1->ExplorerButton3Click(nullptr); });
    // The reason is filled in apart from the path, by replace() rather than arg(), because only
    // the second row has a %1. It works on a copy, and the length is counted in UTF-8 bytes, not
    // characters.
    const QString text =
        QStringLiteral("Cannot create file %1: ").arg(path) +
        QString(reason).replace(QStringLiteral("%1"), QString::number(path.toUtf8().size())) + u'.';
    QCOMPARE(fx->dialogs.texts(), QStringList{text});
    // A failed save must leave the document marked as modified, or it could be closed later
    // without a question.
    QCOMPARE(int(Form1->isModified(0)), 1);
    QVERIFY(filesIn(fx->work->path()).isEmpty());
}

void TestSaveFlow::textTheEncodingCannotHold_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<MsgResult>("answer"); // Ok: no question expected
    QTest::addColumn<QByteArray>("saved");
    // The byte E9 is é in Windows-1252 and is not valid UTF-8 before a carriage return, so the
    // file has to be read as Windows-1252.
    const QByteArray old = "caf\xE9\r\nline two\r\n";
    // Windows-1252 has the euro sign as the single byte 80, so é stays E9 and nothing is asked.
    QTest::newRow("euro fits Windows-1252")
        << QStringLiteral("\u20AC") << MsgResult::Ok << QByteArray("caf\xE9\r\n\x80line two\r\n");
    // The arrow has no place in Windows-1252. After a Yes the whole file is converted, so é also
    // changes, from E9 to C3 A9.
    QTest::newRow("arrow, Yes") << QStringLiteral("\u2194") << MsgResult::Yes
                                << QByteArray("caf\xC3\xA9\r\n\xE2\x86\x94line two\r\n");
    QTest::newRow("arrow, No") << QStringLiteral("\u2194") << MsgResult::No << old;
    // One character here is two UTF-16 units in a QString. The question must show the pair whole,
    // and the file gets four bytes.
    QTest::newRow("outside the basic plane, Yes")
        << QStringLiteral("\U0001F600") << MsgResult::Yes
        << QByteArray("caf\xC3\xA9\r\n\xF0\x9F\x98\x80line two\r\n");
}

void TestSaveFlow::textTheEncodingCannotHold()
{
    QFETCH(QString, typed);
    QFETCH(MsgResult, answer);
    QFETCH(QByteArray, saved);
    const QString path = fx->workPath("Enc.java");
    fx->writeFile(path, "caf\xE9\r\nline two\r\n");
    Form1->DropFiles({path});
    RichEdit *e = Form1->editorAt(0);
    QCOMPARE(e->format().encoding, TextEncoding::Windows1252);
    e->setSelStart(e->lineIndex(1));
    type(0, typed);
    if (answer != MsgResult::Ok)
        fx->dialogs.answer(answer);
    Form1->saveActiveDocument();
    QCOMPARE(contents(path), saved);
    QCOMPARE(filesIn(fx->work->path()), QStringList{"Enc.java"});
    if (answer == MsgResult::Ok) {
        QVERIFY(fx->dialogs.messages.isEmpty());
        return;
    }
    QCOMPARE(fx->dialogs.messages.size(), 1);
    QCOMPARE(fx->dialogs.messages[0].kind, MsgKind::Question);
    QCOMPARE(fx->dialogs.lastText(),
             QStringLiteral("Enc.java cannot store %1 (line 2) in Windows-1252. Save it as UTF-8?")
                 .arg(typed));
    const bool yes = answer == MsgResult::Yes;
    // A Yes changes the document's own encoding along with the file; a No leaves both as they
    // were.
    QCOMPARE(e->format().encoding, yes ? TextEncoding::Utf8 : TextEncoding::Windows1252);
    QCOMPARE(int(Form1->isModified(0)), yes ? 0 : 1);
    if (!yes) {
        // The No ends the close that asked for the save as well.
        fx->dialogs.answer(MsgResult::Yes);
        // The first answer is for the question whether to save, the second for the one about
        // UTF-8. The page stays open with its text, and the file keeps its old bytes.
        fx->dialogs.answer(MsgResult::No);
        Form1->closeActiveDocument();
        QCOMPARE(Form1->docCount(), 1);
        QCOMPARE(contents(path), saved);
        QCOMPARE(fx->dialogs.unscripted, 0);
    }
}

// The forms and the file dialog are widgets, so this test needs the full application object that
// QTEST_MAIN creates.
QTEST_MAIN(TestSaveFlow)
#include "tst_saveflow.moc"
