#include "textfile.h"

#include "errors.h"
#include "safewrite.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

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
    QString crlf = text;
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    switch (encoding) {
    case TextEncoding::Latin1: return crlf.toLatin1();
    case TextEncoding::Utf8Bom: return QByteArray("\xEF\xBB\xBF") + crlf.toUtf8();
    case TextEncoding::Utf8: break;
    }
    return crlf.toUtf8();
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
    if (ReplaceFileContents(path, encode(text, encoding)) != 0)
        throw EError(QStringLiteral("Cannot create file %1").arg(path));
}
