#pragma once
#include <QByteArray>
#include <QString>

#include <functional>

// Replaces the file's content whole: the bytes go to a temporary file beside
// it, which is flushed to disk and then renamed over the old file, so a
// failure at any point leaves the old file as it was. An existing file keeps
// its permissions; a symbolic link keeps pointing at the file it names.
// Returns 0, or the errno of the step that failed.
int ReplaceFileContents(const QString &path, const QByteArray &bytes);

// The same, with the bytes coming in pieces: next() gives the next piece, an
// empty one at the end. A long content is never held whole.
int ReplaceFileContents(const QString &path, const std::function<QByteArray()> &next);
