/*
 * Completes the word at the caret: it runs the launcher on the editor's text, then shows the
 * entries that come back in a popup and puts the picked one into the text. request() starts the
 * launcher, done() reads its exit code and output, narrow() filters the entries by the word typed
 * so far, and insert() replaces that word. m_start, the position where the word begins, ties these
 * together: it is -1 while nothing is active, and changed() moves it along with edits before it.
 * end() clears this shared state, so a request or a list is given up through it. An editor takes
 * part fully after watch().
 */
#include "completion.h"

#include "application.h"
#include "completionpopup.h"
#include "livecheck.h"
#include "filenames.h"
#include "path.h"
#include "preferences.h"
#include "richedit.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QTextBlock>
#include <QTextDocument>

namespace {
const QString AfterDotKey = QStringLiteral("editor/completeAfterDot");

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// The launcher's exit codes for a completion.
constexpr int ListedCode = 0;
constexpr int NoServerCode = 3;
constexpr int NoJavacCode = 127;
} // namespace

// Each line holds tab-separated fields: kind, name, signature, type, doc. The first two are
// required; value() gives an empty string for a later one that is absent.
QList<CompletionEntry> ParseCompletionEntries(const QString &answer)
{
    QList<CompletionEntry> out;
    for (const QString &line : answer.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        if (f.size() < 2 || f[1].isEmpty())
            continue;
        CompletionEntry e;
        e.kind = f[0];
        e.name = f[1];
        e.signature = f.value(2);
        e.type = f.value(3);
        e.doc = f.value(4);
        out.append(e);
    }
    return out;
}

// Keeps the order of the entries. "st" keeps both "start" and "String"; an empty prefix keeps
// everything.
QList<CompletionEntry> NarrowCompletion(const QList<CompletionEntry> &entries,
                                        const QString &prefix)
{
    QList<CompletionEntry> out;
    for (const CompletionEntry &e : entries)
        if (e.name.startsWith(prefix, Qt::CaseInsensitive))
            out.append(e);
    return out;
}

Completion::Completion(QObject *parent) : QObject(parent)
{
    m_afterDot = Preferences::flag(AfterDotKey, true);
    m_dotPause.setSingleShot(true);
    m_dotPause.setInterval(DotPauseMillis);
    connect(&m_dotPause, &QTimer::timeout, this, [this] {
        // Only when the caret is still right after the "." or in the word
        // typed after it.
        RichEdit *e = m_dotEditor;
        if (!e || !e->hasFocus())
            return;
        const QTextCursor c = e->textCursor();
        const QString before = c.block().text().left(c.positionInBlock());
        // With "foo.ba" before the caret, i goes from 6 back to 4 and before[3] is the ".", so the
        // list is asked for.
        qsizetype i = before.size();
        while (i > 0 && isWordChar(before[i - 1]))
            --i;
        if (i > 0 && before[i - 1] == u'.' && !c.hasSelection())
            request(e, true);
    });
}

// This may still emit finished, when a request or a list is active.
Completion::~Completion()
{
    close();
}

void Completion::setAfterDot(bool on)
{
    m_afterDot = on;
    Preferences::setValue(AfterDotKey, on);
    if (!on)
        m_dotPause.stop();
}

CompletionPopup *Completion::popup() const
{
    return m_popup;
}

bool Completion::shown() const
{
    return m_popup && m_popup->isVisible();
}

QString Completion::statusText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Nothing:
        return QStringLiteral("No completion: nothing fits at the caret");
    case Outcome::NoJdk:
        return QStringLiteral("No completion: no JDK");
    case Outcome::NoServer:
        return QStringLiteral("No completion: the compile server is not running");
    case Outcome::Failed:
        return QStringLiteral("No completion: the compile server could not answer");
    case Outcome::Shown:
    case Outcome::Abandoned:
        break;
    }
    return QString();
}

// Call it once for an editor: a second call would connect the handlers again, and one edit would
// then shift m_start twice.
void Completion::watch(RichEdit *editor)
{
    connect(editor->document(), &QTextDocument::contentsChange, this,
            [this, editor](int position, int removed, int added) {
                changed(editor, position, removed, added);
            });
    connect(editor, &QPlainTextEdit::cursorPositionChanged, this, [this, editor] {
        if (editor != m_editor || m_start < 0)
            return;
        QString word;
        // While the launcher runs there are no entries yet, so narrow() would fail and end the
        // request; checking the word is enough until they arrive.
        if (running() && !typedWord(word))
            end(Outcome::Abandoned);
        else if (shown() && !narrow())
            end(Outcome::Abandoned);
    });
    editor->installEventFilter(this);
}

void Completion::changed(RichEdit *editor, int position, int removed, int added)
{
    // A word starting at 100 starts at 102 after two characters are inserted at 40. A removal that
    // begins before the word and reaches into it leaves no start to keep, so it ends the
    // completion. Edits at or after m_start are the word's own and don't move it.
    if (editor == m_editor && m_start >= 0 && position < m_start) {
        if (position + removed > m_start) {
            end(Outcome::Abandoned);
        } else {
            m_start += added - removed;
        }
    }
    // A "." typed after a name (or a call, an index, a string) opens the
    // list after the pause; a number's point does not.
    if (!m_afterDot || added != 1 || removed != 0 || position < 1 || !editor->hasFocus() ||
        editor->document()->characterAt(position) != u'.')
        return;
    const QTextBlock block = editor->document()->findBlock(position);
    const QString before = block.text().left(position - block.position());
    qsizetype i = before.size();
    while (i > 0 && isWordChar(before[i - 1]))
        --i;
    // "foo1" counts as a name, since its run of word characters starts with a letter; "12"
    // doesn't. After "f(x)" the run is empty and the ")" before it decides.
    const bool name = i < before.size() && !before[i].isDigit();
    const bool closer = i == before.size() && i > 0 && QStringView(u")]\"").contains(before[i - 1]);
    if ((!name && !closer) || (pathOf && pathOf(editor).isEmpty()))
        return;
    m_dotEditor = editor;
    m_dotPause.start();
}

void Completion::start(RichEdit *editor)
{
    request(editor, false);
}

// A null editor or a path that is empty or relative returns without a finished signal; without
// pathOf the path is empty, so nothing can start.
void Completion::request(RichEdit *editor, bool typed)
{
    end(Outcome::Abandoned);
    m_dotPause.stop();
    if (!editor)
        return;
    const QString path = pathOf ? pathOf(editor) : QString();
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        return;
    // The end() above left nothing active, and end() emits only for something active, so the early
    // failures from here on emit finished themselves.
    if (editor->document()->blockCount() > MaxLines) {
        emit finished(Outcome::Failed, typed);
        return;
    }
    const QString launcher = Application::runtimeFile(QStringLiteral("Jrun.pif"));
    if (!QFileInfo(launcher).isExecutable()) {
        emit finished(Outcome::NoJdk, typed);
        return;
    }
    const QTextCursor c = editor->textCursor();
    const QString before = c.block().text().left(c.positionInBlock());
    qsizetype i = before.size();
    while (i > 0 && isWordChar(before[i - 1]))
        --i;
    m_editor = editor;
    m_typed = typed;
    // With the caret at 120 after "foo.ba", i is 4 of 6, so the word starts at 118.
    m_start = c.position() - int(before.size() - i);
    // The editor's current text is sent, not the file on disk. The caret is a QTextCursor
    // position, counted in UTF-16 units, so it is no byte offset into the UTF-8 text.
    m_process = StartLauncherRequest(
        this, launcher, {QStringLiteral("--complete"), path, QString::number(c.position())},
        editor->rawText().toUtf8(), [this] { done(); });
}

void Completion::done()
{
    QProcess *p = m_process;
    // A second report from the same process, or one after end(), finds no process here and is
    // ignored.
    if (!p)
        return;
    m_process = nullptr;
    // Deletion waits for the event loop, so the exit code and output can still be read below.
    p->deleteLater();
    if (p->exitStatus() != QProcess::NormalExit || p->error() == QProcess::FailedToStart) {
        end(Outcome::Failed);
        return;
    }
    switch (p->exitCode()) {
    case ListedCode:
        break;
    case NoServerCode:
        end(Outcome::NoServer);
        return;
    case NoJavacCode:
        end(Outcome::NoJdk);
        return;
    default:
        end(Outcome::Failed);
        return;
    }
    QString word;
    // The caret may have left the word while the launcher ran. If it only typed on, the entries
    // are narrowed by the longer word.
    if (!m_editor || !typedWord(word)) {
        end(Outcome::Abandoned);
        return;
    }
    m_entries = ParseCompletionEntries(QString::fromUtf8(p->readAllStandardOutput()));
    if (narrow())
        emit finished(Outcome::Shown, m_typed);
    else
        end(Outcome::Nothing);
}

// Ends the request or the list: nothing stays up, nothing runs.
void Completion::end(Outcome outcome)
{
    // Taken before the state is cleared, so that ending nothing emits nothing. A list that was
    // shown reports twice: Shown first, then the outcome that ends it.
    const bool wasActive = m_process || m_start >= 0;
    if (m_process) {
        QProcess *p = m_process;
        m_process = nullptr;
        // Disconnected before the kill, so the killed process isn't reported as a failed answer;
        // it deletes itself once finished.
        p->disconnect(this);
        connect(p, &QProcess::finished, p, &QObject::deleteLater);
        p->kill();
    }
    m_start = -1;
    m_entries.clear();
    m_shown.clear();
    if (m_popup)
        m_popup->hide();
    // Emitted last, so that a slot which starts a new request finds the old state gone.
    if (wasActive)
        emit finished(outcome, m_typed);
}

void Completion::close()
{
    end(Outcome::Abandoned);
}

// False when the caret is before the word's start, on another line, or past a character that can't
// be in a word. An empty word is valid: the caret right after a "." gives one.
bool Completion::typedWord(QString &word) const
{
    if (!m_editor || m_start < 0)
        return false;
    const QTextCursor c = m_editor->textCursor();
    const int caret = c.position();
    const QTextBlock block = c.block();
    if (caret < m_start || m_start < block.position())
        return false;
    word = block.text().mid(m_start - block.position(), caret - m_start);
    for (const QChar ch : word)
        if (!isWordChar(ch))
            return false;
    return true;
}

// False means that no list can stay up, and the caller must end the completion.
bool Completion::narrow()
{
    QString word;
    if (!typedWord(word))
        return false;
    m_shown = NarrowCompletion(m_entries, word);
    if (m_shown.isEmpty())
        return false;
    // The popup lives in one editor's viewport, so another editor needs a new one; otherwise the
    // hidden one is used again.
    if (!m_popup || m_popup->parentWidget() != m_editor->viewport()) {
        delete m_popup;
        m_popup = new CompletionPopup(m_editor);
        connect(m_popup, &CompletionPopup::picked, this, &Completion::insert);
    }
    QList<CompletionPopup::Row> rows;
    int current = -1;
    for (const CompletionEntry &e : m_shown) {
        // The first entry that matches the case as typed is the current one.
        if (current < 0 && e.name.startsWith(word))
            current = int(rows.size());
        rows.append({e.label(), e.type, e.doc});
    }
    // For "St" with rows "start" and "String" the second is current. When no row matches the case,
    // current is still -1 and the first row is taken.
    m_popup->setRows(rows, qMax(current, 0));
    m_popup->showAtCaret();
    return true;
}

void Completion::insert(int row)
{
    if (!m_editor || row < 0 || row >= m_shown.size())
        return;
    // Entry and start are copied because end() clears both. Ending before the edit also keeps the
    // change and caret handlers from acting on the insertion; listeners get Abandoned for a pick
    // too.
    const CompletionEntry entry = m_shown[row];
    RichEdit *editor = m_editor;
    const int start = m_start;
    end(Outcome::Abandoned);
    QTextCursor c = editor->textCursor();
    const int caret = c.position();
    // A method gets its parentheses, unless they follow already; the caret
    // goes inside them when it takes arguments.
    const bool parens = entry.isMethod() && editor->document()->characterAt(caret) != u'(';
    // The selection runs to the present caret, so insertText replaces the whole word as typed by
    // now.
    c.setPosition(start);
    c.setPosition(caret, QTextCursor::KeepAnchor);
    c.insertText(parens ? entry.name + QStringLiteral("()") : entry.name);
    if (parens && entry.takesArguments())
        c.movePosition(QTextCursor::PreviousCharacter);
    editor->setTextCursor(c);
}

bool Completion::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_editor)
        return false;
    // This also ends a request still running. The popup must leave the focus in the editor, or
    // showing it would close it.
    if (event->type() == QEvent::FocusOut) {
        end(Outcome::Abandoned);
        return false;
    }
    if (!shown() ||
        (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Keys of the numeric keypad carry KeypadModifier, which must not count as a modifier here.
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    int move = 0;
    bool pick = false;
    switch (key->key()) {
    case Qt::Key_Up:
        move = -1;
        break;
    case Qt::Key_Down:
        move = 1;
        break;
    case Qt::Key_PageUp:
        move = -CompletionPopup::VisibleRows;
        break;
    case Qt::Key_PageDown:
        move = CompletionPopup::VisibleRows;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        pick = true;
        break;
    // Escape sets neither move nor pick and so reaches the end() below.
    case Qt::Key_Escape:
        break;
    default:
        return false;
    }
    if (!plain)
        return false;
    // The list takes these keys: no shortcut gets them meanwhile.
    event->accept();
    // Accepting the override makes Qt deliver the key as a KeyPress next; acting here already
    // would handle it twice.
    if (event->type() == QEvent::ShortcutOverride)
        return true;
    if (move)
        m_popup->moveCurrent(move);
    else if (pick)
        insert(m_popup->current());
    else
        end(Outcome::Abandoned);
    return true;
}
