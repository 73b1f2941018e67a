#include "textfile.h"

#include "errors.h"
#include "filenames.h"
#include "javasource.h"
#include "safewrite.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Windows-1252 for the bytes 0x80 to 0x9F; the five it leaves unassigned are
// the C1 controls of the same number, so they too come back as they were.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString fromCp1252(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        d[i] = (b >= 0x80 && b < 0xA0) ? QChar(Cp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

// The Windows-1252 byte of a character, or -1 when it has none.
int cp1252Byte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int k = 0; k < 32; ++k)
        if (Cp1252High[k] == c)
            return 0x80 + k;
    return -1;
}

// Characters that the editor's document takes for its own structure: they
// never survive being text in it.
bool editorStructure(QChar c)
{
    return c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

QString lineEndText(LineEnd e)
{
    switch (e) {
    case LineEnd::Lf:
        return QStringLiteral("\n");
    case LineEnd::Cr:
        return QStringLiteral("\r");
    case LineEnd::CrLf:
        break;
    }
    return QStringLiteral("\r\n");
}

LineEnd firstLineEnd(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            return LineEnd::Lf;
        if (text[i] == u'\r')
            return (i + 1 < text.size() && text[i + 1] == u'\n') ? LineEnd::CrLf : LineEnd::Cr;
    }
    return LineEnd::CrLf;
}

// Splits the decoded text into the editor's lines; every character the
// editor cannot hold gets a stand-in. The line-end style is the first line
// end's unless one is given.
TextContent toEditorText(const QString &raw, TextEncoding encoding,
                         std::optional<LineEnd> givenStyle = std::nullopt)
{
    TextContent out;
    out.format.encoding = encoding;
    const LineEnd style = givenStyle ? *givenStyle : firstLineEnd(raw);
    out.format.lineEnd = style;

    // Which units the file holds.
    std::vector<bool> present(0x10000);
    QList<QChar> needed;
    for (const QChar c : raw) {
        present[c.unicode()] = true;
        if (editorStructure(c) && !needed.contains(c))
            needed << c;
    }
    char16_t next = 0xE000;
    char16_t lone = 0xDC00;
    for (const QChar c : needed) {
        while (next <= 0xF8FF && present[next])
            ++next;
        out.format.standIns.append({c, QChar(next <= 0xF8FF ? next++ : lone++)});
    }
    const auto appendChar = [&](QString &text, QChar c) {
        for (qsizetype k = 0; k < out.format.standIns.size(); ++k)
            if (out.format.standIns[k].original == c) {
                text += out.format.standIns[k].standIn;
                return;
            }
        text += c;
    };

    QString &text = out.text;
    text.reserve(raw.size());
    int line = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == u'\r' || c == u'\n') {
            LineEnd end = c == u'\n' ? LineEnd::Lf : LineEnd::Cr;
            if (c == u'\r' && i + 1 < raw.size() && raw[i + 1] == u'\n') {
                end = LineEnd::CrLf;
                ++i;
            }
            if (end != style)
                out.otherLineEnds.append({line, end});
            text += u'\n';
            ++line;
            continue;
        }
        if (out.format.standIns.isEmpty())
            text += c;
        else
            appendChar(text, c);
    }
    return out;
}

} // namespace

TextContent TextFile::decode(const QByteArray &bytes)
{
    // The same test as the compile launcher's, so javac reads the file in
    // the encoding the editor shows.
    const bool utf8 =
        javasource::encodingOf(std::string(bytes.constData(), size_t(bytes.size()))) == "UTF-8";
    if (utf8) {
        const bool bom = bytes.startsWith("\xEF\xBB\xBF");
        // A mark after the first one is text: the decoder must not drop it.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        QString text = decoder.decode(QByteArrayView(bytes).sliced(bom ? 3 : 0));
        if (!decoder.hasError())
            return toEditorText(text, bom ? TextEncoding::Utf8Bom : TextEncoding::Utf8);
    }
    return toEditorText(fromCp1252(bytes), TextEncoding::Windows1252);
}

bool TextFile::decodeAs(const QByteArray &bytes, TextEncoding encoding, LineEnd lineEnd,
                        TextContent *out)
{
    if (encoding == TextEncoding::Windows1252) {
        *out = toEditorText(fromCp1252(bytes), encoding, lineEnd);
        return true;
    }
    const bool bom = encoding == TextEncoding::Utf8Bom;
    if (bom && !bytes.startsWith("\xEF\xBB\xBF"))
        return false;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(QByteArrayView(bytes).sliced(bom ? 3 : 0));
    if (decoder.hasError())
        return false;
    *out = toEditorText(text, encoding, lineEnd);
    return true;
}

namespace {
// Appends the text's character at i to out, a stand-in as what it stands
// for; returns the number of units taken.
int takeChar(const QString &text, qsizetype i, const TextFormat &format, QString &out)
{
    const QChar c = text[i];
    // A surrogate pair is one character: its low half is never a stand-in.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        out += c;
        out += text[i + 1];
        return 2;
    }
    if (c.unicode() >= 0xDC00)
        for (const auto &s : format.standIns)
            if (s.standIn == c) {
                out += s.original;
                return 1;
            }
    out += c;
    return 1;
}
} // namespace

QString TextFile::original(const QString &text, const TextFormat &format)
{
    if (format.standIns.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();)
        i += takeChar(text, i, format, out);
    return out;
}

qsizetype TextFile::firstUnencodable(const QString &text, TextEncoding encoding)
{
    if (encoding != TextEncoding::Windows1252) {
        // UTF-8 holds every character; only a broken surrogate pair has no form.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                return i;
        }
        return -1;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 0x80 && cp1252Byte(u) < 0)
            return i;
    }
    return -1;
}

bool TextFile::fits(const QString &text, TextEncoding encoding, int firstLine, Unencodable *bad)
{
    const qsizetype at = firstUnencodable(text, encoding);
    if (at < 0)
        return true;
    if (bad) {
        const bool pair = text[at].isHighSurrogate() && at + 1 < text.size();
        bad->line = firstLine + 1 + int(QStringView(text).left(at).count(u'\n'));
        bad->character = text.mid(at, pair ? 2 : 1);
    }
    return false;
}

namespace {
// The line end of line number line: its own where it differs from the style.
const char *lineEndBytes(const QList<OtherLineEnd> &otherLineEnds, qsizetype &other, int line,
                         LineEnd style)
{
    while (other < otherLineEnds.size() && otherLineEnds[other].line < line)
        ++other;
    const LineEnd e = other < otherLineEnds.size() && otherLineEnds[other].line == line
                          ? otherLineEnds[other].end
                          : style;
    switch (e) {
    case LineEnd::Lf:
        return "\n";
    case LineEnd::Cr:
        return "\r";
    case LineEnd::CrLf:
        break;
    }
    return "\r\n";
}

} // namespace

namespace {
// Copies the ASCII characters at the start of from (n units) to to as bytes;
// returns how many there were. Source text is nearly all ASCII: eight units
// a step where the processor can.
qsizetype copyAscii(const QChar *from, qsizetype n, char *to)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i notAscii = _mm_set1_epi16(short(0xFF80));
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        const __m128i high = _mm_and_si128(units, notAscii);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(to + i), _mm_packus_epi16(units, units));
    }
#endif
    for (; i < n && from[i].unicode() < 0x80; ++i)
        to[i] = char(from[i].unicode());
    return i;
}

// Lines separated by separator as the format's bytes (see encodeLines and
// encodeParagraphs).
QByteArray encodeSeparated(QStringView text, char16_t separator, const TextFormat &format,
                           const QList<OtherLineEnd> &otherLineEnds, int firstLine,
                           bool lineEndAfter, int every, std::vector<qsizetype> *marks,
                           bool *unencodable)
{
    // Straight into the file's bytes, a line at a time: no second copy of
    // the text on the way. The buffer is sized for the worst case (three
    // bytes a unit; a line end is two bytes for one unit); the pages never
    // written are never touched, so they cost no memory.
    bool missing = false;
    const bool cp1252 = format.encoding == TextEncoding::Windows1252;
    QByteArray out(2 + text.size() * (cp1252 ? 2 : 3), Qt::Uninitialized);
    char *p = out.data();
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QChar *d = text.constData();
    const qsizetype n = text.size();
    qsizetype other =
        std::lower_bound(otherLineEnds.begin(), otherLineEnds.end(), firstLine,
                         [](const OtherLineEnd &o, int line) { return o.line < line; }) -
        otherLineEnds.begin();
    int line = firstLine;
    int toMark = every;
    for (qsizetype start = 0;;) {
        qsizetype end = text.indexOf(QChar(separator), start);
        if (end < 0)
            end = n;
        const qsizetype ascii = copyAscii(d + start, end - start, p);
        p += ascii;
        if (cp1252) {
            for (qsizetype i = start + ascii; i < end; ++i) {
                const char16_t u = d[i].unicode();
                const int b = u < 0x80 ? u : cp1252Byte(u);
                missing = missing || b < 0;
                *p++ = char(b < 0 ? '?' : b);
            }
        } else if (start + ascii < end) {
            p = utf8.appendToBuffer(p, QStringView(d + start + ascii, end - start - ascii));
        }
        if (end == n && !lineEndAfter)
            break;
        for (const char *e = lineEndBytes(otherLineEnds, other, line, format.lineEnd); *e; ++e)
            *p++ = *e;
        if (end == n)
            break;
        ++line;
        start = end + 1;
        if (marks && --toMark == 0) {
            marks->push_back(p - out.constData());
            toMark = every;
        }
    }
    out.resize(p - out.constData());
    // A broken surrogate pair is all that UTF-8 cannot hold.
    if (unencodable)
        *unencodable = missing || utf8.hasError();
    return out;
}
} // namespace

QByteArray TextFile::encodeLines(QStringView text, const TextFormat &format,
                                 const QList<OtherLineEnd> &otherLineEnds, int firstLine,
                                 bool lineEndAfter, bool *unencodable)
{
    return encodeSeparated(text, u'\n', format, otherLineEnds, firstLine, lineEndAfter, 0, nullptr,
                           unencodable);
}

QByteArray TextFile::encodeParagraphs(QStringView text, const TextFormat &format,
                                      const QList<OtherLineEnd> &otherLineEnds, int every,
                                      std::vector<qsizetype> *marks, bool *unencodable)
{
    return encodeSeparated(text, QChar::ParagraphSeparator, format, otherLineEnds, 0, false,
                           qMax(1, every), marks, unencodable);
}

namespace {
// The text without stand-ins as the whole file's bytes.
QByteArray encodeDirect(const QString &text, const TextFormat &format,
                        const QList<OtherLineEnd> &otherLineEnds, bool *unencodable = nullptr)
{
    const QByteArray body =
        TextFile::encodeLines(text, format, otherLineEnds, 0, false, unencodable);
    return format.encoding == TextEncoding::Utf8Bom ? QByteArray("\xEF\xBB\xBF") + body : body;
}
} // namespace

QByteArray TextFile::encode(const QString &text, const TextFormat &format,
                            const QList<OtherLineEnd> &otherLineEnds)
{
    if (format.standIns.isEmpty())
        return encodeDirect(text, format, otherLineEnds);
    QString body;
    if (format.lineEnd == LineEnd::Lf && otherLineEnds.isEmpty()) {
        body = original(text, format);
    } else {
        body.reserve(text.size() + text.size() / 16);
        const QString style = lineEndText(format.lineEnd);
        qsizetype other = 0;
        int line = 0;
        for (qsizetype i = 0; i < text.size();) {
            // Only the editor's line breaks: a stand-in is never one.
            if (text[i] != u'\n') {
                i += takeChar(text, i, format, body);
                continue;
            }
            while (other < otherLineEnds.size() && otherLineEnds[other].line < line)
                ++other;
            if (other < otherLineEnds.size() && otherLineEnds[other].line == line)
                body += lineEndText(otherLineEnds[other].end);
            else
                body += style;
            ++line;
            ++i;
        }
    }
    switch (format.encoding) {
    case TextEncoding::Windows1252: {
        QByteArray out(body.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i) {
            const int b = cp1252Byte(body[i].unicode());
            out[i] = char(b < 0 ? '?' : b);
        }
        return out;
    }
    case TextEncoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + body.toUtf8();
    case TextEncoding::Utf8:
        break;
    }
    return body.toUtf8();
}

TextContent TextFile::load(const QString &path)
{
    return decode(readBytes(path));
}

QByteArray TextFile::readBytes(const QString &path)
{
    // By the name's own bytes (see FileNameBytes): QFile would open the
    // U+FFFD form of a name that is not UTF-8, which is another file.
    const QByteArray name = FileNameBytes(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        throw EError(QStringLiteral("Cannot open file %1").arg(path));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EError(QStringLiteral("Cannot open file %1").arg(path));
    return bytes;
}

void TextFile::save(const QString &path, const QString &text, const TextFormat &format,
                    const QList<OtherLineEnd> &otherLineEnds)
{
    // QSaveFile is not used: it reports success for a short write (a full
    // disk), which would replace a good file with a cut one.
    QByteArray bytes;
    bool unencodable = false;
    if (format.standIns.isEmpty()) {
        // The check that every character fits comes out of the one encoding pass.
        bytes = encodeDirect(text, format, otherLineEnds, &unencodable);
    } else {
        unencodable = firstUnencodable(original(text, format), format.encoding) >= 0;
        if (!unencodable)
            bytes = encode(text, format, otherLineEnds);
    }
    if (unencodable)
        throw EError(QStringLiteral("Cannot create file %1").arg(path));
    write(path, {bytes});
}

void TextFile::write(const QString &path, const QList<QByteArray> &pieces)
{
    if (const int err = ReplaceFileContents(path, pieces))
        throw EError(SaveErrorText(path, err));
}
