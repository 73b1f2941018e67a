#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// Replaces the file's content whole, so that any failure, or a crash at any
// moment, leaves either the old content or the new one:
// - normally the bytes go to an unnamed temporary file in the target's
//   folder, which is flushed to disk, given a short name of fixed length and
//   renamed over the target; then the folder is flushed, so the new name
//   survives a power loss (a folder without unnamed files gets a short named
//   temporary file instead). A crash in the moment between naming and
//   renaming leaves a short name behind; the first save in that folder by a
//   later process removes it (a save holds its temporary file locked, so a
//   save in progress is never disturbed);
// - where no temporary file can be made (a folder the user may not write, a
//   read-only mount) or the target has several hard links, the target is
//   written in place: its new size is reserved first, so a full disk is found
//   before anything changes, then the bytes are written, the file cut to the
//   new length and flushed.
// An existing file keeps its owner and mode, a symbolic link keeps pointing
// at the file it names. ownerAccess bits (e.g. S_IRUSR | S_IWUSR) are added to
// the mode. Returns 0, or the errno of the step that failed.
int ReplaceFileContents(const QString &path, const QByteArray &bytes, unsigned ownerAccess = 0);
// The same with the new content given in pieces, written one after another.
int ReplaceFileContents(const QString &path, const QList<QByteArray> &pieces,
                        unsigned ownerAccess = 0);

// For tests: make the next temporary file, or the next reservation of space,
// of a save on the calling thread fail with err (0 restores the real calls).
namespace SafeWriteTesting {
void failTemporaryFile(int err);
void failReserve(int err);
} // namespace SafeWriteTesting
