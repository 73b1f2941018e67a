// File and folder names that are not UTF-8: their text form keeps every
// byte; such a file opens from the command line, from the Open dialog (also
// in the U+FFFD form a dialog of the desktop gives) and from a drop, is
// shown with a stand-in character, saves in place byte for byte with no
// second file beside it, and a change by another program is seen; the real
// launcher gets its path as its own bytes and says in the Error Log that
// javac cannot open it (Java takes every file name as UTF-8); View says the
// same of a class in such a folder.
#include "diskwatch.h"
#include "filenames.h"
#include "formsfixture.h"

#include <QMimeData>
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
    void launcherSaysJavacCannotOpenIt_data();
    void launcherSaysJavacCannotOpenIt();
    void viewSaysJavaCannotOpenIt();

private:
    std::unique_ptr<FormsFixture> fx;
    QByteArray work; // the work folder's bytes
};

void TestFileNames::init()
{
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    work = QFile::encodeName(fx->work->path());
}

void TestFileNames::cleanup()
{
    fx.reset();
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
    QTest::newRow("a lone continuation byte") << QByteArray("a\x80" "b") << 1;
    QTest::newRow("a cut sequence") << QByteArray("a\xE2\x82") << 2;
    QTest::newRow("an overlong slash") << QByteArray("a\xC0\xAF" "b") << 2;
    QTest::newRow("an encoded surrogate") << QByteArray("\xED\xA0\x80") << 3;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << 4;
    QTest::newRow("foreign beside UTF-8") << QByteArray("\xE9\xC3\xA9\xFF\xF0\x9F\x98\x80\xFE") << 3;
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
            QDragEnterEvent enter(QPoint(50, 100), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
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
    QCOMPARE(Form1->editorAt(0)->toPlainText(), QStringLiteral("class Cafe {\n    String s = \"caf\u00E9\";\n}\n"));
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

void TestFileNames::launcherSaysJavacCannotOpenIt_data()
{
    QTest::addColumn<bool>("inFolder");
    QTest::addColumn<QString>("which");
    QTest::newRow("the file's name") << false << "its name";
    QTest::newRow("its folder's name") << true << "the name of a folder on its path";
}

void TestFileNames::launcherSaysJavacCannotOpenIt()
{
    QFETCH(bool, inFolder);
    QFETCH(QString, which);
    if (QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty())
        QSKIP("no javac: the launcher says only that");
    const QString launcher = fx->exeDir.filePath(QStringLiteral("Jrun.pif"));
    QVERIFY(QFile::copy(qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/Jrun.pif"), launcher));
    QVERIFY(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QByteArray folder = work;
    if (inFolder) {
        folder += '/' + Latin1Folder;
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    }
    const QByteArray path = folder + '/' + (inFolder ? QByteArray("Cafe.java") : Latin1Name);
    QVERIFY(writeBytes(path, Source));
    fx->start();
    fx->dialogs.chooseFile(FileNameFromBytes(path));
    Form1->ExplorerButton2Click(nullptr);
    QCOMPARE(Form1->docCount(), 1);

    Application::guarded([] { Form1->ExplorerButton7Click(nullptr); });
    QVERIFY2(fx->dialogs.messages.isEmpty(), qPrintable(fx->dialogs.lastText()));
    // Had the launcher been given the U+FFFD form, it would have passed it
    // on, and javac would have said it found no such file.
    QVERIFY(Form1->ErrLogShown);
    const QString log = ErrLogForm()->RichEdit1->toPlainText();
    QCOMPARE(log, DisplayFileName(FileNameFromBytes(path)) +
                      QStringLiteral(": error: javac cannot open this file: %1 is not valid UTF-8 "
                                     "(each byte that is not is shown as \uFFFD), and Java takes "
                                     "every file name as UTF-8. Give it a UTF-8 name to compile "
                                     "it.\n1 error\n")
                          .arg(which));
    // No class, and the log is gone from the folder.
    QCOMPARE(namesIn(folder), QList<QByteArray>{path.mid(folder.size() + 1)});
}

void TestFileNames::viewSaysJavaCannotOpenIt()
{
    const QByteArray folder = work + '/' + Latin1Folder;
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    QVERIFY(writeBytes(folder + "/Cafe.class", "\xCA\xFE\xBA\xBE"));
    fx->start();
    RunWindow *w = fx->view(FileNameFromBytes(folder + "/Cafe.class"));
    QVERIFY(w);
    QVERIFY(!w->isRunning());
    QCOMPARE(w->outputText().trimmed(),
             QStringLiteral("Java cannot open %1/Cafe.class: its path is not valid UTF-8 (each "
                            "byte that is not is shown as \uFFFD), and Java takes every file name "
                            "as UTF-8. Give the file and its folders UTF-8 names to run it.")
                 .arg(DisplayFileName(FileNameFromBytes(folder))));
}

QTEST_MAIN(TestFileNames)
#include "tst_filenames.moc"
