#pragma once
// Path helpers with the rules the file commands use, and the text form of
// file names.
//
// A file name on this system is a string of bytes, usually UTF-8 but not
// always (a file copied from an old Latin-1 system, say). Qt reads names as
// UTF-8 and gives each byte that is not part of a valid sequence as U+FFFD,
// so two names can read alike and the bytes are lost. Here a name's text form
// keeps every byte: a valid UTF-8 sequence is its character, and each byte of
// an invalid one is the lone low surrogate U+DC00 + byte (U+DC80..U+DCFF),
// which no valid text holds. The text of a UTF-8 name is the one Qt gives;
// only the other names differ, and they come back byte for byte.
// Qt's own file classes (QFile, QFileInfo, QDir) take a name as UTF-8, so a
// path that may hold such bytes reaches the file system through the helpers
// below, or through FileNameBytes and the system's calls.
#include <QByteArray>
#include <QString>

class QProcess;
class QUrl;

// The text form of a file name's bytes, and the bytes back.
QString FileNameFromBytes(const QByteArray &bytes);
QByteArray FileNameBytes(const QString &name);
// Whether the name has bytes that are not UTF-8.
bool HasForeignBytes(const QString &name);
// The name as shown to the user: each byte that is not UTF-8 as the stand-in
// character U+FFFD. Any other text passes unchanged.
QString DisplayFileName(const QString &name);

// A path as a dialog of the desktop or a dropped link gave it: when it names
// nothing, but its U+FFFD stand-ins, read as any foreign bytes, match exactly
// one existing path, that path's text form. Otherwise the path as given.
QString ResolveShownPath(const QString &path);
// The local file of a file URL, its percent-encoded bytes kept exactly.
QString LocalFileOfUrl(const QUrl &url);

// Makes the process start its program with its arguments as the file
// system's bytes (see FileNameBytes): QProcess would pass a name that is not
// UTF-8 as U+FFFD. Call after setting the program, the arguments and the
// environment, before start().
void PassArgumentsAsBytes(QProcess &process);

// The text after the last path separator.
QString ExtractFileName(const QString &path);
// The folder part including its trailing separator.
QString ExtractFilePath(const QString &path);
// The text from the last dot of the file-name part, dot included; empty when
// the file-name part has no dot.
QString ExtractFileExt(const QString &path);
// An absolute path, a relative one taken from the current directory.
QString ExpandFileName(const QString &path);
// The current directory, without a trailing separator.
QString GetCurrentDir();
// Makes the folder the current directory; false (errno set) when it cannot.
bool SetCurrentDir(const QString &dir);
// True when the file can be opened for reading (opened and closed at once;
// the open does not wait for a writer of a named pipe).
bool FileExists(const QString &path);
// Whether the path names a regular file (a symbolic link followed).
bool IsRegularFile(const QString &path);
// The size of the file the path names, or -1 when there is none.
qint64 FileSizeOf(const QString &path);
// Removes the file; false when it cannot.
bool DeleteFile(const QString &path);
