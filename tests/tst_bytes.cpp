// Bytes on disk: every file comes back byte for byte through the loader, the
// editor and Save; line ends, byte-order marks and the editor's own
// separators survive; the encoding is found as the compile launcher finds it.
#include "errors.h"
#include "javasource.h"
#include "richedit.h"
#include "textfile.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {
QByteArray utf8Of(char32_t from, char32_t to)
{
    QByteArray out;
    for (char32_t c = from; c <= to; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString s = QString::fromUcs4(&c, 1);
        out += s.toUtf8();
    }
    return out;
}

// Laying out every code point makes the font engine say, for each font and
// script, that it has no shaping tables; that is no finding of this test.
QtMessageHandler testLibHandler = nullptr;
void quietFontWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && text.contains(QLatin1String("OpenType support missing")))
        return;
    testLibHandler(type, context, text);
}

QByteArray everyByte(bool reversed)
{
    QByteArray out;
    for (int b = 0; b < 256; ++b)
        out += char(reversed ? 255 - b : b);
    return out;
}
} // namespace

class TestBytes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testLibHandler = qInstallMessageHandler(quietFontWarnings); }
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void lineEndStyleOfEditedFile_data();
    void lineEndStyleOfEditedFile();
    void newDocumentIsCrLf();
    void windows1252Shows_data();
    void windows1252Shows();
    void editorSeparatorsGetStandIns();
    void encodingAsTheLauncherFindsIt_data();
    void encodingAsTheLauncherFindsIt();
    void brokenPairIsNotSaved_data();
    void brokenPairIsNotSaved();

private:
    QByteArray loadAndSave(const QByteArray &bytes, bool edit);
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<RichEdit> edit;
};

void TestBytes::init()
{
    dir = std::make_unique<QTemporaryDir>();
    edit = std::make_unique<RichEdit>();
    edit->resize(400, 300);
}

void TestBytes::cleanup()
{
    edit.reset();
    dir.reset();
}

QByteArray TestBytes::loadAndSave(const QByteArray &bytes, bool editFirst)
{
    const QString path = dir->filePath(QStringLiteral("Doc.java"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return "<cannot write>";
        f.write(bytes);
    }
    edit->Lines.LoadFromFile(path);
    if (editFirst) {
        // One character typed at the start of the text and taken back.
        edit->setSelStart(0);
        QTest::keyClick(edit.get(), Qt::Key_X);
        QTest::keyClick(edit.get(), Qt::Key_Backspace);
        if (!edit->Modified())
            return "<no edit happened>";
    }
    edit->Lines.SaveToFile(path);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void TestBytes::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("edited");
    QByteArray high;
    for (int b = 0x80; b < 0xA0; ++b)
        high += char(b);
    const QList<std::pair<const char *, QByteArray>> files = {
        {"Windows-1252 text", "Gr\xFC\xDF" "e \x93quoted\x94 \x80 100 \x85\r\nend\r\n"},
        {"bytes 0x80 to 0x9F", high + "\r\n" + high},
        {"the five unassigned bytes", "\x81\x8D\x8F\x90\x9D\n"},
        {"NUL", QByteArray("a\0b\r\n\0", 6)},
        {"invalid UTF-8", "\xC3\x28 \xE2\x82 \xF8\x88\x80\x80\x80 \xED\xA0\x80 \xC0\xAF\r\n"},
        {"every byte value", everyByte(false)},
        {"every byte value, backwards", everyByte(true)},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" "class A {}\r\n"},
        {"UTF-8 with two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBFx\r\n"},
        {"a byte-order mark inside", "a\xEF\xBB\xBF" "b"},
        {"U+2029", "a\xE2\x80\xA9" "b\r\n\xE2\x80\xA9"},
        {"U+FDD0 and U+FDD1", "\xEF\xB7\x90x\xEF\xB7\x91\n"},
        {"a private-use character beside U+2029", "\xEE\x80\x80\xE2\x80\xA9\xEE\x80\x81\n"},
        {"U+2028 and no-break space", "a\xE2\x80\xA8" "b\xC2\xA0" "c"},
        {"mixed line ends", "a\nb\r\nc\rd\n\re\r\r\n"},
        {"every code point", utf8Of(0, 0x10FFFF)},
    };
    for (const auto &[name, bytes] : files) {
        QTest::addRow("%s, unedited", name) << bytes << false;
        QTest::addRow("%s, edited", name) << bytes << true;
    }
}

void TestBytes::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, edited);
    const QByteArray saved = loadAndSave(bytes, edited);
    if (saved != bytes) {
        qsizetype at = 0;
        while (at < saved.size() && at < bytes.size() && saved[at] == bytes[at])
            ++at;
        QFAIL(qPrintable(QStringLiteral("first difference at byte %1 of %2 (saved %3 bytes): %4 vs %5")
                             .arg(at)
                             .arg(bytes.size())
                             .arg(saved.size())
                             .arg(QString::fromLatin1(bytes.mid(at, 8).toHex()),
                                  QString::fromLatin1(saved.mid(at, 8).toHex()))));
    }
}

void TestBytes::lineEndStyleOfEditedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArray("a\nnew\nb\n");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nnew\r\nb\r\n");
    QTest::newRow("CR") << QByteArray("a\rb\r") << QByteArray("a\rnew\rb\r");
    QTest::newRow("none") << QByteArray("ab") << QByteArray("a\r\nnewb");
    QTest::newRow("first line end decides") << QByteArray("a\nb\r\n") << QByteArray("a\nnew\nb\r\n");
}

void TestBytes::lineEndStyleOfEditedFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, saved);
    const QString path = dir->filePath(QStringLiteral("Ends.java"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    edit->Lines.LoadFromFile(path);
    // A new line typed after the first character.
    edit->setSelStart(1);
    QTest::keyClick(edit.get(), Qt::Key_Return);
    QTest::keyClicks(edit.get(), "new");
    edit->Lines.SaveToFile(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), saved);
}

void TestBytes::newDocumentIsCrLf()
{
    QTest::keyClicks(edit.get(), "a");
    QTest::keyClick(edit.get(), Qt::Key_Return);
    QTest::keyClicks(edit.get(), "b");
    const QString path = dir->filePath(QStringLiteral("New.java"));
    edit->Lines.SaveToFile(path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("a\r\nb"));
    QCOMPARE(edit->format().encoding, TextEncoding::Utf8);
}

void TestBytes::windows1252Shows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("punctuation") << QByteArray("\x80\x82\x84\x85\x91\x92\x93\x94\x96\x97")
                                 << QStringLiteral("\u20AC\u201A\u201E\u2026\u2018\u2019\u201C\u201D\u2013\u2014");
    QTest::newRow("letters") << QByteArray("\x8A\x9A\x9F\xE9\xFF") << QStringLiteral("\u0160\u0161\u0178\u00E9\u00FF");
    QTest::newRow("unassigned as C1 controls")
        << QByteArray("\x81\x8D\x8F\x90\x9D") << QStringLiteral("\u0081\u008D\u008F\u0090\u009D");
}

void TestBytes::windows1252Shows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const TextContent c = TextFile::decode(bytes);
    QCOMPARE(c.format.encoding, TextEncoding::Windows1252);
    QCOMPARE(c.text, text);
    QCOMPARE(TextFile::firstUnencodable(text, TextEncoding::Windows1252), qsizetype(-1));
}

void TestBytes::editorSeparatorsGetStandIns()
{
    // The file already holds U+E000, so the stand-in for U+2029 is another.
    const TextContent c = TextFile::decode("\xEE\x80\x80|\xE2\x80\xA9|\xEF\xB7\x90");
    QCOMPARE(c.format.standIns.size(), 2);
    for (const auto &s : c.format.standIns) {
        QVERIFY(s.standIn.unicode() >= 0xE000 && s.standIn.unicode() <= 0xF8FF);
        QVERIFY(s.standIn != QChar(0xE000));
    }
    QCOMPARE(c.text.size(), 5);
    QVERIFY(!c.text.contains(QChar::ParagraphSeparator));
    // In the editor it is one line with a visible mark in it.
    const QString path = dir->filePath(QStringLiteral("Sep.java"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("a\xE2\x80\xA9" "b");
    f.close();
    edit->Lines.LoadFromFile(path);
    QCOMPARE(edit->Lines.Count(), 1);
    QCOMPARE(edit->Lines[0].size(), 3);
}

void TestBytes::encodingAsTheLauncherFindsIt_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ASCII") << QByteArray("class A {}");
    QTest::newRow("two-byte") << QByteArray("\xC3\xA9");
    QTest::newRow("four-byte") << QByteArray("\xF0\x9F\x98\x80");
    QTest::newRow("noncharacter U+FFFE") << QByteArray("\xEF\xBF\xBE");
    QTest::newRow("largest code point") << QByteArray("\xF4\x8F\xBF\xBF");
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
    QTest::newRow("overlong") << QByteArray("\xC0\xAF");
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80");
    QTest::newRow("cut short") << QByteArray("ab\xE2\x82");
    QTest::newRow("lone continuation") << QByteArray("\x80");
    QTest::newRow("Latin-1 letter") << QByteArray("caf\xE9");
}

void TestBytes::encodingAsTheLauncherFindsIt()
{
    QFETCH(QByteArray, bytes);
    const bool utf8 = javasource::encodingOf(bytes.toStdString()) == "UTF-8";
    const TextEncoding e = TextFile::decode(bytes).format.encoding;
    QCOMPARE(e != TextEncoding::Windows1252, utf8);
    QCOMPARE(TextFile::encode(TextFile::decode(bytes).text, TextFile::decode(bytes).format), bytes);
}

QTEST_MAIN(TestBytes)
void TestBytes::brokenPairIsNotSaved_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    const QChar high(0xD83D), low(0xDE00);
    QTest::newRow("high half at the end") << QStringLiteral("ab\n") + high << int(TextEncoding::Utf8);
    QTest::newRow("high half before a line end")
        << QStringLiteral("a") + high + QStringLiteral("\nb") << int(TextEncoding::Utf8);
    QTest::newRow("low half alone") << QStringLiteral("a") + low << int(TextEncoding::Utf8Bom);
    QTest::newRow("no Windows-1252 form") << QStringLiteral("a\u2194b") << int(TextEncoding::Windows1252);
}

// A text the file's encoding cannot hold is refused whole: the file keeps
// what it had.
void TestBytes::brokenPairIsNotSaved()
{
    QFETCH(QString, text);
    QFETCH(int, encoding);
    const QString path = dir->filePath(QStringLiteral("A.java"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old\n");
    f.close();
    TextFormat format;
    format.encoding = TextEncoding(encoding);
    format.lineEnd = LineEnd::Lf;
    bool refused = false;
    try {
        TextFile::save(path, text, format, {});
    } catch (const EError &) {
        refused = true;
    }
    QVERIFY(refused);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old\n"));
    // The same text with the pair whole, or in UTF-8, is saved.
    TextFormat utf8;
    utf8.lineEnd = LineEnd::Lf;
    TextFile::save(path, QStringLiteral("ok \U0001F600\n"), utf8, {});
    f.close();
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("ok \xF0\x9F\x98\x80\n"));
}

#include "tst_bytes.moc"
