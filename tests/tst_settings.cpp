// The settings file as written: the lines go back byte for byte as start-up
// read them, of any length; a file the program writes is readable and
// writable by its owner; the program's end applies nothing from an open
// Paths dialog.
#include "formsfixture.h"

#include <QApplication>
#include <QtTest>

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
};

void TestSettings::writtenBackAsRead_data()
{
    QTest::addColumn<QByteArray>("executables");
    QTest::addColumn<QByteArray>("folder"); // made in the work folder
    QTest::addColumn<int>("mode");
    QTest::newRow("a 40,000-character line") << QByteArray(40000, 'x') << QByteArray("plain") << 0644;
    QTest::newRow("bytes of no encoding")
        << QByteArray("/opt/j\xFF\xFE" "dk\xC0\xAF") << QByteArray("d\xE9j\xE0 \xFF") << 0644;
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
    if (::access(cfgName.constData(), R_OK) != 0) {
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
    QCOMPARE(fx.dialogs.messages.size(), 0);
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

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
