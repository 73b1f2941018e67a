#include "diskwatch.h"

#include "application.h"
#include "dialogs.h"
#include "filenames.h"
#include "main.h"
#include "serialworker.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QScrollBar>
#include <QSet>
#include <QTextBlock>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int DiskWatch::SettleMs = 100;

// ---- stamps and digests ---------------------------------------------------------

namespace {
FileStamp stampOf(const struct stat &st)
{
    FileStamp s;
    s.exists = true;
    s.size = qint64(st.st_size);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.inode = quint64(st.st_ino);
    s.device = quint64(st.st_dev);
    return s;
}
} // namespace

FileStamp FileStamp::of(const QString &path)
{
    struct stat st {};
    const QByteArray name = FileNameBytes(path); // a name that is not UTF-8 too
    if (path.isEmpty() || ::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return stampOf(st);
}

QByteArray FileStamp::toText() const
{
    if (!exists)
        return QByteArrayLiteral("none");
    return QByteArray::number(size) + ' ' + QByteArray::number(mtimeNs) + ' ' +
           QByteArray::number(inode) + ' ' + QByteArray::number(device);
}

bool FileStamp::fromText(const QByteArray &text, FileStamp *out)
{
    *out = {};
    if (text == "none")
        return true;
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != 4)
        return false;
    bool ok[4];
    out->size = parts[0].toLongLong(&ok[0]);
    out->mtimeNs = parts[1].toLongLong(&ok[1]);
    out->inode = parts[2].toULongLong(&ok[2]);
    out->device = parts[3].toULongLong(&ok[3]);
    out->exists = ok[0] && ok[1] && ok[2] && ok[3];
    return out->exists;
}

QByteArray FileDigest(const QString &path, FileStamp *stamp)
{
    if (stamp)
        *stamp = {};
    const QByteArray name = FileNameBytes(path); // a name that is not UTF-8 too
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat st {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    static constexpr qsizetype Chunk = 1 << 16;
    char buf[Chunk];
    while (ok) {
        const ssize_t n = ::read(fd, buf, Chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        hash.addData(QByteArrayView(buf, n));
    }
    ::close(fd);
    if (!ok)
        return {};
    if (stamp)
        *stamp = stampOf(st);
    return hash.result();
}

// ---- the watch ---------------------------------------------------------------

DiskWatch::DiskWatch(TForm1 *form)
    : QObject(form), m_form(form), m_watcher(new QFileSystemWatcher(this)),
      m_settle(new QTimer(this)), m_worker(std::make_unique<SerialWorker>())
{
    m_settle->setSingleShot(true);
    connect(m_settle, &QTimer::timeout, this,
            [this] { Application::guarded([this] { checkAll(); }); });
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { checkSoon(); });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { checkSoon(); });
    form->installEventFilter(this);
}

DiskWatch::~DiskWatch() = default;

bool DiskWatch::eventFilter(QObject *watched, QEvent *event)
{
    // Coming back to the window: a look at every file, with the questions
    // that waited for it. After the event, so that no question interrupts
    // the activation itself.
    if (watched == m_form && event->type() == QEvent::WindowActivate)
        QTimer::singleShot(0, this, [this] { Application::guarded([this] { checkAll(true); }); });
    return false;
}

void DiskWatch::checkSoon()
{
    m_settle->start(SettleMs);
}

DiskWatch::Doc *DiskWatch::find(RichEdit *editor)
{
    const auto it = m_docs.find(editor);
    return it == m_docs.end() ? nullptr : &it->second;
}

int DiskWatch::slotOf(RichEdit *editor) const
{
    return m_form->documents().indexOfEditor(editor);
}

void DiskWatch::rewatch()
{
    // Each document's file and its folder: a file replaced by a rename, or
    // deleted and made anew, is no longer the one watched, but its folder
    // hears of it. Watches are added again once the file is back.
    QSet<QString> files, folders;
    for (const auto &[editor, doc] : m_docs) {
        if (doc.path.isEmpty())
            continue;
        const QFileInfo info(doc.path);
        if (info.isFile())
            files.insert(info.absoluteFilePath());
        if (info.dir().exists())
            folders.insert(info.absolutePath());
    }
    QStringList stale;
    for (const QString &f : m_watcher->files())
        if (!files.contains(f))
            stale << f;
    for (const QString &d : m_watcher->directories())
        if (!folders.contains(d))
            stale << d;
    if (!stale.isEmpty())
        m_watcher->removePaths(stale);
    QStringList add;
    const QStringList watchedFiles = m_watcher->files();
    const QStringList watchedFolders = m_watcher->directories();
    for (const QString &f : files)
        if (!watchedFiles.contains(f))
            add << f;
    for (const QString &d : folders)
        if (!watchedFolders.contains(d))
            add << d;
    if (!add.isEmpty())
        m_watcher->addPaths(add);
}

void DiskWatch::setKnown(RichEdit *editor, Doc &doc, const FileStamp &known)
{
    doc.known = known;
    doc.digest.clear();
    doc.answered = {};
    ++doc.generation;
    if (!known.exists)
        return;
    // The digest of what was just loaded or saved, read back off the
    // interface thread: it tells a touched file from a changed one later.
    const QString path = doc.path;
    const int generation = doc.generation;
    // The answer comes back through this object's queue; the worker ends
    // before this object does.
    m_worker->post([this, editor, path, generation, known] {
        FileStamp read;
        const QByteArray digest = FileDigest(path, &read);
        if (digest.isEmpty() || !(read == known))
            return;
        QMetaObject::invokeMethod(this, [this, editor, generation, digest] {
            Doc *d = find(editor);
            if (d && d->generation == generation)
                d->digest = digest;
        });
    });
}

void DiskWatch::waitForWork()
{
    m_worker->waitIdle();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void DiskWatch::opened(RichEdit *editor, const QString &path)
{
    Doc &doc = m_docs[editor];
    doc.path = path;
    setKnown(editor, doc, FileStamp::of(path));
    connect(editor, &QObject::destroyed, this, [this, editor] {
        m_docs.erase(editor);
        rewatch();
    });
    rewatch();
}

void DiskWatch::saved(RichEdit *editor, const QString &path)
{
    Doc *doc = find(editor);
    if (!doc)
        return;
    doc->path = path;
    markDeleted(editor, *doc, false);
    doc->deletionRevision = -1;
    setKnown(editor, *doc, FileStamp::of(path));
    rewatch();
}

void DiskWatch::restored(RichEdit *editor, const QString &path, const FileStamp &known)
{
    Doc *doc = find(editor);
    if (!doc)
        return;
    doc->path = path;
    doc->deletionRevision = -1;
    setKnown(editor, *doc, known);
    // The restore has said so when the file differs now: it is not asked
    // about again, but it stays changed for the next save's question.
    const FileStamp now = FileStamp::of(path);
    if (now.exists && !(now == known))
        doc->answered = now;
    markDeleted(editor, *doc, !path.isEmpty() && !now.exists);
    rewatch();
}

FileStamp DiskWatch::knownStamp(RichEdit *editor) const
{
    const auto it = m_docs.find(editor);
    return it == m_docs.end() ? FileStamp() : it->second.known;
}

bool DiskWatch::unchanged(RichEdit *editor, const Doc &doc) const
{
    // Modified only by the file's deletion: nothing of the user's to lose.
    return !editor->Modified() ||
           (doc.deletionRevision >= 0 && editor->document()->revision() == doc.deletionRevision);
}

void DiskWatch::markDeleted(RichEdit *editor, Doc &doc, bool deleted)
{
    const int k = slotOf(editor);
    if (doc.deleted == deleted) {
        return;
    }
    doc.deleted = deleted;
    if (k >= 0)
        m_form->sheetAt(k)->setMark(deleted ? QStringLiteral("deleted") : QString());
    if (!deleted || k < 0)
        return;
    // The text is now only in the editor: it counts as unsaved, so that a
    // close asks and a backup keeps it.
    if (!editor->Modified())
        doc.deletionRevision = editor->document()->revision();
    m_form->document(k)->setModified(true);
    m_form->ShowDocumentState();
}

void DiskWatch::checkAll(bool mayAsk)
{
    // A question already on the screen is answered first.
    if (m_asking)
        return;
    std::vector<RichEdit *> editors;
    for (const auto &[editor, doc] : m_docs)
        editors.push_back(editor);
    for (RichEdit *editor : editors)
        if (find(editor))
            check(editor, mayAsk);
    rewatch();
}

void DiskWatch::check(RichEdit *editor, bool mayAsk)
{
    Doc *doc = find(editor);
    if (!doc || doc->path.isEmpty() || slotOf(editor) < 0)
        return;
    const FileStamp now = FileStamp::of(doc->path);
    if (!now.exists) {
        markDeleted(editor, *doc, true);
        return;
    }
    if (doc->deleted) {
        // Back again (a checkout that deleted and wrote it anew).
        markDeleted(editor, *doc, false);
    }
    if (now == doc->known || now == doc->answered)
        return;
    FileStamp read;
    const QByteArray digest = FileDigest(doc->path, &read);
    if (!(read == now)) {
        checkSoon(); // still being written: looked at again once it settles
        return;
    }
    const int k = slotOf(editor);
    if (!digest.isEmpty() && digest == doc->digest) {
        // The same bytes (touched, or written back unchanged).
        const QByteArray keep = digest;
        doc->known = now;
        doc->answered = {};
        if (doc->deletionRevision >= 0 && unchanged(editor, *doc)) {
            m_form->document(k)->setModified(false);
            m_form->ShowDocumentState();
        }
        doc->deletionRevision = -1;
        return;
    }
    if (unchanged(editor, *doc)) {
        reload(editor, *doc, now, digest);
        return;
    }
    if (!(mayAsk || m_form->isActiveWindow()) || QApplication::activeModalWidget())
        return; // asked once the window is active again
    const QString name = ExtractFileName(doc->path);
    const QString path = doc->path;
    m_asking = true;
    const MsgResult answer = Dialogs::message(
        m_form, MsgKind::Question, QStringLiteral("Confirm"),
        QStringLiteral("%1 has changed on disk. Reload it and lose your changes?").arg(name));
    m_asking = false;
    doc = find(editor);
    if (!doc || doc->path != path)
        return; // closed or renamed meanwhile
    if (answer == MsgResult::Yes) {
        reload(editor, *doc, FileStamp::of(path), QByteArray());
        return;
    }
    doc->answered = now;
}

void DiskWatch::reload(RichEdit *editor, Doc &doc, const FileStamp &now, const QByteArray &digest)
{
    const int k = slotOf(editor);
    if (k < 0)
        return;
    // The caret stays on its line and column, the view where it was.
    const int line = editor->lineFromChar(-1);
    const int column = editor->SelStart() - editor->lineIndex(line);
    const int top = editor->verticalScrollBar()->value();
    const int left = editor->horizontalScrollBar()->value();
    doc.answered = now; // a file that cannot be read is reported once
    editor->Lines.LoadFromFile(doc.path);
    const int lines = qMax(1, editor->document()->blockCount());
    const int at = qMin(line, lines - 1);
    const int start = editor->lineIndex(at);
    const int length = int(editor->document()->findBlockByNumber(at).length()) - 1;
    editor->setSelStart(start + qBound(0, column, qMax(0, length)));
    editor->verticalScrollBar()->setValue(top);
    editor->horizontalScrollBar()->setValue(left);
    m_form->document(k)->setModified(false);
    doc.deletionRevision = -1;
    setKnown(editor, doc, now);
    if (!digest.isEmpty())
        doc.digest = digest;
    if (editor == m_form->activeEditor())
        m_form->ShowDocumentState();
}

bool DiskWatch::mayOverwrite(RichEdit *editor, const QString &path)
{
    Doc *doc = find(editor);
    if (!doc || doc->path.isEmpty() || SameFileKey(path) != SameFileKey(doc->path))
        return true;
    const FileStamp now = FileStamp::of(path);
    if (!now.exists || now == doc->known)
        return true;
    if (!doc->digest.isEmpty() && FileDigest(path) == doc->digest)
        return true;
    const QString text = QStringLiteral("%1 has changed on disk since it was loaded. Overwrite it?")
                             .arg(ExtractFileName(path));
    m_asking = true;
    const MsgResult answer =
        Dialogs::message(m_form, MsgKind::Question, QStringLiteral("Confirm"), text);
    m_asking = false;
    // Told of this change now: it is not asked about again as a reload.
    if (Doc *d = find(editor))
        d->answered = now;
    return answer == MsgResult::Yes;
}
