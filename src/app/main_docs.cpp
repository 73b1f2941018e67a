// Document pages, the status display, the file commands and dropped files.
#include "main.h"

#include "application.h"
#include "busywork.h"
#include "debugwindow.h"
#include "errors.h"
#include "filenames.h"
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
// A page made by New has no file of its own until Save As gives it one.
constexpr const char *UntitledProperty = "tarnUntitled";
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

QString SameFileKey(const QString &path)
{
    // Symbolic links and "a/../a" name the same file; a file that does not
    // exist yet is compared by its folder's real path.
    const QFileInfo info(ExpandFileName(path));
    const QString real = info.canonicalFilePath();
    if (!real.isEmpty())
        return real;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + u'/' + info.fileName();
}

int TForm1::activeIndex() const
{
    TabSheet *page = PageControl1->ActivePage();
    return page ? page->PageIndex() : -1;
}

RichEdit *TForm1::activeEditor() const
{
    const int i = activeIndex();
    return (i >= 0 && i < DocCount) ? Editors[i] : nullptr;
}

// ---- pages -------------------------------------------------------------------

bool TForm1::isUntitled(int i) const
{
    return Sheets[i] && Sheets[i]->property(UntitledProperty).toBool();
}

int TForm1::openDocumentOf(const QString &path, int except) const
{
    const QString key = SameFileKey(path);
    for (int k = 0; k < DocCount; ++k)
        if (k != except && Sheets[k] && !isUntitled(k) && SameFileKey(Sheets[k]->Hint()) == key)
            return k;
    return -1;
}

void TForm1::CreatePage()
{
    // A file that is open already is not opened twice: two pages of one
    // file would overwrite each other's saves. Its page becomes the active one.
    QString wanted;
    if (OpenFromPath)
        wanted = OpenPath;
    else if (!PendingName.isEmpty() && PendingName != Untitled)
        wanted = OpenDialog1.FileName;
    if (!wanted.isEmpty()) {
        const int k = openDocumentOf(wanted, -1);
        if (k >= 0) {
            PageControl1->setActivePage(Sheets[k]);
            PendingName.clear();
            UpdateCursorPos();
            Editors[k]->setFocus();
            return;
        }
    }
    if (DocCount >= MaxDocs) {
        ShowMessage(QStringLiteral("Max 10 docs"));
        return;
    }
    if (!OpenFromPath && PendingName.isEmpty())
        return;
    const int n = DocCount;
    TabSheet *previous = PageControl1->ActivePage();
    if (PageControl1->isHidden())
        PageControl1->show();

    TabSheet *sheet = PageControl1->addSheet();
    Sheets[n] = sheet;
    sheet->setObjectName(QStringLiteral("TabSheet%1").arg(n));
    sheet->setCaption(PendingName);
    sheet->setHint(ExpandFileName(OpenFromPath ? OpenPath : PendingName));
    if (!OpenFromPath && PendingName == Untitled)
        sheet->setProperty(UntitledProperty, true);

    auto *editor = new RichEdit(sheet);
    Editors[n] = editor;
    editor->setDocumentName(sheet->Hint()); // ".java" and ".html" documents are coloured
    applyMargin(editor);
    // The ruler's origin follows the active editor's margin.
    connect(editor, &RichEdit::marginWidthChanged, this, [this, editor] {
        if (editor == activeEditor())
            Surface->update();
    });
    // A breakpoint set or cleared while a program is debugged reaches it at once.
    connect(editor, &RichEdit::breakpointToggled, this, [this, editor, sheet](int line, bool on) {
        if (DebugWindow1)
            DebugWindow1->breakpointToggled(editor, sheet->Hint(), line, on);
    });
    editor->setObjectName(QStringLiteral("RichEdit%1").arg(n));
    editor->Lines.Clear();
    auto *fill = new QVBoxLayout(sheet);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(editor);
    editor->installEventFilter(this);
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor, &QWidget::customContextMenuRequested, this,
            [this, editor](const QPoint &pos) { PopupMenu1->popup(editor->viewport()->mapToGlobal(pos)); });
    editor->OnMouseDown = [this](RichEdit *e, Qt::MouseButton b, Qt::KeyboardModifiers s, int x,
                                 int y) { Application::guarded([&] { FormMouseDown(e, b, s, x, y); }); };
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
        if (OpenFromPath) {
            LoadShowingProgress(editor, OpenPath, StatusBar1->panel(1));
            sheet->setCaption(ExtractFileName(OpenPath));
        } else if (PendingName != Untitled) {
            LoadShowingProgress(editor, OpenDialog1.FileName, StatusBar1->panel(1));
        }
    } catch (...) {
        // A file that cannot be read leaves no page behind.
        PageControl1->freePage(sheet);
        Sheets[n] = nullptr;
        Editors[n] = nullptr;
        if (PageControl1->PageCount() == 0)
            PageControl1->hide();
        else if (previous)
            PageControl1->setActivePage(previous);
        PendingName.clear();
        throw;
    }
    editor->OnChange = [this](RichEdit *e) { Application::guarded([this, e] { MyOnChange(e); }); };
    watchEditor(editor);

    UpdateTabs();
    PageControl1->setActivePage(sheet);
    editor->Update();
    PageControl1->Update();
    editor->setModified(false);
    DocModified[n] = 0;
    DocCount = n + 1;
    PendingName.clear();
    UpdateCursorPos();
    updateLineNumbersItem();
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
    int i = active;
    for (int k = 0; sender && k < DocCount; ++k)
        if (Editors[k] == sender)
            i = k;
    if (i < 0 || i >= DocCount || !Editors[i])
        return;
    DocModified[i] = Editors[i]->Modified() ? 1 : 0;
    if (i == active)
        StatusBar1->setPanelText(1, DocModified[i] ? QStringLiteral("Modified") : QString());
}

void TForm1::UpdateCursorPos()
{
    if (DocCount <= 0)
        return;
    RichEdit *e = activeEditor();
    if (!e)
        return;
    CaretLine = e->lineFromChar(-1);
    CaretCol = e->SelStart() - e->lineIndex(CaretLine);
    CaretLine += 1;
    CaretCol += 1;
    StatusBar1->setPanelText(0, QString::asprintf("Line: %3d   Col: %3d", CaretLine, CaretCol));
}

void TForm1::ShowDocumentState()
{
    // While a close moves the documents down a slot, the active page and the
    // slots disagree for a moment; the panels wait until they agree again.
    TabSheet *page = PageControl1->ActivePage();
    const int i = activeIndex();
    updateLineNumbersItem();
    if (!page) {
        StatusBar1->setPanelText(0, QString());
        StatusBar1->setPanelText(1, QString());
        return;
    }
    if (i < 0 || i >= DocCount || Sheets[i] != page || !Editors[i])
        return;
    UpdateCursorPos();
    StatusBar1->setPanelText(1, Editors[i]->Modified() ? QStringLiteral("Modified") : QString());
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
    PendingName = Untitled;
    CreatePage();
}

void TForm1::ExplorerButton2Click(QObject *)
{
    WorkDir = GetCurrentDir();
    ClassBrowseName = OpenDialog1.FileName;
    OpenDialog1.FileName = SourceBrowseName;
    OpenDialog1.InitialDir = WorkDir;
    OpenDialog1.Filter = SourceFilter;
    OpenDialog1.FilterIndex = 1;
    if (!OpenDialog1.Execute(this))
        return;
    PendingName = ExtractFileName(OpenDialog1.FileName);
    const QString ext = ExtractFileExt(PendingName);
    if (ext == QLatin1String(".java") || ext == QLatin1String(".html")) {
        CreatePage();
    } else {
        // The dialog offers all files; one of another kind is refused, and
        // said so, rather than nothing happening at all.
        const QString refused = PendingName;
        PendingName.clear();
        ShowMessage(QStringLiteral("Only .java and .html files can be opened: ") + refused);
    }
}

void TForm1::saveDocument(int i, const QString &path)
{
    Editors[i]->Lines.SaveToFile(path);
    Editors[i]->setModified(false);
    DocModified[i] = 0;
}

bool TForm1::textFits(int i, const QString &name)
{
    RichEdit *e = Editors[i];
    if (e->format().encoding != TextEncoding::Windows1252)
        return true;
    Unencodable bad;
    if (e->textFitsEncoding(&bad))
        return true;
    const QString text = QStringLiteral("%1 cannot store %2 (line %3) in Windows-1252. Save it as UTF-8?")
                             .arg(name, bad.character, QString::number(bad.line));
    if (Dialogs::message(this, MsgKind::Question, QStringLiteral("Confirm"), text) != MsgResult::Yes)
        return false;
    e->setEncoding(TextEncoding::Utf8);
    return true;
}

bool TForm1::SaveActiveAs()
{
    if (PageControl1->PageCount() == 0)
        return true;
    int i = activeIndex();
    if (i < 0)
        return true;
    WorkDir = GetCurrentDir();
    SaveDialog1.InitialDir = WorkDir;
    const QString path = Sheets[i]->Hint();
    SaveDialog1.FileName = ExtractFileName(path);
    SaveDialog1.FilterIndex = ExtractFileExt(path) == QLatin1String(".java") ? 1 : 2;
    if (!SaveDialog1.Execute(this))
        return false;
    const QString name = CompleteSaveName(SaveDialog1.FileName, SaveDialog1.FilterIndex);
    if (!textFits(i, ExtractFileName(name)))
        return false;
    // Saving onto the file of another page: that page would later save its
    // own text over this one, so it goes, once the user agrees.
    const int other = openDocumentOf(name, i);
    if (other >= 0) {
        const QString text = QStringLiteral("%1 is open in another page. Replace it and close that page?")
                                 .arg(name);
        if (Dialogs::message(this, MsgKind::Question, QStringLiteral("Confirm"), text) !=
            MsgResult::Yes)
            return false;
        TabSheet *mine = Sheets[i];
        closePage(other);
        PageControl1->setActivePage(mine);
        i = mine->PageIndex();
    }
    Sheets[i]->setCaption(ExtractFileName(name));
    Sheets[i]->setHint(name);
    Sheets[i]->setProperty(UntitledProperty, false);
    Editors[i]->setDocumentName(name);
    applyMargin(Editors[i]);
    saveDocument(i, name);
    return true;
}

bool TForm1::SaveActive(bool nameRequired)
{
    if (PageControl1->PageCount() == 0)
        return true;
    const int i = activeIndex();
    if (i < 0)
        return true;
    // A document that has never had a name is saved where the user says,
    // never to a made-up "Untitled".
    if (isUntitled(i) && (DocModified[i] || nameRequired))
        return SaveActiveAs();
    if (!DocModified[i])
        return true;
    if (!textFits(i, Sheets[i]->Caption()))
        return false;
    saveDocument(i, Sheets[i]->Hint());
    return true;
}

void TForm1::ExplorerButton3Click(QObject *)
{
    SaveActiveAs();
}

void TForm1::ExplorerButton4Click(QObject *)
{
    SaveActive();
}

MsgResult TForm1::askToSave(int i)
{
    return Dialogs::message(this, MsgKind::Confirm, QStringLiteral("Confirm"),
                            QStringLiteral("Save ") + Sheets[i]->Caption());
}

void TForm1::closePage(int i)
{
    DocModified[i] = 0;
    PageControl1->freePage(Sheets[i]);
    const int pages = PageControl1->PageCount();
    for (int k = i; k < pages; ++k) {
        Sheets[k] = Sheets[k + 1];
        Editors[k] = Editors[k + 1];
        DocModified[k] = DocModified[k + 1];
        Sheets[k]->setObjectName(QStringLiteral("TTabSheet%1").arg(k));
        Editors[k]->setObjectName(QStringLiteral("TRichEdit%1").arg(k));
    }
    Sheets[pages] = nullptr;
    Editors[pages] = nullptr;
    DocModified[pages] = 0;
    if (pages == 0)
        PageControl1->hide();
    PageControl1->SelectNextPage(false);
    PageControl1->Update();
    DocCount = qMax(0, DocCount - 1);
}

void TForm1::ExplorerButton5Click(QObject *)
{
    if (PageControl1->PageCount() == 0)
        return;
    const int i = activeIndex();
    if (i < 0)
        return;
    if (DocModified[i]) {
        const MsgResult r = askToSave(i);
        if (r == MsgResult::Cancel)
            return;
        if (r == MsgResult::Yes && !SaveActive())
            return; // the user cancelled the save: the document stays
    }
    // Save As may have closed another page of the same file.
    closePage(activeIndex());
}

bool TForm1::ExplorerButton6Click(QObject *)
{
    if (PageControl1->PageCount() == 0)
        return true;
    for (int i = PageControl1->PageCount() - 1; i >= 0; --i) {
        PageControl1->setActivePage(Sheets[i]);
        if (DocModified[i]) {
            const MsgResult r = askToSave(i);
            if (r == MsgResult::Cancel) {
                DocCount = i + 1;
                return false;
            }
            if (r == MsgResult::Yes) {
                bool saved = false;
                try {
                    saved = SaveActive();
                } catch (...) {
                    // The document stays open and modified; nothing further closes.
                    DocCount = PageControl1->PageCount();
                    throw;
                }
                if (!saved) {
                    DocCount = PageControl1->PageCount();
                    return false;
                }
                // Save As may have closed another page of the same file.
                i = activeIndex();
            }
        }
        DocModified[i] = 0;
        Editors[i]->setModified(false);
        PageControl1->freePage(Sheets[i]);
        Sheets[i] = nullptr;
        Editors[i] = nullptr;
        PageControl1->SelectNextPage(false);
    }
    DocCount = 0;
    PageControl1->hide();
    return true;
}

// ---- dropped files -------------------------------------------------------------

void TForm1::DropFiles(const QStringList &paths)
{
    // The path is taken whole: a shortened path could name another file.
    OpenPath = paths.value(0);
    PendingName = ExtractFileName(OpenPath);
    OpenFromPath = true;
    try {
        if (!OpenPath.isEmpty())
            CreatePage();
    } catch (...) {
        OpenFromPath = false;
        throw;
    }
    OpenFromPath = false;
}

bool TForm1::showLine(const QString &path, int line)
{
    int k = openDocumentOf(path, -1);
    if (k < 0) {
        const int before = DocCount;
        DropFiles({path});
        if (DocCount <= before)
            return false;
        k = DocCount - 1;
    }
    if (PageControl1->ActivePage() != Sheets[k])
        PageControl1->setActivePage(Sheets[k]);
    RichEdit *editor = Editors[k];
    const int start = line >= 1 ? editor->lineIndex(line - 1) : -1;
    if (start < 0)
        return false;
    const int length = int(editor->Lines[line - 1].size());
    // Select first, then scroll the line to the top: placing the selection
    // scrolls its end into view, which would move the line away again.
    editor->setSel(start, start + length);
    editor->lineScroll(-editor->Lines.Count());
    editor->lineScroll(line - 1);
    editor->SetFocus();
    UpdateCursorPos();
    return true;
}

namespace {
QStringList localFiles(const QMimeData *mime)
{
    QStringList out;
    if (!mime || !mime->hasUrls())
        return out;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            out << url.toLocalFile();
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
