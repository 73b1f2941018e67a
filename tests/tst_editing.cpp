// The clipboard commands with the undo of the last cut, Select All, the font
// size arrows and the word-wrap box.
#include "formsfixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QtTest>

class TestEditing : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void noDocument();
    void cutAndUndoOfThreeCharacters();
    void cutWithEmptySelection_data();
    void cutWithEmptySelection();
    void undoGoesToTheActiveDocument();
    void selectAllToggles_data();
    void selectAllToggles();
    void fontSize_data();
    void fontSize();
    void wordWrapSwitchesEveryEditor();

private:
    RichEdit *newDoc(const QString &text);
    void activate(int slot) { Form1->PageControl1->setActivePage(Form1->sheetAt(slot)); }
    static QClipboard *clip() { return QGuiApplication::clipboard(); }
    std::unique_ptr<FormsFixture> fx;
};

void TestEditing::init()
{
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    fx->start();
    clip()->clear();
}

void TestEditing::cleanup()
{
    fx.reset();
    clip()->clear();
}

RichEdit *TestEditing::newDoc(const QString &text)
{
    Form1->newDocument();
    RichEdit *e = Form1->editorAt(Form1->docCount() - 1);
    e->setPlainText(text);
    return e;
}

void TestEditing::noDocument()
{
    // A cut saved before the last document closed outlives it.
    RichEdit *e = newDoc(QStringLiteral("abcdef"));
    e->setSel(0, 3);
    Form1->CutToClip();
    QCOMPARE(Form1->CutSaved, 1);
    fx->dialogs.answer(MsgResult::No);
    Form1->closeActiveDocument();
    QCOMPARE(Form1->PageControl1->PageCount(), 0);

    clip()->setText(QStringLiteral("kept"));
    Form1->CutToClip();
    Form1->CopyToClip();
    Form1->PasteClip();
    Form1->UndoClip();
    Form1->SelectAll1Click(nullptr);
    Form1->SpinButton1UpClick(nullptr);
    Form1->SpinButton1DownClick(nullptr);
    QCOMPARE(clip()->text(), QStringLiteral("kept"));
    QCOMPARE(Form1->CutSaved, 1);
    QCOMPARE(Form1->CutBuffer, QStringLiteral("abc"));
    QCOMPARE(Form1->AllSelected, false);

    // The box still changes and holds for the next editor.
    QVERIFY(!Form1->CheckBox1->isChecked());
    Form1->CheckBox1->click();
    QVERIFY(Form1->CheckBox1->isChecked());
    RichEdit *next = newDoc(QStringLiteral("xyz"));
    QVERIFY(next->WordWrap());

    next->setSelStart(3);
    Form1->UndoClip();
    QCOMPARE(next->toPlainText(), QStringLiteral("xyzabc"));
    QCOMPARE(Form1->CutSaved, 0);
}

void TestEditing::cutAndUndoOfThreeCharacters()
{
    RichEdit *e = newDoc(QStringLiteral("Hello World"));
    Form1->UndoClip(); // no cut since start-up
    QCOMPARE(e->toPlainText(), QStringLiteral("Hello World"));

    e->setSel(2, 5);
    Form1->CutToClip();
    QCOMPARE(e->toPlainText(), QStringLiteral("He World"));
    QCOMPARE(clip()->text(), QStringLiteral("llo"));
    QCOMPARE(Form1->CutText, QStringLiteral("llo"));
    QCOMPARE(Form1->CutLength, 3);
    QCOMPARE(Form1->CutBuffer, QStringLiteral("llo"));
    QCOMPARE(Form1->CutSaved, 1);

    // Something copied since the cut gives way to the cut text; the text
    // goes in at the caret, replacing the selection.
    clip()->setText(QStringLiteral("other"));
    e->setSel(2, 3);
    Form1->UndoClip();
    QCOMPARE(clip()->text(), QStringLiteral("llo"));
    QCOMPARE(e->toPlainText(), QStringLiteral("HelloWorld"));
    QCOMPARE(Form1->CutSaved, 0);

    Form1->UndoClip(); // one undo per cut
    QCOMPARE(e->toPlainText(), QStringLiteral("HelloWorld"));
}

void TestEditing::cutWithEmptySelection_data()
{
    QTest::addColumn<bool>("earlierCut");
    QTest::addColumn<QString>("clipboard"); // "image" for a clipboard with no text
    QTest::addColumn<QString>("saved");

    QTest::newRow("an earlier copy is saved") << false << "Wor"
                                              << "Wor";
    QTest::newRow("an empty text is saved") << true << ""
                                            << "";
    QTest::newRow("no text keeps the earlier cut") << true << "image"
                                                   << "abc";
}

void TestEditing::cutWithEmptySelection()
{
    QFETCH(bool, earlierCut);
    QFETCH(QString, clipboard);
    QFETCH(QString, saved);

    RichEdit *e = newDoc(QStringLiteral("abcdef"));
    if (earlierCut) {
        e->setSel(0, 3);
        Form1->CutToClip();
    }
    const QString before = e->toPlainText();
    if (clipboard == QLatin1String("image")) {
        auto *data = new QMimeData;
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        data->setImageData(picture);
        clip()->setMimeData(data);
        QVERIFY(!clip()->mimeData()->hasText());
    } else {
        clip()->setText(clipboard);
    }

    e->setSelStart(int(before.size()));
    Form1->CutToClip();
    QCOMPARE(e->toPlainText(), before);
    QCOMPARE(Form1->CutSaved, 1);
    QCOMPARE(Form1->CutBuffer, saved);
    QCOMPARE(Form1->CutLength, int(saved.size()));

    Form1->UndoClip();
    QCOMPARE(e->toPlainText(), before + saved);
    QCOMPARE(clip()->text(), saved);
    QCOMPARE(Form1->CutSaved, 0);
}

void TestEditing::undoGoesToTheActiveDocument()
{
    RichEdit *a = newDoc(QStringLiteral("alpha"));
    RichEdit *b = newDoc(QStringLiteral("beta"));
    activate(0);
    a->setSel(1, 4);
    Form1->CutToClip();
    QCOMPARE(a->toPlainText(), QStringLiteral("aa"));

    activate(1);
    b->setSelStart(2);
    Form1->UndoClip();
    QCOMPARE(b->toPlainText(), QStringLiteral("belphta"));
    QCOMPARE(a->toPlainText(), QStringLiteral("aa"));

    // Paste and Copy follow the active document too.
    b->setSel(0, 2);
    Form1->CopyToClip();
    activate(0);
    a->setSelStart(1);
    Form1->PasteClip();
    QCOMPARE(a->toPlainText(), QStringLiteral("abea"));
}

void TestEditing::selectAllToggles_data()
{
    QTest::addColumn<QString>("between");
    QTest::newRow("twice in a row") << "nothing";
    QTest::newRow("a click into the text between") << "click";
    QTest::newRow("another document between") << "switch";
}

void TestEditing::selectAllToggles()
{
    QFETCH(QString, between);
    Form1->show();
    RichEdit *a = newDoc(QStringLiteral("first line\nsecond line"));
    RichEdit *b = newDoc(QStringLiteral("other text"));
    activate(0);
    a->setSelStart(5);

    Form1->SelectAll1Click(nullptr);
    QCOMPARE(a->SelStart(), 0);
    QCOMPARE(a->SelLength(), int(a->toPlainText().size()));

    RichEdit *second = a;
    if (between == QLatin1String("click")) {
        QTest::mouseClick(a->viewport(), Qt::LeftButton, {}, QPoint(30, 5));
        QCOMPARE(a->SelLength(), 0);
        QVERIFY(a->SelStart() > 0);
    } else if (between == QLatin1String("switch")) {
        activate(1);
        b->setSelStart(4);
        second = b;
    }
    Form1->SelectAll1Click(nullptr);
    QCOMPARE(second->SelLength(), 0);
    QCOMPARE(second->SelStart(), 0);
}

void TestEditing::fontSize_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QList<int>>("sizes"); // after each press

    QList<int> fromEight;
    for (int s = 10; s <= 72; s += 2)
        fromEight << s;
    fromEight << 72;
    QTest::newRow("8 up to 72, then no further") << 8 << true << fromEight;
    QTest::newRow("8 down stays") << 8 << false << QList<int>{8};
    QTest::newRow("9 down meets 8") << 9 << false << QList<int>{8, 8};
    QTest::newRow("71 up meets 72") << 71 << true << QList<int>{72, 72};
    QTest::newRow("72 down by two") << 72 << false << QList<int>{70, 68};
    QTest::newRow("above 72 up stays") << 80 << true << QList<int>{80};
    QTest::newRow("below 8 down stays") << 6 << false << QList<int>{6};
}

void TestEditing::fontSize()
{
    QFETCH(int, start);
    QFETCH(bool, up);
    QFETCH(QList<int>, sizes);

    RichEdit *other = newDoc(QStringLiteral("other"));
    RichEdit *e = newDoc(QStringLiteral("text"));
    other->setFontSize(20);
    e->setFontSize(start);
    QList<int> seen;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        if (up)
            Form1->SpinButton1UpClick(nullptr);
        else
            Form1->SpinButton1DownClick(nullptr);
        seen << e->FontSize();
    }
    QCOMPARE(seen, sizes);
    QCOMPARE(other->FontSize(), 20);
}

void TestEditing::wordWrapSwitchesEveryEditor()
{
    RichEdit *editors[3] = {newDoc(QStringLiteral("one")), newDoc(QStringLiteral("two")),
                            newDoc(QStringLiteral("three"))};
    activate(1);
    QTest::keyClicks(editors[1], QStringLiteral("x"));
    QVERIFY(editors[1]->Modified());
    const QString texts[3] = {editors[0]->toPlainText(), editors[1]->toPlainText(),
                              editors[2]->toPlainText()};
    QVERIFY(!editors[0]->Modified() && !editors[2]->Modified());
    const auto modifiedStates = [] {
        QList<bool> states;
        for (int i = 0; i < Form1->docCount(); ++i)
            states << Form1->isModified(i);
        return states;
    };
    const QList<bool> modified = modifiedStates();

    for (const bool wrap : {true, false}) {
        Form1->CheckBox1->click();
        QCOMPARE(Form1->CheckBox1->isChecked(), wrap);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(editors[i]->WordWrap(), wrap);
            QCOMPARE(editors[i]->toPlainText(), texts[i]);
            QCOMPARE(editors[i]->Modified(), i == 1);
        }
        QCOMPARE(modifiedStates(), modified);
    }
}

QTEST_MAIN(TestEditing)
#include "tst_editing.moc"
