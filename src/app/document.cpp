/*
 * Keeps a document's path and caption in its tab page, as hint and caption, so Document reads them
 * back instead of holding copies. The modified flag is a copy of the editor's state, current only
 * as of the last noteEditorState or setModified. DocumentSet's vector positions serve as page
 * indexes, so pages must be added and removed in step with it.
 */
#include "document.h"

#include "filenames.h"
#include "pagecontrol.h"
#include "richedit.h"

#include <QFileInfo>

QString SameFileKey(const QString &path)
{
    // Symbolic links and "a/../a" name the same file; a file that does not
    // exist yet is compared by its folder's real path.
    const QFileInfo info(ExpandFileName(path));
    const QString real = info.canonicalFilePath();
    if (!real.isEmpty())
        return real;
    // The canonical path is empty for a missing file. If /tmp/link leads to /data, a missing
    // /tmp/link/a.txt gets the key /data/a.txt; with the folder missing too, the plain absolute
    // path serves.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + u'/' + info.fileName();
}

Document::Document(TabSheet *page, RichEdit *editor, bool untitled)
    : m_page(page), m_editor(editor), m_untitled(untitled)
{
}

QString Document::path() const
{
    return m_page->Hint();
}

QString Document::caption() const
{
    return m_page->Caption();
}

void Document::setPath(const QString &path)
{
    m_page->setCaption(ExtractFileName(path));
    m_page->setHint(path);
    m_untitled = false;
    m_editor->setDocumentName(path);
}

void Document::noteEditorState()
{
    m_modified = m_editor->Modified();
}

void Document::setModified(bool modified)
{
    m_editor->setModified(modified);
    m_modified = modified;
}

DocumentSet::~DocumentSet()
{
    for (Document *d : m_docs)
        delete d;
}

Document *DocumentSet::at(int i) const
{
    // An index of -1 from a failed lookup may be passed in and gives nullptr.
    return i >= 0 && i < count() ? m_docs[size_t(i)] : nullptr;
}

int DocumentSet::indexOf(const Document *doc) const
{
    for (int i = 0; i < count(); ++i)
        if (m_docs[size_t(i)] == doc)
            return i;
    return -1;
}

int DocumentSet::indexOfPage(const TabSheet *page) const
{
    for (int i = 0; i < count(); ++i)
        if (m_docs[size_t(i)]->page() == page)
            return i;
    return -1;
}

int DocumentSet::indexOfEditor(const RichEdit *editor) const
{
    for (int i = 0; i < count(); ++i)
        if (m_docs[size_t(i)]->editor() == editor)
            return i;
    return -1;
}

int DocumentSet::indexOfFile(const QString &path, int except) const
{
    const QString key = SameFileKey(path);
    // An untitled document's path names no file of its own, so it never matches. The default
    // except of -1 equals no index.
    for (int i = 0; i < count(); ++i)
        if (i != except && !m_docs[size_t(i)]->isUntitled() &&
            SameFileKey(m_docs[size_t(i)]->path()) == key)
            return i;
    return -1;
}

Document *DocumentSet::add(Document *doc)
{
    m_docs.push_back(doc);
    return doc;
}

void DocumentSet::remove(int i)
{
    if (i < 0 || i >= count())
        return;
    delete m_docs[size_t(i)];
    // Later documents move down one, so indexes held from before are stale.
    m_docs.erase(m_docs.begin() + i);
}
