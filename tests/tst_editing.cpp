// The clipboard commands with the undo of the last cut (also after the
// editor's own cut keys), Select All, the font size arrows with their menu
// items and keys, and the word-wrap box.
#include "formsfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QtTest>

// Runs the editing commands on real editors and compares their text, selection, font and wrap with
// the form's own state. A cut stores its text in the form's cutUndo state, which the documents
// share; an undo puts that text in at the active editor's caret and uses it up. Select All
// likewise keeps one toggle for the form. Tests therefore activate a page and place the caret
// before they call a command, and the clipboard is emptied around each test because it outlives
// the fixture.
class TestEditing : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void noDocument();
    void cutAndUndoOfThreeCharacters();
    void cutKeysAreTheCutCommand_data();
    void cutKeysAreTheCutCommand();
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
    // Shows the window and makes it the active one, as its keys need.
    void showActive();
    void activate(int slot) { Form1->PageControl1->setActivePage(Form1->sheetAt(slot)); }
    static QClipboard *clip() { return QGuiApplication::clipboard(); }
    std::unique_ptr<FormsFixture> fx;
};

void TestEditing::init()
{
    fx = std::make_unique<FormsFixture>();
    fx->writeDefaultSettings();
    fx->start();
    // An old clipboard text could change a result, because a cut with an empty selection saves
    // whatever text is there.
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
    // Setting the text this way leaves the document unmodified, which wordWrapSwitchesEveryEditor
    // relies on.
    e->setPlainText(text);
    return e;
}

void TestEditing::showActive()
{
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    // Activation is requested once the window is exposed and is then waited for, as both are
    // reported through events.
    QApplication::setActiveWindow(Form1);
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void TestEditing::noDocument()
{
    // A cut saved before the last document closed outlives it.
    RichEdit *e = newDoc(QStringLiteral("abcdef"));
    e->setSel(0, 3);
    Form1->CutToClip();
    QCOMPARE(Form1->cutUndo().CutSaved, 1);
    // The cut has changed the document, so closing it asks; No drops the text but not the saved
    // cut.
    fx->dialogs.answer(MsgResult::No);
    Form1->closeActiveDocument();
    QCOMPARE(Form1->PageControl1->PageCount(), 0);

    // A known text on the clipboard shows whether one of the following commands touches it while
    // no page is open.
    clip()->setText(QStringLiteral("kept"));
    Form1->CutToClip();
    Form1->CopyToClip();
    Form1->PasteClip();
    Form1->UndoClip();
    Form1->SelectAll1Click(nullptr);
    Form1->SpinButton1UpClick(nullptr);
    Form1->SpinButton1DownClick(nullptr);
    QCOMPARE(clip()->text(), QStringLiteral("kept"));
    // The undo without a document must not use up the saved cut, which is still needed at the end
    // of this test.
    QCOMPARE(Form1->cutUndo().CutSaved, 1);
    QCOMPARE(Form1->cutUndo().CutBuffer, QStringLiteral("abc"));
    QCOMPARE(Form1->displayState().AllSelected, false);

    // The box still changes and holds for the next editor.
    QVERIFY(!Form1->CheckBox1->isChecked());
    Form1->CheckBox1->click();
    QVERIFY(Form1->CheckBox1->isChecked());
    RichEdit *next = newDoc(QStringLiteral("xyz"));
    // A new editor takes its wrapping from the box, although the box was clicked while no editor
    // existed.
    QVERIFY(next->WordWrap());

    // With the caret behind xyz, the cut made in the closed document is added at the end, giving
    // xyzabc.
    next->setSelStart(3);
    Form1->UndoClip();
    QCOMPARE(next->toPlainText(), QStringLiteral("xyzabc"));
    QCOMPARE(Form1->cutUndo().CutSaved, 0);
}

void TestEditing::cutAndUndoOfThreeCharacters()
{
    RichEdit *e = newDoc(QStringLiteral("Hello World"));
    Form1->UndoClip(); // no cut since start-up
    QCOMPARE(e->toPlainText(), QStringLiteral("Hello World"));

    // Positions 2 to 5 cover the three letters llo; the end position is not included.
    e->setSel(2, 5);
    Form1->CutToClip();
    QCOMPARE(e->toPlainText(), QStringLiteral("He World"));
    QCOMPARE(clip()->text(), QStringLiteral("llo"));
    QCOMPARE(Form1->cutUndo().CutText, QStringLiteral("llo"));
    QCOMPARE(Form1->cutUndo().CutLength, 3);
    QCOMPARE(Form1->cutUndo().CutBuffer, QStringLiteral("llo"));
    QCOMPARE(Form1->cutUndo().CutSaved, 1);

    // Something copied since the cut gives way to the cut text; the text
    // goes in at the caret, replacing the selection.
    clip()->setText(QStringLiteral("other"));
    // Selects the one space in He World, which the undo replaces with llo: He, llo and World join
    // up without a gap.
    e->setSel(2, 3);
    Form1->UndoClip();
    QCOMPARE(clip()->text(), QStringLiteral("llo"));
    QCOMPARE(e->toPlainText(), QStringLiteral("HelloWorld"));
    QCOMPARE(Form1->cutUndo().CutSaved, 0);

    Form1->UndoClip(); // one undo per cut
    QCOMPARE(e->toPlainText(), QStringLiteral("HelloWorld"));
}

void TestEditing::cutKeysAreTheCutCommand_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Ctrl+X") << int(Qt::Key_X) << int(Qt::ControlModifier);
    QTest::newRow("Shift+Del") << int(Qt::Key_Delete) << int(Qt::ShiftModifier);
}

// A cut by key in the editor saves its text like the menu's Cut, so that
// Edit > Undo brings it back, once.
void TestEditing::cutKeysAreTheCutCommand()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    showActive();
    RichEdit *e = newDoc(QStringLiteral("Hello World"));
    e->setFocus();
    // Waits for the focus to arrive. The cast gives both sides of the comparison the same pointer
    // type.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(e));
    e->setSel(0, 6);
    QTest::keyClick(e, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(e->toPlainText(), QStringLiteral("World"));
    QCOMPARE(clip()->text(), QStringLiteral("Hello "));
    QCOMPARE(Form1->cutUndo().CutSaved, 1);
    QCOMPARE(Form1->cutUndo().CutBuffer, QStringLiteral("Hello "));

    // The clipboard now differs from the cut, so the text that returns must come from the saved
    // cut.
    clip()->setText(QStringLiteral("copied since"));
    e->setSelStart(0);
    Form1->Undo1->trigger();
    QCOMPARE(e->toPlainText(), QStringLiteral("Hello World"));
    QCOMPARE(Form1->cutUndo().CutSaved, 0);
    // The saved cut is used up, so a second trigger must insert nothing.
    Form1->Undo1->trigger();
    QCOMPARE(e->toPlainText(), QStringLiteral("Hello World"));
}

void TestEditing::cutWithEmptySelection_data()
{
    QTest::addColumn<bool>("earlierCut");
    QTest::addColumn<QString>("clipboard"); // "image" for a clipboard with no text
    QTest::addColumn<QString>("saved");

    // With nothing selected, the cut saves the text already on the clipboard, as if it had just
    // been cut.
    QTest::newRow("an earlier copy is saved") << false << "Wor"
                                              << "Wor";
    QTest::newRow("an empty text is saved") << true << ""
                                            << "";
    // An image offers no text to save, so abc from the earlier cut stays and is what the undo
    // brings back.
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
    // Taken after the earlier cut, so it is def in the rows that have one and abcdef in the other.
    const QString before = e->toPlainText();
    if (clipboard == QLatin1String("image")) {
        auto *data = new QMimeData;
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        data->setImageData(picture);
        // The clipboard takes ownership of the data object, so it is not deleted here.
        clip()->setMimeData(data);
        QVERIFY(!clip()->mimeData()->hasText());
    } else {
        clip()->setText(clipboard);
    }

    // Puts the caret at the end without a selection, so the undo below appends the saved text.
    e->setSelStart(int(before.size()));
    Form1->CutToClip();
    QCOMPARE(e->toPlainText(), before);
    QCOMPARE(Form1->cutUndo().CutSaved, 1);
    QCOMPARE(Form1->cutUndo().CutBuffer, saved);
    QCOMPARE(Form1->cutUndo().CutLength, int(saved.size()));

    Form1->UndoClip();
    QCOMPARE(e->toPlainText(), before + saved);
    // The undo also puts the saved text back on the clipboard, in place of the image in the last
    // row.
    QCOMPARE(clip()->text(), saved);
    QCOMPARE(Form1->cutUndo().CutSaved, 0);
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
    // The lph cut from alpha goes in after be, at the caret of the document now in front, and not
    // back where it came from.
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
    // The window is shown so that the mouse click below meets an editor that has been laid out.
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
        // The click has removed the selection and moved the caret away from the start, so the zero
        // position checked below must come from the command.
        QVERIFY(a->SelStart() > 0);
    } else if (between == QLatin1String("switch")) {
        activate(1);
        b->setSelStart(4);
        second = b;
    }
    // The second call clears the selection and goes to the start even when nothing is selected or
    // another document is in front, because the command follows its remembered toggle and not the
    // editor's selection.
    Form1->SelectAll1Click(nullptr);
    QCOMPARE(second->SelLength(), 0);
    QCOMPARE(second->SelStart(), 0);
}

void TestEditing::fontSize_data()
{
    QTest::addColumn<QString>("through"); // the arrows, their menu items, or keys
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QList<int>>("sizes"); // after each press

    QList<int> fromEight;
    for (int s = 10; s <= 72; s += 2)
        fromEight << s;
    // The size climbs by two from 10 to 72 in 32 presses; one more press must leave it at 72.
    fromEight << 72;
    // The spin button, the menu and the keys work alike.
    for (const char *through : {"arrow", "menu", "key"}) {
        // Starts a row named after the way of pressing and fills its first column; the calls below
        // add the other three.
        const auto row = [through](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", through, name) << QString::fromLatin1(through);
        };
        row("8 up to 72, then no further") << 8 << true << fromEight;
        row("8 down stays") << 8 << false << QList<int>{8};
        // Two less than 9 would be 7, so the step stops at 8. In the same way 71 stops at 72 and
        // not at 73.
        row("9 down meets 8") << 9 << false << QList<int>{8, 8};
        row("71 up meets 72") << 71 << true << QList<int>{72, 72};
        row("72 down by two") << 72 << false << QList<int>{70, 68};
        // A size already outside the range is not pulled back to the limit by a press that leads
        // further out.
        row("above 72 up stays") << 80 << true << QList<int>{80};
        row("below 8 down stays") << 6 << false << QList<int>{6};
    }
}

void TestEditing::fontSize()
{
    QFETCH(QString, through);
    QFETCH(int, start);
    QFETCH(bool, up);
    QFETCH(QList<int>, sizes);

    // Menu items and keys need an active window; the arrow is clicked by an event sent straight to
    // the button.
    if (through != QLatin1String("arrow"))
        showActive();
    RichEdit *other = newDoc(QStringLiteral("other"));
    RichEdit *e = newDoc(QStringLiteral("text"));
    // The other document gets a size of its own, to show that the presses change the active editor
    // alone.
    other->setFontSize(20);
    e->setFontSize(start);
    e->setFocus();
    QList<int> seen;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        if (through == QLatin1String("arrow")) {
            // A click on the arrow's half of the spin button.
            SpinButton *s = Form1->SpinButton1;
            // Aims at the middle of the upper or lower half: for a height of 40 that is 10 for up
            // and 30 for down.
            const int y = up ? s->height() / 4 : s->height() * 3 / 4;
            QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(s->width() / 2, y));
        } else if (through == QLatin1String("menu")) {
            (up ? Form1->LargerFont1 : Form1->SmallerFont1)->trigger();
        } else {
            // Ctrl++ and Ctrl+= by turns; in the editor, which has the focus.
            const Qt::Key key = !up ? Qt::Key_Minus : i % 2 ? Qt::Key_Equal : Qt::Key_Plus;
            QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier);
        }
        seen << e->FontSize();
    }
    QCOMPARE(seen, sizes);
    QCOMPARE(other->FontSize(), 20);
    // The shortcut keys must change the size without typing a plus, equals or minus sign into the
    // text.
    QCOMPARE(e->toPlainText(), QStringLiteral("text"));
}

void TestEditing::wordWrapSwitchesEveryEditor()
{
    RichEdit *editors[3] = {newDoc(QStringLiteral("one")), newDoc(QStringLiteral("two")),
                            newDoc(QStringLiteral("three"))};
    activate(1);
    // Exactly one of the three documents is modified, so both a wrongly set and a wrongly cleared
    // flag would show.
    QTest::keyClicks(editors[1], QStringLiteral("x"));
    QVERIFY(editors[1]->Modified());
    const QString texts[3] = {editors[0]->toPlainText(), editors[1]->toPlainText(),
                              editors[2]->toPlainText()};
    QVERIFY(!editors[0]->Modified() && !editors[2]->Modified());
    // Asks the form for its own record of the states, which is checked beside each editor's
    // Modified flag.
    const auto modifiedStates = [] {
        QList<bool> states;
        for (int i = 0; i < Form1->docCount(); ++i)
            states << Form1->isModified(i);
        return states;
    };
    const QList<bool> modified = modifiedStates();

    // The box starts unchecked, so the first click turns wrapping on and the second turns it off
    // again.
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
