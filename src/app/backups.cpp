#include "backups.h"

#include "filenames.h"

#include "application.h"
#include "dialogs.h"
#include "main.h"
#include "safewrite.h"
#include "serialworker.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

int Backups::DelayMs = 2000;
int Backups::LongestDelayMs = 10000;
int Backups::EncodeSliceLines = 2048;

// ---- the file format -------------------------------------------------------------

namespace {
const QByteArray Magic = QByteArrayLiteral("TARN-BACKUP 1\n");

const char *encodingName(TextEncoding e)
{
    switch (e) {
    case TextEncoding::Utf8Bom:
        return "utf-8-bom";
    case TextEncoding::Windows1252:
        return "windows-1252";
    case TextEncoding::Utf8:
        break;
    }
    return "utf-8";
}

bool encodingFrom(const QByteArray &name, TextEncoding *out)
{
    for (TextEncoding e : {TextEncoding::Utf8, TextEncoding::Utf8Bom, TextEncoding::Windows1252})
        if (name == encodingName(e)) {
            *out = e;
            return true;
        }
    return false;
}

const char *lineEndName(LineEnd e)
{
    switch (e) {
    case LineEnd::Lf:
        return "lf";
    case LineEnd::Cr:
        return "cr";
    case LineEnd::CrLf:
        break;
    }
    return "crlf";
}

bool lineEndFrom(const QByteArray &name, LineEnd *out)
{
    for (LineEnd e : {LineEnd::CrLf, LineEnd::Lf, LineEnd::Cr})
        if (name == lineEndName(e)) {
            *out = e;
            return true;
        }
    return false;
}

QByteArray readWhole(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}
} // namespace

QList<QByteArray> BackupFile::compose(const Record &record, const QList<QByteArray> &payload)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    qint64 length = 0;
    for (const QByteArray &piece : payload) {
        md5.addData(piece);
        length += piece.size();
    }
    QByteArray head = Magic;
    head += "path=" + FileNameBytes(record.path).toPercentEncoding("/") + '\n';
    head += QByteArray("encoding=") + encodingName(record.encoding) + '\n';
    head += QByteArray("line-end=") + lineEndName(record.lineEnd) + '\n';
    head += QByteArray("payload=") + encodingName(record.payloadEncoding) + '\n';
    head += "file=" + record.file.toText() + '\n';
    head += "length=" + QByteArray::number(length) + '\n';
    head += "md5=" + md5.result().toHex() + "\n\n";
    QList<QByteArray> out;
    out.reserve(payload.size() + 1);
    out.append(head);
    out.append(payload);
    return out;
}

bool BackupFile::parse(const QByteArray &bytes, Record *out)
{
    if (!bytes.startsWith(Magic))
        return false;
    const qsizetype end = bytes.indexOf("\n\n", Magic.size() - 1);
    if (end < 0)
        return false;
    QMap<QByteArray, QByteArray> fields;
    for (const QByteArray &line : bytes.mid(Magic.size(), end - Magic.size()).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || fields.contains(line.left(eq)))
            return false;
        fields.insert(line.left(eq), line.mid(eq + 1));
    }
    for (const char *key : {"path", "encoding", "line-end", "payload", "file", "length", "md5"})
        if (!fields.contains(key))
            return false;
    Record r;
    r.path = FileNameFromBytes(QByteArray::fromPercentEncoding(fields["path"]));
    if (!r.path.isEmpty() && !QDir::isAbsolutePath(r.path))
        return false;
    if (!encodingFrom(fields["encoding"], &r.encoding) ||
        !encodingFrom(fields["payload"], &r.payloadEncoding) ||
        !lineEndFrom(fields["line-end"], &r.lineEnd) ||
        !FileStamp::fromText(fields["file"], &r.file))
        return false;
    bool ok = false;
    const qint64 length = fields["length"].toLongLong(&ok);
    const qsizetype start = end + 2;
    if (!ok || length != bytes.size() - start)
        return false;
    r.payload = bytes.mid(start);
    if (QCryptographicHash::hash(r.payload, QCryptographicHash::Md5).toHex() != fields["md5"])
        return false;
    *out = std::move(r);
    return true;
}

bool BackupFile::content(const Record &record, TextContent *out)
{
    if (!TextFile::decodeAs(record.payload, record.payloadEncoding, record.lineEnd, out))
        return false;
    out->format.encoding = record.encoding;
    return true;
}

// ---- the folder and the run's lock ---------------------------------------------

namespace {
// Makes the folder and its parents; the two of our own ("tarn" and
// "backups") are the user's alone.
int makeFolder(const QString &folder)
{
    const QStringList parts = folder.split(u'/', Qt::SkipEmptyParts);
    QString sofar;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        sofar += u'/' + parts[i];
        const QByteArray name = QFile::encodeName(sofar);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return errno;
        struct stat st {};
        if (::stat(name.constData(), &st) != 0)
            return errno;
        if (!S_ISDIR(st.st_mode))
            return ENOTDIR;
        if (i >= parts.size() - 2) {
            if (st.st_uid != ::geteuid())
                return EACCES; // someone else's folder would show others our text
            if ((st.st_mode & 0777) != 0700 && ::chmod(name.constData(), 0700) != 0)
                return errno;
        }
    }
    return 0;
}

// The lock of another run, taken when that run holds it no longer; -1 while
// it runs (or the lock cannot be had).
int takeLock(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat held {
    }, now{};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 ||
        ::stat(name.constData(), &now) != 0 || held.st_ino != now.st_ino ||
        held.st_dev != now.st_dev) {
        // Running, or its backups were just taken by another start.
        ::close(fd);
        return -1;
    }
    return fd;
}

const QRegularExpression &backupName()
{
    static const QRegularExpression re(QStringLiteral("^([0-9a-f]{16})-([0-9]{1,9})\\.backup$"));
    return re;
}
} // namespace

QString Backups::folder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/tarn/backups"));
}

Backups::Backups(TForm1 *form, DiskWatch *watch)
    : QObject(form), m_form(form), m_watch(watch), m_worker(std::make_unique<SerialWorker>()),
      m_folder(folder())
{
}

Backups::~Backups()
{
    // The removals of the documents just closed are carried out first.
    m_worker.reset();
    if (m_lockFd < 0)
        return;
    // A normal end: the lock goes with the run, unless backups are left
    // (they are offered at the next start like those of a crash).
    bool left = false;
    for (const auto &[editor, doc] : m_docs)
        left = left || doc.onDisk;
    if (!left)
        ::unlink(QFile::encodeName(m_folder + u'/' + m_run + QStringLiteral(".lock")).constData());
    ::close(m_lockFd);
}

bool Backups::startRun()
{
    if (m_lockFd >= 0)
        return true;
    if (const int err = makeFolder(m_folder)) {
        failed(QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }
    // The lock is taken before the file has its name, so no other start
    // ever sees this run's lock free.
    const QString run =
        QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0');
    const QByteArray temp =
        QFile::encodeName(m_folder + QStringLiteral("/.") + run + QStringLiteral(".new"));
    const QByteArray lock = QFile::encodeName(m_folder + u'/' + run + QStringLiteral(".lock"));
    const int fd =
        ::open(temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::rename(temp.constData(), lock.constData()) != 0) {
        const int err = errno;
        if (fd >= 0) {
            ::unlink(temp.constData());
            ::close(fd);
        }
        failed(QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }
    m_lockFd = fd;
    m_run = run;
    return true;
}

void Backups::failed(const QString &why)
{
    // Said once a run; editing goes on, and later backups try again.
    if (m_failureShown)
        return;
    m_failureShown = true;
    m_form->StatusBar1->setPanelText(
        1, QStringLiteral("Unsaved changes cannot be backed up in %1: %2").arg(m_folder, why));
}

QString Backups::fileFor(int number) const
{
    return m_folder + u'/' + m_run + u'-' + QString::number(number) + QStringLiteral(".backup");
}

// ---- the documents ---------------------------------------------------------------

Backups::Doc *Backups::find(RichEdit *editor)
{
    const auto it = m_docs.find(editor);
    return it == m_docs.end() ? nullptr : &it->second;
}

QString Backups::backupOf(RichEdit *editor) const
{
    const auto it = m_docs.find(editor);
    return it != m_docs.end() && it->second.onDisk ? it->second.file : QString();
}

void Backups::opened(RichEdit *editor)
{
    Doc &doc = m_docs[editor];
    doc.number = m_nextNumber++;
    doc.timer = new QTimer(this);
    doc.timer->setSingleShot(true);
    connect(doc.timer, &QTimer::timeout, this,
            [this, editor] { Application::guarded([this, editor] { write(editor); }); });
    QTextDocument *text = editor->document();
    connect(text, &QTextDocument::contentsChanged, this, [this, editor] { changed(editor); });
    connect(text, &QTextDocument::modificationChanged, this, [this, editor](bool modified) {
        // No unsaved changes (saved, reloaded, undone to the saved text):
        // nothing to keep.
        if (modified)
            changed(editor);
        else
            remove(editor);
    });
    connect(editor, &QObject::destroyed, this, [this, editor] {
        remove(editor);
        if (Doc *d = find(editor))
            delete d->timer;
        m_docs.erase(editor);
    });
}

void Backups::changed(RichEdit *editor)
{
    Doc *d = find(editor);
    if (!d)
        return;
    // A quiet moment after the last change, but never more than the longest
    // delay after the first one not yet backed up.
    if (!d->waitingSince.isValid())
        d->waitingSince.start();
    const qint64 left = LongestDelayMs - d->waitingSince.elapsed();
    d->timer->start(int(qBound<qint64>(0, left, qint64(DelayMs))));
}

void Backups::backupNow(RichEdit *editor)
{
    // All slices at once.
    if (editor->linesToEncode() > EncodeSliceLines)
        editor->encodeSome(INT_MAX);
    write(editor);
}

void Backups::write(RichEdit *editor)
{
    Doc *d = find(editor);
    if (!d)
        return;
    d->timer->stop();
    if (!editor->Modified()) {
        remove(editor);
        return;
    }
    const int revision = editor->document()->revision();
    if (d->onDisk && !d->writing && d->revision == revision) {
        d->waitingSince.invalidate();
        return;
    }
    if (d->writing) {
        d->again = true;
        return;
    }
    const int k = m_form->documents().indexOfEditor(editor);
    if (k < 0 || !startRun())
        return;

    // Only what is cheap here: the pieces of the text as a save writes them
    // (the lines edited since the last look are encoded again; the rest are
    // shared, not copied). After an edit of many lines (a Replace All, a
    // paste) they are encoded a slice at a time, between whatever else the
    // interface has to do. The digest and the writing go on behind.
    if (editor->linesToEncode() > EncodeSliceLines && editor->encodeSome(EncodeSliceLines)) {
        d->timer->start(0);
        return;
    }
    BackupFile::Record record;
    record.path = m_form->isUntitled(k) ? QString() : m_form->sheetAt(k)->Hint();
    record.encoding = editor->format().encoding;
    record.lineEnd = editor->format().lineEnd;
    record.payloadEncoding = record.encoding;
    record.file = m_watch->knownStamp(editor);
    QList<QByteArray> pieces;
    QString text; // to encode behind
    TextFormat format = editor->format();
    QList<OtherLineEnd> ends;
    if (!format.standIns.isEmpty() || !editor->saveBytes(&pieces)) {
        // Stand-ins, or a character its encoding cannot hold (written as
        // UTF-8 until the save asks what to do about it): a copy of the text,
        // encoded behind.
        text = editor->rawText();
        ends = editor->otherLineEnds();
    }
    if (d->file.isEmpty())
        d->file = fileFor(d->number);
    d->writing = true;
    d->onDisk = true;
    d->again = false;
    d->waitingSince.invalidate();
    const QString target = d->file;
    const int epoch = d->epoch;
    m_worker->post(
        [this, editor, record, pieces, text, format, ends, target, epoch, revision]() mutable {
            if (!text.isNull()) {
                if (TextFile::firstUnencodable(TextFile::original(text, format), format.encoding) >=
                    0) {
                    format.encoding = TextEncoding::Utf8;
                    record.payloadEncoding = TextEncoding::Utf8;
                }
                pieces = {TextFile::encode(text, format, ends)};
            }
            int err =
                ReplaceFileContents(target, BackupFile::compose(record, pieces), S_IRUSR | S_IWUSR);
            // The user's alone, like its folder (a replacement keeps the mode).
            if (!err && ::chmod(QFile::encodeName(target).constData(), S_IRUSR | S_IWUSR) != 0)
                err = errno;
            QMetaObject::invokeMethod(this, [this, editor, epoch, revision, err] {
                Application::guarded([&] { written(editor, epoch, revision, err); });
            });
        });
}

void Backups::written(RichEdit *editor, int epoch, int revision, int err)
{
    Doc *d = find(editor);
    if (!d || d->epoch != epoch)
        return; // closed or without changes meanwhile: the backup is gone again
    d->writing = false;
    if (err)
        failed(QString::fromLocal8Bit(std::strerror(err)));
    else
        d->revision = revision;
    if (d->again) {
        d->again = false;
        write(editor);
    }
}

void Backups::remove(RichEdit *editor)
{
    Doc *d = find(editor);
    if (!d)
        return;
    d->timer->stop();
    d->waitingSince.invalidate();
    d->again = false;
    if (!d->onDisk && !d->writing)
        return;
    ++d->epoch;
    d->onDisk = false;
    d->writing = false;
    d->revision = -1;
    // After any write of it still under way: the writer keeps the order.
    const QByteArray target = QFile::encodeName(d->file);
    m_worker->post([target] { ::unlink(target.constData()); });
}

void Backups::waitForWrites()
{
    m_worker->waitIdle();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_worker->waitIdle(); // a write asked for again in what came back
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void Backups::adopt(RichEdit *editor, const QString &backupFile)
{
    Doc *d = find(editor);
    if (!d)
        return;
    const QString mine = startRun() ? fileFor(d->number) : QString();
    d->file = mine.isEmpty() ? backupFile : mine;
    if (mine.isEmpty() || ::rename(QFile::encodeName(backupFile).constData(),
                                   QFile::encodeName(mine).constData()) == 0) {
        d->onDisk = true;
        d->revision = editor->document()->revision();
        d->waitingSince.invalidate();
        d->timer->stop();
        return;
    }
    // Not renamed: written anew under this run's name, then the old one goes.
    d->onDisk = false;
    d->revision = -1;
    write(editor);
    const QByteArray old = QFile::encodeName(backupFile);
    m_worker->post([old] { ::unlink(old.constData()); });
}

// ---- recovery ------------------------------------------------------------------

void Backups::offerRecovery()
{
    QDir dir(m_folder);
    if (!dir.exists())
        return;
    struct Found {
        QString run;
        int number = 0;
        QString file;
        BackupFile::Record record;
        TextContent content;
    };
    std::map<QString, int> locks; // the runs that ended without ending their lock
    std::vector<Found> found;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QRegularExpressionMatch m = backupName().match(name);
        if (!m.hasMatch() || m.captured(1) == m_run)
            continue;
        const QString run = m.captured(1);
        if (!locks.count(run))
            locks[run] = takeLock(dir.filePath(run + QStringLiteral(".lock")));
        if (locks[run] < 0)
            continue; // its run still runs
        Found f;
        f.run = run;
        f.number = m.captured(2).toInt();
        f.file = dir.filePath(name);
        // Damaged or foreign: left alone, never offered.
        if (!BackupFile::parse(readWhole(f.file), &f.record) ||
            !BackupFile::content(f.record, &f.content))
            continue;
        // Saved after all (the run ended between its save and the backup's
        // removal): nothing unsaved to offer.
        const FileStamp now = FileStamp::of(f.record.path);
        if (now.exists && f.record.payloadEncoding == f.record.encoding &&
            now.size == f.record.payload.size() && readWhole(f.record.path) == f.record.payload) {
            QFile::remove(f.file);
            continue;
        }
        found.push_back(std::move(f));
    }
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return a.run != b.run ? a.run < b.run : a.number < b.number;
    });

    if (!found.empty()) {
        const int n = int(found.size());
        const QString text =
            n == 1
                ? QStringLiteral("Tarn did not end normally. Restore 1 unsaved document?")
                : QStringLiteral("Tarn did not end normally. Restore %1 unsaved documents?").arg(n);
        const MsgResult answer =
            Dialogs::message(m_form, MsgKind::Confirm, QStringLiteral("Confirm"), text);
        if (answer == MsgResult::Yes) {
            int kept = 0;
            QStringList changed;
            for (Found &f : found) {
                RichEdit *editor =
                    m_form->docCount() < TForm1::MaxDocs
                        ? m_form->restoreDocument(f.record.path, std::move(f.content))
                        : nullptr;
                if (!editor) {
                    ++kept;
                    continue;
                }
                adopt(editor, f.file);
                m_watch->restored(editor, f.record.path, f.record.file);
                if (!f.record.path.isEmpty() && !(FileStamp::of(f.record.path) == f.record.file))
                    changed << f.record.path;
            }
            for (const QString &path : changed)
                ShowMessage(
                    FileStamp::of(path).exists
                        ? QStringLiteral("%1 has changed on disk since its backup was made.")
                              .arg(path)
                        : QStringLiteral("%1 is no longer on disk.").arg(path));
            if (kept > 0)
                ShowMessage(
                    QStringLiteral(
                        "%1 more unsaved documents did not fit; they are kept for the next start.")
                        .arg(kept));
        } else if (answer == MsgResult::No) {
            for (const Found &f : found)
                QFile::remove(f.file);
        }
    }

    // The locks of the runs that ended go: a later start makes one anew
    // for the backups kept (its own check of the inode sees that this one
    // was let go).
    for (const auto &[run, fd] : locks) {
        if (fd < 0)
            continue;
        QFile::remove(dir.filePath(run + QStringLiteral(".lock")));
        ::close(fd);
    }
}
