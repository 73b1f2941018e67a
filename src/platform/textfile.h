#pragma once
// Plain text files, loaded whole and saved whole.
//
// Nothing of a file's content changes on the way through the editor: a valid
// UTF-8 file is read and written as UTF-8 (a byte-order mark kept), any other
// file is read byte for byte as Latin-1 and written back the same way. CR, LF
// and CR LF each end a line on reading; lines are written with CR LF.
#include <QString>

enum class TextEncoding { Utf8, Utf8Bom, Latin1 };

struct TextContent {
    QString text; // lines separated by '\n'
    TextEncoding encoding = TextEncoding::Utf8;
};

namespace TextFile {
// Raises EError("Cannot open file <path>") when the file cannot be read.
TextContent load(const QString &path);
// The raw bytes as text, with line ends turned into '\n'.
TextContent decode(const QByteArray &bytes);
QByteArray encode(const QString &text, TextEncoding encoding);
// Writes a temporary file beside the target and renames it over the old one,
// so a failed save never destroys the old file; an existing file keeps its
// permissions. Raises EError("Cannot create file <path>") on failure.
void save(const QString &path, const QString &text, TextEncoding encoding);
} // namespace TextFile
