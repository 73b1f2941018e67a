// Find and replace in the active document.
//
// Both dialogs walk the active editor's text downward from one shared place,
// LineCounter and ColumnCounter, with an exact, case-sensitive substring test,
// and find every occurrence in text order: the next search goes on right
// after the last match, so occurrences do not overlap ("aa" in "aaa" is found
// once, at the start). The Find dialog selects each match and scrolls it to
// the top of the view; the Replace dialog remembers its match and replaces it
// on request, one at a time or every further one to the end; the caret then
// stands after the replaced text, in view. Of the dialogs' options only
// Replace All's flag is read. Each dialog opens with the active editor's
// selection as its find text when that lies within one line.
#include "main.h"

#include "application.h"
#include "busywork.h"
#include "finddialog.h"
#include "statusbar.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>

namespace {

const QString NoMoreMatches = QStringLiteral("No More Matches.");

// 1-based position of the first occurrence of sub in s at or after the
// 0-based index from, characters compared exactly; 0 when there is none or
// when either text is empty.
int Pos(const QString &sub, const QString &s, int from = 0)
{
    if (sub.isEmpty() || s.isEmpty() || from < 0 || from >= s.size())
        return 0;
    return int(s.indexOf(sub, from, Qt::CaseSensitive)) + 1;
}

// Every occurrence of what in t from index from on, left to right and not
// overlapping, replaced by with; the replaced text is not searched again.
// Returns how many there were; last gets the 1-based position of the last one
// in the result (0 when there was none).
int replaceEvery(QString &t, int from, const QString &what, const QString &with, int &last)
{
    last = 0;
    if (what.isEmpty())
        return 0;
    int n = 0;
    QString out;
    qsizetype done = 0; // t's characters up to here are in out
    for (qsizetype at = from < 0 ? -1 : t.indexOf(what, from, Qt::CaseSensitive); at >= 0;
         at = t.indexOf(what, at + what.size(), Qt::CaseSensitive)) {
        if (n == 0)
            out.reserve(t.size() + 16);
        out += QStringView(t).mid(done, at - done);
        last = int(out.size()) + 1;
        out += with;
        done = at + what.size();
        ++n;
    }
    if (n) {
        out += QStringView(t).mid(done);
        t = out;
    }
    return n;
}

// Where a Find Next begins: the rest of the line of the last match, after
// it, or else the start of the line after it.
void searchStart(const TForm1 *form, int &line, int &column)
{
    if (form->findState().ColumnCounter >= 0 && form->findState().LineCounter >= 1) {
        line = form->findState().LineCounter - 1;
        column = form->findState().ColumnCounter;
    } else {
        line = qMax(form->findState().LineCounter, 0);
        column = 0;
    }
}

// A Find Next usually stops close by: this many lines are looked at one by
// one before the rest is searched as one text.
constexpr int NearLines = 64;

// Characters that never occur in a line's text: the paragraph separator and
// the frame marks stand between lines in the document's raw text.
bool holdsLineBreak(const QString &what)
{
    for (const QChar c : what) {
        const char16_t u = c.unicode();
        if (u == QChar::ParagraphSeparator || u == 0xfdd0 || u == 0xfdd1)
            return true;
    }
    return false;
}

// A Find Next's scan: the first occurrence of `what` in e from character
// `column` of line `counter` on (later lines from their start). Returns its
// line's index and gives that line's text and the occurrence's 1-based
// position; -1 when there is none up to the end, and then `line` is the last
// line examined and `pos` 0.
// The near lines are walked block by block. The rest is one search of the
// document's raw text, where a block's characters stand at its positions:
// fetching every line's text on its own costs far more than the search.
int scanLines(RichEdit *e, int counter, int column, const QString &what, QString &line, int &pos)
{
    const int count = e->Lines.Count();
    counter = qMax(counter, 0);
    if (counter >= count)
        return -1;
    QTextDocument *doc = e->document();
    QTextBlock b = doc->findBlockByNumber(counter);
    int i = counter;
    const bool whole = !what.isEmpty() && !holdsLineBreak(what);
    for (int near = 0; i < count && b.isValid(); ++i, b = b.next(), ++near) {
        if (whole && near == NearLines)
            break;
        line = b.text();
        pos = Pos(what, line, i == counter ? column : 0);
        if (pos)
            return i;
    }
    if (i >= count || !b.isValid())
        return -1;

    const QString raw = doc->toRawText();
    const qsizetype at = raw.indexOf(what, b.position(), Qt::CaseSensitive);
    const QTextBlock hit = at < 0 ? QTextBlock() : doc->findBlock(int(at));
    if (!hit.isValid() || hit.blockNumber() >= count) {
        line = doc->findBlockByNumber(count - 1).text();
        pos = 0;
        return -1;
    }
    line = hit.text();
    pos = int(at - hit.position()) + 1;
    return hit.blockNumber();
}

// What the Replace dialog knows beyond the window's fields: which documents
// its searches and its pending match belong to. The fields name a document by
// its slot and the pending match's line by the shared counter, and both can
// move under it: closing a document shifts the ones after it down a slot, and
// the Find dialog moves the counter. The documents themselves are held here,
// so a rewrite goes to the line the match was found in, or to none.
struct ReplaceTrail {
    QPointer<TReplaceDialog> dialog; // the dialog this belongs to
    bool searched = false;           // a Find Next has run since the dialog was opened
    QPointer<RichEdit> searchedIn;   // the document of that Find Next
    QPointer<RichEdit> matchIn;      // the document of the pending match; null: none known
    int matchLine = -1;              // and its line
};

ReplaceTrail &trailOf(TReplaceDialog *dialog)
{
    // One main window at a time; a record left by a window that is gone
    // (its dialog with it) is started afresh.
    static ReplaceTrail trail;
    if (trail.dialog != dialog) {
        trail = ReplaceTrail();
        trail.dialog = dialog;
    }
    return trail;
}

// The slot that holds this editor, or -1 when its document is not open.
int slotOf(const TForm1 *form, const RichEdit *editor)
{
    if (!editor)
        return -1;
    for (int i = 0; i < form->docCount(); ++i)
        if (form->editorAt(i) == editor)
            return i;
    return -1;
}

// The dialogs come with the first command that asks for one; the window owns
// them, and their buttons reach the window's handlers through the guard.
void makeDialogs(TForm1 *form)
{
    if (form->findState().FindDialog1)
        return;
    form->findState().FindDialog1 = new TFindDialog(form);
    form->findState().FindDialog1->setObjectName(QStringLiteral("m_find.FindDialog1"));
    form->findState().FindDialog1->OnFind = [form](QObject *sender) {
        Application::guarded([&] { form->FindDialog1Find(sender); });
    };
    form->findState().ReplaceDialog1 = new TReplaceDialog(form);
    form->findState().ReplaceDialog1->setObjectName(QStringLiteral("m_find.ReplaceDialog1"));
    form->findState().ReplaceDialog1->OnFind = [form](QObject *sender) {
        Application::guarded([&] { form->ReplaceDialog1Find(sender); });
    };
    form->findState().ReplaceDialog1->OnReplace = [form](QObject *sender) {
        Application::guarded([&] { form->ReplaceDialog1Replace(sender); });
    };
}

// The active editor's selection as a find text, when it lies within one line.
void takeSelection(const TForm1 *form, TFindDialog *dialog)
{
    RichEdit *e = form->activeEditor();
    if (!e)
        return;
    const QString selected = e->textCursor().selectedText();
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator) &&
        !selected.contains(QChar::LineSeparator))
        dialog->setFindText(selected);
}

// Opening a dialog places it on the screen by the main window's size alone,
// not its position: below the middle, a sixth of the width left of centre.
void placeDialog(const TForm1 *form, TFindDialog *dialog)
{
    const int h = form->Height();
    const int w = form->Width();
    dialog->setTop(h / 6 + h / 2);
    dialog->setLeft(w / 2 - w / 6);
}

// Selects the occurrence at 1-based position p, length length, in line m,
// with the view scrolled so that line m is its top line (or as near as the
// editor scrolls).
void showMatch(RichEdit *e, int m, int p, int length)
{
    const int c = e->lineIndex(m);
    e->lineScroll(-e->Lines.Count());
    e->lineScroll(m);
    e->setSel(c + p - 1, c + p - 1 + length);
}

// Holds a document's changes together as one edit, so one Undo takes back a
// whole Replace All and a large one does not keep a record per line. The edit
// can pause between slices (the document is whole then: it lays out and
// paints) and goes on in the same edit block, joined to what it did before;
// it never joins an edit of the user's.
class ReplaceEdit {
public:
    explicit ReplaceEdit(RichEdit *e) : m_editor(e), m_cursor(e->document()) {}
    ~ReplaceEdit() { pause(); }
    ReplaceEdit(const ReplaceEdit &) = delete;
    ReplaceEdit &operator=(const ReplaceEdit &) = delete;

    // Before a change.
    void open()
    {
        if (m_open)
            return;
        if (m_started) {
            m_cursor.joinPreviousEditBlock();
        } else {
            m_stepsBefore = m_editor->document()->availableUndoSteps();
            m_cursor.beginEditBlock();
        }
        m_open = m_started = true;
    }
    void pause()
    {
        if (m_open) {
            m_cursor.endEditBlock();
            // A block that changed nothing is no step: the next change
            // must not join whatever edit came before it.
            if (m_editor && m_editor->document()->availableUndoSteps() == m_stepsBefore)
                m_started = false;
        }
        m_open = false;
    }
    // Takes back everything the edit did, and leaves no Redo of it.
    void undo()
    {
        pause();
        if (!m_started || !m_editor)
            return;
        m_editor->document()->undo();
        m_editor->document()->clearUndoRedoStacks(QTextDocument::RedoStack);
        m_started = false;
    }

private:
    QPointer<RichEdit> m_editor;
    QTextCursor m_cursor;
    bool m_open = false;
    bool m_started = false;
    int m_stepsBefore = 0;
};

// A stopped Replace All says so where its progress was shown; "Modified"
// stays in front when the document was changed before.
void noteReplaceAllStopped(TForm1 *form, const RichEdit *e)
{
    form->StatusBar1->setPanelNote(
        1, (e->Modified() ? QStringLiteral("Modified   ") : QString()) +
               QStringLiteral("Replace All stopped: nothing was replaced"));
}

} // namespace

// ---- opening ------------------------------------------------------------------------

void TForm1::Find1Click(QObject *)
{
    showFindDialog();
}

void TForm1::showFindDialog()
{
    if (PageControl1->PageCount() == 0)
        return;
    makeDialogs(this);
    takeSelection(this, m_find.FindDialog1);
    m_find.FindDialog1->Execute();
    placeDialog(this, m_find.FindDialog1);
    m_find.LineCounter = 0;
    m_find.ColumnCounter = -1;
}

void TForm1::Replace1Click(QObject *)
{
    showReplaceDialog();
}

void TForm1::showReplaceDialog()
{
    if (PageControl1->PageCount() == 0)
        return;
    makeDialogs(this);
    takeSelection(this, m_find.ReplaceDialog1);
    m_find.ReplaceDialog1->Execute();
    placeDialog(this, m_find.ReplaceDialog1);
    m_find.LineCounter = 0;
    m_find.ColumnCounter = -1;
    m_find.ReplacedCount = 0;
    // Opening starts a new round of replacing. A match still pending from an
    // earlier round is not rewritten by a Replace in this one (its line,
    // counter - 1, is no line now), and Replace All waits for this round's
    // first Find Next before it follows ReplacePage.
    ReplaceTrail &trail = trailOf(m_find.ReplaceDialog1);
    trail.searched = false;
    trail.matchIn = nullptr;
    trail.matchLine = -1;
}

// ---- the Find dialog ----------------------------------------------------------------

void TForm1::FindDialog1Find(QObject *)
{
    RichEdit *e = PageControl1->PageCount() == 0 ? nullptr : activeEditor();
    if (!e) {
        m_find.FindDialog1->CloseDialog();
        return;
    }
    const QString what = m_find.FindDialog1->FindText();
    QString s;
    int p = 0;
    int line = 0, column = 0;
    searchStart(this, line, column);
    const int m = scanLines(e, line, column, what, s, p);
    if (m >= 0) {
        // The next Find Next goes on right after this match.
        m_find.LineCounter = m + 1;
        m_find.ColumnCounter = p - 1 + int(what.size());
        showMatch(e, m, p, int(what.size()));
        return;
    }
    m_find.LineCounter = qMax(m_find.LineCounter, e->Lines.Count());
    m_find.ColumnCounter = -1;
    ShowMessage(NoMoreMatches);
    m_find.FindDialog1->CloseDialog();
}

// ---- the Replace dialog -------------------------------------------------------------

namespace {

// Rewrites line k of e from its text t: the ReplaceLen characters at
// ReplacePos give way to the replace text. The characters are not compared
// with the find text again. A line that does not exist is neither written
// nor counted. Writing the line puts the caret after it and scrolls it into
// view, unless a Replace All places it once at its end. When the search goes
// on in this line, it goes on after the replace text, at the same character
// of the line as before: the replace text is never searched.
bool rewriteLine(TForm1 *form, RichEdit *e, int k, QString t, bool placeCaret = true)
{
    if (k < 0 || k >= e->Lines.Count())
        return false;
    const int pos = form->findState().ReplacePos;
    const QString with = form->findState().ReplaceDialog1->ReplaceText();
    const int start = qBound(0, pos - 1, int(t.size()));
    const int before = int(t.size());
    if (pos >= 1 && pos <= t.size())
        t.remove(pos - 1, form->findState().ReplaceLen); // fewer when the line ends sooner
    const int removed = before - int(t.size());
    t.insert(start, with);
    e->Lines.Put(k, t, placeCaret);
    form->findState().ReplacedCount += 1;
    if (k == form->findState().LineCounter - 1 && form->findState().ColumnCounter > start)
        form->findState().ColumnCounter = qMax(
            start + int(with.size()), form->findState().ColumnCounter + int(with.size()) - removed);
    return true;
}

// Rewrites the pending match. It lies where the fields say (line
// LineCounter - 1 of slot ReplacePage) as long as that is the document and
// line it was found in. When it is not (the Find dialog has moved the
// counter, or the document has been closed or has moved to another slot
// since), the match is looked up where it was found: if that document is
// still open and the find text still stands at the remembered position, that
// line is rewritten; otherwise the match is dropped. Either way no other line
// and no other document is touched.
void rewritePending(TForm1 *form, ReplaceTrail &trail, bool placeCaret = true)
{
    const int line = form->findState().LineCounter - 1;
    const int page = form->findState().ReplacePage;
    RichEdit *inSlot = page >= 0 && page < form->docCount() ? form->editorAt(page) : nullptr;
    if (inSlot && inSlot == trail.matchIn && line == trail.matchLine) {
        form->findState().ReplaceLine = inSlot->Lines[line];
        rewriteLine(form, inSlot, line, form->findState().ReplaceLine, placeCaret);
        return;
    }
    const int slot = slotOf(form, trail.matchIn);
    if (slot < 0)
        return;
    const QString what = form->findState().ReplaceDialog1->FindText();
    const QString now = trail.matchIn->Lines[trail.matchLine];
    if (what.isEmpty() || form->findState().ReplaceLen != what.size() ||
        now.mid(form->findState().ReplacePos - 1, form->findState().ReplaceLen) != what)
        return;
    form->findState().ReplacePage = slot;
    form->findState().ReplaceLine = now;
    rewriteLine(form, trail.matchIn, trail.matchLine, now, placeCaret);
}

// The slot Replace All works on: the document of this round's last Find Next,
// in whatever slot it now stands. Before any Find Next since the dialog was
// opened, ReplacePage still names the slot of an earlier round, which may now
// hold another document or none; and the searched document may have been
// closed since. In both cases Replace All works on the active document, as a
// Find Next would. -1 when there is none.
int replaceAllSlot(const TForm1 *form, const ReplaceTrail &trail)
{
    if (trail.searched) {
        const int slot = slotOf(form, trail.searchedIn);
        if (slot >= 0)
            return slot;
    }
    const int active = form->activeIndex();
    return active >= 0 && active < form->docCount() && form->editorAt(active) ? active : -1;
}

} // namespace

void TForm1::ReplaceDialog1Find(QObject *)
{
    const int active = PageControl1->PageCount() == 0 ? -1 : activeIndex();
    if (active < 0 || active >= docCount() || !editorAt(active)) {
        m_find.ReplaceDialog1->CloseDialog();
        return;
    }
    m_find.ReplacePage = active;
    RichEdit *e = editorAt(m_find.ReplacePage);
    ReplaceTrail &trail = trailOf(m_find.ReplaceDialog1);
    trail.searched = true;
    trail.searchedIn = e;
    const QString what = m_find.ReplaceDialog1->FindText();
    const int count = e->Lines.Count();
    int line = 0, column = 0;
    searchStart(this, line, column);
    const int m = scanLines(e, line, column, what, m_find.ReplaceLine, m_find.ReplacePos);
    if (m >= 0) {
        // Remembered, not shown: Replace rewrites it.
        m_find.LineCounter = m + 1;
        m_find.ColumnCounter = m_find.ReplacePos - 1 + int(what.size());
        m_find.ReplaceLen = int(what.size());
        m_find.ReplaceFound = true;
        trail.matchIn = e;
        trail.matchLine = m;
        return;
    }
    m_find.LineCounter = qMax(m_find.LineCounter, count);
    m_find.ColumnCounter = -1;
    ShowMessage(NoMoreMatches);
    m_find.ReplaceDialog1->CloseDialog();
}

void TForm1::ReplaceDialog1Replace(QObject *sender)
{
    if (PageControl1->PageCount() == 0) {
        m_find.ReplaceDialog1->CloseDialog();
        return;
    }
    ReplaceTrail &trail = trailOf(m_find.ReplaceDialog1);

    if (!m_find.ReplaceDialog1->Options().testFlag(frReplaceAll)) {
        // Replace: the pending match, then on to the next one.
        if (m_find.ReplaceFound)
            rewritePending(this, trail);
        m_find.ReplaceFound = false;
        trail.matchIn = nullptr;
        ReplaceDialog1Find(sender);
        return;
    }

    // Replace All: the pending match and every further occurrence to the
    // end, as one edit of the document.
    const int page = replaceAllSlot(this, trail);
    if (page < 0) {
        m_find.ReplaceDialog1->CloseDialog();
        return;
    }
    RichEdit *e = editorAt(page);
    // A long Replace All goes in slices, between which the window paints and
    // shows how far it has got; Esc stops it, and every other key and click
    // meanwhile is dropped, so nothing else edits the document. The slices
    // are one edit block, one Undo; a stopped run is undone whole, and the
    // search goes on from where it stood before.
    std::optional<BusyWork> busy;
    busy.emplace(StatusBar1->panel(1), QStringLiteral("Replace All"), BusyWork::Stop::ByEsc);
    const FindState findBefore = m_find;
    const ReplaceTrail trailBefore = trail;
    // By number: a cursor would move with the edits.
    const int anchorBefore = e->textCursor().anchor();
    const int caretBefore = e->textCursor().position();
    const int scrollBefore = e->verticalScrollBar()->value();
    ReplaceEdit edit(e);
    const QPointer<RichEdit> alive(e);
    bool stopped = false;
    // The caret goes once, after the last rewrite, not line by line (the
    // pending match, rewritten first, places it like a Replace).
    int lastLine = -1;
    if (m_find.ReplaceFound) {
        edit.open();
        rewritePending(this, trail);
    }
    m_find.ReplaceFound = false;
    trail.matchIn = nullptr;
    m_find.ReplacePage = page;
    const QString what = m_find.ReplaceDialog1->FindText();
    const QString with = m_find.ReplaceDialog1->ReplaceText();
    int line = 0, column = 0;
    searchStart(this, line, column);
    // Each line is written once, with all its occurrences replaced. The
    // replaced text is not searched again, so a replace text that holds
    // the find text causes no repetition.
    for (const int count = e->Lines.Count(); line < count; ++line, column = 0) {
        if (busy->due()) {
            edit.pause();
            busy->step(int(qint64(line) * 100 / count));
            if (!alive)
                return; // nothing left to replace in, nor to take back
            if (busy->stopped()) {
                stopped = true;
                break;
            }
        }
        m_find.ReplaceLine = e->Lines[line];
        QString t = m_find.ReplaceLine;
        int last = 0;
        const int n = replaceEvery(t, column, what, with, last);
        if (n == 0)
            continue;
        m_find.ReplacePos = last;
        m_find.ReplaceLen = int(what.size());
        edit.open();
        e->Lines.Put(line, t, false);
        m_find.ReplacedCount += n;
        lastLine = line;
    }
    edit.pause();
    busy.reset();
    if (stopped) {
        // Taking a long run back is one step of its own: said before it.
        StatusBar1->panel(1)->setText(QStringLiteral("Replace All stopped: undoing"));
        StatusBar1->repaint();
        edit.undo();
        m_find = findBefore;
        trail = trailBefore;
        QTextCursor caret(e->document());
        caret.setPosition(anchorBefore);
        caret.setPosition(caretBefore, QTextCursor::KeepAnchor);
        e->setTextCursor(caret);
        e->verticalScrollBar()->setValue(scrollBefore);
        noteReplaceAllStopped(this, e);
        return;
    }
    m_find.LineCounter = qMax(m_find.LineCounter, e->Lines.Count());
    m_find.ColumnCounter = -1;
    if (lastLine >= 0) {
        e->setSelStart(e->lineIndex(lastLine) + int(e->Lines[lastLine].size()));
        e->ensureCursorVisible();
    }
    ShowMessage(NoMoreMatches + QStringLiteral("\r\nReplaced items: ") +
                QString::number(m_find.ReplacedCount));
    m_find.ReplaceDialog1->CloseDialog();
}
