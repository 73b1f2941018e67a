// The program as installed: the install layout, an installed copy compiling
// a file, the desktop entry and its AppStream description, the manual page,
// the Debian package and what lintian says of it, where the settings file
// lives, and several files handed over on the command line.
#include "formsfixture.h"
#include "settingsfile.h"
#include "xsession.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

namespace {

// Takes the parent of TARN_BIN_DIR by text alone: a value of /b/bin becomes "/b/bin/.." and then
// "/b". cmake --install and cpack's CPackConfig.cmake both work from this folder.
QString buildDir()
{
    return QDir::cleanPath(qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/.."));
}

// The code stays -1 unless the program ran to a normal exit, so a test for code == 0 also catches
// a program that did not start, timed out or crashed.
struct Result {
    int code = -1;
    QByteArray output;
};

// Runs a program to its end with its output and errors together.
Result run(const QString &program, const QStringList &arguments, int timeoutMs = 60000,
           const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    // One merged stream lets a failed check print what the program said, wherever it wrote it.
    // Callers that parse the output get the error lines in it too.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Result r;
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(timeoutMs)) {
        // The second wait collects the killed process before p goes out of scope. What the program
        // had written until then is dropped for the fixed text.
        p.kill();
        p.waitForFinished();
        r.output = "timed out";
        return r;
    }
    r.output = p.readAll();
    // After a crash exitCode() means nothing, so the -1 is set by hand.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// Replaces the whole file. The checks in here return only from this helper: a failure marks the
// test as failed, but the calling test runs on to its own next check.
void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
    f.close();
    if (executable)
        QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ReadOwner));
}

// A file that is missing or cannot be opened reads as empty, just like an empty one, so callers
// compare with content they expect and need no separate check that it exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The jars the build made beside the program.
QStringList builtJars()
{
    // Gives bare file names, not paths, so the list can be compared with a listing of share/tarn
    // or have another folder put in front of each name.
    return QDir(qEnvironmentVariable("TARN_BIN_DIR")).entryList({"*.jar"}, QDir::Files);
}

QString sourceFile(const QString &relative)
{
    return QDir(qEnvironmentVariable("TARN_SOURCE_DIR")).filePath(relative);
}

// The errors a program writes while its output goes nowhere.
QByteArray errorsOf(const QString &program, const QStringList &arguments)
{
    // Unlike run(), this keeps the two streams apart, so what is returned is the error stream
    // alone and an empty result means there was nothing to complain of.
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, arguments);
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000))
        return "did not run";
    // The exit code is added so that a silent failure is not taken for success: a program that
    // writes no error but exits with 3 gives "exit code 3".
    return p.readAllStandardError() +
           (p.exitCode() != 0 ? "exit code " + QByteArray::number(p.exitCode()) : QByteArray());
}

// The manual page as man shows it, 80 columns wide, without highlights.
Result renderedManPage(const QString &page)
{
    // Width, language and encoding are fixed because the callers search the text for English
    // headings and decode it as UTF-8. The empty MAN_KEEP_FORMATTING overrides one set in the
    // caller's environment, which would leave highlighting in the piped text.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    env.insert(QStringLiteral("MAN_KEEP_FORMATTING"), QString());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // With cat as the pager man does not wait for a key, and -l reads the given file instead of
    // searching the installed manual pages.
    return run(QStringLiteral("man"), {"-P", "cat", "-l", page}, 60000, env);
}

// Sets an environment variable for one scope (an empty value unsets it).
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QString &value) : m_name(name)
    {
        // The old state has to be taken before set() changes it. Whether the variable was set is
        // kept apart from its value, since qgetenv() gives empty bytes both for an unset variable
        // and for an empty one.
        m_had = qEnvironmentVariableIsSet(name);
        m_old = qgetenv(name);
        set(value);
    }
    ~ScopedEnv()
    {
        // A variable that was set but empty comes back as empty, not as unset.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    void set(const QString &value)
    {
        if (value.isEmpty())
            qunsetenv(m_name);
        else
            qputenv(m_name, QFile::encodeName(value));
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *m_name;
    QByteArray m_old;
    bool m_had = false;
};

} // namespace

// QtTest calls initTestCase() first and then the private slots in the order they are declared,
// taking the rows of a test from the slot of the same name with _data added. The tests share one
// installed prefix and one Debian package, so a test that puts a file into the prefix has to take
// it out again. debianPackageFile() is declared outside the slots, or QtTest would run it as a
// test.
class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installedLayout();
    void installedLayoutCompiles();
    void installedProgramCompiles();
    void desktopEntry();
    void appstreamMetainfo();
    void manPage();
    void manPageNamesEveryVariable();
    void debianPackage();
    void debianPackagePassesLintian();
    void settingsLocation_data();
    void settingsLocation();
    void readOnlyFolderIsNotWritable();
    void settingsFollowTheLocation_data();
    void settingsFollowTheLocation();
    void commandLineDocuments_data();
    void commandLineDocuments();

private:
    // The Debian package, made once by cpack for the tests that look at it.
    QString debianPackageFile();

    // Filled once by initTestCase() and deleted with the test object.
    QTemporaryDir m_prefix;
    // Why the install failed or was not tried. Each test that looks into the prefix checks it
    // first.
    QString m_installError;
    QTemporaryDir m_packageDir;
    // Set by debianPackageFile() to the path of the package; after a failure it stays empty and
    // m_packageError holds the reason.
    QString m_package;
    QString m_packageError;
};

// Installs the build into the temporary prefix. A failure is only noted, not checked here: a
// failed check in initTestCase() would make QtTest leave out all the tests, also those on settings
// and command line that need no installed copy.
void TestInstall::initTestCase()
{
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    if (cmake.isEmpty()) {
        m_installError = QStringLiteral("cmake is not on PATH");
        return;
    }
    const Result r = run(cmake, {"--install", buildDir(), "--prefix", m_prefix.path()});
    if (r.code != 0)
        m_installError = QString::fromLocal8Bit(r.output);
}

void TestInstall::installedLayout()
{
    QVERIFY2(m_installError.isEmpty(), qPrintable(m_installError));
    const QDir prefix(m_prefix.path());
    // Only the usual folders of a prefix.
    QCOMPARE(prefix.entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"bin", "lib", "share"}));
    // The launcher in lib/tarn, the jars (architecture-free) in share/tarn.
    QCOMPARE(QDir(prefix.filePath("lib/tarn")).entryList(QDir::Files),
             QStringList{QStringLiteral("Jrun.pif")});
    // Both lists are sorted the same way before they are compared, so only the names count and not
    // the order in which each folder lists them. A jar that was built but not installed fails
    // here, and so does a leftover one.
    QStringList jars = QDir(prefix.filePath("share/tarn")).entryList(QDir::Files);
    jars.sort();
    QStringList built = builtJars();
    built.sort();
    QCOMPARE(jars, built);
    for (const char *program : {"bin/tarn", "lib/tarn/Jrun.pif"})
        QVERIFY2(QFileInfo(prefix.filePath(program)).isExecutable(), program);
    for (const char *file :
         {"share/applications/io.github.tarn.desktop", "share/metainfo/io.github.tarn.metainfo.xml",
          "share/icons/hicolor/scalable/apps/tarn.svg", "share/man/man1/tarn.1.gz",
          "share/doc/tarn/copyright", "share/doc/tarn/changelog.Debian.gz",
          "share/lintian/overrides/tarn"})
        QVERIFY2(QFileInfo::exists(prefix.filePath(file)), file);

    // The installed program finds each of them from its own folder.
    Application::setExeDirOverride(prefix.filePath("bin"));
    // The launcher and the jars lie in different folders, both reached from bin: ../lib/tarn for
    // the one and ../share/tarn for the others.
    QCOMPARE(Application::runtimeFile(QStringLiteral("Jrun.pif")),
             prefix.filePath("lib/tarn/Jrun.pif"));
    for (const QString &name : built)
        QCOMPARE(Application::runtimeFile(name), prefix.filePath("share/tarn/" + name));
    // The override belongs to the whole process, not to this test; the empty string takes it away
    // for the tests that follow.
    Application::setExeDirOverride(QString());
}

void TestInstall::installedLayoutCompiles()
{
    QVERIFY2(m_installError.isEmpty(), qPrintable(m_installError));
    if (QStandardPaths::findExecutable(QStringLiteral("javac")).isEmpty())
        QSKIP("javac is not installed");
    // The windows offscreen, as if their executable were the installed
    // bin/tarn: Compile finds the launcher in lib/tarn and javac compiles.
    FormsFixture fx;
    const QString bin = QDir(m_prefix.path()).filePath(QStringLiteral("bin"));
    // Set before fx.start(), so that the windows already look for their settings and the launcher
    // from the installed bin folder.
    Application::setExeDirOverride(bin);
    const QString cfg = bin + QStringLiteral("/Tarn.cfg");
    // The three lines of the settings file are an empty one, the working folder and the state of
    // CheckBox1 as 0 or 1. A file beside the program is used even in an installed copy, and with
    // it there the program starts without showing Form2.
    writeFile(cfg, "\r\n" + QFile::encodeName(fx.work->path()) + "\r\n0\r\n");
    fx.start();
    QVERIFY(!Form2->isVisible());
    const QString source = fx.workPath(QStringLiteral("Hello.java"));
    writeFile(source, "public class Hello { public static void main(String[] a) {} }\n");
    Form1->DropFiles({source});
    QCOMPARE(Form1->docCount(), 1);
    Application::guarded([] { Form1->compileActiveDocument(); });
    // Removed before the closing checks, because a failed check leaves the test at once and the
    // prefix is shared with the tests after this one.
    QFile::remove(cfg);
    // Comparing the whole list, rather than asking whether it is empty, prints the text of an
    // unexpected dialog when the test fails.
    QCOMPARE(fx.dialogs.texts(), QStringList());
    QVERIFY(!Form1->displayState().ErrLogShown);
    // The size of a missing file is 0, so this asks both that the class file exists and that
    // something was written to it.
    QVERIFY(QFileInfo(fx.workPath(QStringLiteral("Hello.class"))).size() > 0);
}

void TestInstall::installedProgramCompiles()
{
    QVERIFY2(m_installError.isEmpty(), qPrintable(m_installError));
    for (const char *tool : {"xdotool", "javac"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));

    // The installed program, started with a document, compiles it on F7
    // through the launcher it finds in its lib folder.
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("Hello.java"));
    const QString classFile = work.filePath(QStringLiteral("Hello.class"));
    writeFile(source, "public class Hello { public static void main(String[] a) {} }\n");
    const QString cfg = QDir(m_prefix.path()).filePath(QStringLiteral("bin/Tarn.cfg"));
    // With a settings file beside the program the main window comes up without Form2 in front of
    // it, so the F7 sent by the script reaches the right window.
    writeFile(cfg, "\r\n" + QFile::encodeName(work.path()) + "\r\n0\r\n");
    // The script waits up to 200 x 0.1 s = 20 s for the window and 300 x 0.1 s = 30 s for the
    // class file, with 0.5 s of pauses between. That stays below the 60 s given to run(), so
    // whoever lengthens a wait has to raise that limit too. The title it searches for must match
    // the main window's title in full. Its last command sets the exit status: 0 only if the class
    // file is there, while 2 means no window came up.
    const QString driver = work.filePath(QStringLiteral("drive"));
    writeFile(driver,
              "#!/bin/sh\n"
              "# drive PROGRAM DOCUMENT RESULT: starts the program with the document,\n"
              "# presses F7 in its window and waits for the result file.\n"
              "\"$1\" \"$2\" &\n"
              "pid=$!\n"
              "win=''\n"
              "i=0\n"
              "while [ -z \"$win\" ] && [ $i -lt 200 ]; do\n"
              "  win=$(xdotool search --name '^TARN 1.7$' 2>/dev/null | head -n 1)\n"
              "  [ -n \"$win\" ] || sleep 0.1\n"
              "  i=$((i+1))\n"
              "done\n"
              "[ -n \"$win\" ] || { kill $pid; echo 'no window'; exit 2; }\n"
              "sleep 0.3\n"
              "xdotool windowfocus \"$win\"\n"
              "sleep 0.2\n"
              "xdotool key F7\n"
              "i=0\n"
              "while [ ! -f \"$3\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
              "kill $pid\n"
              "wait $pid\n"
              "[ -f \"$3\" ]\n",
              true);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test itself may run on Qt's offscreen platform; a program that inherited that setting
    // would open no window on the X server for xdotool to find.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Keeps the program away from the settings of the user who runs the tests.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));
    const QString program = QDir(m_prefix.path()).filePath(QStringLiteral("bin/tarn"));
    // An X server of the test's own, on a display it is sure to have.
    XSession x;
    // startServer() returns the reason it could not start, or an empty string when the server is
    // up. DISPLAY is filled in only afterwards, from the display that was started.
    if (const QString why = x.startServer(QSize(1024, 768), false); !why.isEmpty())
        QSKIP(qPrintable(why));
    env.insert(QStringLiteral("DISPLAY"), x.display);
    // An authority file named in the environment belongs to the user's own session, not to this
    // server.
    env.remove(QStringLiteral("XAUTHORITY"));
    const Result r = run(driver, {program, source, classFile}, 60000, env);
    QVERIFY2(r.code == 0, r.output.constData());
    QVERIFY(QFileInfo(classFile).size() > 0);
    QFile::remove(cfg);
}

void TestInstall::desktopEntry()
{
    QVERIFY2(m_installError.isEmpty(), qPrintable(m_installError));
    const QString entry =
        QDir(m_prefix.path()).filePath(QStringLiteral("share/applications/io.github.tarn.desktop"));
    // Whole lines are compared, so "Name=Tarn" is not satisfied by a longer key that ends in Name
    // or by a longer value. In the Exec line %F stands for a list of files, which lets a file
    // manager hand over several at once.
    const QList<QByteArray> lines = readFile(entry).split('\n');
    for (const char *line : {"Name=Tarn", "Exec=tarn %F", "Icon=tarn",
                             "MimeType=text/x-java;text/html;", "Categories=Development;IDE;"})
        QVERIFY2(lines.contains(line), line);
    // Looked up only after the line checks, so those count also on a machine without the
    // validator.
    const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
    if (validate.isEmpty())
        QSKIP("desktop-file-validate is not installed");
    const Result r = run(validate, {entry});
    // It prints hints and errors; a clean entry gets neither.
    QVERIFY2(r.code == 0 && r.output.trimmed().isEmpty(), r.output.constData());
}

void TestInstall::appstreamMetainfo()
{
    QVERIFY2(m_installError.isEmpty(), qPrintable(m_installError));
    const QDir prefix(m_prefix.path());
    const QString metainfo = prefix.filePath("share/metainfo/io.github.tarn.metainfo.xml");
    // The searches below compare bytes exactly; a line break or an extra blank inside one of these
    // tags fails the test although the XML means the same.
    const QByteArray xml = readFile(metainfo);
    // Its id is the desktop entry's, which it names as what launches it.
    QVERIFY(xml.contains("<id>io.github.tarn</id>"));
    QVERIFY(xml.contains("<launchable type=\"desktop-id\">io.github.tarn.desktop</launchable>"));
    QVERIFY(xml.contains("<binary>tarn</binary>"));
    const QString appstreamcli = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    if (appstreamcli.isEmpty())
        QSKIP("appstreamcli is not installed");
    // --strict fails on any hint that is not pedantic.
    const Result r = run(appstreamcli, {"validate", "--no-net", "--strict", metainfo});
    QVERIFY2(r.code == 0, r.output.constData());
}

void TestInstall::manPage()
{
    QVERIFY2(m_installError.isEmpty(), qPrintable(m_installError));
    if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
        QSKIP("man is not installed");
    const QString page = QDir(m_prefix.path()).filePath(QStringLiteral("share/man/man1/tarn.1.gz"));
    // Compressed as Debian wants it: gzip's best, with no name or time in the header.
    const QByteArray gz = readFile(page);
    // A gzip header has ten fixed bytes, so the size check also keeps the indexes 3 to 8 used
    // below inside the array.
    QVERIFY(gz.size() > 10 && gz.startsWith("\x1f\x8b"));
    QCOMPARE(int(gz[3]) & 0x08, 0);              // no file name
    QCOMPARE(gz.mid(4, 4), QByteArray(4, '\0')); // no time stamp
    QCOMPARE(int(gz[8]), 2);                     // best compression

    const Result shown = renderedManPage(page);
    QVERIFY2(shown.code == 0, shown.output.constData());
    const QString text = QString::fromUtf8(shown.output);
    // simplified() turns line breaks and runs of blanks into single blanks, so a phrase that man
    // wrapped at column 80 is still found. The headings are looked for in the unflattened text,
    // where they start a line.
    const QString flat = text.simplified();
    QVERIFY2(flat.contains(QLatin1String("tarn - small working environment")), qPrintable(text));
    QVERIFY2(flat.contains(QLatin1String("tarn [--help] [--version] [FILE...]")), qPrintable(text));
    for (const char *section : {"NAME", "SYNOPSIS", "OPTIONS", "KEYS", "FILES", "ENVIRONMENT"})
        QVERIFY2(
            text.contains(QRegularExpression(QStringLiteral("^%1$").arg(QLatin1String(section)),
                                             QRegularExpression::MultilineOption)),
            section);
    // Every key of the main window's menus, the keys the editor takes
    // itself, and the files the program uses.
    QStringList names;
    {
        // Only the key names, as plain text, leave this block; the fixture ends with it.
        FormsFixture fx;
        CreateForms();
        for (const QAction *action : Form1->findChildren<QAction *>())
            for (const QKeySequence &key : action->shortcuts())
                names << key.toString(QKeySequence::PortableText);
    }
    // Shows that the walk over the actions found shortcuts at all. Without it an empty list would
    // let the loop below pass with none of the menu keys checked.
    QVERIFY(names.contains(QStringLiteral("F10")));
    names << QStringLiteral("Ctrl+Shift+P") << QStringLiteral("Ctrl+Z")
          << QStringLiteral("Ctrl+Shift+Z") << QStringLiteral("Esc") << QStringLiteral("Tarn.cfg")
          << QStringLiteral("$XDG_CONFIG_HOME/tarn/") << QStringLiteral("$XDG_STATE_HOME/tarn/")
          << QStringLiteral("/usr/share/tarn/");
    // A name counts only between blanks or punctuation: "F1" is not found in "F10", since a 0
    // follows it, nor "Ctrl+Z" in "Ctrl+Shift+Z". It is escaped because the + of the keys and the
    // $ of the paths have a meaning of their own in a pattern.
    for (const QString &name : std::as_const(names))
        QVERIFY2(
            flat.contains(QRegularExpression(
                QStringLiteral("(^|[\\s,(])%1([\\s,.)]|$)").arg(QRegularExpression::escape(name)))),
            qPrintable(name + QStringLiteral(" is not in the manual page")));

    // groff finds nothing to warn of (lintian asks the same).
    const QByteArray warnings =
        errorsOf(QStringLiteral("man"), {"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page});
    // errorsOf() returns text also when man does not start or exits with an error, so a failed run
    // is not mistaken for a page without warnings.
    QVERIFY2(warnings.trimmed().isEmpty(), warnings.constData());
}

// Each environment variable the program or the launcher reads is in the
// manual page's ENVIRONMENT section.
void TestInstall::manPageNamesEveryVariable()
{
    QVERIFY2(m_installError.isEmpty(), qPrintable(m_installError));
    if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
        QSKIP("man is not installed");
    const QString page = QDir(m_prefix.path()).filePath(QStringLiteral("share/man/man1/tarn.1.gz"));
    const Result shown = renderedManPage(page);
    QVERIFY2(shown.code == 0, shown.output.constData());
    const QString text = QString::fromUtf8(shown.output);
    // The anchors pick the heading itself and not a mention of the word in running text.
    const qsizetype from = text.indexOf(
        QRegularExpression(QStringLiteral("^ENVIRONMENT$"), QRegularExpression::MultilineOption));
    QVERIFY(from >= 0);
    // Cuts from the heading up to SEE ALSO: with ENVIRONMENT at 3000 and SEE ALSO at 3600 the
    // section is 600 characters long. The page therefore has to keep SEE ALSO after ENVIRONMENT.
    const QString section =
        text.mid(from, text.indexOf(QRegularExpression(QStringLiteral("^SEE ALSO$"),
                                                       QRegularExpression::MultilineOption)) -
                           from);

    // Finds reads whose name is written as a plain literal: qgetenv("TARN_CFG") gives TARN_CFG,
    // while getenv(name) gives nothing. The word boundary in front keeps qputenv("...") out, which
    // sets a variable and does not read it.
    const QRegularExpression read(QStringLiteral(
        R"re(\b(?:getenv|qgetenv|qEnvironmentVariable(?:IsSet|IsEmpty)?|env)\(\s*"([A-Z_][A-Z0-9_]*)")re"));
    QStringList variables;
    for (const char *folder : {"src", "launcher"}) {
        QDirIterator it(sourceFile(QLatin1String(folder)), {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString code = QString::fromUtf8(readFile(it.next()));
            for (auto m = read.globalMatch(code); m.hasNext();)
                variables << m.next().captured(1);
        }
    }
    variables.removeDuplicates();
    // A variable known to be read. If the source folder were not found the list would be empty,
    // and the loop below would pass without checking anything.
    QVERIFY(variables.contains(QStringLiteral("TARN_COMPILE_SERVER")));
    // An underscore counts as part of a word, so TARN_CFG would not be satisfied by a longer name
    // such as TARN_CFG_DIR.
    for (const QString &name : std::as_const(variables))
        QVERIFY2(section.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(name))),
                 qPrintable(name + QStringLiteral(" is read but not in the manual page")));
}

// Builds the package on the first call and afterwards returns the remembered outcome, be it the
// path or the failure. Callers first make sure that cpack is installed and then check
// m_packageError, since the path is empty after a failure.
QString TestInstall::debianPackageFile()
{
    if (!m_package.isEmpty() || !m_packageError.isEmpty())
        return m_package;
    const QString cpack = QStandardPaths::findExecutable(QStringLiteral("cpack"));
    const QString config = buildDir() + QStringLiteral("/CPackConfig.cmake");
    // -B sends the package to the temporary folder, so the search below sees only what this run
    // made and no older package from the build folder.
    const Result made = run(cpack, {"-G", "DEB", "--config", config, "-B", m_packageDir.path()});
    const QStringList debs =
        QDir(m_packageDir.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    // Exactly one package is wanted. With two, even after a successful run, their names go into
    // the error text and no path is returned.
    if (made.code != 0 || debs.size() != 1)
        m_packageError = QString::fromLocal8Bit(made.output) + debs.join(u' ');
    else
        m_package = m_packageDir.filePath(debs[0]);
    return m_package;
}

void TestInstall::debianPackage()
{
    const QString cpack = QStandardPaths::findExecutable(QStringLiteral("cpack"));
    const QString dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
    if (cpack.isEmpty() || dpkgDeb.isEmpty())
        QSKIP("cpack or dpkg-deb is not installed");
    const QString deb = debianPackageFile();
    QVERIFY2(m_packageError.isEmpty(), qPrintable(m_packageError));
    const QString debName = QFileInfo(deb).fileName();

    // Asked for a single field, dpkg-deb prints the value without the field's name, and trimming
    // removes the newline. Each call starts dpkg-deb anew.
    const auto field = [&](const char *name) {
        return QString::fromUtf8(run(dpkgDeb, {"--field", deb, name}).output).trimmed();
    };
    QCOMPARE(field("Package"), QStringLiteral("tarn"));
    QVERIFY(!field("Version").isEmpty());
    // The file name must agree with the control data: Version 1.7 and Architecture amd64 ask for
    // tarn_1.7_amd64.deb.
    QCOMPARE(debName,
             QStringLiteral("tarn_%1_%2.deb").arg(field("Version"), field("Architecture")));
    const QRegularExpression nameAndMail(QStringLiteral("^\\S.* <\\S+@\\S+\\.\\S+>$"));
    QVERIFY2(field("Maintainer").contains(nameAndMail), qPrintable(field("Maintainer")));
    QVERIFY(!field("Description").isEmpty());
    const QString depends = field("Depends");
    // Searched for as parts of the text, because an entry may carry a version bound such as "(>=
    // 6.4)" or a longer package name that starts the same.
    for (const char *lib : {"libqt6widgets6", "libqt6printsupport6", "libqt6gui6", "libqt6core6"})
        QVERIFY2(depends.contains(QLatin1String(lib)), qPrintable(depends));
    QCOMPARE(field("Recommends"), QStringLiteral("default-jdk, junit5"));

    // The files, all under /usr: the program, its run-time files, the entry.
    const Result listing = run(dpkgDeb, {QStringLiteral("--contents"), deb});
    QCOMPARE(listing.code, 0);
    QStringList files;
    // Each line is laid out as in a long tar listing, with mode, owner, size and date before the
    // path. Folders start with d and are left out; for the rest everything before "./" is cut,
    // which leaves for example "./usr/bin/tarn". A symbolic link would keep its " -> target" and
    // so match no expected name.
    for (const QByteArray &line : listing.output.split('\n')) {
        if (line.isEmpty() || line.startsWith('d'))
            continue;
        files << QString::fromUtf8(line.mid(line.indexOf("./")));
    }
    files.sort();
    // The full list, not a selection: a file added to the install rules has to be added here as
    // well, or the comparison fails.
    QStringList expected{"./usr/bin/tarn",
                         "./usr/lib/tarn/Jrun.pif",
                         "./usr/share/applications/io.github.tarn.desktop",
                         "./usr/share/doc/tarn/changelog.Debian.gz",
                         "./usr/share/doc/tarn/copyright",
                         "./usr/share/icons/hicolor/scalable/apps/tarn.svg",
                         "./usr/share/lintian/overrides/tarn",
                         "./usr/share/man/man1/tarn.1.gz",
                         "./usr/share/metainfo/io.github.tarn.metainfo.xml"};
    for (const QString &jar : builtJars())
        expected << QStringLiteral("./usr/share/tarn/") + jar;
    expected.sort();
    QCOMPARE(files, expected);

    // The changelog's first entry is this version; the copyright file is in
    // the machine-readable form.
    QTemporaryDir unpacked;
    QCOMPARE(run(dpkgDeb, {"-x", deb, unpacked.path()}).code, 0);
    const Result changelog =
        run(QStringLiteral("gzip"),
            {"-dc", unpacked.filePath("usr/share/doc/tarn/changelog.Debian.gz")});
    QCOMPARE(changelog.code, 0);
    // Ties the changelog to the package: raising the version without a new first entry in the
    // changelog fails here.
    QCOMPARE(QString::fromUtf8(changelog.output.left(changelog.output.indexOf('\n'))),
             QStringLiteral("tarn (%1) unstable; urgency=medium").arg(field("Version")));
    QVERIFY(
        readFile(unpacked.filePath("usr/share/doc/tarn/copyright"))
            .startsWith(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
}

// lintian finds no error and no warning; every other tag it shows (of those
// it keeps quiet by default) is one packaging/README lists with its reason.
void TestInstall::debianPackagePassesLintian()
{
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("cpack")).isEmpty())
        QSKIP("lintian or cpack is not installed");
    const QString deb = debianPackageFile();
    QVERIFY2(m_packageError.isEmpty(), qPrintable(m_packageError));
    // --no-cfg leaves out the user's own lintian settings, and the other options switch on the
    // tags that are hidden by default. The time limit is twice the usual one.
    const Result r =
        run(lintian, {"--no-cfg", "--display-info", "--pedantic", "--display-experimental", deb},
            120000);
    // The exit status alone is not enough, since warnings can come with a 0; the loop below goes
    // through the lines one by one.
    QVERIFY2(r.code == 0, r.output.constData());

    QStringList listed;
    // Takes the tag from list items that start a line in the form of a dash, a blank and the tag
    // in backquotes. A tag written any other way in packaging/README does not count as listed.
    const QRegularExpression item(QStringLiteral("^- `([a-z0-9][a-z0-9.+-]*)`"),
                                  QRegularExpression::MultilineOption);
    for (auto m = item.globalMatch(QString::fromUtf8(readFile(sourceFile("packaging/README"))));
         m.hasNext();)
        listed << m.next().captured(1);
    // From "P: tarn: some-tag details" it takes the level P and the tag some-tag. Lines without
    // one of these five levels, such as the notes marked N, do not match and are passed over.
    const QRegularExpression tag(QStringLiteral("^([EWIPX]): tarn[^:]*: (\\S+)"));
    QStringList unexplained;
    for (const QByteArray &line : r.output.split('\n')) {
        const auto m = tag.match(QString::fromUtf8(line));
        if (!m.hasMatch())
            continue;
        const bool quiet = m.captured(1) == u"I" || m.captured(1) == u"P" || m.captured(1) == u"X";
        // Listing a tag excuses it only at the levels I, P and X. An E or W is reported even when
        // packaging/README names it.
        if (!quiet || !listed.contains(m.captured(2)))
            unexplained << QString::fromUtf8(line);
    }
    QVERIFY2(unexplained.isEmpty(), qPrintable(unexplained.join(u'\n')));
}

// ---- where the settings file lives ------------------------------------------------

void TestInstall::settingsLocation_data()
{
    // The rows spell out an order of precedence. A settings file already beside the program is
    // used in every case; without one, an installed copy or a folder that cannot be written leads
    // to the user's configuration folder, and any other program keeps its file beside itself.
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<QString>("configHome"); // "abs", "relative" or empty
    QTest::addColumn<bool>("installed");     // the launcher in ../lib/tarn/
    QTest::addColumn<QString>("expected");   // "beside", "config" or "home"
    QTest::newRow("writable folder") << true << false << "abs" << false << "beside";
    QTest::newRow("writable folder with a file") << true << true << "abs" << false << "beside";
    QTest::newRow("read-only folder with a file") << false << true << "abs" << false << "beside";
    QTest::newRow("read-only folder") << false << false << "abs" << false << "config";
    QTest::newRow("read-only folder, no XDG_CONFIG_HOME")
        << false << false << "" << false << "home";
    // The XDG base directory specification has relative paths ignored, so this row ends in the
    // same place as the one with the variable unset.
    QTest::newRow("read-only folder, relative XDG_CONFIG_HOME")
        << false << false << "relative" << false << "home";
    // Root can write /usr/bin; a file made there would be everyone's.
    QTest::newRow("installed, folder writable") << true << false << "abs" << true << "config";
    QTest::newRow("installed, a file put there") << true << true << "abs" << true << "beside";
}

void TestInstall::settingsLocation()
{
    QFETCH(bool, writable);
    QFETCH(bool, hasFile);
    QFETCH(QString, configHome);
    QFETCH(bool, installed);
    QFETCH(QString, expected);
    // Declared before the ScopedEnv objects and so destroyed after them: the environment is
    // restored before the folders it points to are removed.
    QTemporaryDir exe, home, config;
    ScopedEnv homeVar("HOME", home.path());
    const QString configValue = configHome == QLatin1String("abs")        ? config.path()
                                : configHome == QLatin1String("relative") ? QStringLiteral("cfg")
                                                                          : QString();
    ScopedEnv configVar("XDG_CONFIG_HOME", configValue);
    const QString exeDir = exe.path() + QStringLiteral("/bin/");
    QVERIFY(QDir().mkpath(exeDir));
    if (installed) {
        QVERIFY(QDir().mkpath(exe.path() + QStringLiteral("/lib/tarn")));
        // An empty file is enough, because an installed copy is recognised by the launcher's place
        // in ../lib/tarn and not by its content.
        writeFile(exe.path() + QStringLiteral("/lib/tarn/Jrun.pif"), "");
    }
    if (hasFile)
        writeFile(exeDir + QStringLiteral("Tarn.cfg"), "\r\n/tmp\r\n0\r\n");
    const QString where = expected == QLatin1String("beside") ? exeDir + "Tarn.cfg"
                          : expected == QLatin1String("config")
                              ? config.path() + "/tarn/Tarn.cfg"
                              : home.path() + "/.config/tarn/Tarn.cfg";
    QString asked;
    // Whether the folder can be written is answered by the row through the callback, so no
    // permissions have to be changed and the result is the same for root. The callback also notes
    // which folder it was asked about.
    QCOMPARE(SettingsFile::location(exeDir,
                                    [&](const QString &dir) {
                                        asked = dir;
                                        return writable;
                                    }),
             where);
    // The folder's own test decides only when it holds no file.
    QCOMPARE(asked, hasFile || installed ? QString() : exeDir);
}

void TestInstall::readOnlyFolderIsNotWritable()
{
    QTemporaryDir dir;
    // Checked first on a folder that can be written, or a function that always said no would pass
    // the rest of the test.
    QVERIFY(SettingsFile::folderWritable(dir.path()));
    // Root writes into any folder whatever its mode, but not into a read-only
    // mount; so root tests a read-only file system, anyone else a mode.
    const QString ro = dir.filePath(QStringLiteral("ro"));
    QVERIFY(QDir().mkdir(ro));
    bool mounted = false;
    if (::geteuid() == 0) {
        // Mounting can be refused even to root, for instance inside a container; the test is then
        // skipped, not failed.
        mounted = run("mount", {"-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", ro}, 10000).code == 0;
        if (!mounted)
            QSKIP("no read-only folder can be made here");
    } else {
        QVERIFY(QFile::setPermissions(ro, QFile::ReadOwner | QFile::ExeOwner));
    }
    // Both answers are collected while the folder is read-only, then the folder is restored, and
    // only then are they checked. A failed check returns at once and would otherwise leave the
    // mount behind.
    const bool writable = SettingsFile::folderWritable(ro);
    const QString where = SettingsFile::location(ro + u'/');
    if (mounted)
        run("umount", {ro}, 10000);
    else
        QFile::setPermissions(ro, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!writable);
    QCOMPARE(where, SettingsFile::userFolder() + QStringLiteral("Tarn.cfg"));
}

void TestInstall::settingsFollowTheLocation_data()
{
    QTest::addColumn<bool>("programFolderWritable");
    QTest::newRow("writable program folder") << true;
    QTest::newRow("program folder not writable") << false;
}

void TestInstall::settingsFollowTheLocation()
{
    QFETCH(bool, programFolderWritable);
    FormsFixture fx;
    QTemporaryDir config;
    // The blank in the folder's name is carried all the way to the launcher, so a path split at
    // blanks on the way would show in the record compared below.
    ScopedEnv configVar("XDG_CONFIG_HOME", config.filePath(QStringLiteral("config home")));
    // A folder that does not exist cannot be written, also by root.
    if (!programFolderWritable)
        Application::setExeDirOverride(fx.exeDir.filePath(QStringLiteral("absent")));
    const QString expected = programFolderWritable
                                 ? fx.exeDir.filePath(QStringLiteral("Tarn.cfg"))
                                 : config.filePath(QStringLiteral("config home/tarn/Tarn.cfg"));

    // The first save makes the file, and its folder where needed.
    fx.start();
    // With no settings file yet, the program starts by showing Form2 to ask for the folder.
    QVERIFY(Form2->isVisible());
    Form2->Edit2->setText(fx.work->path());
    Form1->CheckBox1->setChecked(true);
    // Saves both settings: the folder from Edit2 becomes the second line of the file and the
    // ticked CheckBox1 the 1 in the third.
    Form2->Button1Click(Form2->Button1);
    QVERIFY(fx.dialogs.messages.isEmpty());
    QCOMPARE(readFile(expected), "\r\n" + QFile::encodeName(fx.work->path()) + "\r\n1\r\n");

    // Compiling tells the launcher where that file is. The launcher sits
    // beside the program, or in ../lib/tarn as in an installed copy.
    const QString launcher = programFolderWritable
                                 ? fx.exeDir.filePath(QStringLiteral("Jrun.pif"))
                                 : fx.exeDir.filePath(QStringLiteral("lib/tarn/Jrun.pif"));
    QVERIFY(QDir().mkpath(QFileInfo(launcher).path()));
    writeFile(launcher, "#!/bin/sh\nprintf '%s' \"$TARN_CFG\" > \"${0%/*}/record\"\n", true);
    const QString source = fx.workPath(QStringLiteral("A.java"));
    writeFile(source, "class A {}\n");
    Form1->DropFiles({source});
    Application::guarded([] { Form1->compileActiveDocument(); });
    QVERIFY(fx.dialogs.messages.isEmpty());
    const QString record = QFileInfo(launcher).path() + QStringLiteral("/record");
    QCOMPARE(QString::fromLocal8Bit(readFile(record)), expected);

    // The next start reads it from there.
    DestroyForms();
    fx.start();
    QVERIFY(!Form2->isVisible());
    QCOMPARE(Form2->Edit2->text(), fx.work->path());
    QVERIFY(Form1->CheckBox1->isChecked());
}

// ---- several files from the command line ------------------------------------------

void TestInstall::commandLineDocuments_data()
{
    QTest::addColumn<QStringList>("arguments"); // "%S/" stands for the start folder
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QStringList>("reported");
    QTest::newRow("one file") << QStringList{"A.java"} << QStringList{"A.java"} << QStringList{};
    QTest::newRow("a name with blanks, unquoted")
        << QStringList{"My", "File.java"} << QStringList{"My File.java"} << QStringList{};
    QTest::newRow("several, in order")
        << QStringList{"B.java", "%S/A.java", "My File.java"}
        << QStringList{"B.java", "A.java", "My File.java"} << QStringList{};
    // The empty argument is passed over without a message, and the missing file does not keep
    // B.java after it from being opened.
    QTest::newRow("one missing among them")
        << QStringList{"A.java", "none.java", "", "B.java"} << QStringList{"A.java", "B.java"}
        << QStringList{"Cannot open file %S/none.java."};
    QTest::newRow("one missing") << QStringList{"none.java"} << QStringList{}
                                 << QStringList{"Cannot open file %S/none.java."};
    // Twelve names are given and the first ten are expected to open, with one message for the two
    // left over and not one for each.
    QStringList twelve, ten;
    for (int i = 1; i <= 12; ++i)
        twelve << QStringLiteral("F%1.java").arg(i);
    ten = twelve.mid(0, 10);
    QTest::newRow("more than ten") << twelve << ten << QStringList{"Max 10 docs"};
}

void TestInstall::commandLineDocuments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, reported);
    FormsFixture fx;
    // The default directory is another folder: the names are still taken
    // from the folder the program started in.
    QTemporaryDir defaultDir;
    // Gives the program a default directory that differs from the start folder, so a relative name
    // looked up in the wrong one would not be found.
    fx.writeSettings("\r\n" + QFile::encodeName(defaultDir.path()) + "\r\n0\r\n");
    const QString start = fx.work->path();
    for (QString &a : arguments)
        a.replace(QLatin1String("%S"), start);
    for (QString &r : reported)
        r.replace(QLatin1String("%S"), start);
    // Each file holds its own name as text, which lets the loop at the end tell that every tab
    // shows the content of its own file.
    for (const char *name : {"A.java", "B.java", "My File.java"})
        writeFile(fx.workPath(QLatin1String(name)), name);
    // Makes the files a row expects to open. In the row with twelve names F11.java and F12.java
    // are not written, yet the only message expected is the one about the limit.
    for (const QString &name : opened)
        writeFile(fx.workPath(name), name.toUtf8());

    // The windows are made without fx.start(), because the request has to be filled in between
    // their creation and FormShow(), which carries it out.
    CreateForms();
    Form1->openRequest().OpenPath = CommandLineArgument(QStringLiteral("tarn"), arguments);
    Form1->openRequest().OpenArguments = arguments;
    Application::guarded([] { Form1->FormShow(); });
    // Showing the form has moved the process into the default directory, so the relative names had
    // to be tied to the start folder and not to the current one.
    QCOMPARE(QDir::currentPath(), defaultDir.path());

    QCOMPARE(fx.dialogs.texts(), reported);
    QCOMPARE(Form1->docCount(), opened.size());
    for (int i = 0; i < opened.size(); ++i) {
        QCOMPARE(Form1->sheetAt(i)->Caption(), opened[i]);
        // The caption has only the file's name; the hint has the full path and so shows which
        // folder it was taken from.
        QCOMPARE(Form1->sheetAt(i)->Hint(), fx.workPath(opened[i]));
        QCOMPARE(Form1->editorAt(i)->toPlainText(), opened[i]);
    }
    // The request is used up once the files are open.
    QVERIFY(!Form1->openRequest().OpenFromPath);
}

// Supplies main() with the application object the windows need. The moc output is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestInstall)
#include "tst_install.moc"
