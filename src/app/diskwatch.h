#pragma once
// Open documents whose files another program changes, replaces or deletes
// (a second editor, a checkout). A document without changes of its own is
// reloaded with its caret kept; one with changes is asked about; one whose
// file is gone is marked "(deleted)" in its tab and counts as modified. A
// save asks before it overwrites a file that changed since it was loaded or
// last saved. Our own saves change nothing here: each save tells the watch
// what the file is now.
//
// A file counts as changed when its size, modification time, inode or device
// differ from what the document last knew; a file whose bytes are still
// those of the load or the last save (touched, say) is taken as it is. The
// file system's notifications make it look soon after a change; it looks
// again at every activation of the window, for file systems that notify
// nothing.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QFileSystemWatcher;
class QTimer;
class RichEdit;
class SerialWorker;
class TForm1;

// What tells a file's content apart on disk without reading it.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    quint64 device = 0;

    static FileStamp of(const QString &path);
    bool operator==(const FileStamp &) const = default;
    // "size mtime inode device" in decimal, or "none"; fromText reads it
    // back and says whether it could.
    QByteArray toText() const;
    static bool fromText(const QByteArray &text, FileStamp *out);
};

// A digest of a file's bytes, read from the file; stamp gets the file as it
// was read. Empty when the file cannot be read.
QByteArray FileDigest(const QString &path, FileStamp *stamp = nullptr);

class DiskWatch : public QObject {
public:
    explicit DiskWatch(TForm1 *form);
    ~DiskWatch() override;

    // A document just made: its file as just loaded, or no path for a new one.
    void opened(RichEdit *editor, const QString &path);
    // Before a save of the document to path: when path is the document's
    // own file and that changed on disk since the load or the last save, asks
    // "X has changed on disk since it was loaded. Overwrite it?"; false when
    // the user said No.
    bool mayOverwrite(RichEdit *editor, const QString &path);
    // After a save of the document to path, which becomes its file.
    void saved(RichEdit *editor, const QString &path);
    // A document restored from a backup: its file, and that file as it was
    // when the text was last loaded or saved. A file that differs now is not
    // asked about (the restore says so); its next save asks before
    // overwriting it.
    void restored(RichEdit *editor, const QString &path, const FileStamp &known);
    // The document's file as of its load or its last save.
    FileStamp knownStamp(RichEdit *editor) const;

    // Looks at every document's file now. Questions are asked only while the
    // window is active, or with mayAsk; others wait for the activation.
    void checkAll(bool mayAsk = false);
    // Waits until the digests being made off the interface thread are in.
    void waitForWork();

    // How long after a notification the files are looked at, so that a
    // burst of changes (a checkout, a program writing in steps) is seen once.
    static int SettleMs;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Doc {
        QString path;       // empty for a document that has no file yet
        FileStamp known;    // the file as loaded or last saved
        QByteArray digest;  // of the file's bytes at known; empty while unknown
        FileStamp answered; // a change already asked about and declined
        bool deleted = false;
        // The document's revision when the file's deletion made it
        // modified, while nothing else has changed it since; else -1.
        int deletionRevision = -1;
        int generation = 0; // counts the changes of known, to drop late digests
    };
    Doc *find(RichEdit *editor);
    void check(RichEdit *editor, bool mayAsk);
    bool unchanged(RichEdit *editor, const Doc &doc) const;
    void markDeleted(RichEdit *editor, Doc &doc, bool deleted);
    void reload(RichEdit *editor, Doc &doc, const FileStamp &now, const QByteArray &digest);
    void setKnown(RichEdit *editor, Doc &doc, const FileStamp &known);
    int slotOf(RichEdit *editor) const;
    void rewatch();
    void checkSoon();

    TForm1 *m_form;
    QFileSystemWatcher *m_watcher;
    QTimer *m_settle;
    std::unique_ptr<SerialWorker> m_worker;
    std::map<RichEdit *, Doc> m_docs;
    bool m_asking = false;
};
