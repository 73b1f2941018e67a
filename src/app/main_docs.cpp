// Document pages, the status display, the file commands and dropped files.
#include "main.h"

#include "application.h"
#include "backups.h"
#include "busywork.h"
#include "debugwindow.h"
#include "diskwatch.h"
#include "errors.h"
#include "filenames.h"
#include "completion.h"
#include "livecheck.h"
#include "runrules.h"
#include "textfile.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const QString Untitled = QStringLiteral("Untitled");
const QString SourceFilter =
    QStringLiteral("Java files (*.java)|*.java|Html files (*.html)|*.html|All files (*.*)|*.*");
} // namespace

QString CompleteSaveName(const QString &name, int filterIndex)
{
    QString full;
    if (filterIndex == 1)
        full = QStringLiteral(".java");
    else if (filterIndex == 2)
        full = QStringLiteral(".html");
    else
        return name;
    // A name without an extension, or with a beginning of the filter's own,
    // is completed; any other extension is the user's.
    const QString ext = ExtractFileExt(name);
    if (ext.isEmpty())
        return name + full;
    if (ext.size() < full.size() && full.startsWith(ext))
        return name + full.mid(ext.size());
    return name;
}

QString ProposedJavaFileName(const QString &text)
{
    // Words of code at brace depth 0, comments, strings and character
    // literals skipped; the first "public" followed by modifiers and a type
    // keyword names the type.
    static const QStringList modifiers{QStringLiteral("abstract"), QStringLiteral("final"),
                                       QStringLiteral("static"),   QStringLiteral("strictfp"),
                                       QStringLiteral("sealed"),   QStringLiteral("non-sealed")};
    static const QStringList kinds{QStringLiteral("class"), QStringLiteral("interface"),
                                   QStringLiteral("enum"), QStringLiteral("record")};
    const qsizetype n = text.size();
    int depth = 0;
    QStringList words; // the words of the declaration being read, from "public" on
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        if (c == u'/' && i + 1 < n && text[i + 1] == u'/') {
            while (i < n && text[i] != u'\n' && text[i] != u'\r')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            const bool block = c == u'"' && text.mid(i, 3) == QLatin1String("\"\"\"");
            qsizetype j = i + (block ? 3 : 1);
            while (j < n) {
                if (text[j] == u'\\') {
                    j += 2;
                    continue;
                }
                if (block ? text.mid(j, 3) == QLatin1String("\"\"\"") : text[j] == c) {
                    j += block ? 3 : 1;
                    break;
                }
                if (!block && (text[j] == u'\n' || text[j] == u'\r'))
                    break;
                ++j;
            }
            i = j;
            words.clear();
            continue;
        }
        if (c.isLetter() || c == u'_' || c == u'$' || c == u'@') {
            qsizetype j = i + 1;
            while (j < n && (text[j].isLetterOrNumber() || text[j] == u'_' || text[j] == u'$' ||
                             (text[j] == u'-' && text.mid(i, j - i) == QLatin1String("non"))))
                ++j;
            const QString word = text.mid(i, j - i);
            i = j;
            if (depth != 0)
                continue;
            if (word == QLatin1String("public")) {
                words = {word};
            } else if (!words.isEmpty()) {
                const bool kindSeen =
                    kinds.contains(words.last()) || words.last() == QLatin1String("@interface");
                if (kindSeen) {
                    // Only an identifier that can be a file's class name.
                    if (!IsJavaClassName(word) || word.contains(u'.') || word.startsWith(u'@'))
                        return QString();
                    return word + QStringLiteral(".java");
                }
                if (modifiers.contains(word) || kinds.contains(word) ||
                    word == QLatin1String("@interface"))
                    words << word;
                else
                    words.clear();
            }
            continue;
        }
        if (c == u'{')
            ++depth;
        else if (c == u'}')
            depth = qMax(0, depth - 1);
        if (!c.isSpace())
            words.clear();
        ++i;
    }
    return QString();
}

int TForm1::activeIndex() const
{
    TabSheet *page = PageControl1->ActivePage();
    return page ? page->PageIndex() : -1;
}

RichEdit *TForm1::activeEditor() const
{
    return editorAt(activeIndex());
}

Document *TForm1::activeDocument() const
{
    return m_docs.at(activeIndex());
}

// ---- pages -------------------------------------------------------------------

TabSheet *TForm1::sheetAt(int i) const
{
    const Document *d = m_docs.at(i);
    return d ? d->page() : nullptr;
}

RichEdit *TForm1::editorAt(int i) const
{
    const Document *d = m_docs.at(i);
    return d ? d->editor() : nullptr;
}

bool TForm1::isModified(int i) const
{
    const Document *d = m_docs.at(i);
    return d && d->isModified();
}

bool TForm1::isUntitled(int i) const
{
    const Document *d = m_docs.at(i);
    return d && d->isUntitled();
}

int TForm1::openDocumentOf(const QString &path, int except) const
{
    return m_docs.indexOfFile(path, except);
}

void TForm1::CreatePage()
{
    // A file that is open already is not opened twice: two pages of one
    // file would overwrite each other's saves. Its page becomes the active one.
    QString wanted;
    if (m_open.OpenFromPath)
        wanted = m_open.OpenPath;
    else if (!m_open.PendingName.isEmpty() && m_open.PendingName != Untitled)
        wanted = OpenDialog1.FileName;
    if (!wanted.isEmpty()) {
        const int k = openDocumentOf(wanted, -1);
        if (k >= 0) {
            PageControl1->setActivePage(sheetAt(k));
            m_open.PendingName.clear();
            UpdateCursorPos();
            editorAt(k)->setFocus();
            return;
        }
    }
    if (docCount() >= MaxDocs) {
        ShowMessage(QStringLiteral("Max 10 docs"));
        return;
    }
    if (!m_open.OpenFromPath && m_open.PendingName.isEmpty())
        return;
    const int n = docCount();
    TabSheet *previous = PageControl1->ActivePage();
    if (PageControl1->isHidden())
        PageControl1->show();

    TabSheet *sheet = PageControl1->addSheet();
    sheet->setObjectName(QStringLiteral("TabSheet%1").arg(n));
    sheet->setCaption(m_open.PendingName);
    sheet->setHint(ExpandFileName(m_open.OpenFromPath ? m_open.OpenPath : m_open.PendingName));
    const bool untitled = !m_open.OpenFromPath && m_open.PendingName == Untitled;

    auto *editor = new RichEdit(sheet);
    // ".java" and ".html" documents are coloured and indented; a new
    // document is a Java source until Save As names it otherwise.
    editor->setDocumentName(untitled ? sheet->Hint() + QStringLiteral(".java") : sheet->Hint());
    applyMargin(editor);
    // The ruler's origin follows the active editor's margin.
    connect(editor, &RichEdit::marginWidthChanged, this, [this, editor] {
        if (editor == activeEditor())
            Surface->update();
    });
    // A breakpoint set or cleared while a program is debugged reaches it at once.
    connect(editor, &RichEdit::breakpointToggled, this, [this, editor, sheet](int line, bool on) {
        if (m_windows.DebugWindow1)
            m_windows.DebugWindow1->breakpointToggled(editor, sheet->Hint(), line, on);
    });
    editor->setObjectName(QStringLiteral("RichEdit%1").arg(n));
    editor->Lines.Clear();
    auto *fill = new QVBoxLayout(sheet);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(editor);
    editor->installEventFilter(this);
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor, &QWidget::customContextMenuRequested, this, [this, editor](const QPoint &pos) {
        PopupMenu1->popup(editor->viewport()->mapToGlobal(pos));
    });
    editor->OnMouseDown = [this](RichEdit *e, Qt::MouseButton b, Qt::KeyboardModifiers s, int x,
                                 int y) {
        Application::guarded([&] { FormMouseDown(e, b, s, x, y); });
    };
    editor->OnKeyDown = [this](RichEdit *e, int &key, Qt::KeyboardModifiers s) {
        // The window previews the key, then the editor's own handler sees it.
        Application::guarded([&] {
            FormKeyDown(this, key, s);
            if (key)
                FormKeyDown(e, key, s);
        });
    };

    UpdateTabs();
    editor->setWordWrap(CheckBox1->isChecked());

    try {
        // Filling the editor is not a change by the user.
        if (m_open.OpenFromPath) {
            LoadShowingProgress(editor, m_open.OpenPath, StatusBar1->panel(1));
            sheet->setCaption(ExtractFileName(m_open.OpenPath));
        } else if (m_open.PendingName != Untitled) {
            LoadShowingProgress(editor, OpenDialog1.FileName, StatusBar1->panel(1));
        }
    } catch (...) {
        // A file that cannot be read leaves no page behind.
        PageControl1->freePage(sheet);
        if (PageControl1->PageCount() == 0)
            PageControl1->hide();
        else if (previous)
            PageControl1->setActivePage(previous);
        m_open.PendingName.clear();
        throw;
    }
    editor->OnChange = [this](RichEdit *e) { Application::guarded([this, e] { MyOnChange(e); }); };
    m_completion->watch(editor);
    watchEditor(editor);

    UpdateTabs();
    PageControl1->setActivePage(sheet);
    editor->Update();
    PageControl1->Update();
    m_docs.add(new Document(sheet, editor, untitled))->setModified(false);
    m_diskWatch->opened(editor, untitled ? QString() : sheet->Hint());
    m_backups->opened(editor);
    m_open.PendingName.clear();
    UpdateCursorPos();
    updateLineNumbersItem();
    updateLiveCheckItem();
    // The ruler follows the new editor's margin (painted meanwhile for none).
    Surface->update();
    // The page's layout would show the editor only once the event loop runs,
    // and a hidden editor cannot be the window's focus while the window is
    // not yet active again (after the Open dialog, say): the keys would go to
    // the toolbar. Shown now, it takes the focus whenever the window does.
    editor->show();
    editor->setFocus();
}

void TForm1::MyOnChange(RichEdit *sender)
{
    // The document whose editor changed records it, even when it is not the
    // active one (a replace can rewrite a document in the background); the
    // status bar shows the active document's state.
    const int active = activeIndex();
    const int i = sender ? m_docs.indexOfEditor(sender) : active;
    if (i < 0)
        return;
    document(i)->noteEditorState();
    if (m_liveCheck) {
        // A document never saved is checked as the file Save As would
        // propose in its folder: javac wants a public class in a file of
        // its name.
        // The name is worked out when the pause ends, not at every key.
        Document *d = document(i);
        QPointer<RichEdit> editor = d->editor();
        m_liveCheck->textChanged(editor, [this, editor]() -> QString {
            const int at = editor ? m_docs.indexOfEditor(editor) : -1;
            if (at < 0)
                return QString();
            const Document *doc = document(at);
            if (!doc->isUntitled())
                return doc->path();
            const QString name = ProposedJavaFileName(editor->toPlainText());
            return QFileInfo(doc->path()).absolutePath() + u'/' +
                   (name.isEmpty() ? QStringLiteral("Untitled.java") : name);
        });
    }
    if (i == active) {
        updateLiveCheckItem();
        StatusBar1->setPanelText(1, isModified(i) ? QStringLiteral("Modified") : QString());
    }
}

void TForm1::UpdateCursorPos()
{
    if (docCount() <= 0)
        return;
    RichEdit *e = activeEditor();
    if (!e)
        return;
    m_display.CaretLine = e->lineFromChar(-1);
    m_display.CaretCol = e->SelStart() - e->lineIndex(m_display.CaretLine);
    m_display.CaretLine += 1;
    m_display.CaretCol += 1;
    StatusBar1->setPanelText(
        0, QString::asprintf("Line: %3d   Col: %3d", m_display.CaretLine, m_display.CaretCol));
}

void TForm1::ShowDocumentState()
{
    // While a close moves the documents down a slot, the active page and the
    // slots disagree for a moment; the panels wait until they agree again.
    TabSheet *page = PageControl1->ActivePage();
    const int i = activeIndex();
    updateLineNumbersItem();
    updateLiveCheckItem();
    if (!page) {
        StatusBar1->setPanelText(0, QString());
        StatusBar1->setPanelText(1, QString());
        return;
    }
    if (i < 0 || i >= docCount() || sheetAt(i) != page || !editorAt(i))
        return;
    UpdateCursorPos();
    StatusBar1->setPanelText(1, editorAt(i)->Modified() ? QStringLiteral("Modified") : QString());
}

namespace {
// Notes whether a widget had its window's focus when it was last hidden.
class FocusAtHide : public QObject {
public:
    using QObject::QObject;
    bool hadFocus = false;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide || event->type() == QEvent::Show) {
            auto *w = static_cast<QWidget *>(watched);
            hadFocus = event->type() == QEvent::Hide && w->window()->focusWidget() == w;
        }
        return false;
    }
};
} // namespace

void TForm1::watchEditor(RichEdit *editor)
{
    // Whatever moves the caret (mouse, keys, Paste, Undo, Find, a jump from
    // the Error Log, a Replace), the display follows; so does a save or an
    // undo back to the saved text for "Modified".
    connect(editor, &QPlainTextEdit::cursorPositionChanged, this, [this, editor] {
        if (editor == activeEditor())
            UpdateCursorPos();
    });
    connect(editor->document(), &QTextDocument::modificationChanged, this, [this, editor] {
        if (editor == activeEditor())
            ShowDocumentState();
    });
    // Typing in a page that is closed goes on in the page that becomes
    // active, not in the toolbar the focus would fall to. Whether the editor
    // had the window's focus is seen when its page is hidden on the way out;
    // the close has picked the new page once the command is done.
    auto *seen = new FocusAtHide(this);
    editor->installEventFilter(seen);
    connect(editor, &QObject::destroyed, this, [this, seen] {
        const bool hadFocus = seen->hadFocus;
        seen->deleteLater();
        if (hadFocus)
            QTimer::singleShot(0, this, [this] {
                if (RichEdit *e = activeEditor())
                    e->setFocus(Qt::OtherFocusReason);
            });
    });
}

// ---- file commands ---------------------------------------------------------------

void TForm1::ExplorerButton1Click(QObject *)
{
    newDocument();
}
void TForm1::ExplorerButton2Click(QObject *)
{
    openDocument();
}
void TForm1::ExplorerButton3Click(QObject *)
{
    saveActiveDocumentAs();
}
void TForm1::ExplorerButton4Click(QObject *)
{
    saveActiveDocument();
}
void TForm1::ExplorerButton5Click(QObject *)
{
    closeActiveDocument();
}
bool TForm1::ExplorerButton6Click(QObject *)
{
    return closeAllDocuments();
}

void TForm1::newDocument()
{
    m_open.PendingName = Untitled;
    CreatePage();
}

void TForm1::openDocument()
{
    m_browse.WorkDir = GetCurrentDir();
    m_browse.ClassBrowseName = OpenDialog1.FileName;
    OpenDialog1.FileName = m_browse.SourceBrowseName;
    OpenDialog1.InitialDir = m_browse.WorkDir;
    OpenDialog1.Filter = SourceFilter;
    OpenDialog1.FilterIndex = 1;
    if (!OpenDialog1.Execute(this))
        return;
    m_open.PendingName = ExtractFileName(OpenDialog1.FileName);
    const QString ext = ExtractFileExt(m_open.PendingName);
    if (ext == QLatin1String(".java") || ext == QLatin1String(".html")) {
        CreatePage();
    } else {
        // The dialog offers all files; one of another kind is refused, and
        // said so, rather than nothing happening at all.
        const QString refused = m_open.PendingName;
        m_open.PendingName.clear();
        ShowMessage(QStringLiteral("Only .java and .html files can be opened: ") + refused);
    }
}

bool TForm1::saveDocument(int i, const QString &path)
{
    if (!m_diskWatch->mayOverwrite(editorAt(i), path))
        return false;
    editorAt(i)->Lines.SaveToFile(path);
    m_diskWatch->saved(editorAt(i), path);
    document(i)->setModified(false);
    return true;
}

RichEdit *TForm1::restoreDocument(const QString &path, TextContent content)
{
    int k = path.isEmpty() ? -1 : openDocumentOf(path, -1);
    if (k >= 0 && isModified(k))
        return nullptr;
    if (k < 0) {
        const int before = docCount();
        newDocument();
        if (docCount() == before)
            return nullptr;
        k = docCount() - 1;
        if (!path.isEmpty())
            document(k)->setPath(path);
    }
    editorAt(k)->loadContent(std::move(content));
    document(k)->setModified(true);
    PageControl1->setActivePage(sheetAt(k));
    ShowDocumentState();
    return editorAt(k);
}

bool TForm1::textFits(int i, const QString &name)
{
    RichEdit *e = editorAt(i);
    if (e->format().encoding != TextEncoding::Windows1252)
        return true;
    Unencodable bad;
    if (e->textFitsEncoding(&bad))
        return true;
    const QString text =
        QStringLiteral("%1 cannot store %2 (line %3) in Windows-1252. Save it as UTF-8?")
            .arg(name, bad.character, QString::number(bad.line));
    if (Dialogs::message(this, MsgKind::Question, QStringLiteral("Confirm"), text) !=
        MsgResult::Yes)
        return false;
    e->setEncoding(TextEncoding::Utf8);
    return true;
}

bool TForm1::saveActiveDocumentAs()
{
    if (PageControl1->PageCount() == 0)
        return true;
    int i = activeIndex();
    if (i < 0)
        return true;
    m_browse.WorkDir = GetCurrentDir();
    SaveDialog1.InitialDir = m_browse.WorkDir;
    const QString path = sheetAt(i)->Hint();
    if (isUntitled(i)) {
        // A new document is a Java source: named after its public class
        // when it has one, else the user names it.
        SaveDialog1.FileName = ProposedJavaFileName(editorAt(i)->toPlainText());
        SaveDialog1.FilterIndex = 1;
    } else {
        SaveDialog1.FileName = ExtractFileName(path);
        SaveDialog1.FilterIndex = ExtractFileExt(path) == QLatin1String(".java") ? 1 : 2;
    }
    if (!SaveDialog1.Execute(this))
        return false;
    const QString name = CompleteSaveName(SaveDialog1.FileName, SaveDialog1.FilterIndex);
    if (!textFits(i, ExtractFileName(name)))
        return false;
    // Saving onto the file of another page: that page would later save its
    // own text over this one, so it goes, once the user agrees.
    const int other = openDocumentOf(name, i);
    if (other >= 0) {
        const QString text =
            QStringLiteral("%1 is open in another page. Replace it and close that page?").arg(name);
        if (Dialogs::message(this, MsgKind::Question, QStringLiteral("Confirm"), text) !=
            MsgResult::Yes)
            return false;
        TabSheet *mine = sheetAt(i);
        closePage(other);
        PageControl1->setActivePage(mine);
        i = mine->PageIndex();
    }
    document(i)->setPath(name);
    applyMargin(editorAt(i));
    return saveDocument(i, name);
}

bool TForm1::saveActiveDocument(bool nameRequired)
{
    if (PageControl1->PageCount() == 0)
        return true;
    const int i = activeIndex();
    if (i < 0)
        return true;
    // A document that has never had a name is saved where the user says,
    // never to a made-up "Untitled".
    if (isUntitled(i) && (isModified(i) || nameRequired))
        return saveActiveDocumentAs();
    if (!isModified(i))
        return true;
    if (!textFits(i, sheetAt(i)->Caption()))
        return false;
    return saveDocument(i, sheetAt(i)->Hint());
}

MsgResult TForm1::askToSave(int i)
{
    return Dialogs::message(this, MsgKind::Confirm, QStringLiteral("Confirm"),
                            QStringLiteral("Save ") + sheetAt(i)->Caption());
}

void TForm1::closePage(int i)
{
    if (!m_docs.at(i))
        return;
    TabSheet *page = sheetAt(i);
    m_docs.remove(i);
    PageControl1->freePage(page);
    for (int k = i; k < docCount(); ++k) {
        sheetAt(k)->setObjectName(QStringLiteral("TTabSheet%1").arg(k));
        editorAt(k)->setObjectName(QStringLiteral("TRichEdit%1").arg(k));
    }
    if (docCount() == 0)
        PageControl1->hide();
    PageControl1->SelectNextPage(false);
    PageControl1->Update();
}

void TForm1::closeActiveDocument()
{
    if (PageControl1->PageCount() == 0)
        return;
    const int i = activeIndex();
    if (i < 0)
        return;
    if (isModified(i)) {
        const MsgResult r = askToSave(i);
        if (r == MsgResult::Cancel)
            return;
        if (r == MsgResult::Yes && !saveActiveDocument())
            return; // the user cancelled the save: the document stays
    }
    // Save As may have closed another page of the same file.
    closePage(activeIndex());
}

bool TForm1::closeAllDocuments()
{
    if (PageControl1->PageCount() == 0)
        return true;
    for (int i = PageControl1->PageCount() - 1; i >= 0; --i) {
        PageControl1->setActivePage(sheetAt(i));
        if (isModified(i)) {
            const MsgResult r = askToSave(i);
            if (r == MsgResult::Cancel)
                return false;
            if (r == MsgResult::Yes) {
                bool saved = false;
                try {
                    saved = saveActiveDocument();
                } catch (...) {
                    // The document stays open and modified; nothing further closes.
                    throw;
                }
                if (!saved)
                    return false;
                // Save As may have closed another page of the same file.
                i = activeIndex();
            }
        }
        TabSheet *page = sheetAt(i);
        m_docs.remove(i);
        PageControl1->freePage(page);
        PageControl1->SelectNextPage(false);
    }
    PageControl1->hide();
    return true;
}

// ---- dropped files -------------------------------------------------------------

void TForm1::DropFiles(const QStringList &paths)
{
    // The path is taken whole: a shortened path could name another file.
    m_open.OpenPath = paths.value(0);
    m_open.PendingName = ExtractFileName(m_open.OpenPath);
    m_open.OpenFromPath = true;
    try {
        if (!m_open.OpenPath.isEmpty())
            CreatePage();
    } catch (...) {
        m_open.OpenFromPath = false;
        throw;
    }
    m_open.OpenFromPath = false;
}

bool TForm1::showLine(const QString &path, int line, int length, QWidget *cover)
{
    int k = openDocumentOf(path, -1);
    if (k < 0) {
        const int before = docCount();
        DropFiles({path});
        if (docCount() <= before)
            return false; // unreadable, or the document limit: reported as usual
        k = docCount() - 1;
    }
    if (PageControl1->ActivePage() != sheetAt(k))
        PageControl1->setActivePage(sheetAt(k));
    RichEdit *editor = editorAt(k);
    const int start = line >= 1 ? editor->lineIndex(line - 1) : -1;
    if (length < 0 && start >= 0)
        length = int(editor->Lines[line - 1].size());
    // Select first, then scroll: placing the selection scrolls its end into
    // view, which for a long selection (or, beyond the end, for the old
    // caret) would move the line away from the top again.
    editor->setSel(start, start + length);
    editor->lineScroll(-editor->Lines.Count());
    editor->lineScroll(line - 1);
    editor->SetFocus();
    UpdateCursorPos();
    if (start >= 0 && cover)
        keepLineClearOf(editor, cover);
    return start >= 0;
}

namespace {
QStringList localFiles(const QMimeData *mime)
{
    QStringList out;
    if (!mime || !mime->hasUrls())
        return out;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            out << LocalFileOfUrl(url); // a name that is not UTF-8 kept
    return out;
}
} // namespace

void TForm1::dragEnterEvent(QDragEnterEvent *e)
{
    if (!localFiles(e->mimeData()).isEmpty())
        e->acceptProposedAction();
    else
        e->ignore();
}

void TForm1::dropEvent(QDropEvent *e)
{
    const QStringList files = localFiles(e->mimeData());
    if (files.isEmpty()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    Application::guarded([&] { DropFiles(files); });
}
