// File and folder names that are not UTF-8: their text form keeps every
// byte; such a file opens from the command line, from the Open dialog (also
// in the U+FFFD form a dialog of the desktop gives) and from a drop, is
// shown with a stand-in character, saves in place byte for byte with no
// second file beside it, and a change by another program is seen. Java takes
// every file name as UTF-8, so a source in such a folder compiles (through
// the real launcher) and runs through links with UTF-8 names, its messages
// naming the real path and leading into the document, and no link is left
// behind; a file whose own name is not UTF-8 gets a clear message instead.
#include "diskwatch.h"
#include "filenames.h"
#include "formsfixture.h"
#include "runwindow.h"

#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QUrl>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray Latin1Name = "caf\xE9.java";
const QByteArray Latin1Folder = "d\xE9j\xE0";
// A Windows-1252 source, as an old Latin-1 system would have written it.
const QByteArray Source = "class Cafe {\r\n    String s = \"caf\xE9\";\r\n}\r\n";

QByteArray readBytes(const QByteArray &path)
{
    QByteArray out;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, n);
    ::close(fd);
    return out;
}

bool writeBytes(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

// The names in a folder, as the bytes the file system holds.
QList<QByteArray> namesIn(const QByteArray &folder)
{
    QList<QByteArray> out;
    if (DIR *d = ::opendir(folder.constData())) {
        while (const dirent *e = ::readdir(d))
            if (qstrcmp(e->d_name, ".") && qstrcmp(e->d_name, ".."))
                out << QByteArray(e->d_name);
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Removes a folder and what it holds, by bytes (QTemporaryDir cannot remove
// a name that is no text).
void removeTree(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        for (const QByteArray &name : namesIn(path))
            removeTree(path + '/' + name);
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

} // namespace

class TestFileNames : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void textFormKeepsEveryByte_data();
    void textFormKeepsEveryByte();
    void opensShowsAndSavesInPlace_data();
    void opensShowsAndSavesInPlace();
    void launcherSaysJavacCannotCompileTheName();
    void compilesAndRunsInTheFolder_data();
    void compilesAndRunsInTheFolder();
    void compileErrorLeadsIntoTheDocument();

private:
    bool installLauncher();
    std::unique_ptr<FormsFixture> fx;
    QByteArray work; // the work folder's bytes
    // The links' folders go under $XDG_RUNTIME_DIR: this one, to see that none is left.
    std::unique_ptr<QTemporaryDir> runtime;
    QByteArray savedRuntime;
};

void TestFileNames::init()
{
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    work = QFile::encodeName(fx->work->path());
    savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    runtime = std::make_unique<QTemporaryDir>();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
}

void TestFileNames::cleanup()
{
    fx.reset();
    runtime.reset();
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    removeTree(work + '/' + Latin1Folder);
    removeTree(work + '/' + Latin1Name);
}

void TestFileNames::textFormKeepsEveryByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("foreign"); // bytes that are not UTF-8
    QTest::newRow("ASCII") << QByteArray("Hello.java") << 0;
    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80.java") << 0;
    QTest::newRow("a Latin-1 byte") << Latin1Name << 1;
    QTest::newRow("a lone continuation byte") << QByteArray("a\x80"
                                                            "b")
                                              << 1;
    QTest::newRow("a cut sequence") << QByteArray("a\xE2\x82") << 2;
    QTest::newRow("an overlong slash") << QByteArray("a\xC0\xAF"
                                                     "b")
                                       << 2;
    QTest::newRow("an encoded surrogate") << QByteArray("\xED\xA0\x80") << 3;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << 4;
    QTest::newRow("foreign beside UTF-8")
        << QByteArray("\xE9\xC3\xA9\xFF\xF0\x9F\x98\x80\xFE") << 3;
}

void TestFileNames::textFormKeepsEveryByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, foreign);
    const QString text = FileNameFromBytes(bytes);
    QCOMPARE(FileNameBytes(text), bytes);
    QCOMPARE(HasForeignBytes(text), foreign > 0);
    const QString shown = DisplayFileName(text);
    if (foreign == 0) {
        QCOMPARE(text, QFile::decodeName(bytes)); // as Qt reads it
        QCOMPARE(shown, text);
    } else {
        QCOMPARE(int(shown.count(QChar::ReplacementCharacter)), foreign);
        QVERIFY(!HasForeignBytes(shown));
        // Two names that Qt reads alike stay apart.
        QVERIFY(text != QFile::decodeName(bytes));
    }
}

void TestFileNames::opensShowsAndSavesInPlace_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("inFolder"); // the folder's name is the foreign one
    for (bool inFolder : {false, true}) {
        const char *what = inFolder ? "a folder" : "a file";
        QTest::addRow("%s, the command line", what) << "command line" << inFolder;
        QTest::addRow("%s, the Open dialog", what) << "dialog" << inFolder;
        QTest::addRow("%s, the Open dialog's U+FFFD form", what) << "dialog, shown" << inFolder;
        QTest::addRow("%s, a drop", what) << "drop" << inFolder;
    }
}

void TestFileNames::opensShowsAndSavesInPlace()
{
    QFETCH(QString, how);
    QFETCH(bool, inFolder);
    QByteArray folder = work;
    if (inFolder) {
        folder += '/' + Latin1Folder;
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    }
    const QByteArray name = inFolder ? QByteArray("Cafe.java") : Latin1Name;
    const QByteArray path = folder + '/' + name;
    QVERIFY(writeBytes(path, Source));
    const QList<QByteArray> before = namesIn(folder);
    const QString text = FileNameFromBytes(path);

    if (how == "command line") {
        Application::setArguments({QStringLiteral("tarn"), text});
        CreateForms();
        Application::setArguments({});
        Application::guarded([] { Form1->FormShow(); });
    } else {
        fx->start();
        if (how == "drop") {
            auto *mime = new QMimeData;
            mime->setUrls({QUrl::fromEncoded("file://" + path.toPercentEncoding("/"))});
            QDragEnterEvent enter(QPoint(50, 100), Qt::CopyAction, mime, Qt::LeftButton,
                                  Qt::NoModifier);
            QCoreApplication::sendEvent(Form1, &enter);
            QDropEvent drop(QPointF(50, 100), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(Form1, &drop);
            delete mime;
        } else {
            fx->dialogs.chooseFile(how == "dialog" ? text : QString::fromUtf8(path));
            Form1->ExplorerButton2Click(nullptr);
            // Its folder became the current directory, by its own bytes.
            QCOMPARE(FileNameBytes(GetCurrentDir()), folder);
        }
    }
    QVERIFY2(fx->dialogs.messages.isEmpty(), qPrintable(fx->dialogs.lastText()));
    QCOMPARE(Form1->docCount(), 1);
    QCOMPARE(Form1->sheetAt(0)->Hint(), text);
    QCOMPARE(Form1->editorAt(0)->toPlainText(),
             QStringLiteral("class Cafe {\n    String s = \"caf\u00E9\";\n}\n"));
    // Shown with a stand-in where the byte is no UTF-8.
    const QString shownName = DisplayFileName(FileNameFromBytes(name));
    QCOMPARE(Form1->PageControl1->tabText(0), shownName);
    QCOMPARE(Form1->PageControl1->tabToolTip(0), DisplayFileName(text));
    QVERIFY(shownName.contains(QChar::ReplacementCharacter) != inFolder);

    // Edited and saved: the same file, byte for byte, and no other.
    QTest::keyClicks(Form1->editorAt(0), "x");
    Form1->MyOnChange();
    Application::guarded([] { Form1->ExplorerButton4Click(nullptr); });
    QVERIFY2(fx->dialogs.messages.isEmpty(), qPrintable(fx->dialogs.lastText()));
    QCOMPARE(readBytes(path), "x" + Source);
    QCOMPARE(namesIn(folder), before);
    QCOMPARE(int(Form1->isModified(0)), 0);

    // Changed by another program: seen by its bytes too, and reloaded.
    QTest::qWait(20); // another modification time
    QVERIFY(writeBytes(path, "y" + Source));
    Form1->diskWatch()->checkAll(true);
    QTRY_VERIFY(Form1->editorAt(0)->toPlainText().startsWith(QStringLiteral("yclass Cafe")));
    QCOMPARE(Form1->PageControl1->tabText(0), shownName);
    QVERIFY2(fx->dialogs.messages.isEmpty(), qPrintable(fx->dialogs.lastText()));
}

bool TestFileNames::installLauncher()
{
    const QString launcher = fx->exeDir.filePath(QStringLiteral("Jrun.pif"));
    return QFile::copy(qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/Jrun.pif"),
                       launcher) &&
           QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestFileNames::launcherSaysJavacCannotCompileTheName()
{
    if (QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty())
        QSKIP("no javac: the launcher says only that");
    QVERIFY(installLauncher());
    const QByteArray path = work + '/' + Latin1Name;
    QVERIFY(writeBytes(path, Source));
    fx->start();
    fx->dialogs.chooseFile(FileNameFromBytes(path));
    Form1->ExplorerButton2Click(nullptr);
    QCOMPARE(Form1->docCount(), 1);

    Application::guarded([] { Form1->ExplorerButton7Click(nullptr); });
    QVERIFY2(fx->dialogs.messages.isEmpty(), qPrintable(fx->dialogs.lastText()));
    // Had the launcher been given the U+FFFD form, it would have passed it
    // on, and javac would have said it found no such file.
    QVERIFY(Form1->displayState().ErrLogShown);
    QCOMPARE(ErrLogForm()->RichEdit1->toPlainText(),
             DisplayFileName(FileNameFromBytes(path)) +
                 QStringLiteral(": error: javac cannot compile this file: its name is not valid "
                                "UTF-8 (each byte that is not is shown as \uFFFD), and Java takes "
                                "every file name as UTF-8, so no class can be named after it. Give "
                                "it a UTF-8 name to compile it.\n1 error\n"));
    // No class, and the log is gone from the folder.
    QVERIFY(!namesIn(work).contains("Cafe.class"));
    QVERIFY(!namesIn(work).contains("Tarn.log"));
}

void TestFileNames::compilesAndRunsInTheFolder_data()
{
    QTest::addColumn<QByteArray>(
        "package");                 // the source's package, its folder under the foreign one
    QTest::addColumn<bool>("view"); // run by View of the class, else by Run Active Doc
    QTest::newRow("no package, View") << QByteArray() << true;
    QTest::newRow("a package below it, Run Active Doc") << QByteArray("p") << false;
}

void TestFileNames::compilesAndRunsInTheFolder()
{
    QFETCH(QByteArray, package);
    QFETCH(bool, view);
    if (QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty())
        QSKIP("no javac");
    QVERIFY(installLauncher());
    const QByteArray root = work + '/' + Latin1Folder;
    QVERIFY(::mkdir(root.constData(), 0755) == 0);
    const QByteArray folder = package.isEmpty() ? root : root + '/' + package;
    if (!package.isEmpty())
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    const QByteArray header = package.isEmpty() ? QByteArray() : "package " + package + ";\n";
    // A second class of the package, found through the source path.
    if (!package.isEmpty())
        QVERIFY(
            writeBytes(folder + "/Greeting.java",
                       header + "class Greeting { static String text() { return \"hi\"; } }\n"));
    const QByteArray call = package.isEmpty() ? "\"hi\"" : "Greeting.text()";
    QVERIFY(writeBytes(folder + "/Hello.java",
                       header +
                           "public class Hello {\n    public static void main(String[] a) {\n"
                           "        System.out.println(" +
                           call + " + \" from Hello\");\n    }\n}\n"));
    fx->start();
    fx->dialogs.chooseFile(FileNameFromBytes(folder + "/Hello.java"));
    Form1->ExplorerButton2Click(nullptr);
    QCOMPARE(Form1->docCount(), 1);

    // Compiled by the real launcher: the class beside its source, no message.
    Application::guarded([] { Form1->ExplorerButton7Click(nullptr); });
    QVERIFY2(fx->dialogs.messages.isEmpty(), qPrintable(fx->dialogs.lastText()));
    QVERIFY2(!Form1->displayState().ErrLogShown,
             qPrintable(ErrLogForm()->RichEdit1->toPlainText()));
    QVERIFY(namesIn(folder).contains("Hello.class"));
    QVERIFY(!namesIn(folder).contains("Tarn.log"));

    // It runs; the command line names the real folder with stand-ins.
    RunWindow *w = nullptr;
    if (view) {
        w = fx->view(FileNameFromBytes(folder + "/Hello.class"));
    } else {
        const auto before = Form1->findChildren<RunWindow *>();
        Application::guarded([] { Form1->runActiveDocument(); });
        for (RunWindow *r : Form1->findChildren<RunWindow *>())
            if (!before.contains(r))
                w = r;
    }
    QVERIFY2(w, qPrintable(Form1->StatusBar1->panelText(1) + fx->dialogs.lastText()));
    QTRY_VERIFY_WITH_TIMEOUT(!w->isRunning(), 20000);
    QTRY_VERIFY2(w->outputText().contains(QStringLiteral("hi from Hello")),
                 qPrintable(w->outputText()));
    const QString firstLine = w->outputText().section(u'\n', 0, 0);
    QVERIFY2(firstLine.startsWith(QStringLiteral("java -cp ")) &&
                 firstLine.contains(DisplayFileName(FileNameFromBytes(root))),
             qPrintable(firstLine));
    QVERIFY2(
        w->windowTitle().contains(DisplayFileName(FileNameFromBytes(folder)).section(u'/', -1)),
        qPrintable(w->windowTitle()));
    // No link is left once the program has ended, neither the launcher's nor the window's.
    QTRY_COMPARE(namesIn(QFile::encodeName(runtime->path())), QList<QByteArray>{});
}

void TestFileNames::compileErrorLeadsIntoTheDocument()
{
    if (QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty())
        QSKIP("no javac");
    QVERIFY(installLauncher());
    const QByteArray folder = work + '/' + Latin1Folder;
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    const QByteArray path = folder + "/Hello.java";
    QVERIFY(writeBytes(path, "public class Hello {\n    int a;\n    int b = missing;\n}\n"));
    fx->start();
    fx->dialogs.chooseFile(FileNameFromBytes(path));
    Form1->ExplorerButton2Click(nullptr);
    QCOMPARE(Form1->docCount(), 1);

    Application::guarded([] { Form1->ExplorerButton7Click(nullptr); });
    QVERIFY2(fx->dialogs.messages.isEmpty(), qPrintable(fx->dialogs.lastText()));
    QVERIFY(Form1->displayState().ErrLogShown);
    // The message names the document's real path (shown with stand-ins), not a link.
    RichEdit *log = ErrLogForm()->RichEdit1;
    QVERIFY2(log->Lines[0].startsWith(DisplayFileName(FileNameFromBytes(path)) +
                                      QStringLiteral(":3: error:")),
             qPrintable(log->toPlainText()));
    QVERIFY(!namesIn(folder).contains("Hello.class"));
    QCOMPARE(namesIn(QFile::encodeName(runtime->path())), QList<QByteArray>{});

    // A press on the message selects the offending line in the document.
    Form1->editorAt(0)->setSelStart(0);
    log->horizontalScrollBar()->setValue(0);
    const QRect r = log->cursorRect(QTextCursor(log->document()->findBlockByNumber(0)));
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 2, r.center().y()));
    QVERIFY2(fx->dialogs.messages.isEmpty(), qPrintable(fx->dialogs.lastText()));
    QCOMPARE(Form1->docCount(), 1);
    QCOMPARE(Form1->editorAt(0)->SelStart(), Form1->editorAt(0)->lineIndex(2));
}

QTEST_MAIN(TestFileNames)
#include "tst_filenames.moc"
