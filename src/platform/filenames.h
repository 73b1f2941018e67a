#pragma once
// Path helpers with the rules the file commands use.
#include <QString>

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
// True when the file can be opened for reading (opened and closed at once).
bool FileExists(const QString &path);
