// Document pages, the status display, the file commands and dropped files.
#include "main.h"

#include "application.h"
#include "busywork.h"
#include "errors.h"
#include "filenames.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const QString Untitled = QStringLiteral("Untitled");
const QString SourceFilter =
    QStringLiteral("Java files (*.java)|*.java|Html files (*.html)|*.html|All files (*.*)|*.*");
} // namespace

QString CompleteSaveName(const QString &name, int filterIndex)
{
    QString out = name;
    if (ExtractFileExt(out).size() <= 4 && filterIndex == 1)
        out += u'a';
    if (ExtractFileExt(out).size() <= 4 && filterIndex == 2)
        out += u'l';
    return out;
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

void TForm1::CreatePage()
{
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

    auto *editor = new RichEdit(sheet);
    Editors[n] = editor;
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

    UpdateTabs();
    PageControl1->setActivePage(sheet);
    editor->Update();
    PageControl1->Update();
    editor->setModified(false);
    DocModified[n] = 0;
    DocCount = n + 1;
    PendingName.clear();
    UpdateCursorPos();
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
    if (ext == QLatin1String(".java") || ext == QLatin1String(".html"))
        CreatePage();
    else
        PendingName.clear();
}

void TForm1::saveDocument(int i, const QString &path)
{
    Editors[i]->Lines.SaveToFile(path);
    Editors[i]->setModified(false);
    DocModified[i] = 0;
}

void TForm1::ExplorerButton3Click(QObject *)
{
    if (PageControl1->PageCount() == 0)
        return;
    const int i = activeIndex();
    if (i < 0)
        return;
    WorkDir = GetCurrentDir();
    SaveDialog1.InitialDir = WorkDir;
    const QString path = Sheets[i]->Hint();
    SaveDialog1.FileName = ExtractFileName(path);
    SaveDialog1.FilterIndex = ExtractFileExt(path) == QLatin1String(".java") ? 1 : 2;
    if (!SaveDialog1.Execute(this))
        return;
    const QString name = CompleteSaveName(SaveDialog1.FileName, SaveDialog1.FilterIndex);
    Sheets[i]->setCaption(ExtractFileName(name));
    Sheets[i]->setHint(name);
    saveDocument(i, name);
}

void TForm1::ExplorerButton4Click(QObject *)
{
    if (PageControl1->PageCount() == 0)
        return;
    const int i = activeIndex();
    if (i < 0 || !DocModified[i])
        return;
    saveDocument(i, Sheets[i]->Hint());
}

MsgResult TForm1::askToSave(int i)
{
    return Dialogs::message(this, MsgKind::Confirm, QStringLiteral("Confirm"),
                            QStringLiteral("Save ") + Sheets[i]->Caption());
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
        if (r == MsgResult::Yes)
            ExplorerButton4Click(this);
    }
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
                try {
                    ExplorerButton4Click(this);
                } catch (...) {
                    // The document stays open and modified; nothing further closes.
                    DocCount = i + 1;
                    throw;
                }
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
