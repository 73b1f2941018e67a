// Start-up, window geometry, the command line, the settings file, the Paths
// dialog and shutdown.
#include "errlog.h"
#include "errors.h"
#include "formsfixture.h"
#include "help.h"
#include "settingsfile.h"
#include "style.h"

#include <cerrno>

#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QToolButton>
#include <QtTest>

// Checks the forms from the outside: a test lays out a settings file and work files through a
// FormsFixture of its own, brings the forms up with fx.start() or with CreateForms() and its own
// call to show the window, then reads the global forms and the message boxes the fixture recorded.
// Answers to boxes are given before the step that asks for them. Slots ending in _data supply the
// rows for the slot of the same name. Qt Test runs the slots in the order declared here, so the
// plugin check must stay first: a plugin loaded by an earlier test would already be in its first
// count.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void startBuildsOnlyWhatTheWindowShows(); // first: it looks at what the process loaded
    void placesAndSizesForTheScreen_data();
    void placesAndSizesForTheScreen();
    void resizeLaysOutTheControls();
    void commandLineArgument_data();
    void commandLineArgument();
    void sixCharacterArgumentOpensAtStart();
    void longCommandLineFileLoadsOnceShown();
    void settingsAtStart_data();
    void settingsAtStart();
    void missingDefaultDirectoryIsReported();
    void saveWritesTheSettingsFile();
    void pathsDialogKeys();
    void cancelAppliesTheTypedDirectory();
    void shutdownCancelKeepsDocuments();
    void shutdownReportsUnwritableSettingsAndGoesOn();
    void ioErrorTexts_data();
    void ioErrorTexts();
};

namespace {
// Counts mentions of the image-format plugin folder in the process's memory map. One plugin can be
// mapped in several segments, so the result is no count of plugins and only means something
// compared with another reading. Where the map cannot be opened both readings are -1 and compare
// equal.
qsizetype imagePluginsLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    return maps.readAll().count("/imageformats/");
}
} // namespace

void TestStartup::startBuildsOnlyWhatTheWindowShows()
{
    // The menu bar's extension arrow comes drawn, not read from an image
    // file (which would load every image-format plugin), and the Help and
    // Error Log windows wait until they are first needed.
    const qsizetype before = imagePluginsLoaded();
    // The first count is taken before the style and the forms exist, so a plugin loaded by either
    // of them shows up in the second.
    Style::install();
    FormsFixture fx;
    fx.start(true);
    QCOMPARE(imagePluginsLoaded(), before);
    QVERIFY(!Form3);
    QVERIFY(!Form4);
    const auto *extension = Form1->menuBar()->findChild<QToolButton *>();
    QVERIFY(extension);
    const QImage arrow = extension->icon().pixmap(QSize(8, 16)).toImage();
    QVERIFY(!arrow.isNull());
    // Each pixel that is not fully transparent adds one. An icon can hold an image and still be
    // blank, which the null check alone would let through.
    int drawn = 0;
    for (int y = 0; y < arrow.height(); ++y)
        for (int x = 0; x < arrow.width(); ++x)
            drawn += qAlpha(arrow.pixel(x, y)) > 0;
    QVERIFY(drawn > 4);
    // Asks for each window twice and expects the same object, so one is made and kept. This call
    // brings the windows into being, so the null checks on Form3 and Form4 have to come before it.
    QVERIFY(HelpForm() == HelpForm() && ErrLogForm() == ErrLogForm());
}

void TestStartup::placesAndSizesForTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("outer");
    // The outer size is three quarters of the screen: 1024 * 3 / 4 = 768 and 768 * 3 / 4 = 576.
    // Here 242 + 768 = 1010 still fits in 1024, so the window is not moved to the edge.
    QTest::newRow("1024x768") << QSize(1024, 768) << QRect(242, 175, 768, 576);
    QTest::newRow("800x600") << QSize(800, 600) << QRect(130, 91, 600, 450);
    // Grown to three quarters of a wider screen, the window is moved left
    // and up just enough to stay on it.
    QTest::newRow("1280x1024") << QSize(1280, 1024) << QRect(320, 256, 960, 768);
    // The right and bottom edges meet the screen's exactly: 480 + 1440 = 1920 and 270 + 810 =
    // 1080.
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QRect(480, 270, 1440, 810);
}

void TestStartup::placesAndSizesForTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(QRect, outer);
    // The screen size goes to the fixture before CreateForms(), because the forms take their
    // places while they are being created.
    FormsFixture fx(screen);
    CreateForms();
    QCOMPARE(QRect(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()), outer);
    QCOMPARE(Form1->windowTitle(), QStringLiteral("TARN 1.7"));
    // The other windows centre themselves on the screen.
    QCOMPARE(Form2->pos(), QPoint(screen.width() / 2 - 364 / 2, screen.height() / 2 - 155 / 2));
}

void TestStartup::resizeLaysOutTheControls()
{
    FormsFixture fx;
    CreateForms();
    // The window is not shown in this test, so the two setters alone have to bring about the
    // layout that is checked below.
    Form1->setWidth(768);
    Form1->setHeight(576);
    // The widths follow from the outer 768: the panel and the pages are 14 narrower, and the check
    // box starts 95 before the right edge, at 673.
    QCOMPARE(Form1->Panel1->width(), 754);
    QCOMPARE(Form1->PageControl1->width(), 754);
    QCOMPARE(Form1->PageControl1->height(), 459);
    QCOMPARE(Form1->Label1->y(), 238);
    QCOMPARE(Form1->Label2->y(), 273);
    QCOMPARE(Form1->Label3->y(), 288);
    QCOMPARE(Form1->CheckBox1->x(), 673);
    QCOMPARE(Form1->Label6->x(), 673);
    QCOMPARE(Form1->Label4->x(), 633);
    QCOMPARE(Form1->SpinButton1->x(), 613);
    QCOMPARE(Form1->Button1->x(), 768 - (13 + 20));
    // The label's width depends on the font, so its place is worked out from the real width around
    // 384, half of 768.
    QCOMPARE(Form1->Label1->x(), 384 - Form1->Label1->width() / 2);
}

void TestStartup::commandLineArgument_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no argument") << "/usr/bin/tarn" << QStringList() << "";
    // The length counts the program, the blank and the argument together: "t a.j" is 1 + 1 + 3 = 5
    // and yields nothing, while "t a.ja" is 6 and yields its argument.
    QTest::newRow("five characters in all") << "t" << QStringList{"a.j"} << "";
    QTest::newRow("six characters in all") << "t" << QStringList{"a.ja"} << "a.ja";
    QTest::newRow("blanks kept") << "tarn" << QStringList{"My", "File.java"} << "My File.java";
    QTest::newRow("blank in the program's folder") << "/opt/my tools/tarn" << QStringList() << "";
}

void TestStartup::commandLineArgument()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(CommandLineArgument(program, arguments), expected);
}

void TestStartup::sixCharacterArgumentOpensAtStart()
{
    // FormShow() has a length rule of its own, on the name alone: "a.jav" has 5 characters and is
    // passed over, "a.java" has 6 and opens. Each name gets a new fixture, so the second starts
    // with no documents.
    for (const QString &name : {QStringLiteral("a.jav"), QStringLiteral("a.java")}) {
        FormsFixture fx;
        fx.writeDefaultSettings();
        fx.writeFile(fx.workPath(name), "class a {}\n");
        CreateForms();
        Form1->openRequest().OpenPath = name; // as taken from the command line
        Application::guarded([] { Form1->FormShow(); });
        const bool opens = name.size() > 5;
        QCOMPARE(Form1->docCount(), opens ? 1 : 0);
        // The flag has to be down afterwards whether or not the name was opened.
        QVERIFY(!Form1->openRequest().OpenFromPath);
        if (opens) {
            QCOMPARE(Form1->sheetAt(0)->Caption(), name);
            // The request held a bare name, yet the sheet's hint carries the full path in the work
            // folder.
            QCOMPARE(Form1->sheetAt(0)->Hint(), fx.workPath(name));
            QCOMPARE(Form1->editorAt(0)->toPlainText(), QStringLiteral("class a {}\n"));
        }
    }
}

void TestStartup::longCommandLineFileLoadsOnceShown()
{
    FormsFixture fx;
    fx.writeDefaultSettings();
    // Long enough to load in pieces with its progress shown, and a short one.
    QByteArray big;
    // Each line is 64 bytes, so the loop ends at most 64 bytes above the limit. The text is plain
    // ASCII with bare line feeds, which lets the character count of the editor be compared with
    // the byte count of the file below.
    const QByteArray line = QByteArray(63, 'x') + '\n';
    while (big.size() <= RichEdit::LoadInPiecesAbove)
        big += line;
    fx.writeFile(fx.workPath("Big.java"), big);
    fx.writeFile(fx.workPath("Small.java"), "class Small {}\n");
    CreateForms();
    // No file bears the joined name "Big.java Small.java"; getting two documents depends on the
    // separate arguments set in the next line.
    Form1->openRequest().OpenPath = QStringLiteral("Big.java Small.java");
    Form1->openRequest().OpenArguments = {QStringLiteral("Big.java"), QStringLiteral("Small.java")};
    Form1->show();
    // Shown first, so the status bar can show the load's progress.
    QVERIFY(Form1->isVisible());
    // Nothing may be loaded inside show() itself. The load waits for the event loop, which the
    // next check keeps running for up to 20 seconds.
    QCOMPARE(Form1->docCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(Form1->docCount(), 2, 20000);
    QCOMPARE(Form1->sheetAt(0)->Caption(), QStringLiteral("Big.java"));
    QCOMPARE(Form1->sheetAt(1)->Caption(), QStringLiteral("Small.java"));
    QCOMPARE(Form1->editorAt(0)->toPlainText().size(), big.size());
    QVERIFY(fx.dialogs.messages.isEmpty());
}

void TestStartup::settingsAtStart_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("thirdLine");
    QTest::addColumn<bool>("wrap");
    QTest::newRow("no file") << false << QByteArray() << false;
    // Only a third line of exactly "1" turns wrapping on. A trailing blank, a second digit or a
    // missing line leaves it off, and none of them brings up a message.
    QTest::newRow("1") << true << QByteArray("1") << true;
    QTest::newRow("1 and a blank") << true << QByteArray("1 ") << false;
    QTest::newRow("0") << true << QByteArray("0") << false;
    QTest::newRow("11") << true << QByteArray("11") << false;
    QTest::newRow("no third line") << true << QByteArray() << false;
}

void TestStartup::settingsAtStart()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, thirdLine);
    QFETCH(bool, wrap);
    FormsFixture fx;
    const QByteArray dir = QFile::encodeName(fx.work->path());
    // With an empty third line its line end is left out too, so the file really stops after two
    // lines instead of holding a blank third one.
    if (fileExists)
        fx.writeSettings("C:\\jdk\\bin\r\n" + dir + "\r\n" + thirdLine +
                         (thirdLine.isEmpty() ? "" : "\r\n"));
    fx.start();
    QCOMPARE(Form1->CheckBox1->isChecked(), wrap);
    // Without a settings file the Paths dialog opens by itself.
    QCOMPARE(Form2->isVisible(), !fileExists);
    QVERIFY(fx.dialogs.messages.isEmpty());
    if (fileExists) {
        QCOMPARE(Form2->Edit1->text(), QStringLiteral("C:\\jdk\\bin"));
        QCOMPARE(Form2->Edit2->text(), fx.work->path());
        QCOMPARE(Form1->OpenDialog1.InitialDir, fx.work->path());
        QCOMPARE(Form1->SaveDialog1.InitialDir, fx.work->path());
    } else {
        QVERIFY(Form1->OpenDialog1.InitialDir.isEmpty());
    }
    QCOMPARE(Form1->SaveDialog1.Filter,
             QStringLiteral(
                 "Java files (*.java)|*.java|Html files (*.html)|*.html|All files (*.*)|*.*"));
}

void TestStartup::missingDefaultDirectoryIsReported()
{
    FormsFixture fx;
    fx.writeSettings("\r\n/no/such/folder/at/all\r\n0\r\n");
    fx.writeFile(fx.workPath("Hello.java"), "class Hello {}\r\n");
    CreateForms();
    // A full path, so the file can be found although the default directory could not be made
    // current.
    Form1->openRequest().OpenPath = fx.workPath("Hello.java");
    Application::guarded([] { Form1->FormShow(); });
    QCOMPARE(fx.dialogs.messages.size(), 1);
    QCOMPARE(fx.dialogs.messages[0].kind, MsgKind::Error);
    QCOMPARE(fx.dialogs.messages[0].caption, QStringLiteral("Tarn"));
    QCOMPARE(fx.dialogs.lastText(),
             QStringLiteral("The default directory /no/such/folder/at/all in the settings file %1 "
                            "cannot be made current (File not found). Tarn starts in %2; Paths "
                            "(F10) sets another default directory.")
                 .arg(fx.exeDir.filePath("Tarn.cfg"), fx.work->path()));
    // The rest of start-up ran where the program was started, and the box
    // keeps the folder for the user to put right.
    QCOMPARE(QDir::currentPath(), fx.work->path());
    QCOMPARE(Form1->docCount(), 1);
    QCOMPARE(Form1->sheetAt(0)->Caption(), QStringLiteral("Hello.java"));
    QVERIFY(!Form1->SaveDialog1.Filter.isEmpty());
    // The folder that failed is not handed to the Open dialog, though it stays in the Paths box
    // checked below.
    QVERIFY(Form1->OpenDialog1.InitialDir.isEmpty());
    QVERIFY(!Form2->isVisible());
    QCOMPARE(Form2->Edit2->text(), QStringLiteral("/no/such/folder/at/all"));
}

void TestStartup::saveWritesTheSettingsFile()
{
    FormsFixture fx;
    fx.start(); // no file: the Paths dialog is open
    QVERIFY(Form2->isVisible());
    Form2->Edit2->setText(fx.work->path());
    Form1->CheckBox1->setChecked(true);
    // Saving writes three lines, each ended by CR LF: the untouched and empty Edit1, the folder,
    // and "1" for the ticked check box. It also makes the folder current and gives it to the Open
    // dialog.
    Form2->Button1Click(Form2->Button1);
    QFile f(fx.exeDir.filePath("Tarn.cfg"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), "\r\n" + QFile::encodeName(fx.work->path()) + "\r\n1\r\n");
    QVERIFY(!Form2->isVisible());
    QCOMPARE(QDir::currentPath(), fx.work->path());
    QCOMPARE(Form1->OpenDialog1.InitialDir, fx.work->path());
}

void TestStartup::pathsDialogKeys()
{
    FormsFixture fx;
    fx.start();
    Form2->Edit2->clear();
    // Enter with an empty box does nothing, and the key is consumed.
    int key = 13;
    // The key is passed by reference, and a handler that has used it sets it to 0.
    Form2->FormKeyPress(Form2, key);
    QCOMPARE(key, 0);
    QVERIFY(!QFile::exists(fx.exeDir.filePath("Tarn.cfg")));
    QVERIFY(Form2->isVisible());
    // No box has come up so far, so the first message checked below can only come from Esc.
    QVERIFY(fx.dialogs.messages.isEmpty());
    // Esc with an empty box closes it with the warning.
    QTest::keyClick(Form2->Edit2, Qt::Key_Escape);
    QCOMPARE(fx.dialogs.texts(), QStringList{"Invalid directory."});
    QCOMPARE(fx.dialogs.messages[0].kind, MsgKind::Warning);
    QVERIFY(!Form2->isVisible());
    // Enter in the box with a folder saves and closes.
    Form2->show();
    Form2->Edit2->setText(fx.work->path());
    QTest::keyClick(Form2->Edit2, Qt::Key_Return);
    QVERIFY(QFile::exists(fx.exeDir.filePath("Tarn.cfg")));
    QVERIFY(!Form2->isVisible());
}

void TestStartup::cancelAppliesTheTypedDirectory()
{
    FormsFixture fx;
    fx.writeDefaultSettings();
    fx.start();
    QTemporaryDir other;
    Form1->showPaths();
    QVERIFY(Form2->isVisible());
    Form2->Edit2->setText(other.path());
    // Cancelling still makes the typed folder current and passes it to the Save dialog; what it
    // leaves out is writing the file.
    Form2->Button2Click(Form2->Button2);
    QCOMPARE(QDir::currentPath(), other.path());
    QCOMPARE(Form1->SaveDialog1.InitialDir, other.path());
    // The file still holds the old folder until the next Save.
    QCOMPARE(SettingsFile::read(fx.exeDir.filePath("Tarn.cfg")).defaultDirectory, fx.work->path());
}

void TestStartup::shutdownCancelKeepsDocuments()
{
    FormsFixture fx;
    fx.writeDefaultSettings();
    fx.start();
    Form1->newDocument();
    Form1->newDocument();
    QTest::keyClicks(Form1->editorAt(0), "x");
    QTest::keyClicks(Form1->editorAt(1), "y");
    Form1->PageControl1->setActivePage(Form1->sheetAt(1));
    Form1->MyOnChange();
    QCOMPARE(int(Form1->isModified(1)), 1);
    // One answer for two changed documents: Cancel at the first question must end the whole
    // shutdown, so the second document is never asked about.
    fx.dialogs.answer(MsgResult::Cancel);
    QSignalSpy closed(Form1, &TForm1::windowClosed);
    Form1->show();
    QVERIFY(!Form1->close());
    QCOMPARE(closed.count(), 0);
    QCOMPARE(fx.dialogs.texts(), QStringList{"Save Untitled"});
    QCOMPARE(Form1->docCount(), 2);
    QCOMPARE(Form1->PageControl1->PageCount(), 2);
    QCOMPARE(Form1->editorAt(1)->toPlainText(), QStringLiteral("y"));
    // Answered No, the shutdown completes.
    fx.dialogs.answer(MsgResult::No);
    // One No for each of the two changed documents, as the Cancel was used up by the first
    // attempt.
    fx.dialogs.answer(MsgResult::No);
    QVERIFY(Form1->close());
    // The spy has watched both attempts, so a count of 1 means that only the completed one sent
    // the signal.
    QCOMPARE(closed.count(), 1);
}

void TestStartup::shutdownReportsUnwritableSettingsAndGoesOn()
{
    FormsFixture fx;
    fx.start();
    Form2->Edit2->setText(fx.work->path());
    // A folder in the settings file's place is not replaced by a file.
    QVERIFY(QDir(fx.exeDir.path()).mkpath(QStringLiteral("Tarn.cfg/inside")));
    Form1->newDocument();
    QTest::keyClicks(Form1->editorAt(0), "x");
    fx.dialogs.answer(MsgResult::No);
    QSignalSpy closed(Form1, &TForm1::windowClosed);
    Form1->show();
    QVERIFY(Form1->close());
    QCOMPARE(closed.count(), 1);
    // The failure was reported, naming the file, and the documents were
    // still asked about.
    const QString cfg = fx.exeDir.filePath(QStringLiteral("Tarn.cfg"));
    // The order matters too: the settings are tried, and their failure reported, before the
    // question about the document.
    QCOMPARE(fx.dialogs.texts(),
             (QStringList{
                 QStringLiteral("The settings cannot be saved to %1: it is a folder, not a file.")
                     .arg(cfg),
                 "Save Untitled"}));
    QCOMPARE(fx.dialogs.messages[0].kind, MsgKind::Error);
}

void TestStartup::ioErrorTexts_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<QString>("text");
    QTest::newRow("ENOENT") << ENOENT << "File not found";
    QTest::newRow("ENOTDIR") << ENOTDIR << "Invalid filename";
    QTest::newRow("EMFILE") << EMFILE << "Too many open files";
    QTest::newRow("EACCES") << EACCES << "File access denied";
    // Two different causes share one text, while EIO below has none of its own and falls back to
    // its number.
    QTest::newRow("EROFS") << EROFS << "File access denied";
    QTest::newRow("ENOSPC") << ENOSPC << "Disk full";
    QTest::newRow("EIO") << EIO << QStringLiteral("I/O error %1").arg(EIO);
}

void TestStartup::ioErrorTexts()
{
    QFETCH(int, err);
    QFETCH(QString, text);
    QCOMPARE(EInOutError::fromErrno(err).message(), text);
    // These numbers go straight to ioErrorText() and are not errno values. They do not depend on
    // the row, so they are simply checked again with each one.
    QCOMPARE(ioErrorText(100), QStringLiteral("Read beyond end of file"));
    QCOMPARE(ioErrorText(106), QStringLiteral("Invalid numeric input"));
}

// The class with Q_OBJECT is defined in a source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
