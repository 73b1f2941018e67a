// Bytes on disk: every file comes back byte for byte through the loader, the
// editor and Save; line ends, byte-order marks and the editor's own
// separators survive; the encoding is found as the compile launcher finds it.
#include "encodedlines.h"
#include "errors.h"
#include "javasource.h"
#include "richedit.h"
#include "textfile.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

namespace {
// The file is opened without the Text flag, so no line end is translated on the way. True only
// when the open succeeds and every byte was taken.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives "<missing>" rather than an empty array, so a comparison fails
// visibly and is not mistaken for an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Both ends are included: utf8Of(0, 0x10FFFF) gives all 1,112,064 code points that have a UTF-8
// form, about 4.4 million bytes.
QByteArray utf8Of(char32_t from, char32_t to)
{
    QByteArray out;
    for (char32_t c = from; c <= to; ++c) {
        // Surrogates are halves of UTF-16 pairs and have no UTF-8 form of their own, so the range
        // skips them.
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
// Drops the one known warning and hands everything else to the handler that was there before, so
// other messages still reach the test log. testLibHandler must be set before a message gets here.
void quietFontWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && text.contains(QLatin1String("OpenType support missing")))
        return;
    testLibHandler(type, context, text);
}

// 256 bytes, one of each value, rising or falling. Neither order is valid UTF-8: rising, 0x80
// follows 0x7F without a lead byte; falling, the first byte is 0xFF. CR and LF are never
// neighbours, so each stands as a lone line end.
QByteArray everyByte(bool reversed)
{
    QByteArray out;
    for (int b = 0; b < 256; ++b)
        out += char(reversed ? 255 - b : b);
    return out;
}
} // namespace

// Qt Test runs each slot once for every row its _data partner adds, with init and cleanup around
// each row, so rows share neither files nor editor state.
class TestBytes : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. qInstallMessageHandler returns the handler it replaces, which is
    // the one quietFontWarnings passes messages on to.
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
    void savesAfterEdits_data();
    void savesAfterEdits();
    void savesAfterEveryLineEdited_data();
    void savesAfterEveryLineEdited();
    void unencodableFoundInEditedLines();

private:
    // Loads the bytes from a file, optionally edits, saves over the same file and returns what is
    // then on disk.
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

// Runs after a failed row too. LinesPerPiece is static and some tests set it to 3, so it is put
// back here and not at the end of those tests, which a failed check would skip.
void TestBytes::cleanup()
{
    EncodedLines::LinesPerPiece = 256;
    edit.reset();
    dir.reset();
}

// Trouble comes back as a text in angle brackets, which matches no row's bytes, so the caller's
// comparison fails and shows it. The flag is named editFirst here because edit is the editor
// member.
QByteArray TestBytes::loadAndSave(const QByteArray &bytes, bool editFirst)
{
    const QString path = dir->filePath(QStringLiteral("Doc.java"));
    if (!writeFile(path, bytes))
        return "<cannot write>";
    edit->Lines.LoadFromFile(path);
    if (editFirst) {
        // One character typed at the start of the text and taken back.
        edit->setSelStart(0);
        QTest::keyClick(edit.get(), Qt::Key_X);
        QTest::keyClick(edit.get(), Qt::Key_Backspace);
        // The text is again what was loaded, so only the modified flag tells that the keys
        // arrived. Without this check an "edited" row could pass while testing the same as the
        // unedited one.
        if (!edit->Modified())
            return "<no edit happened>";
    }
    edit->Lines.SaveToFile(path);
    return fileBytes(path);
}

void TestBytes::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("edited");
    // The 32 bytes on which Windows-1252 and Latin-1 differ. They can only continue a UTF-8
    // sequence, never start one, so a file beginning with them is not UTF-8.
    QByteArray high;
    for (int b = 0x80; b < 0xA0; ++b)
        high += char(b);
    const QList<std::pair<const char *, QByteArray>> files = {
        {"Windows-1252 text", "Gr\xFC\xDF"
                              "e \x93quoted\x94 \x80 100 \x85\r\nend\r\n"},
        {"bytes 0x80 to 0x9F", high + "\r\n" + high},
        {"the five unassigned bytes", "\x81\x8D\x8F\x90\x9D\n"},
        {"NUL", QByteArray("a\0b\r\n\0", 6)},
        {"invalid UTF-8", "\xC3\x28 \xE2\x82 \xF8\x88\x80\x80\x80 \xED\xA0\x80 \xC0\xAF\r\n"},
        {"every byte value", everyByte(false)},
        {"every byte value, backwards", everyByte(true)},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF"
                                         "class A {}\r\n"},
        {"UTF-8 with two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBFx\r\n"},
        {"a byte-order mark inside", "a\xEF\xBB\xBF"
                                     "b"},
        {"U+2029", "a\xE2\x80\xA9"
                   "b\r\n\xE2\x80\xA9"},
        {"U+FDD0 and U+FDD1", "\xEF\xB7\x90x\xEF\xB7\x91\n"},
        {"a private-use character beside U+2029", "\xEE\x80\x80\xE2\x80\xA9\xEE\x80\x81\n"},
        {"U+2028 and no-break space", "a\xE2\x80\xA8"
                                      "b\xC2\xA0"
                                      "c"},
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
    // Compared by hand so that a failure in a file of millions of bytes names the place. If one
    // array is the start of the other, the loop stops at the shorter one's end. For "a\r\n" saved
    // as "a\n" it reports byte 1 of 3, saved 2 bytes, 0d0a vs 0a; the original comes first.
    if (saved != bytes) {
        qsizetype at = 0;
        while (at < saved.size() && at < bytes.size() && saved[at] == bytes[at])
            ++at;
        QFAIL(qPrintable(
            QStringLiteral("first difference at byte %1 of %2 (saved %3 bytes): %4 vs %5")
                .arg(at)
                .arg(bytes.size())
                .arg(saved.size())
                .arg(QString::fromLatin1(bytes.mid(at, 8).toHex()),
                     QString::fromLatin1(saved.mid(at, 8).toHex()))));
    }
}

// The typed line end takes the style of the file's first one, and CR LF if the file has none. Line
// ends already there stay: in the last row the new one is LF while the one after b remains CR LF.
void TestBytes::lineEndStyleOfEditedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArray("a\nnew\nb\n");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nnew\r\nb\r\n");
    QTest::newRow("CR") << QByteArray("a\rb\r") << QByteArray("a\rnew\rb\r");
    QTest::newRow("none") << QByteArray("ab") << QByteArray("a\r\nnewb");
    QTest::newRow("first line end decides")
        << QByteArray("a\nb\r\n") << QByteArray("a\nnew\nb\r\n");
}

void TestBytes::lineEndStyleOfEditedFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, saved);
    const QString path = dir->filePath(QStringLiteral("Ends.java"));
    QVERIFY(writeFile(path, bytes));
    edit->Lines.LoadFromFile(path);
    // A new line typed after the first character.
    edit->setSelStart(1);
    // Return splits the first line after "a", so the new line end comes before "new" and the
    // file's own one after it: "a\nb\n" becomes "a\nnew\nb\n".
    QTest::keyClick(edit.get(), Qt::Key_Return);
    QTest::keyClicks(edit.get(), "new");
    edit->Lines.SaveToFile(path);
    QCOMPARE(fileBytes(path), saved);
}

// Nothing is loaded, so this checks the format a fresh editor starts with: CR LF, UTF-8 without a
// byte-order mark, and no line end added after the last line.
void TestBytes::newDocumentIsCrLf()
{
    QTest::keyClicks(edit.get(), "a");
    QTest::keyClick(edit.get(), Qt::Key_Return);
    QTest::keyClicks(edit.get(), "b");
    const QString path = dir->filePath(QStringLiteral("New.java"));
    edit->Lines.SaveToFile(path);
    QCOMPARE(fileBytes(path), QByteArray("a\r\nb"));
    QCOMPARE(edit->format().encoding, TextEncoding::Utf8);
}

void TestBytes::windows1252Shows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("punctuation")
        << QByteArray("\x80\x82\x84\x85\x91\x92\x93\x94\x96\x97")
        << QStringLiteral("\u20AC\u201A\u201E\u2026\u2018\u2019\u201C\u201D\u2013\u2014");
    QTest::newRow("letters") << QByteArray("\x8A\x9A\x9F\xE9\xFF")
                             << QStringLiteral("\u0160\u0161\u0178\u00E9\u00FF");
    // These five bytes have no character in Windows-1252. Each becomes the control character of
    // the same number, 0x81 to U+0081, so it can be written back.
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
    // The way back: -1 means that no character of the text lacks a byte, the C1 controls included.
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
    // Each special character is replaced by exactly one other, so the length stays: three
    // characters and two bars.
    QCOMPARE(c.text.size(), 5);
    QVERIFY(!c.text.contains(QChar::ParagraphSeparator));
    // In the editor it is one line with a visible mark in it.
    const QString path = dir->filePath(QStringLiteral("Sep.java"));
    QVERIFY(writeFile(path, "a\xE2\x80\xA9"
                            "b"));
    edit->Lines.LoadFromFile(path);
    // A U+2029 that got through would split the text into two lines here.
    QCOMPARE(edit->Lines.Count(), 1);
    QCOMPARE(edit->Lines[0].size(), 3);
}

// The rows carry no expected encoding, only bytes at the borders of valid UTF-8. The overlong row
// is a two-byte form of "/", the surrogate row would be U+D800, and U+FFFE is valid although it is
// a noncharacter.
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
    // Compared with Windows-1252 rather than with Utf8, so that UTF-8 with a byte-order mark
    // counts as UTF-8 too.
    QCOMPARE(e != TextEncoding::Windows1252, utf8);
    QCOMPARE(TextFile::encode(TextFile::decode(bytes).text, TextFile::decode(bytes).format), bytes);
}

// The macro needs only the class declaration. The slots defined below it run as well, since they
// are called through the moc code included at the end.
QTEST_MAIN(TestBytes)
void TestBytes::brokenPairIsNotSaved_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    // The two halves of U+1F600. Either one alone is a broken pair that UTF-8 cannot express.
    const QChar high(0xD83D), low(0xDE00);
    QTest::newRow("high half at the end")
        << QStringLiteral("ab\n") + high << int(TextEncoding::Utf8);
    QTest::newRow("high half before a line end")
        << QStringLiteral("a") + high + QStringLiteral("\nb") << int(TextEncoding::Utf8);
    QTest::newRow("low half alone") << QStringLiteral("a") + low << int(TextEncoding::Utf8Bom);
    QTest::newRow("no Windows-1252 form")
        << QStringLiteral("a\u2194b") << int(TextEncoding::Windows1252);
}

// A text the file's encoding cannot hold is refused whole: the file keeps
// what it had.
void TestBytes::brokenPairIsNotSaved()
{
    QFETCH(QString, text);
    QFETCH(int, encoding);
    const QString path = dir->filePath(QStringLiteral("A.java"));
    // Known content put there first, so that a refused save which had already emptied or replaced
    // the file would show.
    QVERIFY(writeFile(path, "old\n"));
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
    QCOMPARE(fileBytes(path), QByteArray("old\n"));
    // The same text with the pair whole, or in UTF-8, is saved.
    TextFormat utf8;
    utf8.lineEnd = LineEnd::Lf;
    // The default encoding is kept here, and the bytes expected below show it to be UTF-8 without
    // a mark. The pair D83D DE00 becomes the four bytes F0 9F 98 80.
    TextFile::save(path, QStringLiteral("ok \U0001F600\n"), utf8, {});
    QCOMPARE(fileBytes(path), QByteArray("ok \xF0\x9F\x98\x80\n"));
}

namespace {
// A random edit of the text: typing, lines pasted or cut across many lines,
// Enter and Backspace at a line's edge, undo and redo, all cut and pasted.
void randomEdit(RichEdit *e, QRandomGenerator &random)
{
    QTextDocument *doc = e->document();
    QTextCursor c(doc);
    // characterCount includes the separator that ends the last block, so one less is the last
    // valid cursor position. An empty document gives 0, and at() then always returns 0.
    const int end = doc->characterCount() - 1;
    const auto at = [&] { return int(random.bounded(end + 1)); };
    // All of these characters exist in Windows-1252 (é is 0xE9, the euro sign 0x80), so no random
    // edit makes a save fail for its encoding.
    static const QString pieces[] = {QStringLiteral("x"), QStringLiteral("\n"),
                                     QStringLiteral("a\nb\nc"), QStringLiteral("\u00E9\u20AC\n\n"),
                                     QStringLiteral("\n\nlast\n")};
    switch (random.bounded(8)) {
    case 0:
    case 1:
        c.setPosition(at());
        c.insertText(pieces[random.bounded(5)]);
        break;
    case 2:
    case 3: {
        const int from = at();
        c.setPosition(from);
        // Takes up to 39 characters, cut off at the end of the text. The range may cross several
        // lines, and it may be empty, which removes nothing.
        c.setPosition(qMin(end, from + int(random.bounded(40))), QTextCursor::KeepAnchor);
        c.removeSelectedText();
        break;
    }
    case 4: {
        // Enter or Backspace at the start of a line, as keys.
        c.setPosition(doc->findBlockByNumber(int(random.bounded(doc->blockCount()))).position());
        // Keys act on the editor's own cursor, not on this local one, so it has to be handed over
        // first. Backspace at the start of a line joins it to the line before.
        e->setTextCursor(c);
        QTest::keyClick(e, random.bounded(2) ? Qt::Key_Return : Qt::Key_Backspace);
        break;
    }
    case 5:
        doc->undo();
        break;
    case 6:
        doc->redo();
        break;
    case 7:
        // One edit in 48 on average: the whole text is cut and its first half pasted back, which
        // replaces every line at once. selectedText puts U+2029 between lines, turned back into
        // line ends here.
        if (random.bounded(6) == 0) {
            c.select(QTextCursor::Document);
            const QString all = c.selectedText();
            c.removeSelectedText();
            c.insertText(all.left(all.size() / 2).replace(QChar::ParagraphSeparator, u'\n'));
        } else {
            c.movePosition(QTextCursor::End);
            c.insertText(pieces[random.bounded(5)]);
        }
        break;
    }
}
} // namespace

namespace {
// Files of every encoding and line-end style, for the saves after edits.
QList<std::pair<const char *, QByteArray>> editedFiles()
{
    // 40 lines; the six with i = 3, 10, 17, 24, 31 and 38 end in LF, the others in CR LF. With
    // three lines to a piece, the exceptions fall at different places within the pieces.
    QByteArray lines;
    for (int i = 0; i < 40; ++i)
        lines += "line " + QByteArray::number(i) + (i % 7 == 3 ? "\n" : "\r\n");
    const QList<std::pair<const char *, QByteArray>> files = {
        {"CR LF lines with some LF", lines},
        {"LF, ends with a line end", "a\nbb\nccc\n\nd\n"},
        {"CR", "one\rtwo\rthree"},
        {"Windows-1252", "Gr\xFC\xDF"
                         "e\r\n\x80 1\r\n\x93q\x94\r\nend"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF"
                                         "class A {\n\tint \xC3\xA9;\n}\n"},
        {"mixed line ends", "a\nb\r\nc\rd\n\re\r\r\n"},
        {"empty", ""},
    };
    return files;
}
} // namespace

void TestBytes::savesAfterEdits_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("seed");
    for (const auto &[name, bytes] : editedFiles())
        for (int seed : {1, 2, 3})
            QTest::addRow("%s, seed %d", name, seed) << bytes << seed;
}

void TestBytes::savesAfterEdits()
{
    // Saves write again only the pieces an edit touched. Whatever the edits,
    // the file must hold what a save of the whole text writes.
    QFETCH(QByteArray, bytes);
    QFETCH(int, seed);
    // Small pieces put many borders into short files, so that edits often cross, join or split
    // pieces. Set before the load; cleanup puts it back.
    EncodedLines::LinesPerPiece = 3;
    const QString path = dir->filePath(QStringLiteral("Edited.java"));
    QVERIFY(writeFile(path, bytes));
    edit->Lines.LoadFromFile(path);
    // A save before any edit must already give the file's own bytes.
    edit->Lines.SaveToFile(path);
    QCOMPARE(fileBytes(path), bytes);
    // A fixed seed gives the same edits on each run, so a failing row can be repeated.
    QRandomGenerator random(seed);
    for (int round = 0; round < 60; ++round) {
        // k starts at 0 to 3 and counts down to 0, so one to four edits come between two saves.
        for (int k = int(random.bounded(4)); k >= 0; --k)
            randomEdit(edit.get(), random);
        edit->Lines.SaveToFile(path);
        // The reference is encoded in one go from the text as it now stands. otherLineEnds is
        // passed along because a file with mixed line ends cannot be rebuilt from the format's
        // single style.
        const QByteArray whole =
            TextFile::encode(edit->rawText(), edit->format(), edit->otherLineEnds());
        QCOMPARE(fileBytes(path), whole);
    }
}

void TestBytes::savesAfterEveryLineEdited_data()
{
    QTest::addColumn<QByteArray>("bytes");
    for (const auto &[name, bytes] : editedFiles())
        QTest::newRow(name) << bytes;
}

// An edit of every line (a Replace All) has the whole text encoded in one go
// and cut into pieces; the edits after it encode those pieces one by one
// again. Each save must write what a save of the whole text writes.
void TestBytes::savesAfterEveryLineEdited()
{
    QFETCH(QByteArray, bytes);
    EncodedLines::LinesPerPiece = 3;
    const QString path = dir->filePath(QStringLiteral("Every.java"));
    QVERIFY(writeFile(path, bytes));
    edit->Lines.LoadFromFile(path);
    QTextDocument *doc = edit->document();
    // Encodes afresh at each call, so every check compares the file with the text of that moment,
    // also after an undo.
    const auto expected = [&] {
        return TextFile::encode(edit->rawText(), edit->format(), edit->otherLineEnds());
    };
    const auto everyLine = [&](const QString &typed) {
        QTextCursor c(doc);
        // One edit block makes the change of all lines a single undo step, which the lone undo at
        // the end of the test relies on. The typed texts hold no line end, so no block is split
        // while the loop walks them. An empty document still has one block and gets one insertion.
        c.beginEditBlock();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            c.setPosition(b.position());
            c.insertText(typed);
        }
        c.endEditBlock();
    };
    // Both texts fit every encoding used, but their lengths differ: é is one byte in Windows-1252
    // and two in UTF-8, the euro sign one and three.
    for (const QString &typed : {QStringLiteral("\u00E9"), QStringLiteral("\u20AC\t")}) {
        everyLine(typed);
        edit->Lines.SaveToFile(path);
        QCOMPARE(fileBytes(path), expected());
        // One line, then a line more, then back to the text before.
        QTextCursor c(doc->findBlockByNumber(doc->blockCount() / 2));
        // Changes a line in the middle; the line end inserted next, after the x, splits that line
        // and shifts all lines below by one.
        c.insertText(QStringLiteral("x"));
        edit->Lines.SaveToFile(path);
        QCOMPARE(fileBytes(path), expected());
        c.insertText(QStringLiteral("\n"));
        edit->Lines.SaveToFile(path);
        QCOMPARE(fileBytes(path), expected());
        doc->undo();
        doc->undo();
        edit->Lines.SaveToFile(path);
        QCOMPARE(fileBytes(path), expected());
    }
    // A character the encoding cannot hold on every line: refused whole,
    // the first line named.
    if (edit->format().encoding == TextEncoding::Windows1252) {
        const QByteArray before = fileBytes(path);
        everyLine(QStringLiteral("\u2192"));
        Unencodable bad;
        QVERIFY(!edit->textFitsEncoding(&bad));
        QCOMPARE(bad.line, 1);
        QVERIFY_THROWS_EXCEPTION(EError, edit->Lines.SaveToFile(path));
        QCOMPARE(fileBytes(path), before);
        // Takes the arrows off all lines at once, after which saving must work again: a refused
        // save may leave nothing behind that spoils the next one.
        doc->undo();
        edit->Lines.SaveToFile(path);
        QCOMPARE(fileBytes(path), expected());
    }
}

void TestBytes::unencodableFoundInEditedLines()
{
    EncodedLines::LinesPerPiece = 3;
    const QString path = dir->filePath(QStringLiteral("Latin.java"));
    QByteArray bytes;
    // Each é is followed by a space, which is not valid UTF-8, so the file is read as
    // Windows-1252.
    for (int i = 1; i <= 20; ++i)
        bytes += "caf\xE9 " + QByteArray::number(i) + "\r\n";
    QVERIFY(writeFile(path, bytes));
    edit->Lines.LoadFromFile(path);
    QCOMPARE(edit->format().encoding, TextEncoding::Windows1252);
    QVERIFY(edit->textFitsEncoding());
    // Characters Windows-1252 lacks, on lines 14 and 17 (from 1).
    QTextCursor c(edit->document()->findBlockByNumber(16));
    c.insertText(QStringLiteral("\U0001F600"));
    // Two characters into the line, between "ca" and "fé".
    c.setPosition(edit->document()->findBlockByNumber(13).position() + 2);
    c.insertText(QStringLiteral("\u2192"));
    Unencodable bad;
    QVERIFY(!edit->textFitsEncoding(&bad));
    QCOMPARE(bad.line, 14);
    QCOMPARE(bad.character, QStringLiteral("\u2192"));
    QVERIFY_THROWS_EXCEPTION(EError, edit->Lines.SaveToFile(path));
    QCOMPARE(fileBytes(path), bytes);
    c.deletePreviousChar();
    QVERIFY(!edit->textFitsEncoding(&bad));
    QCOMPARE(bad.line, 17);
    QCOMPARE(bad.character, QStringLiteral("\U0001F600"));
    c.setPosition(edit->document()->findBlockByNumber(16).position());
    // U+1F600 takes two UTF-16 units, so the selection must span two positions; one would cover
    // only half of the pair.
    c.setPosition(c.position() + 2, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    QVERIFY(edit->textFitsEncoding());
    // A euro sign fits.
    c.insertText(QStringLiteral("\u20AC"));
    edit->Lines.SaveToFile(path);
    QByteArray expected = bytes;
    const qsizetype line17 = expected.indexOf("caf\xE9 17");
    expected.insert(line17, "\x80");
    QCOMPARE(fileBytes(path), expected);
}

#include "tst_bytes.moc"
