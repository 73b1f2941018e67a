#pragma once
// The lexer behind the editor's colours: Java sources and HTML pages, one line
// at a time. A line is lexed from the state the previous line ended in
// (inside a block comment, a Javadoc comment, a text block, an HTML comment or
// tag, or none), so a view can colour the lines it shows without lexing the
// rest of the text.
//
// Plain logic: no widget, no document.
#include <QList>
#include <QStringView>

namespace Lexer {

enum class Language : quint8 { None, Java, Html };

// ".java" and ".html" documents are coloured; every other name is plain.
Language languageOf(QStringView fileName);

// The colour class of a span. Plain text has no span.
enum class Kind : quint8 {
    Keyword,
    Literal, // numbers, true, false, null
    String,  // string and character literals, text blocks
    Comment,
    Doc,    // a Javadoc comment /** ... */
    DocTag, // @param and the like inside one
    Annotation,
    Tag,       // <name, </name, >, />
    AttrName,  // an attribute's name inside a tag
    AttrValue, // its value
};

struct Span {
    int start;
    int length;
    Kind kind;
    friend bool operator==(const Span &, const Span &) = default;
};

// The state a line starts in. 0 starts every text.
enum State : int {
    Normal = 0,
    // Java
    InComment = 1,
    InDoc = 2,
    InTextBlock = 3,
    // HTML
    InHtmlComment = 1,
    InTag = 2,
    InValueDouble = 3,
    InValueSingle = 4,
};
constexpr int StateCount = 5;

// Lexes one line (without its line break) that starts in state. Appends the
// line's coloured spans to spans when given (in order, never overlapping) and
// returns the state the line ends in. With Language::None nothing is coloured.
int lexLine(Language language, QStringView line, int state, QList<Span> *spans = nullptr);

// Like lexLine, but appends only the spans that are not code: strings and
// comments (in HTML also attribute values). Quicker: names and numbers are
// not looked at.
int lexNonCode(Language language, QStringView line, int state, QList<Span> *spans);

// The span that holds column, or nullptr.
const Span *spanAt(const QList<Span> &spans, int column);

} // namespace Lexer
