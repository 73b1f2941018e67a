#pragma once
// Plain text files, loaded whole and saved whole.
//
// Nothing of a file's content changes on the way through the editor:
// - a file whose bytes are valid UTF-8 is UTF-8 (a byte-order mark kept, and
//   every later mark kept as text); any other file is Windows-1252, its five
//   unassigned bytes read as the C1 controls of the same number, so every
//   byte comes back as it was;
// - CR, LF and CR LF each end a line; the file's style is that of its first
//   line end (a file without any, and a new document, get CR LF), and a line
//   that ended otherwise is remembered with its own line end, so new lines
//   get the file's style and old ones keep theirs;
// - characters the editor cannot hold as text (its own paragraph and frame
//   separators) are shown as private-use stand-ins that the file does not
//   contain, and written back as what they stand for.
#include <QList>
#include <QString>

#include <vector>

enum class TextEncoding { Utf8, Utf8Bom, Windows1252 };
enum class LineEnd { CrLf, Lf, Cr };

// How a document's text goes back to its file.
struct TextFormat {
    TextEncoding encoding = TextEncoding::Utf8;
    LineEnd lineEnd = LineEnd::CrLf;
    struct StandIn {
        QChar original;
        // From the private-use area; for a file that holds all of that area,
        // a lone low surrogate, which no file's text can hold.
        QChar standIn;
    };
    QList<StandIn> standIns;
};

// A line whose end is not of the file's style.
struct OtherLineEnd {
    int line; // from 0
    LineEnd end;
};

// A character a text cannot be saved with, and its line (from 1).
struct Unencodable {
    int line = 0;
    QString character;
};

struct TextContent {
    QString text; // lines separated by '\n'
    TextFormat format;
    QList<OtherLineEnd> otherLineEnds; // by line
};

namespace TextFile {
// Raises EError("Cannot open file <path>") when the file cannot be read.
TextContent load(const QString &path);
// The file's bytes; raises the same error as load.
QByteArray readBytes(const QString &path);
TextContent decode(const QByteArray &bytes);
// The bytes read as the given encoding (a byte-order mark expected for
// Utf8Bom), lines split as decode does but with the given line-end style, so
// that the text of a document kept elsewhere comes back as it was. False when
// the bytes are not of that encoding.
bool decodeAs(const QByteArray &bytes, TextEncoding encoding, LineEnd lineEnd, TextContent *out);
// The text as the format's bytes. Characters the encoding cannot hold must
// have been dealt with (see firstUnencodable); they would be lost here.
QByteArray encode(const QString &text, const TextFormat &format,
                  const QList<OtherLineEnd> &otherLineEnds = {});
// Some whole lines of a text without stand-ins (separated by '\n'; the
// first is line firstLine of the file) as the format's bytes, without a
// byte-order mark: each line followed by its line end, the last one only
// when lineEndAfter. Sets unencodable when a character cannot be stored (it
// is written as '?').
QByteArray encodeLines(QStringView text, const TextFormat &format,
                       const QList<OtherLineEnd> &otherLineEnds, int firstLine, bool lineEndAfter,
                       bool *unencodable = nullptr);
// A document's whole text as its blocks give it (paragraphs separated by
// U+2029, as QTextDocument::toRawText has it) as the format's bytes, without
// a byte-order mark, in one go: the same bytes encodeLines makes of the same
// lines. After every `every` lines the offset the next line starts at is
// appended to *marks, so that the bytes can be cut into pieces of whole
// lines. Sets unencodable as encodeLines does.
QByteArray encodeParagraphs(QStringView text, const TextFormat &format,
                            const QList<OtherLineEnd> &otherLineEnds, int every,
                            std::vector<qsizetype> *marks, bool *unencodable = nullptr);
// Index of the first character (the first unit of a surrogate pair) that
// the encoding cannot hold, or -1 when the whole text fits.
qsizetype firstUnencodable(const QString &text, TextEncoding encoding);
// Whether the whole text fits the encoding; if not, *bad gets the first
// character that does not (a surrogate pair whole) and its line, the text's
// first line being line firstLine + 1.
bool fits(const QString &text, TextEncoding encoding, int firstLine = 0,
          Unencodable *bad = nullptr);
// The text's own characters, with stand-ins given back their original.
QString original(const QString &text, const TextFormat &format);
// Replaces the file whole (see ReplaceFileContents), so a failed save never
// destroys the old file. Raises EError("Cannot create file <path>") on
// failure, also for a text the encoding cannot hold.
void save(const QString &path, const QString &text, const TextFormat &format,
          const QList<OtherLineEnd> &otherLineEnds = {});
// Replaces the file whole with the pieces' bytes, in order; raises
// EError("Cannot create file <path>") on failure.
void write(const QString &path, const QList<QByteArray> &pieces);
} // namespace TextFile
