#include "textfile.h"

#include "errors.h"
#include "safewrite.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>

namespace {

QString normaliseLineEnds(QString text)
{
    if (!text.contains(u'\r'))
        return text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

TextContent TextFile::decode(const QByteArray &bytes)
{
    TextContent out;
    QByteArray body = bytes;
    bool bom = bytes.startsWith("\xEF\xBB\xBF");
    if (bom)
        body = bytes.mid(3);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError()) {
        out.text = normaliseLineEnds(std::move(text));
        out.encoding = bom ? TextEncoding::Utf8Bom : TextEncoding::Utf8;
    } else {
        out.text = normaliseLineEnds(QString::fromLatin1(bytes));
        out.encoding = TextEncoding::Latin1;
    }
    return out;
}

QByteArray TextFile::encode(const QString &text, TextEncoding encoding)
{
    // Straight into the bytes of the file, each '\n' written as CR LF: no
    // widened copy of the text on the way.
    const qsizetype breaks = text.count(u'\n');
    QByteArray out;
    if (encoding == TextEncoding::Latin1) {
        out.resize(text.size() + breaks);
        char *p = out.data();
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u == u'\n') {
                *p++ = '\r';
                *p++ = '\n';
            } else {
                *p++ = u > 0xff ? '?' : char(u); // as QString::toLatin1
            }
        }
        return out;
    }
    // toUtf8 is the encoding (a lone surrogate becomes '?'); its bytes are
    // then copied once more with the line ends widened.
    const QByteArray utf8 = text.toUtf8();
    const qsizetype bom = encoding == TextEncoding::Utf8Bom ? 3 : 0;
    out.resize(bom + utf8.size() + breaks);
    char *p = out.data();
    if (bom)
        p = std::copy_n("\xEF\xBB\xBF", 3, p);
    const char *from = utf8.constData();
    const char *const end = from + utf8.size();
    while (from < end) {
        const char *lf = static_cast<const char *>(std::memchr(from, '\n', size_t(end - from)));
        const char *stop = lf ? lf : end;
        p = std::copy(from, stop, p);
        if (!lf)
            break;
        *p++ = '\r';
        *p++ = '\n';
        from = lf + 1;
    }
    return out;
}

TextContent TextFile::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EError(QStringLiteral("Cannot open file %1").arg(path));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EError(QStringLiteral("Cannot open file %1").arg(path));
    return decode(bytes);
}

void TextFile::save(const QString &path, const QString &text, TextEncoding encoding)
{
    // QSaveFile is not used: it reports success for a short write (a full
    // disk), which would replace a good file with a cut one.
    // Encoded and written a slice at a time: the whole file's bytes are never
    // held beside the text. A slice never ends between the two halves of a
    // surrogate pair, so each encodes as the whole text would.
    constexpr qsizetype Slice = 1 << 18;
    const QStringView all(text);
    qsizetype from = 0;
    bool first = true;
    const auto next = [&]() -> QByteArray {
        if (from >= all.size() && !first)
            return QByteArray();
        qsizetype to = qMin(all.size(), from + Slice);
        if (to < all.size() && all[to - 1].isHighSurrogate())
            --to;
        // Only the first slice carries the byte-order mark.
        const TextEncoding e = first || encoding != TextEncoding::Utf8Bom ? encoding : TextEncoding::Utf8;
        first = false;
        QByteArray bytes = encode(all.sliced(from, to - from).toString(), e);
        from = to;
        return bytes;
    };
    if (ReplaceFileContents(path, next) != 0)
        throw EError(QStringLiteral("Cannot create file %1").arg(path));
}
