// The View command: its turn at the shared Open dialog, the choice between
// the class runner and the applet viewer, and the start of the program.
#include "desktop.h"
#include "formsfixture.h"
#include "runrules.h"
#include "runwindow.h"

#include <QFileInfo>
#include <QtTest>

namespace {

// The smallest class file that names its own class: a constant pool of the
// class entry and its name, and nothing else.
QByteArray classFile(const QByteArray &internalName)
{
    QByteArray b("\xCA\xFE\xBA\xBE\x00\x00\x00\x3D\x00\x03", 10);
    b += '\x07';
    b += QByteArray("\x00\x02", 2);
    b += '\x01';
    // The length goes in as two bytes, high byte first: for "Hello" they are 0 and 5. Around it,
    // the literals are given with explicit sizes because they contain zero bytes, at which a plain
    // C string would end.
    b += char(internalName.size() >> 8);
    b += char(internalName.size() & 0xFF);
    b += internalName;
    b += QByteArray("\x00\x21\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14);
    return b;
}

} // namespace

class TestView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void presetsAndCancel();
    void twiceInARow();
    void proposesActiveDocument_data();
    void proposesActiveDocument();
    void choice_data();
    void choice();
    void run_data();
    void run();

private:
    // A folder of its own as the whole search path, with these programs in it:
    // each writes its folder, its path and its arguments, one a line, to
    // the file started.txt in the search path's folder.
    void fakePrograms(const QStringList &names, const QString &folder = QString());
    // Used both by the scripts that write the file and by the test that waits for it, so the two
    // cannot drift apart. It needs bin to exist.
    QString startedFile() const { return bin->filePath(QStringLiteral("started.txt")); }
    QString chosen(const QString &folder, const QString &name);

    std::unique_ptr<FormsFixture> fx;
    std::unique_ptr<QTemporaryDir> bin;
    QByteArray savedPath;
    // The filter index counts from 1, so 1 is the class files, 2 the pages and 3 all files.
    const QString filter =
        QStringLiteral("Bytecode (*.class)|*.class|Html files (*.html)|*.html|All files (*.*)|*.*");
};

// The order counts: PATH is saved before fakePrograms() overwrites it, and bin must exist before
// fakePrograms() uses it. The empty list writes no script but still points PATH at the empty
// folder, so a Java installed on the machine is not found.
void TestView::init()
{
    savedPath = qgetenv("PATH");
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    fx->start();
    bin = std::make_unique<QTemporaryDir>();
    fakePrograms({});
}

// Qt Test calls this after a failed check as well, so a changed PATH does not reach the next test.
void TestView::cleanup()
{
    fx.reset();
    bin.reset();
    qputenv("PATH", savedPath);
}

void TestView::fakePrograms(const QStringList &names, const QString &folder)
{
    const QDir into(folder.isEmpty() ? bin->path() : folder);
    // The script prints its resolved folder, its own path and each argument on a line of its own,
    // so blanks inside an argument stay visible. It writes to a temporary name and then renames,
    // because the test waits for started.txt to appear and must not read half of it. mv is called
    // by its full path since PATH holds only the test's folder.
    const QByteArray script =
        "#!/bin/sh\n"
        "out='" +
        QFile::encodeName(startedFile()) +
        "'\n"
        "{ pwd -P; printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }"
        " > \"$out.tmp\" && /bin/mv \"$out.tmp\" \"$out\"\n";
    for (const QString &name : names) {
        QFile f(into.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(script);
        f.close();
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    }
    // PATH names the bin folder even when the scripts went elsewhere, so those can be reached only
    // through the executables location.
    qputenv("PATH", QFile::encodeName(bin->path()));
}

// Makes the folder but not the file, and returns the full path. Callers that need the file to
// exist write it themselves.
QString TestView::chosen(const QString &folder, const QString &name)
{
    QDir(fx->work->path()).mkpath(folder);
    return fx->workPath(folder + u'/' + name);
}

void TestView::presetsAndCancel()
{
    // The Open command left its own name in the dialog and ours in
    // ClassBrowseName.
    Form1->OpenDialog1.FileName = fx->workPath(QStringLiteral("Source.java"));
    Form1->OpenDialog1.Filter = QStringLiteral("Java files (*.java)|*.java");
    Form1->OpenDialog1.FilterIndex = 1;
    Form1->browseState().ClassBrowseName = QStringLiteral("Hello.class");
    const QString dir = QDir::currentPath();

    // With the cancel in place, viewFile() first moves the dialog's Source.java into
    // SourceBrowseName, then presets Hello.class from ClassBrowseName along with its own filter.
    // The dialog sees those presets.
    fx->dialogs.cancelFile();
    Form1->viewFile();
    QCOMPARE(fx->dialogs.filesSeen.size(), 1);
    const auto seen = fx->dialogs.filesSeen.last();
    QCOMPARE(seen.kind, FileDialog::Open);
    QCOMPARE(seen.fileName, QStringLiteral("Hello.class"));
    QCOMPARE(seen.filter, filter);
    // The index was 1 before the call, so 2 shows that it was set along with the filter.
    QCOMPARE(seen.filterIndex, 2);
    // Cancelled: the changes stay, nothing is started or said.
    QCOMPARE(Form1->browseState().SourceBrowseName, fx->workPath(QStringLiteral("Source.java")));
    QCOMPARE(Form1->OpenDialog1.FileName, QStringLiteral("Hello.class"));
    QCOMPARE(Form1->OpenDialog1.Filter, filter);
    QCOMPARE(Form1->OpenDialog1.FilterIndex, 2);
    QVERIFY(Form1->browseState().WorkDir.isEmpty());
    QVERIFY(Form1->findChildren<RunWindow *>().isEmpty());
    QVERIFY(fx->dialogs.messages.isEmpty());
    QCOMPARE(QDir::currentPath(), dir);
}

void TestView::twiceInARow()
{
    Form1->browseState().ClassBrowseName = QStringLiteral("Hello.class");
    const QString first = chosen(QStringLiteral("out"), QStringLiteral("Page.html"));
    fx->dialogs.chooseFile(first);
    Form1->viewFile();
    fx->dialogs.cancelFile();
    Form1->viewFile();
    QCOMPARE(fx->dialogs.filesSeen.last().fileName, QStringLiteral("Hello.class"));
    // The first choice was left in the dialog's FileName, so the second call stores it as the
    // source name. ClassBrowseName did not take over the choice, which is why Hello.class is
    // proposed again.
    QCOMPARE(Form1->browseState().SourceBrowseName, first);
}

void TestView::proposesActiveDocument_data()
{
    QTest::addColumn<QString>("document"); // the active document's file; "" none, "new" a new one
    QTest::addColumn<bool>("compiled");    // its class file is there
    QTest::addColumn<QString>("folder");   // the folder proposed; "" as before
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("filter");
    QTest::newRow("source with its class") << "src/Hello.java" << true << "src"
                                           << "Hello.class" << 1;
    // Without a class file there is nothing to propose by name, but the folder and the class
    // filter still follow the source.
    QTest::newRow("source not compiled") << "src/Hello.java" << false << "src"
                                         << "" << 1;
    QTest::newRow("page") << "web/Page.html" << false << "web"
                          << "Page.html" << 2;
    QTest::newRow("no document") << "" << false << ""
                                 << "Last.class" << 2;
    QTest::newRow("new document") << "new" << false << ""
                                  << "Last.class" << 2;
}

void TestView::proposesActiveDocument()
{
    QFETCH(QString, document);
    QFETCH(bool, compiled);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(int, filter);
    // A name that no document here leads to, so finding it in the dialog means the earlier
    // proposal was kept.
    Form1->browseState().ClassBrowseName = QStringLiteral("Last.class");
    if (document == QLatin1String("new")) {
        Form1->newDocument();
    } else if (!document.isEmpty()) {
        const QString path = chosen(QFileInfo(document).path(), QFileInfo(document).fileName());
        fx->writeFile(path, "x");
        // The class file's name is fixed, so a row marked as compiled needs a source called
        // Hello.java.
        if (compiled)
            fx->writeFile(QFileInfo(path).absolutePath() + QStringLiteral("/Hello.class"),
                          classFile("Hello"));
        Form1->DropFiles({path});
        QCOMPARE(Form1->docCount(), 1);
    }
    fx->dialogs.cancelFile();
    Form1->viewFile();
    const auto seen = fx->dialogs.filesSeen.last();
    // An empty folder in the row means that the start folder is not checked.
    if (!folder.isEmpty())
        QCOMPARE(seen.initialDir, fx->workPath(folder));
    QCOMPARE(seen.fileName, name);
    QCOMPARE(seen.filterIndex, filter);
}

void TestView::choice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kind"); // ViewKind
    QTest::addColumn<QString>("param");

    // The kinds are carried as int to match the column's type, and the test casts the result the
    // same way.
    const int cls = int(ViewKind::Class), applet = int(ViewKind::AppletPage),
              browser = int(ViewKind::BrowserPage);
    const QByteArray withApplet = "<applet code=A></applet>";
    QTest::newRow("class") << "Hello.class" << QByteArray() << cls << "Hello";
    // Only the final ".class" is taken off, so the dots of a package name survive.
    QTest::newRow("class with a further dot")
        << "my.pkg.Main.class" << QByteArray() << cls << "my.pkg.Main";
    // The class ending is matched with its case, and a name in capitals goes to the applet viewer
    // whole. The page ending is looser: "Page.HTM" below still counts as a page.
    QTest::newRow("class in capitals") << "Hello.CLASS" << QByteArray() << applet << "Hello.CLASS";
    QTest::newRow("java source") << "Hello.java" << QByteArray() << applet << "Hello.java";
    QTest::newRow("page with an applet") << "Page.html" << withApplet << applet << "Page.html";
    QTest::newRow("page without one")
        << "Page.html" << QByteArray("<p>hi") << browser << "Page.html";
    QTest::newRow("htm page without one")
        << "Page.HTM" << QByteArray("<p>hi") << browser << "Page.HTM";
    QTest::newRow("class is not the last extension")
        << "Hello.class.bak" << QByteArray() << applet << "Hello.class.bak";
    QTest::newRow("no extension") << "README" << QByteArray() << applet << "README";
}

void TestView::choice()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, kind);
    QFETCH(QString, param);

    // No document is open, and the search path holds neither program; no
    // web browser opens the page.
    Desktop::setOpenUrlHandler([](const QUrl &) { return false; });
    const QString path = chosen(QStringLiteral("classes dir"), name);
    fx->writeFile(path, content);
    // The choice is checked on its own first; then viewFile() has to act on the same file and
    // arrive at the same folder.
    const ViewTarget target = ViewTargetFor(path);
    QCOMPARE(int(target.kind), kind);
    QCOMPARE(target.name, param);
    fx->dialogs.chooseFile(path, 3);
    Form1->viewFile();
    // Put back ahead of the checks below, because a failed check leaves the function at once.
    Desktop::setOpenUrlHandler({});
    const QString folder = QFileInfo(path).absolutePath();
    QCOMPARE(target.folder, folder);
    QCOMPARE(Form1->browseState().WorkDir, folder);
    QCOMPARE(Form1->OpenDialog1.InitialDir, folder);
    // A page without an applet expects the applet viewer's message too: the handler above refuses
    // the page, and viewFile() then turns to the viewer. The blank after the program name is part
    // of the text.
    const QString program = kind == int(ViewKind::Class) ? QStringLiteral("java.exe ")
                                                         : QStringLiteral("appletviewer.exe ");
    QCOMPARE(fx->dialogs.texts(), QStringList{QStringLiteral("Unable to run ") + program});
    QCOMPARE(fx->dialogs.messages.first().kind, MsgKind::Notice);
}

void TestView::run_data()
{
    QTest::addColumn<QStringList>("programs"); // on the search path
    QTest::addColumn<QStringList>("located");  // in the executables location
    QTest::addColumn<QString>("name");         // the file chosen
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("ran");           // "path/" or "location/", and the name
    QTest::addColumn<QStringList>("arguments"); // "DIR" is the folder chosen in

    const QByteArray hello = classFile("Hello");
    const QByteArray applet = "<html><applet code=A width=9 height=9></applet></html>";
    // The expected order is the output options, the class path, then the class name. DIR is filled
    // in by run(), since the work folder differs each time.
    QStringList java = JavaOutputOptions();
    java << "-cp"
         << "DIR"
         << "Hello";
    QTest::newRow("class by java")
        << QStringList{"java"} << QStringList() << "Hello.class" << hello << "path/java" << java;
    QTest::newRow("the executables location comes first")
        << QStringList{"java"} << QStringList{"java"} << "Hello.class" << hello << "location/java"
        << java;
    QTest::newRow("page by the applet viewer")
        << QStringList{"appletviewer"} << QStringList() << "Page.html" << applet
        << "path/appletviewer" << QStringList{"Page.html"};
    // A leading dash would make the viewer read the name as an option, so "./" is expected in
    // front of it.
    QTest::newRow("page named like an option")
        << QStringList{"appletviewer"} << QStringList() << "-debug.html" << applet
        << "path/appletviewer" << QStringList{"./-debug.html"};
    // The two blanks in a row would be lost if the command were joined into one string and split
    // again.
    QTest::newRow("name with blanks passed whole")
        << QStringList{"appletviewer"} << QStringList() << "Two  Words.html" << applet
        << "path/appletviewer" << QStringList{"Two  Words.html"};
}

void TestView::run()
{
    QFETCH(QStringList, programs);
    QFETCH(QStringList, located);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, ran);
    QFETCH(QStringList, arguments);

    // The expected arguments must not depend on a CLASSPATH set on the machine running the test.
    qunsetenv("CLASSPATH");
    fakePrograms(programs);
    QTemporaryDir location;
    if (!located.isEmpty()) {
        // The same program may now be in both places; the path each script records tells which one
        // ran.
        fakePrograms(located, location.path());
        Form2->Edit1->setText(location.path());
    }
    const QString path = chosen(QStringLiteral("run here"), name);
    fx->writeFile(path, content);
    fx->dialogs.chooseFile(path);
    Form1->viewFile();
    QVERIFY(fx->dialogs.messages.isEmpty());
    // It runs in a Run window of its own.
    const auto windows = Form1->findChildren<RunWindow *>();
    QCOMPARE(windows.size(), 1);
    QVERIFY(windows.first()->isVisible());

    // The script renames its finished output into place, so once the file exists it is complete.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(startedFile()), 10000);
    QFile f(startedFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The text ends with a line feed, so the split leaves one empty entry at the end, which the
    // next line checks and removes. What remains is the folder, the program and then the
    // arguments.
    QStringList lines = QString::fromLocal8Bit(f.readAll()).split(u'\n');
    QCOMPARE(lines.takeLast(), QString()); // the last line's end
    // The script reports its folder with links resolved, so the expected one is resolved as well;
    // a temporary folder may lie behind a link.
    QCOMPARE(lines.value(0), QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath());
    QString program = ran;
    program.replace(QLatin1String("path/"), bin->path() + u'/');
    program.replace(QLatin1String("location/"), location.path() + u'/');
    QCOMPARE(lines.value(1), program);
    // This replaces DIR wherever it occurs inside an argument, so no other expected argument may
    // contain those letters.
    arguments.replaceInStrings(QStringLiteral("DIR"), Form1->browseState().WorkDir);
    QCOMPARE(lines.mid(2), arguments);
}

QTEST_MAIN(TestView)
#include "tst_view.moc"
