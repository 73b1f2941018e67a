#pragma once
#include "textfile.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTextBlockUserData>

#include <atomic>
#include <climits>
#include <vector>

class QTextDocument;

// The line end a loaded line had where it differs from its file's style,
// kept as the user data of the line's block: it stays with that line through
// edits above it, and a line split by Enter keeps it on its first part.
class LineEndData : public QTextBlockUserData {
public:
    explicit LineEndData(LineEnd end) : end(end) { ++s_alive; }
    ~LineEndData() override { --s_alive; }
    LineEnd end;
    // How many exist in all documents: with none, a save need not look at
    // every block for one.
    static int alive() { return s_alive.load(std::memory_order_relaxed); }

private:
    static inline std::atomic<int> s_alive = 0;
};

// A document's text as the bytes its save writes, kept in pieces of whole
// lines. Every edit marks the pieces whose lines it touches; bringing the
// pieces up to date encodes only those again. Saving a long text after a
// few edits so costs about the write itself, not a copy and an encoding of
// the whole text. The pieces take about as much memory as the file.
// Only for texts without stand-ins.
class EncodedLines : public QObject {
public:
    explicit EncodedLines(QTextDocument *doc);

    // Pieces made from the text just loaded into the document (lines
    // separated by '\n', as the document's blocks are).
    void fill(const QString &text, const TextFormat &format,
              const QList<OtherLineEnd> &otherLineEnds);
    // Encodes every piece that needs it for format, or those of the first
    // maxLines lines that need it (the rest wait for a later call). False,
    // with *bad set, when a character of the text cannot be stored in the
    // format's encoding; the pieces before it are kept.
    bool update(const TextFormat &format, Unencodable *bad = nullptr, int maxLines = INT_MAX);
    // How many lines the next update for format would encode.
    int linesToEncode(const TextFormat &format) const;
    // The whole file's bytes in order, as the last successful update made
    // them (with a byte-order mark where the format has one).
    QList<QByteArray> bytes(const TextFormat &format) const;

    // Lines a piece holds; a test may make it small.
    static int LinesPerPiece;

private:
    struct Piece {
        int lines = 0;
        bool valid = false;
        QByteArray bytes; // each line with its line end; the text's last line without
        // A valid piece without bytes of its own: they are m_whole's from
        // offset at, size bytes.
        qsizetype at = -1;
        qsizetype size = 0;
    };
    void changed(int position, int added);
    // Encodes the whole text in one go into m_whole, every piece a part of
    // it. False, with nothing changed, when a character cannot be stored.
    bool encodeWhole(const TextFormat &format);
    // Gives each piece that is a part of m_whole bytes of its own.
    void ownPieces();
    void reset();
    int blockCount() const;

    QTextDocument *m_doc;
    std::vector<Piece> m_pieces;
    // The bytes of the last encoding of the whole text, while pieces refer
    // to it; never handed out in parts (a piece's part would not keep it
    // alive), only whole.
    QByteArray m_whole;
    int m_blocks = 0;                  // the block count the pieces describe
    bool m_cp1252 = false;             // the encoding the valid pieces were made for
    LineEnd m_lineEnd = LineEnd::CrLf; // and the line end style
};
