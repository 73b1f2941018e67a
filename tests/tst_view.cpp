// The View command: its turn at the shared Open dialog, the choice between
// the class runner and the applet viewer, and the start of the program.
#include "formsfixture.h"

#include <QFileInfo>
#include <QtTest>

class TestView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void presetsAndCancel();
    void twiceInARow();
    void choice_data();
    void choice();
    void run_data();
    void run();

private:
    // A folder of its own as the whole search path, with these programs in it:
    // each writes its folder, its name and its arguments, one a line, to
    // the file started.txt beside it.
    void fakePrograms(const QStringList &names);
    QString startedFile() const { return bin->filePath(QStringLiteral("started.txt")); }
    QString chosen(const QString &folder, const QString &name);

    std::unique_ptr<FormsFixture> fx;
    std::unique_ptr<QTemporaryDir> bin;
    QByteArray savedPath;
    const QString filter =
        QStringLiteral("Bytecode (*.class)|*.class|Html files (*.html)|*.html|All files (*.*)|*.*");
};

void TestView::init()
{
    savedPath = qgetenv("PATH");
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    fx->start();
    bin = std::make_unique<QTemporaryDir>();
    fakePrograms({});
}

void TestView::cleanup()
{
    fx.reset();
    bin.reset();
    qputenv("PATH", savedPath);
}

void TestView::fakePrograms(const QStringList &names)
{
    const QByteArray script =
        "#!/bin/sh\n"
        "out='" +
        QFile::encodeName(startedFile()) +
        "'\n"
        "{ pwd -P; printf '%s\\n' \"${0##*/}\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }"
        " > \"$out.tmp\" && /bin/mv \"$out.tmp\" \"$out\"\n";
    for (const QString &name : names) {
        QFile f(bin->filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(script);
        f.close();
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    }
    qputenv("PATH", QFile::encodeName(bin->path()));
}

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
    Form1->ClassBrowseName = QStringLiteral("Hello.class");
    const QString dir = QDir::currentPath();

    fx->dialogs.cancelFile();
    Form1->ExplorerButton8Click(nullptr);
    QCOMPARE(fx->dialogs.filesSeen.size(), 1);
    const auto seen = fx->dialogs.filesSeen.last();
    QCOMPARE(seen.kind, FileDialog::Open);
    QCOMPARE(seen.fileName, QStringLiteral("Hello.class"));
    QCOMPARE(seen.filter, filter);
    QCOMPARE(seen.filterIndex, 2);
    // Cancelled: the changes stay, nothing is started or said.
    QCOMPARE(Form1->SourceBrowseName, fx->workPath(QStringLiteral("Source.java")));
    QCOMPARE(Form1->OpenDialog1.FileName, QStringLiteral("Hello.class"));
    QCOMPARE(Form1->OpenDialog1.Filter, filter);
    QCOMPARE(Form1->OpenDialog1.FilterIndex, 2);
    QVERIFY(Form1->WorkDir.isEmpty());
    QVERIFY(Form1->CommandText.isEmpty());
    QVERIFY(fx->dialogs.messages.isEmpty());
    QCOMPARE(QDir::currentPath(), dir);
}

void TestView::twiceInARow()
{
    Form1->ClassBrowseName = QStringLiteral("Hello.class");
    const QString first = chosen(QStringLiteral("out"), QStringLiteral("Page.html"));
    fx->dialogs.chooseFile(first);
    Form1->ExplorerButton8Click(nullptr);
    fx->dialogs.cancelFile();
    Form1->ExplorerButton8Click(nullptr);
    QCOMPARE(fx->dialogs.filesSeen.last().fileName, QStringLiteral("Hello.class"));
    QCOMPARE(Form1->SourceBrowseName, first);
}

void TestView::choice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("param");

    const QString java = QStringLiteral("java.exe ");
    const QString viewer = QStringLiteral("appletviewer.exe ");
    QTest::newRow("class") << "Hello.class" << java << "Hello";
    QTest::newRow("class with a further dot") << "my.pkg.Main.class" << java << "my.pkg.Main";
    QTest::newRow("class in capitals") << "Hello.CLASS" << viewer << "Hello.CLASS";
    QTest::newRow("java source") << "Hello.java" << viewer << "Hello.java";
    QTest::newRow("html page") << "Page.html" << viewer << "Page.html";
    QTest::newRow("class is not the last extension")
        << "Hello.class.bak" << viewer << "Hello.class.bak";
    QTest::newRow("no extension") << "README" << viewer << "README";
}

void TestView::choice()
{
    QFETCH(QString, name);
    QFETCH(QString, command);
    QFETCH(QString, param);

    // No document is open, and the search path holds neither program.
    const QString path = chosen(QStringLiteral("classes dir"), name);
    fx->dialogs.chooseFile(path, 3);
    Form1->ExplorerButton8Click(nullptr);
    const QString folder = QFileInfo(path).absolutePath();
    QCOMPARE(Form1->WorkDir, folder);
    QCOMPARE(Form1->OpenDialog1.InitialDir, folder);
    QCOMPARE(Form1->CommandText, command);
    QCOMPARE(Form1->ParamText, param);
    QCOMPARE(fx->dialogs.texts(), QStringList{QStringLiteral("Unable to run ") + command});
    QCOMPARE(fx->dialogs.messages.first().kind, MsgKind::Notice);
}

void TestView::run_data()
{
    QTest::addColumn<QStringList>("programs"); // on the search path
    QTest::addColumn<QString>("name");         // the file chosen
    QTest::addColumn<QString>("ran");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("class by java") << QStringList{"java"} << "Hello.class"
                                   << "java" << QStringList{"Hello"};
    QTest::newRow("the name as given comes first")
        << QStringList{"java", "java.exe"} << "Hello.class"
        << "java.exe" << QStringList{"Hello"};
    QTest::newRow("page by the applet viewer") << QStringList{"appletviewer"} << "Page.html"
                                               << "appletviewer" << QStringList{"Page.html"};
    QTest::newRow("blanks split the parameter unquoted")
        << QStringList{"java"} << "Two  Words.class"
        << "java" << QStringList{"Two", "Words"};
}

void TestView::run()
{
    QFETCH(QStringList, programs);
    QFETCH(QString, name);
    QFETCH(QString, ran);
    QFETCH(QStringList, arguments);

    fakePrograms(programs);
    const QString path = chosen(QStringLiteral("run here"), name);
    fx->dialogs.chooseFile(path);
    Form1->ExplorerButton8Click(nullptr);
    QVERIFY(fx->dialogs.messages.isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(startedFile()), 10000);
    QFile f(startedFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromLocal8Bit(f.readAll()).split(u'\n');
    QCOMPARE(lines.takeLast(), QString()); // the last line's end
    QCOMPARE(lines.value(0), QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath());
    QCOMPARE(lines.value(1), ran);
    QCOMPARE(lines.mid(2), arguments);
}

QTEST_MAIN(TestView)
#include "tst_view.moc"
