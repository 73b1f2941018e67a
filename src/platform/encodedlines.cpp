#include "encodedlines.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

int EncodedLines::LinesPerPiece = 256;

EncodedLines::EncodedLines(QTextDocument *doc) : QObject(doc), m_doc(doc)
{
    reset();
    connect(doc, &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { changed(position, added); });
}

void EncodedLines::reset()
{
    m_blocks = m_doc->blockCount();
    m_pieces.clear();
    m_pieces.push_back({m_blocks, false, {}});
    m_whole = QByteArray();
}

int EncodedLines::blockCount() const
{
    int n = 0;
    for (const Piece &p : m_pieces)
        n += p.lines;
    return n;
}

void EncodedLines::changed(int position, int added)
{
    // The change's first block has the same number before and after it; its
    // last block before it follows from the growth in blocks.
    const int blocks = m_doc->blockCount();
    const int end = qMax(0, m_doc->characterCount() - 1);
    const int first = m_doc->findBlock(qBound(0, position, end)).blockNumber();
    const int lastNew = m_doc->findBlock(qBound(0, position + added, end)).blockNumber();
    if (first < 0 || lastNew < 0)
        return reset();
    const int lastOld = qMax(first, lastNew - (blocks - m_blocks));

    // The pieces that held the old blocks first..lastOld become one piece
    // to encode again, joined by neighbours that wait for it anyway.
    size_t i = 0;
    int at = 0;
    while (i < m_pieces.size() && at + m_pieces[i].lines <= first)
        at += m_pieces[i++].lines;
    size_t j = i;
    int lines = 0;
    while (j < m_pieces.size() && at + lines <= lastOld)
        lines += m_pieces[j++].lines;
    if (at + lines <= lastOld)
        return reset(); // the pieces did not describe the document
    if (i > 0 && !m_pieces[i - 1].valid)
        lines += m_pieces[--i].lines;
    if (j < m_pieces.size() && !m_pieces[j].valid)
        lines += m_pieces[j++].lines;
    lines += blocks - m_blocks;
    if (lines <= 0)
        return reset();
    m_pieces[i] = Piece{lines, false, {}};
    m_pieces.erase(m_pieces.begin() + qsizetype(i) + 1, m_pieces.begin() + qsizetype(j));
    m_blocks = blocks;
}

void EncodedLines::fill(const QString &text, const TextFormat &format,
                        const QList<OtherLineEnd> &otherLineEnds)
{
    m_cp1252 = format.encoding == TextEncoding::Windows1252;
    m_lineEnd = format.lineEnd;
    // Only for the text the document holds (nothing typed in between).
    if (m_doc->characterCount() - 1 != text.size())
        return reset();
    m_blocks = m_doc->blockCount();
    m_pieces.clear();
    m_whole = QByteArray();
    const QStringView all(text);
    qsizetype from = 0;
    int line = 0;
    for (bool last = false; !last;) {
        // The piece's lines run from from to to (after the '\n' of its last
        // line, or the end of the text).
        qsizetype to = from;
        int n = 0;
        while (n < LinesPerPiece && !last) {
            const qsizetype lf = all.indexOf(u'\n', to);
            ++n;
            last = lf < 0;
            to = last ? all.size() : lf + 1;
        }
        bool missing = false;
        QByteArray bytes = TextFile::encodeLines(all.sliced(from, (last ? to : to - 1) - from),
                                                 format, otherLineEnds, line, !last, &missing);
        bytes.squeeze();
        m_pieces.push_back({n, !missing, missing ? QByteArray() : std::move(bytes)});
        line += n;
        from = to;
    }
    if (line != m_blocks)
        reset();
}

int EncodedLines::linesToEncode(const TextFormat &format) const
{
    if ((format.encoding == TextEncoding::Windows1252) != m_cp1252 || format.lineEnd != m_lineEnd ||
        m_blocks != m_doc->blockCount() || blockCount() != m_blocks)
        return m_doc->blockCount();
    int dirty = 0;
    for (const Piece &p : m_pieces)
        dirty += p.valid ? 0 : p.lines;
    return dirty;
}

bool EncodedLines::update(const TextFormat &format, Unencodable *bad, int maxLines)
{
    const bool cp1252 = format.encoding == TextEncoding::Windows1252;
    if (cp1252 != m_cp1252 || format.lineEnd != m_lineEnd || m_blocks != m_doc->blockCount() ||
        blockCount() != m_blocks) {
        reset();
        m_cp1252 = cp1252;
        m_lineEnd = format.lineEnd;
    }
    int dirty = 0;
    for (const Piece &p : m_pieces)
        dirty += p.valid ? 0 : p.lines;
    if (dirty == 0)
        return true;
    // With many lines to encode (after a Replace All, a paste of much text),
    // the whole text in one go: asking the document for each piece's lines
    // and keeping each piece's bytes apart cost more than encoding the lines
    // that did not change once more.
    if (maxLines >= m_blocks && dirty > m_blocks / 8 && encodeWhole(format))
        return true;
    ownPieces();
    // With many lines to encode, one copy of the whole text is quicker than
    // asking the document for the text of each piece (not for a part of
    // them: the copy alone would cost what the budget is there to limit).
    QString whole;
    if (dirty > m_blocks / 8 && maxLines >= dirty) {
        whole = m_doc->toRawText();
        whole.replace(QChar::ParagraphSeparator, u'\n');
    }
    const int textEnd = m_doc->characterCount() - 1;

    std::vector<Piece> out;
    out.reserve(m_pieces.size() + size_t(qMin(dirty, maxLines) / LinesPerPiece) + 1);
    int line = 0;
    int budget = maxLines;
    for (size_t k = 0; k < m_pieces.size(); ++k) {
        Piece &p = m_pieces[k];
        if (p.valid || budget <= 0) {
            line += p.lines;
            out.push_back(std::move(p));
            continue;
        }
        QTextBlock b = m_doc->findBlockByNumber(line);
        for (int done = 0; done < p.lines;) {
            if (budget <= 0) {
                // The rest waits for the next call.
                out.push_back({p.lines - done, false, {}});
                break;
            }
            const int n = qMin(LinesPerPiece, p.lines - done);
            const int from = b.position();
            QList<OtherLineEnd> ends;
            // The lines' text block by block: a selection's text of the same
            // lines costs some five times as much in a text edited all over.
            QString selected;
            for (int m = 0; m < n; ++m, b = b.next()) {
                if (const auto *d = static_cast<const LineEndData *>(b.userData()))
                    ends.append({m, d->end});
                if (whole.isNull()) {
                    if (m > 0)
                        selected += u'\n';
                    selected += b.text();
                }
            }
            const int to = b.isValid() ? b.position() - 1 : textEnd;
            const QStringView text =
                whole.isNull() ? QStringView(selected) : QStringView(whole).sliced(from, to - from);
            const int first = line + done;
            bool missing = false;
            QByteArray bytes =
                TextFile::encodeLines(text, format, ends, 0, first + n < m_blocks, &missing);
            if (missing) {
                if (bad)
                    TextFile::fits(text.toString(), format.encoding, first, bad);
                out.push_back({p.lines - done, false, {}});
                for (size_t r = k + 1; r < m_pieces.size(); ++r)
                    out.push_back(std::move(m_pieces[r]));
                m_pieces = std::move(out);
                return false;
            }
            bytes.squeeze();
            out.push_back({n, true, std::move(bytes)});
            done += n;
            budget -= n;
        }
        line += p.lines;
    }
    m_pieces = std::move(out);
    return true;
}

bool EncodedLines::encodeWhole(const TextFormat &format)
{
    // The blocks are looked at for their own line ends only where a loaded
    // file had some: walking every block costs as much as the encoding.
    QList<OtherLineEnd> ends;
    if (LineEndData::alive() > 0) {
        int line = 0;
        for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next(), ++line)
            if (const auto *d = static_cast<const LineEndData *>(b.userData()))
                ends.append({line, d->end});
    }
    std::vector<qsizetype> marks;
    marks.reserve(size_t(m_blocks / LinesPerPiece) + 1);
    bool missing = false;
    QByteArray whole = TextFile::encodeParagraphs(m_doc->toRawText(), format, ends, LinesPerPiece,
                                                  &marks, &missing);
    const int last = m_blocks - int(marks.size()) * LinesPerPiece;
    if (missing || last <= 0 || last > LinesPerPiece)
        return false;
    whole.squeeze();
    std::vector<Piece> pieces;
    pieces.reserve(marks.size() + 1);
    qsizetype from = 0;
    for (const qsizetype to : marks) {
        pieces.push_back({LinesPerPiece, true, {}, from, to - from});
        from = to;
    }
    pieces.push_back({last, true, {}, from, whole.size() - from});
    m_pieces = std::move(pieces);
    m_whole = std::move(whole);
    return true;
}

void EncodedLines::ownPieces()
{
    if (m_whole.isNull())
        return;
    for (Piece &p : m_pieces) {
        if (p.at >= 0 && p.valid)
            p.bytes = QByteArray(m_whole.constData() + p.at, p.size);
        p.at = -1;
        p.size = 0;
    }
    m_whole = QByteArray();
}

QList<QByteArray> EncodedLines::bytes(const TextFormat &format) const
{
    QList<QByteArray> out;
    out.reserve(qsizetype(m_pieces.size()) + 1);
    if (format.encoding == TextEncoding::Utf8Bom)
        out.append(QByteArrayLiteral("\xEF\xBB\xBF"));
    // Right after the whole text was encoded its bytes go out as one,
    // shared: a part of them could not keep them alive.
    const bool whole = !m_whole.isNull() && std::all_of(m_pieces.begin(), m_pieces.end(),
                                                        [](const Piece &p) { return p.at >= 0; });
    if (whole) {
        out.append(m_whole);
        return out;
    }
    for (const Piece &p : m_pieces)
        out.append(p.at >= 0 ? QByteArray(m_whole.constData() + p.at, p.size) : p.bytes);
    return out;
}
