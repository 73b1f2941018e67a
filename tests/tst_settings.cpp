// The settings file as written: the lines go back byte for byte as start-up
// read them, of any length; a file the program writes is readable and
// writable by its owner; the program's end applies nothing from an open
// Paths dialog. A settings file that cannot be used (a named pipe, a device,
// a folder, binary data, a huge line, one that cannot be read), a default
// directory that is gone and settings that cannot be saved are said, naming
// the file or folder and what is wrong; start-up goes on with the default
// settings, and reading never changes the file.
#include "formsfixture.h"

#include <QApplication>
#include <QtTest>

#include <QFileInfo>
#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QByteArray currentDirBytes()
{
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? QByteArray(buf) : QByteArray();
}
} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void writtenBackAsRead_data();
    void writtenBackAsRead();
    void quitWithThePathsDialogOpenAndEmpty();
    void unusableSettingsStartWithDefaults_data();
    void unusableSettingsStartWithDefaults();
};

void TestSettings::writtenBackAsRead_data()
{
    QTest::addColumn<QByteArray>("executables");
    QTest::addColumn<QByteArray>("folder"); // made in the work folder
    QTest::addColumn<int>("mode");
    QTest::newRow("a 40,000-character line")
        << QByteArray(40000, 'x') << QByteArray("plain") << 0644;
    QTest::newRow("bytes of no encoding") << QByteArray("/opt/j\xFF\xFE"
                                                        "dk\xC0\xAF")
                                          << QByteArray("d\xE9j\xE0 \xFF") << 0644;
    QTest::newRow("mode 000") << QByteArray("/usr/lib/jvm/bin") << QByteArray("plain") << 0;
}

void TestSettings::writtenBackAsRead()
{
    QFETCH(QByteArray, executables);
    QFETCH(QByteArray, folder);
    QFETCH(int, mode);
    FormsFixture fx;
    const QByteArray dir = QFile::encodeName(fx.work->path()) + '/' + folder;
    // A name that is no text cannot be removed by QTemporaryDir.
    const auto removeDir = qScopeGuard([&] { ::rmdir(dir.constData()); });
    QVERIFY(::mkdir(dir.constData(), 0755) == 0);
    QByteArray bytes = executables + "\r\n" + dir + "\r\n1\r\n";
    fx.writeSettings(bytes);
    const QString cfg = fx.exeDir.filePath(QStringLiteral("Tarn.cfg"));
    const QByteArray cfgName = QFile::encodeName(cfg);
    QVERIFY(::chmod(cfgName.constData(), mode_t(mode)) == 0);
    fx.start();
    const bool readable = ::access(cfgName.constData(), R_OK) == 0;
    if (!readable) {
        // An ordinary user cannot read it: start-up asks for the folder, the
        // user gives it, and the file is written anew.
        QVERIFY(Form2->isVisible());
        Form2->Edit2->setText(QFile::decodeName(dir));
        bytes = "\r\n" + dir + "\r\n0\r\n";
    } else {
        QCOMPARE(currentDirBytes(), dir);
        QVERIFY(Form1->CheckBox1->isChecked());
    }
    QVERIFY(Form1->FormClose());
    QCOMPARE(contents(cfg), bytes);
    struct stat st {};
    QVERIFY(::stat(cfgName.constData(), &st) == 0);
    QCOMPARE(st.st_mode & (S_IRUSR | S_IWUSR), mode_t(S_IRUSR | S_IWUSR));
    // An unreadable file is said at start; nothing else is.
    QCOMPARE(fx.dialogs.messages.size(), readable ? 0 : 1);
}

void TestSettings::quitWithThePathsDialogOpenAndEmpty()
{
    FormsFixture fx;
    fx.start(); // no settings file: the Paths dialog is open, its box empty
    QVERIFY(Form2->isVisible());
    QVERIFY(Form2->Edit2->text().isEmpty());
    Form1->show();
    QVERIFY(Form1->close());
    // The end of the program closes every window that is still open.
    QApplication::closeAllWindows();
    QVERIFY(fx.dialogs.texts().isEmpty());
    QVERIFY(!QFile::exists(fx.exeDir.filePath(QStringLiteral("Tarn.cfg"))));
}

namespace {
// What stat says of a path, as much as tells a change: kind, size, mtime.
QString statOf(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return QStringLiteral("missing");
    struct stat target {};
    const bool followed = ::stat(path.constData(), &target) == 0;
    return QStringLiteral("%1 %2 %3.%4 -> %5 %6.%7")
        .arg(st.st_mode)
        .arg(st.st_size)
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec)
        .arg(followed ? target.st_mode : 0)
        .arg(followed ? target.st_mtim.tv_sec : 0)
        .arg(followed ? target.st_mtim.tv_nsec : 0);
}
} // namespace

void TestSettings::unusableSettingsStartWithDefaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said"); // %1: the settings file, %2: the work folder
    const QString defaults = QStringLiteral("; Tarn starts with the default settings.");
    QTest::newRow("named pipe") << "fifo"
                                << "The settings file %1 is a named pipe, not a file" + defaults;
    QTest::newRow("a link to /dev/zero")
        << "device"
        << "The settings file %1 is a device, not a file" + defaults;
    QTest::newRow("folder") << "folder"
                            << "The settings file %1 is a folder, not a file" + defaults;
    QTest::newRow("binary")
        << "binary"
        << "The settings file %1 holds no settings: it holds binary data (a zero "
           "byte in line 1)" +
               defaults;
    QTest::newRow("a 50 MB first line")
        << "huge"
        << "The settings file %1 holds no settings: its line 1 goes "
           "on beyond the first 64 KiB" +
               defaults;
    // Root reads a file of mode 000 all the same; a link to itself no one can.
    if (::geteuid() != 0)
        QTest::newRow("mode 000") << "mode 000"
                                  << "The settings file %1 cannot be read (File access denied)" +
                                         defaults;
    QTest::newRow("a link to itself")
        << "loop"
        << "The settings file %1 cannot be read (Invalid filename)" + defaults;
    QTest::newRow("default directory gone")
        << "gone"
        << "The default directory %2/gone in the settings file %1 cannot be made current (File "
           "not found). Tarn starts in %2; Paths (F10) sets another default directory.";
    QTest::newRow("settings folder cannot be made")
        << "unwritable"
        << "The settings cannot be saved: the folder %2/plain/tarn cannot be made (Invalid "
           "filename).";
}

void TestSettings::unusableSettingsStartWithDefaults()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    FormsFixture fx;
    QString cfg = fx.exeDir.filePath(QStringLiteral("Tarn.cfg"));
    const QString work = fx.work->path();
    const QByteArray name = QFile::encodeName(cfg);
    const QByteArray valid = "\r\n" + QFile::encodeName(work) + "\r\n1\r\n";
    const auto restore = qScopeGuard([] {
        Application::setExeDirOverride(QString());
        qunsetenv("XDG_CONFIG_HOME");
    });
    if (kind == "fifo") {
        QVERIFY(::mkfifo(name.constData(), 0644) == 0);
    } else if (kind == "device") {
        QVERIFY(::symlink("/dev/zero", name.constData()) == 0);
    } else if (kind == "folder") {
        QVERIFY(::mkdir(name.constData(), 0755) == 0);
    } else if (kind == "binary") {
        fx.writeSettings(QByteArray("\x7f"
                                    "ELF\x02\x01\x01\0\0\0\r\n",
                                    14) +
                         valid);
    } else if (kind == "huge") {
        fx.writeSettings(QByteArray(50 * 1024 * 1024, 'x') + "\r\n" + valid);
    } else if (kind == "mode 000") {
        fx.writeSettings(valid);
        QVERIFY(::chmod(name.constData(), 0) == 0);
    } else if (kind == "loop") {
        QVERIFY(::symlink(name.constData(), name.constData()) == 0);
    } else if (kind == "gone") {
        fx.writeSettings("\r\n" + QFile::encodeName(work) + "/gone\r\n1\r\n");
    } else if (kind == "unwritable") {
        // An installed copy keeps the settings in the user's folder, which
        // cannot be made where a file stands in the way.
        QVERIFY(QDir(work).mkpath(QStringLiteral("bin")) &&
                QDir(work).mkpath(QStringLiteral("lib/tarn")));
        fx.writeFile(work + QStringLiteral("/lib/tarn/Jrun.pif"), "");
        fx.writeFile(work + QStringLiteral("/plain"), "");
        Application::setExeDirOverride(work + QStringLiteral("/bin"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(work + QStringLiteral("/plain")));
        cfg = work + QStringLiteral("/plain/tarn/Tarn.cfg");
    }
    // A named pipe or a device is not read here either: it would wait, or
    // never end.
    const bool regular = QFileInfo(cfg).isFile() && kind != "fifo" && kind != "device";
    const QString before = statOf(name);
    const QByteArray bytesBefore = regular ? contents(cfg) : QByteArray();

    fx.start();
    if (kind == "unwritable") {
        // Read as missing: the Paths dialog asks, and its Save cannot write.
        QVERIFY(fx.dialogs.messages.isEmpty());
        Form2->Edit2->setText(work);
        Application::guarded([] { Form2->Button1Click(Form2->Button1); });
    }
    QCOMPARE(
        fx.dialogs.texts(),
        QStringList{
            QString(said).replace(QStringLiteral("%1"), cfg).replace(QStringLiteral("%2"), work)});
    QCOMPARE(fx.dialogs.messages[0].kind, MsgKind::Error);
    QCOMPARE(fx.dialogs.messages[0].caption, QStringLiteral("Tarn"));
    if (kind == "gone") {
        QVERIFY(!Form2->isVisible());
        QCOMPARE(Form2->Edit2->text(), work + QStringLiteral("/gone"));
        QVERIFY(Form1->CheckBox1->isChecked());
    } else {
        // The defaults: no settings, the Paths dialog asking for a folder.
        QVERIFY(Form2->isVisible());
        if (kind != "unwritable")
            QVERIFY(Form2->Edit2->text().isEmpty());
        QVERIFY(!Form1->CheckBox1->isChecked());
    }
    // The window goes on as usual.
    Form1->ExplorerButton1Click(nullptr);
    QCOMPARE(Form1->docCount(), 1);
    QCOMPARE(statOf(name), before);
    if (regular)
        QCOMPARE(contents(cfg), bytesBefore);
    if (kind == "mode 000")
        ::chmod(name.constData(), 0644);
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
