/*
 * Splits Java and HTML text into coloured or classified spans, one line at a time. Whatever a line
 * leaves open, such as a comment, a text block or a tag, is returned as an integer state that has
 * to be passed in with the following line, so lines must be read in order. The two public
 * functions wrap the caller's list in an Out, which decides what spans are kept, and lex hands the
 * line to the scanner of its language. Text without a span is plain, and spans are appended from
 * left to right without overlap, which spanAt relies on.
 */
#include "javalexer.h"

#include <algorithm>
#include <iterator>

namespace Lexer {

// Only the ending counts, without regard to case, so a full path works as well as a bare name and
// "Main.JAVA" is Java. Other endings, ".htm" among them, give None, for which lex makes no spans.
Language languageOf(QStringView fileName)
{
    if (fileName.endsWith(u".java", Qt::CaseInsensitive))
        return Language::Java;
    if (fileName.endsWith(u".html", Qt::CaseInsensitive))
        return Language::Html;
    return Language::None;
}

// Needs spans sorted by start and not overlapping. The result points into the list, so it holds
// only until the list changes.
const Span *spanAt(const QList<Span> &spans, int column)
{
    // Finds the first span that starts after the column; the one before it is the sole candidate.
    // With spans 0..2 and 5..6, column 3 steps back to the first span, whose end is 3, and gives
    // null.
    auto it = std::upper_bound(spans.begin(), spans.end(), column,
                               [](int c, const Span &s) { return c < s.start; });
    if (it == spans.begin())
        return nullptr;
    --it;
    return column < it->start + it->length ? &*it : nullptr;
}

namespace {

// Java's reserved words, and the contextual ones of current Java (var,
// record, sealed, permits, yield); sorted for the search.
constexpr std::u16string_view Keywords[] = {
    u"abstract", u"assert", u"boolean",      u"break",    u"byte",       u"case",    u"catch",
    u"char",     u"class",  u"const",        u"continue", u"default",    u"do",      u"double",
    u"else",     u"enum",   u"extends",      u"final",    u"finally",    u"float",   u"for",
    u"goto",     u"if",     u"implements",   u"import",   u"instanceof", u"int",     u"interface",
    u"long",     u"native", u"new",          u"package",  u"permits",    u"private", u"protected",
    u"public",   u"record", u"return",       u"sealed",   u"short",      u"static",  u"strictfp",
    u"super",    u"switch", u"synchronized", u"this",     u"throw",      u"throws",  u"transient",
    u"try",      u"var",    u"void",         u"volatile", u"while",      u"yield",
};
// isKeyword uses a binary search, which would miss words in an unsorted table, so a word added out
// of order stops the build.
static_assert(std::is_sorted(std::begin(Keywords), std::end(Keywords)));

bool isKeyword(QStringView word)
{
    const std::u16string_view w(reinterpret_cast<const char16_t *>(word.utf16()), word.size());
    return std::binary_search(std::begin(Keywords), std::end(Keywords), w);
}

// The contextual keywords are ordinary names elsewhere: "var x", "record
// Point(", "sealed interface", "permits A" put a name after them, and a
// yield statement has an expression after it, never an assignment or a call.
bool isContextual(QStringView word)
{
    return word == u"var" || word == u"record" || word == u"sealed" || word == u"permits" ||
           word == u"yield";
}

bool actsAsKeyword(QStringView word, QStringView rest);

bool isLiteralWord(QStringView word)
{
    return word == u"true" || word == u"false" || word == u"null";
}

bool isIdentStart(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 128)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == '$';
    // A letter outside the basic plane arrives as two UTF-16 units, neither a letter by itself.
    // Its high surrogate is accepted here, and isIdentPart accepts both halves so that a pair is
    // not split.
    return c.isLetter() || c.isHighSurrogate();
}

bool isIdentPart(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 128)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
               u == '_' || u == '$';
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate();
}

bool isDigit(char16_t u)
{
    return u >= '0' && u <= '9';
}

// rest is the text directly after the word. "var x" finds the x and is a keyword; "var = 1" finds
// "=" and is a name.
bool actsAsKeyword(QStringView word, QStringView rest)
{
    qsizetype k = 0;
    while (k < rest.size() && (rest[k] == u' ' || rest[k] == u'\t'))
        ++k;
    // Nothing follows on this line, and the next line is not known here, so the word counts as a
    // name.
    if (k == rest.size())
        return false;
    const QChar next = rest[k];
    if (word == u"yield") {
        if (k == 0)
            return false; // yield( or yield. : a method or a member named so
        const char16_t u = next.unicode();
        // A single "=" is an assignment to a variable called yield; "==" is not one.
        const bool assigns = u == '=' && !(k + 1 < rest.size() && rest[k + 1] == u'=');
        return !assigns && u != '.' && u != ';' && u != ')' && u != ',';
    }
    return isIdentStart(next);
}

bool isHexDigit(char16_t u)
{
    return isDigit(u) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// Decides what Out keeps in NonCode mode. Tags and attribute names count as code, attribute values
// do not.
bool isNonCode(Kind kind)
{
    switch (kind) {
    case Kind::String:
    case Kind::Comment:
    case Kind::Doc:
    case Kind::DocTag:
    case Kind::AttrValue:
        return true;
    default:
        return false;
    }
}

// Where the spans go: nowhere (only the end state is asked for), all of
// them, or only those that are not code.
class Out {
public:
    enum Detail { StateOnly, NonCode, Full };
    // Without a list the detail drops to StateOnly, so add returns before it would use the null
    // pointer.
    Out(QList<Span> *spans, Detail detail) : m_spans(spans), m_detail(spans ? detail : StateOnly) {}
    // Whether names, numbers and annotations matter.
    bool full() const { return m_detail == Full; }
    // to is exclusive. Empty ranges are dropped, so scanners may add a piece without checking its
    // length first, for example the text before a tag that begins the line.
    void add(int from, int to, Kind kind)
    {
        if (m_detail == StateOnly || to <= from || (m_detail == NonCode && !isNonCode(kind)))
            return;
        m_spans->append(Span{from, to - from, kind});
    }

private:
    QList<Span> *m_spans;
    Detail m_detail;
};

// ---- Java ------------------------------------------------------------------

// The body of a block comment from i on; returns the position after its "*/",
// or -1 when the comment goes on past the line. In a Javadoc comment the
// @tags get their own spans.
int javaComment(QStringView s, int i, int start, bool doc, Out &out)
{
    const int n = int(s.size());
    const Kind kind = doc ? Kind::Doc : Kind::Comment;
    int segment = start;
    while (i < n) {
        const char16_t u = s[i].unicode();
        if (u == '*' && i + 1 < n && s[i + 1] == u'/') {
            out.add(segment, i + 2, kind);
            return i + 2;
        }
        // Tags are split off only in full detail; otherwise a Javadoc comment stays one Doc span
        // on each line.
        if (doc && u == '@' && out.full() && i + 1 < n && isIdentStart(s[i + 1])) {
            // The character before decides whether "@" starts a tag: "{@link" does, while "a@b"
            // stays text.
            const char16_t before = i > 0 ? s[i - 1].unicode() : u' ';
            if (before == ' ' || before == '\t' || before == '*' || before == '{') {
                int j = i + 1;
                while (j < n && isIdentPart(s[j]))
                    ++j;
                // For " * @param x" this adds 0..2 as Doc and the next line adds 3..8 as DocTag;
                // the rest from 9 on follows as Doc.
                out.add(segment, i, kind);
                out.add(i, j, Kind::DocTag);
                segment = i = j;
                continue;
            }
        }
        ++i;
    }
    out.add(segment, n, kind);
    // The line ended inside the comment, and the caller turns -1 into the state to carry on.
    return -1;
}

// The body of a text block from i on; returns the position after its closing
// quotes, or -1 when it goes on past the line.
int javaTextBlock(QStringView s, int i)
{
    const int n = int(s.size());
    while (i < n) {
        const char16_t u = s[i].unicode();
        // Skips the escaped character too, so a quote after a backslash does not count towards the
        // closing three. At the line's end i may pass n, which ends the loop.
        if (u == '\\') {
            i += 2;
            continue;
        }
        if (u == '"' && i + 2 < n && s[i + 1] == u'"' && s[i + 2] == u'"')
            return i + 3;
        ++i;
    }
    return -1;
}

// A string or character literal opened at i by quote; it ends at the line's
// end if it is not closed before.
int javaQuoted(QStringView s, int i, char16_t quote)
{
    const int n = int(s.size());
    for (++i; i < n; ++i) {
        const char16_t u = s[i].unicode();
        if (u == '\\')
            ++i;
        else if (u == quote)
            return i + 1;
    }
    // Returns n and not i, because a backslash as the last character carries i one past the end.
    return n;
}

// A number literal at i in any Java form: decimal, hex, octal and binary
// integers with underscores and an L suffix, decimal and hex floating point
// with exponents and f/d suffixes.
int javaNumber(QStringView s, int i)
{
    const int n = int(s.size());
    // Reads past the line as a null character, so the lookahead below needs no bounds checks of
    // its own.
    auto at = [&](int k) -> char16_t { return k < n ? s[k].unicode() : u'\0'; };
    // Underscores are taken wherever they stand. The scanner finds where a number ends and does
    // not check that it is well formed.
    auto digits = [&](int k, bool (*accept)(char16_t)) {
        while (k < n && (accept(s[k].unicode()) || s[k] == u'_'))
            ++k;
        return k;
    };
    const char16_t c0 = at(i), c1 = at(i + 1);
    if (c0 == '0' && (c1 == 'x' || c1 == 'X')) {
        // The letters a to f are digits here, so in "0x1f" the f is part of the value and never
        // reaches the suffix test below.
        i = digits(i + 2, isHexDigit);
        if (at(i) == '.')
            i = digits(i + 1, isHexDigit);
        if (at(i) == 'p' || at(i) == 'P') {
            ++i;
            if (at(i) == '+' || at(i) == '-')
                ++i;
            i = digits(i, isDigit);
        }
    } else if (c0 == '0' && (c1 == 'b' || c1 == 'B')) {
        i = digits(i + 2, [](char16_t u) { return u == '0' || u == '1'; });
    } else {
        i = digits(i, isDigit);
        // "1.", "1.5", "1.e3", "1.f"; a name after the point is no part
        // of the number.
        const char16_t after = at(i + 1);
        // For "1.e3" the point is taken, no digits follow it, and the exponent test below then
        // reads "e3". A number such as ".5" also comes this way, with no digits before the point.
        if (at(i) == '.' && (!isIdentStart(QChar(after)) || after == 'e' || after == 'E' ||
                             after == 'f' || after == 'F' || after == 'd' || after == 'D'))
            i = digits(i + 1, isDigit);
        // The e belongs to the number only when digits follow, with or without a sign; in "1e" it
        // is left out.
        if ((at(i) == 'e' || at(i) == 'E') &&
            (isDigit(at(i + 1)) ||
             ((at(i + 1) == '+' || at(i + 1) == '-') && isDigit(at(i + 2))))) {
            // Steps over the e and the character after it, which the test above has shown to be a
            // digit or a sign: in "1e-5" the digits then start at the 5.
            i += 2;
            i = digits(i, isDigit);
        }
    }
    switch (at(i)) {
    case 'l':
    case 'L':
    case 'f':
    case 'F':
    case 'd':
    case 'D':
        ++i;
        break;
    default:
        break;
    }
    return i;
}

// Finishes what the previous line left open, then scans the rest from the position after it. A
// construct still open at the end returns its own state.
int lexJava(QStringView s, int state, Out &out)
{
    const int n = int(s.size());
    int i = 0;
    if (state == InComment || state == InDoc) {
        i = javaComment(s, 0, 0, state == InDoc, out);
        // The whole line lay inside the comment, so the state goes on unchanged.
        if (i < 0)
            return state;
    } else if (state == InTextBlock) {
        i = javaTextBlock(s, 0);
        out.add(0, i < 0 ? n : i, Kind::String);
        if (i < 0)
            return InTextBlock;
    }
    if (!out.full()) {
        // Only the end state, or only what is not code, is asked for: only
        // comments and quotes matter, and the loop below would look at every
        // name and number.
        while (i < n) {
            const char16_t u = s[i].unicode();
            if (u == '/' && i + 1 < n) {
                const char16_t next = s[i + 1].unicode();
                if (next == '/') {
                    out.add(i, n, Kind::Comment);
                    return Normal;
                }
                if (next == '*') {
                    const bool doc =
                        i + 2 < n && s[i + 2] == u'*' && !(i + 3 < n && s[i + 3] == u'/');
                    i = javaComment(s, i + (doc ? 3 : 2), i, doc, out);
                    if (i < 0)
                        return doc ? InDoc : InComment;
                    continue;
                }
            } else if (u == '"') {
                const int start = i;
                // Two quotes without a third are an empty string, which javaQuoted reads below.
                if (i + 2 < n && s[i + 1] == u'"' && s[i + 2] == u'"') {
                    i = javaTextBlock(s, i + 3);
                    out.add(start, i < 0 ? n : i, Kind::String);
                    if (i < 0)
                        return InTextBlock;
                    continue;
                }
                i = javaQuoted(s, i, u'"');
                out.add(start, i, Kind::String);
                continue;
            } else if (u == '\'') {
                // Character literals have to be skipped as a unit, or the quote in '"' would open
                // a string.
                const int start = i;
                i = javaQuoted(s, i, u'\'');
                out.add(start, i, Kind::String);
                continue;
            }
            ++i;
        }
        return Normal;
    }
    // The full scan. It must treat comments and quotes just as the shorter loop above does, or
    // lexLine and lexNonCode would return different states for the same line.
    while (i < n) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
        const char16_t next = i + 1 < n ? s[i + 1].unicode() : u'\0';
        if (u == '/' && next == '/') {
            out.add(i, n, Kind::Comment);
            return Normal;
        }
        if (u == '/' && next == '*') {
            // "/**/" is an empty comment, not the start of a Javadoc one.
            const bool doc = i + 2 < n && s[i + 2] == u'*' && !(i + 3 < n && s[i + 3] == u'/');
            const int start = i;
            i = javaComment(s, i + (doc ? 3 : 2), start, doc, out);
            if (i < 0)
                return doc ? InDoc : InComment;
            continue;
        }
        if (u == '"') {
            const int start = i;
            if (next == '"' && i + 2 < n && s[i + 2] == u'"') {
                i = javaTextBlock(s, i + 3);
                out.add(start, i < 0 ? n : i, Kind::String);
                if (i < 0)
                    return InTextBlock;
                continue;
            }
            i = javaQuoted(s, i, u'"');
            out.add(start, i, Kind::String);
            continue;
        }
        if (u == '\'') {
            const int start = i;
            i = javaQuoted(s, i, u'\'');
            out.add(start, i, Kind::String);
            continue;
        }
        if (u == '@' && i + 1 < n && isIdentStart(s[i + 1])) {
            const int start = i;
            int j = i + 1;
            // A qualified name: @java.lang.Deprecated
            for (;;) {
                while (j < n && isIdentPart(s[j]))
                    ++j;
                // A point is passed only when a name follows, so in "@A." the point stays outside
                // the span.
                if (j + 1 < n && s[j] == u'.' && isIdentStart(s[j + 1]))
                    ++j;
                else
                    break;
            }
            // "@interface" declares an annotation type and is coloured as a keyword.
            const bool declaration = s.sliced(start + 1, j - start - 1) == u"interface";
            out.add(start, j, declaration ? Kind::Keyword : Kind::Annotation);
            i = j;
            continue;
        }
        // A name is consumed whole further down, so the digit in "x1" does not arrive here as a
        // number.
        if (isDigit(u) || (u == '.' && isDigit(next))) {
            const int start = i;
            i = javaNumber(s, i);
            out.add(start, i, Kind::Literal);
            continue;
        }
        if (isIdentStart(c)) {
            const int start = i;
            while (i < n && isIdentPart(s[i]))
                ++i;
            const QStringView word = s.sliced(start, i - start);
            // The hyphen is no part of a name, so the word read so far is only "non". "-sealed" is
            // 7 characters long, and a name character after it, as in "non-sealedX", makes this an
            // ordinary subtraction.
            if (word == u"non" && s.sliced(i).startsWith(u"-sealed") &&
                !(i + 7 < n && isIdentPart(s[i + 7]))) {
                i += 7;
                out.add(start, i, Kind::Keyword);
            } else if (isKeyword(word) &&
                       (!isContextual(word) || actsAsKeyword(word, s.sliced(i)))) {
                out.add(start, i, Kind::Keyword);
            } else if (isLiteralWord(word)) {
                out.add(start, i, Kind::Literal);
            }
            // Any other name gets no span and is shown as plain text.
            continue;
        }
        ++i;
    }
    return Normal;
}

// ---- HTML ------------------------------------------------------------------

bool isSpace(char16_t u)
{
    return u == ' ' || u == '\t' || u == '\f' || u == '\r';
}

// Inside a tag from i on: attributes, values, the closing ">" or "/>".
// Returns the state the line ends in and sets i to where the tag ended.
int htmlInTag(QStringView s, int &i, int state, Out &out)
{
    const int n = int(s.size());
    // Goes on with a quoted value from an earlier line. The state tells which quote closes it, so
    // the other kind may stand inside.
    if (state == InValueDouble || state == InValueSingle) {
        const char16_t quote = state == InValueDouble ? u'"' : u'\'';
        const int end = int(s.sliced(i).indexOf(QChar(quote)));
        if (end < 0) {
            out.add(i, n, Kind::AttrValue);
            i = n;
            return state;
        }
        // end counts from i, and one more takes in the closing quote: for ab" it is 2 and the span
        // is 3 long.
        out.add(i, i + end + 1, Kind::AttrValue);
        i += end + 1;
    }
    while (i < n) {
        const char16_t u = s[i].unicode();
        if (isSpace(u)) {
            ++i;
        } else if (u == '>') {
            out.add(i, i + 1, Kind::Tag);
            ++i;
            // Normal tells lexHtml that the tag is closed and that text follows from i on.
            return Normal;
        } else if (u == '/' && i + 1 < n && s[i + 1] == u'>') {
            out.add(i, i + 2, Kind::Tag);
            i += 2;
            return Normal;
        } else if (u == '=') {
            ++i;
            while (i < n && isSpace(s[i].unicode()))
                ++i;
            if (i >= n)
                break;
            const char16_t v = s[i].unicode();
            const int start = i;
            if (v == '"' || v == '\'') {
                // end counts from after the opening quote, so adding 2 below passes both quotes:
                // "ab" has end 2 and moves i by 4.
                const int end = int(s.sliced(i + 1).indexOf(QChar(v)));
                if (end < 0) {
                    out.add(start, n, Kind::AttrValue);
                    i = n;
                    return v == '"' ? InValueDouble : InValueSingle;
                }
                i += end + 2;
            } else {
                // An unquoted value runs to a blank or ">", so the slashes of a path such as a/b
                // stay in it.
                while (i < n && !isSpace(s[i].unicode()) && s[i] != u'>')
                    ++i;
            }
            out.add(start, i, Kind::AttrValue);
        } else {
            const int start = i;
            // Stops before "/>" so that the next round reads it as the tag's end; a slash without
            // ">" stays in the name.
            while (i < n && !isSpace(s[i].unicode()) && s[i] != u'=' && s[i] != u'>' &&
                   !(s[i] == u'/' && i + 1 < n && s[i + 1] == u'>'))
                ++i;
            if (i == start)
                ++i;
            out.add(start, i, Kind::AttrName);
        }
    }
    // The line ended before the tag did; the next line goes on with its attributes.
    return InTag;
}

int lexHtml(QStringView s, int state, Out &out)
{
    const int n = int(s.size());
    int i = 0;
    if (state == InHtmlComment) {
        const int end = int(s.indexOf(u"-->"));
        if (end < 0) {
            out.add(0, n, Kind::Comment);
            return InHtmlComment;
        }
        i = end + 3;
        out.add(0, i, Kind::Comment);
    } else if (state != Normal) {
        // Here the line begins inside a tag or a quoted value. Unless that tag closes, htmlInTag
        // has used up the whole line and there is nothing left to scan.
        state = htmlInTag(s, i, state, out);
        if (state != Normal)
            return state;
    }
    while (i < n) {
        if (s[i] != u'<') {
            ++i;
            continue;
        }
        if (s.sliced(i).startsWith(u"<!--")) {
            // end counts from after the opener, so the comment is 4 + end + 3 long: "<!--a-->" has
            // end 1 and length 8.
            const int end = int(s.sliced(i + 4).indexOf(u"-->"));
            if (end < 0) {
                out.add(i, n, Kind::Comment);
                return InHtmlComment;
            }
            out.add(i, i + 4 + end + 3, Kind::Comment);
            i += 4 + end + 3;
            continue;
        }
        const char16_t next = i + 1 < n ? s[i + 1].unicode() : u'\0';
        // In "a < b" a blank follows, so the sign is text. At the line's end next is a null
        // character, which gives the same result.
        if (!(isIdentStart(QChar(next)) || next == '/' || next == '!' || next == '?')) {
            ++i; // a lone "<" in the text
            continue;
        }
        if (next == '!' || next == '?') {
            // A declaration (<!DOCTYPE html>) or an instruction: one piece,
            // no attributes in it.
            const int end = int(s.sliced(i).indexOf(u'>'));
            // Without a ">" on this line the piece is read below like any tag, so that its state
            // carries over to the next line.
            if (end >= 0) {
                out.add(i, i + end + 1, Kind::Tag);
                i += end + 1;
                continue;
            }
        }
        const int start = i;
        // Passes "<" and the character already checked, which may be the slash of an end tag. For
        // "</p>" the first span is "</p", and htmlInTag adds ">" as a span of its own.
        i += 2;
        while (i < n && !isSpace(s[i].unicode()) && s[i] != u'>' &&
               !(s[i] == u'/' && i + 1 < n && s[i + 1] == u'>'))
            ++i;
        out.add(start, i, Kind::Tag);
        state = htmlInTag(s, i, InTag, out);
        if (state != Normal)
            return state;
    }
    return Normal;
}

int lex(Language language, QStringView line, int state, Out &out)
{
    // A state outside the known range starts afresh as Normal instead of reaching the scanners.
    if (state < 0 || state >= StateCount)
        state = Normal;
    switch (language) {
    case Language::Java:
        return lexJava(line, state, out);
    case Language::Html:
        return lexHtml(line, state, out);
    case Language::None:
        break;
    }
    return Normal;
}

} // namespace

// Appends to spans without clearing it, so a caller that reuses a list empties it first. With null
// only the end state is worked out, which for Java takes the shorter loop.
int lexLine(Language language, QStringView line, int state, QList<Span> *spans)
{
    Out out(spans, Out::Full);
    return lex(language, line, state, out);
}

// Gives the same end state as lexLine, so a state from either function can be passed to the other.
int lexNonCode(Language language, QStringView line, int state, QList<Span> *spans)
{
    Out out(spans, Out::NonCode);
    return lex(language, line, state, out);
}

} // namespace Lexer
