#pragma once
// The editor's aids for source documents, as plain logic over lines of text:
// the indentation a new line gets, the level a "}" takes away, and the
// partner of a bracket beside the caret (brackets in strings and comments do
// not count).
#include "javalexer.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

namespace EditAids {

// The blanks and tabs a line starts with.
QStringView leadingBlanks(QStringView line);

// What Enter puts at the start of the new line, given the text before the
// caret on its line: that text's leading blanks, and one unit more when it
// ends in "{" (trailing blanks aside).
QString indentForNewLine(QStringView before, QStringView unit);

// A "}" typed where the text before the caret is only blanks: those blanks
// with one level taken away (a tab, or up to one unit of blanks).
QString outdented(QStringView blanks, QStringView unit);

// The document's indentation unit: the blanks that one level adds where its
// lines indent with blanks (taken from a line ending in "{" and the deeper
// line after it), else a tab. Looks at the lines around line near, at most
// limit of them before it and as many after it.
QString indentUnit(const std::function<QString(int)> &lineAt, int lineCount, int near,
                   int limit = 2000);

// Whether the text before the caret on its line, that line starting in
// state, ends in a "{" of code (not one in a string or a comment), trailing
// blanks aside.
bool endsInOpeningBrace(Lexer::Language language, QStringView before, int state);

// How far the partner of a bracket is looked for, in characters.
constexpr int BracketSearchLimit = 100000;

// The brackets of code on one line (not those in strings and comments),
// summed up so that the bracket search can pass the line without its text:
// for each kind ((), [], {}) the openings less the closings, and the lowest
// depth reached reading from the line's start forward (openings +1) and
// from its end backward (closings +1), each at most 0. The search knows from
// these whether its partner can be on the line at all.
struct LineBrackets {
    int length = 0;        // the line's characters
    quint8 startState = 0; // the lexer's state it was summed up from
    quint8 endState = 0;   // and the state it ends in
    bool exact = true;     // false when a count did not fit: read the line
    qint16 net[3] = {};
    qint16 forwardLow[3] = {};
    qint16 backwardLow[3] = {};
};

// The summary of line, which starts in state. Leaves the line's spans that
// are not code in notCode when given.
LineBrackets sumBrackets(Lexer::Language language, QStringView line, int state,
                         QList<Lexer::Span> *notCode = nullptr);

// A text seen line by line, with the lexer's start state of each line.
class LineSource {
public:
    virtual ~LineSource() = default;
    virtual int lineCount() const = 0;
    virtual QString line(int i) const = 0;
    virtual int startState(int i) const = 0;
    // A summary kept for line i, made when the line started in state and
    // still true of its text; nullptr when there is none. The search keeps
    // those it makes through keep.
    virtual const LineBrackets *brackets(int i, int state) const
    {
        Q_UNUSED(i);
        Q_UNUSED(state);
        return nullptr;
    }
    virtual void keep(int i, const LineBrackets &brackets) const
    {
        Q_UNUSED(i);
        Q_UNUSED(brackets);
    }
};

// The summaries of the lines of a text, by line number, kept between
// searches; each edit drops those of the lines it touched and moves those
// after them with their lines.
class BracketCache {
public:
    const LineBrackets *find(int line, int state) const;
    void keep(int line, const LineBrackets &brackets);
    // Lines first..lastOld of the text became lines first..lastNew.
    void changed(int first, int lastOld, int lastNew);
    void clear() { m_lines.clear(); }

private:
    std::vector<LineBrackets> m_lines; // a length of -1: none kept
};

struct BracketMatch {
    enum Result { NoBracket, Matched, Unmatched, TooFar };
    Result result = NoBracket;
    int line = -1, column = -1;               // the bracket beside the caret
    int partnerLine = -1, partnerColumn = -1; // its partner when Matched
};

// Whether a bracket stands right before or right after column of line.
bool besideBracket(QStringView line, int column);

// The bracket right before the caret (else right after it) at line, column
// and its partner of the same kind, nesting counted; brackets in strings and
// comments do not count. The search gives up (TooFar) after limit
// characters, a line break counting as one; it asks for the lines it passes
// only, and of those only for the ones the summaries the text keeps (see
// LineSource::brackets) do not tell enough about.
BracketMatch matchBracket(Lexer::Language language, const LineSource &text, int line, int column,
                          int limit = BracketSearchLimit);

} // namespace EditAids
