#pragma once
// The editor's aids for source documents, as plain logic over lines of text:
// the indentation a new line gets, the level a "}" takes away, and the
// partner of a bracket beside the caret (brackets in strings and comments do
// not count).
#include "javalexer.h"

#include <QString>
#include <QStringView>

#include <functional>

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

// A text seen line by line, with the lexer's start state of each line.
class LineSource {
public:
    virtual ~LineSource() = default;
    virtual int lineCount() const = 0;
    virtual QString line(int i) const = 0;
    virtual int startState(int i) const = 0;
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
// only.
BracketMatch matchBracket(Lexer::Language language, const LineSource &text, int line, int column,
                          int limit = BracketSearchLimit);

} // namespace EditAids
