#pragma once
// One open document, and the documents of the main window in page order.
// Whatever belongs to one document (its page, its editor, its file, whether
// it has unsaved changes) lives in its Document; the window asks the set.
#include <QString>

#include <vector>

class RichEdit;
class TabSheet;

// What two paths are compared by to tell whether they name one file: the
// real path, symbolic links and "a/../a" resolved.
QString SameFileKey(const QString &path);

class Document {
public:
    // The page and its editor, made by the window; a new document has no
    // file of its own until Save As gives it one.
    Document(TabSheet *page, RichEdit *editor, bool untitled);

    TabSheet *page() const { return m_page; }
    RichEdit *editor() const { return m_editor; }

    // The full path of its file; for a new document the current folder at
    // its making with "Untitled".
    QString path() const;
    // The page's caption: the file's name, "Untitled" for a new document.
    QString caption() const;
    // Made by New and never saved under a name.
    bool isUntitled() const { return m_untitled; }
    // The document now belongs to the file path: caption, hint and the
    // editor's colours follow it.
    void setPath(const QString &path);

    // Whether it has changes not saved, as last recorded from its editor.
    bool isModified() const { return m_modified; }
    // Records the editor's own modified state.
    void noteEditorState();
    // Sets the editor's modified state and the record alike.
    void setModified(bool modified);

private:
    TabSheet *m_page;
    RichEdit *m_editor;
    bool m_untitled;
    bool m_modified = false;
};

// The up-to-ten documents in page order. It owns the Document objects; the
// pages and editors belong to the page control.
class DocumentSet {
public:
    static constexpr int Max = 10;

    DocumentSet() = default;
    DocumentSet(const DocumentSet &) = delete;
    DocumentSet &operator=(const DocumentSet &) = delete;
    ~DocumentSet();

    int count() const { return int(m_docs.size()); }
    bool isFull() const { return count() >= Max; }
    // The document at page index i; nullptr when there is none.
    Document *at(int i) const;
    // The page index of doc, of the document with this page or editor; -1 if none.
    int indexOf(const Document *doc) const;
    int indexOfPage(const TabSheet *page) const;
    int indexOfEditor(const RichEdit *editor) const;
    // The page index of the open document, other than except, whose file is
    // path (compared as SameFileKey does); -1 if none.
    int indexOfFile(const QString &path, int except = -1) const;

    // Takes doc as the last page's document.
    Document *add(Document *doc);
    // Forgets the document at i and frees its object (not its page).
    void remove(int i);

private:
    std::vector<Document *> m_docs;
};
