// What a Java source tree tells about itself: the package a source declares,
// the source root above it, the library jars and class path of that root, and
// the encoding of a file's bytes.
#include "javasource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks four things read from Java sources: the declared package, the source root, the byte
// encoding, and the jars and class path of a root. Qt Test runs each private slot, and where a
// slot has a partner ending in _data, that partner first fills a table and the slot then runs once
// per row. The table-driven slots share no state; they pass the row's values through std::string
// to the javasource function and compare the result. The library test has no table: it builds a
// small project tree in a temporary folder and changes the CLASSPATH variable of the process.
class TestJavaSource : public QObject {
    Q_OBJECT
private slots:
    void packageOf_data();
    void packageOf();
    void sourceRoot_data();
    void sourceRoot();
    void encodingOf_data();
    void encodingOf();
    void libraries();
};

void TestJavaSource::packageOf_data()
{
    QTest::addColumn<QByteArray>("source");
    // An empty value stands both for a source that declares no package and for one that is
    // malformed or cut off, so the rows below do not tell these cases apart.
    QTest::addColumn<QByteArray>("package");
    QTest::newRow("plain") << QByteArray("package a.b.c;\nclass X {}\n") << QByteArray("a.b.c");
    QTest::newRow("after comments")
        << QByteArray("// one\n/* two\n */\npackage a ;") << QByteArray("a");
    QTest::newRow("blanks and comments inside")
        << QByteArray("package a.\n  /* x */ b ;") << QByteArray("a.b");
    // The parenthesis inside the string must not close the argument list, and the pair around 1
    // must be counted as nested; otherwise the scan would leave the annotation too early.
    QTest::newRow("after annotations")
        << QByteArray("@Deprecated\n@A(x = \")\", y = (1)) package p.q;") << QByteArray("p.q");
    QTest::newRow("after a byte-order mark")
        << QByteArray("\xEF\xBB\xBFpackage p;") << QByteArray("p");
    QTest::newRow("none") << QByteArray("import java.util.*;\nclass X {}\n") << QByteArray();
    QTest::newRow("after a type") << QByteArray("class X {}\npackage q;") << QByteArray();
    QTest::newRow("after an import") << QByteArray("import x.y;\npackage p;") << QByteArray();
    QTest::newRow("in a comment") << QByteArray("/* package p; */ class X {}") << QByteArray();
    QTest::newRow("a longer word") << QByteArray("packagex p;") << QByteArray();
    QTest::newRow("no semicolon") << QByteArray("package a.b") << QByteArray();
    QTest::newRow("unclosed comment") << QByteArray("/* package a;") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // As the compiler reads a source's start.
    QTest::newRow("character literal with a quote")
        << QByteArray("@A(c = '\"') package a.b;") << QByteArray("a.b");
    QTest::newRow("escaped quote in a character literal")
        << QByteArray("@A(c = '\\'', d = ')') package a.b;") << QByteArray("a.b");
    // The source ends right after the backslash, so skipping an escaped character must not step
    // past the end of the input.
    QTest::newRow("cut after a backslash in a string") << QByteArray("@A(\"\\") << QByteArray();
    QTest::newRow("cut in a string") << QByteArray("@A(\"package a;") << QByteArray();
    QTest::newRow("cut in a character literal") << QByteArray("@A('") << QByteArray();
    // A plain Java string cannot span lines, so the quote on the second line does not close it and
    // the package after it does not count.
    QTest::newRow("string not closed on its line")
        << QByteArray("@A(\"x\n\") package a;") << QByteArray();
    QTest::newRow("cut in the arguments") << QByteArray("@A(x = (1)") << QByteArray();
    QTest::newRow("cut after the at sign") << QByteArray("@") << QByteArray();
    QTest::newRow("cut in a text block") << QByteArray("@A(\"\"\"\n  ) package a;") << QByteArray();
    // Inside the block stand one quote, then two, then an escaped quote followed by two more. None
    // of these is three unescaped quotes in a row, so the block runs on to the last line and
    // package x stays text.
    QTest::newRow("text block before the package")
        << QByteArray("@A(\"\"\"\n  ) \" \"\" \\\"\"\" package x;\n  \"\"\")\npackage t.u;")
        << QByteArray("t.u");
    QTest::newRow("CR-only line ends")
        << QByteArray("// x\rpackage a.b;\rclass X {}") << QByteArray("a.b");
    QTest::newRow("CR LF line ends") << QByteArray("// x\r\npackage a.b;") << QByteArray("a.b");
    QTest::newRow("unicode escape in the keyword")
        << QByteArray("\\u0070ackage a.b;") << QByteArray("a.b");
    QTest::newRow("unicode escape with several u's in the name")
        << QByteArray("package a\\uuu002Eb;") << QByteArray("a.b");
    // The escape stands for a line feed and is translated before comments are recognised, so the
    // comment ends there and the declaration counts.
    QTest::newRow("unicode line end ends a line comment")
        << QByteArray("// x\\u000apackage a.b;") << QByteArray("a.b");
    // The source starts with two backslashes. The second is already paired with the first, so the
    // u after it starts no escape and no package keyword appears.
    QTest::newRow("escaped backslash begins no escape")
        << QByteArray("\\\\u0070ackage a.b;") << QByteArray();
    QTest::newRow("malformed unicode escape") << QByteArray("\\u00 package a;") << QByteArray();
    QTest::newRow("module-info") << QByteArray("import a.B;\n@Deprecated\nopen module m.n {\n}\n")
                                 << QByteArray();
    // Quotes within comments open no literal, and the parentheses in both comments inside the
    // arguments close nothing; only the one on its own line does.
    QTest::newRow("comments with quotes")
        << QByteArray("// it's \"\n/* \" ' */\n@A(/* ) \" */ x = 1 // )\n)\npackage q;")
        << QByteArray("q");
    QTest::newRow("package inside a string")
        << QByteArray("@A(\"package x;\") package p.q;") << QByteArray("p.q");
    QTest::newRow("package in a string only") << QByteArray("\"package x;\"") << QByteArray();
    QTest::newRow("two names without a dot") << QByteArray("package a b;") << QByteArray();
    QTest::newRow("dot at the end") << QByteArray("package a.;") << QByteArray();
    QTest::newRow("part starting with a digit") << QByteArray("package a.1b;") << QByteArray();
    // The at sign here starts a type declaration rather than an annotation, so the package line
    // comes too late.
    QTest::newRow("annotation type declaration")
        << QByteArray("@interface A {}\npackage p;") << QByteArray();
}

void TestJavaSource::packageOf()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, package);
    QCOMPARE(QByteArray::fromStdString(javasource::packageOf(source.toStdString())), package);
}

void TestJavaSource::sourceRoot_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("package");
    // An empty root means that the folder does not end in the package's parts.
    QTest::addColumn<QString>("root");
    QTest::newRow("matching") << "/x/src/a/b"
                              << "a.b"
                              << "/x/src";
    QTest::newRow("trailing slash") << "/x/src/a/b/"
                                    << "a.b"
                                    << "/x/src";
    // Removing the only folder has to leave "/", since an empty string would read as no match.
    QTest::newRow("at the top") << "/a"
                                << "a"
                                << "/";
    QTest::newRow("unnamed package") << "/x/src"
                                     << ""
                                     << "/x/src";
    QTest::newRow("other last folder") << "/x/src/a/c"
                                       << "a.b"
                                       << "";
    // As text, the path ends in "a/b", but the folder is named aa; whole folder names have to be
    // compared.
    QTest::newRow("folder name only ends alike") << "/x/aa/b"
                                                 << "a.b"
                                                 << "";
    QTest::newRow("deeper than the folder") << "/b"
                                            << "a.b"
                                            << "";
    QTest::newRow("empty package part") << "/x/a/b"
                                        << "a..b"
                                        << "";
}

void TestJavaSource::sourceRoot()
{
    QFETCH(QString, folder);
    QFETCH(QString, package);
    QFETCH(QString, root);
    QCOMPARE(
        QString::fromStdString(javasource::sourceRoot(folder.toStdString(), package.toStdString())),
        root);
}

void TestJavaSource::encodingOf_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("encoding");
    const QByteArray utf8 = "UTF-8", cp1252 = "windows-1252";
    QTest::newRow("ASCII") << QByteArray("class A {}") << utf8;
    // The explicit length is needed because the constructor would otherwise stop at the NUL and
    // test only "a".
    QTest::newRow("NUL bytes") << QByteArray("a\0b", 3) << utf8;
    QTest::newRow("two, three and four bytes")
        << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") << utf8;
    // The literal is split because a C++ hex escape takes as many hex digits as follow, and the c
    // of "class" is one.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "class A {}")
                                     << utf8;
    QTest::newRow("Latin-1 letter") << QByteArray("caf\xe9") << cp1252;
    QTest::newRow("Windows-1252 quotes") << QByteArray("\x93q\x94") << cp1252;
    // These two bytes would decode to 0x2F, a slash that fits in one byte; UTF-8 forbids such
    // longer forms, so the text falls back to windows-1252.
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << cp1252;
    // The bytes would decode to U+D800, a surrogate, which UTF-8 may not encode.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << cp1252;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << cp1252;
    // E2 announces three bytes but only two are left, so a valid start is not enough for UTF-8.
    QTest::newRow("cut at the end") << QByteArray("ok \xe2\x82") << cp1252;
    QTest::newRow("lone continuation byte") << QByteArray("a\x80") << cp1252;
}

void TestJavaSource::encodingOf()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, encoding);
    QCOMPARE(QByteArray::fromStdString(javasource::encodingOf(bytes.toStdString())), encoding);
}

// The jars of a root's own lib folder, then those of the lib folder beside it,
// each in name order; other files and folders are not jars. The class path
// adds CLASSPATH at the end.
void TestJavaSource::libraries()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("project/src"));
    // b.jar is created before a.jar, so the expected name order differs from the order of
    // creation.
    for (const QString &f : {root + "/lib/b.jar", root + "/lib/a.jar", root + "/lib/notes.txt",
                             tmp.filePath(QStringLiteral("project/lib/c.jar"))}) {
        QVERIFY(QDir().mkpath(QFileInfo(f).path()));
        // The files stay empty; the expected list depends on their names and places alone.
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A folder whose name ends in .jar must not be listed, so the name alone does not decide.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/lib/folder.jar")));
    const std::vector<std::string> expected{
        (root + QStringLiteral("/lib/a.jar")).toStdString(),
        (root + QStringLiteral("/lib/b.jar")).toStdString(),
        tmp.filePath(QStringLiteral("project/lib/c.jar")).toStdString()};
    QCOMPARE(javasource::libraryJars(root.toStdString()), expected);

    // The value already holds two entries and is expected unchanged at the end, after the root and
    // its three jars.
    qputenv("CLASSPATH", "/x:y");
    QCOMPARE(QString::fromStdString(javasource::classPath(root.toStdString())),
             root + u':' + QString::fromStdString(expected[0]) + u':' +
                 QString::fromStdString(expected[1]) + u':' + QString::fromStdString(expected[2]) +
                 QStringLiteral(":/x:y"));
    // With the variable gone, a root that does not exist must give just its own path, with no
    // trailing colon.
    qunsetenv("CLASSPATH");
    QCOMPARE(QString::fromStdString(
                 javasource::classPath(tmp.filePath(QStringLiteral("none")).toStdString())),
             tmp.filePath(QStringLiteral("none")));
}

// Supplies a main function without a GUI application. The moc include after it is needed because
// the Q_OBJECT class is declared in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestJavaSource)
#include "tst_javasource.moc"
