#pragma once
// Backups of unsaved text, so that a crash, a power cut or a killed session
// loses at most the last seconds of typing.
//
// About two seconds after the last change (and at least every ten seconds
// while the changes go on), each modified document's text is written, with
// the save rules, to a folder of the user's own, $XDG_STATE_HOME/tarn/backups
// (by default ~/.local/state/tarn/backups, folders made 0700). A backup goes
// when its document has no unsaved changes any more (saved, reloaded, undone
// to the saved text) or is closed. The document's own file is never touched.
//
// Each run holds a lock file in the folder (flock) for as long as it runs;
// a backup belongs to the run that wrote it. At start-up the backups of runs
// whose lock is free (they did not end normally) are offered, one question
// for all; a second Tarn running at the same time leaves them to their run.
//
// A backup file: the line "TARN-BACKUP 1", header lines of key=value, an
// empty line, then the text's bytes:
//   path      the document's file, percent-encoded (empty for a new document)
//   encoding  utf-8, utf-8-bom or windows-1252: the document's encoding
//   line-end  crlf, lf or cr: the document's line-end style
//   payload   the encoding of the bytes that follow: the document's own (the
//             bytes a save would write), or utf-8 for a text its encoding
//             cannot hold yet
//   file      the document's file as loaded or last saved: "size mtime-ns
//             inode device", or "none"
//   length    the number of bytes that follow
//   md5       their digest in hex
// A file of another form, or whose length or digest do not match, is left
// alone and never offered.
#include "diskwatch.h"
#include "textfile.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QTimer;
class RichEdit;
class SerialWorker;
class TForm1;

// The backup file format, without any window.
namespace BackupFile {
struct Record {
    QString path; // empty for a document never saved
    TextEncoding encoding = TextEncoding::Utf8;
    LineEnd lineEnd = LineEnd::CrLf;
    TextEncoding payloadEncoding = TextEncoding::Utf8;
    FileStamp file;
    QByteArray payload;
};
// The whole file for a record whose payload is given in pieces (the
// record's own payload is not used).
QList<QByteArray> compose(const Record &record, const QList<QByteArray> &payload);
// False for anything that is not a whole, undamaged backup file.
bool parse(const QByteArray &bytes, Record *out);
// The record's text as a document holds it; false when the payload is not
// of the encoding it claims.
bool content(const Record &record, TextContent *out);
} // namespace BackupFile

class Backups : public QObject {
public:
    Backups(TForm1 *form, DiskWatch *watch);
    // Waits for the writes still under way; ends the run's lock.
    ~Backups() override;

    // Keeps a backup of the page's document from now on.
    void opened(RichEdit *editor);
    // At start-up: offers the backups that runs which did not end left:
    // "Tarn did not end normally. Restore N unsaved documents?" Yes opens
    // them as modified documents (each keeps its backup until it is saved
    // or discarded); No deletes them; Cancel keeps them for the next start.
    void offerRecovery();

    // The folder of the backups.
    static QString folder();
    // The backup file of a document, empty while it has none.
    QString backupOf(RichEdit *editor) const;
    // Writes the document's backup now, when it has unsaved changes not yet
    // backed up: the part on the interface thread, all of it at once (its
    // own timer does it in slices); the writing goes on behind.
    void backupNow(RichEdit *editor);
    // Waits until every write and removal asked for so far is done, and
    // takes in what they reported.
    void waitForWrites();

    // The quiet time after a change before the backup is written, and the
    // longest a change waits while typing goes on.
    static int DelayMs;
    static int LongestDelayMs;
    // The most lines a backup encodes in one turn of the event loop.
    static int EncodeSliceLines;

private:
    struct Doc {
        int number = 0;       // in the run's backup file names
        QString file;         // the backup file, once one is written or adopted
        bool onDisk = false;  // written (or being written) and not removed since
        int revision = -1;    // the document's revision the backup holds
        bool writing = false; // a write is under way
        bool again = false;   // a change came while it was
        int epoch = 0;        // counts removals, to drop reports of older writes
        QTimer *timer = nullptr;
        QElapsedTimer waitingSince; // the first change not yet backed up
    };
    Doc *find(RichEdit *editor);
    void changed(RichEdit *editor);
    void write(RichEdit *editor);
    void remove(RichEdit *editor);
    void written(RichEdit *editor, int epoch, int revision, int err);
    // Makes the folder and takes the run's lock; false (said once) when it cannot.
    bool startRun();
    void failed(const QString &why);
    QString fileFor(int number) const;
    // A restored document takes over its backup file.
    void adopt(RichEdit *editor, const QString &backupFile);

    TForm1 *m_form;
    DiskWatch *m_watch;
    std::unique_ptr<SerialWorker> m_worker;
    std::map<RichEdit *, Doc> m_docs;
    QString m_folder;
    QString m_run;     // this run's name in the folder
    int m_lockFd = -1; // held for the whole run
    int m_nextNumber = 1;
    bool m_failureShown = false;
};
