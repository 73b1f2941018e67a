#pragma once
#include <QByteArray>
#include <QString>

// Replaces the file's content whole: the bytes go to a temporary file beside
// it, which is flushed to disk and then renamed over the old file, so a
// failure at any point leaves the old file as it was. An existing file keeps
// its permissions; a symbolic link keeps pointing at the file it names.
// Returns 0, or the errno of the step that failed.
int ReplaceFileContents(const QString &path, const QByteArray &bytes);
