#include "editaids.h"

namespace EditAids {

QStringView leadingBlanks(QStringView line)
{
    qsizetype k = 0;
    while (k < line.size() && (line[k] == u' ' || line[k] == u'\t'))
        ++k;
    return line.first(k);
}

QString indentForNewLine(QStringView before, QStringView unit)
{
    QString indent = leadingBlanks(before).toString();
    if (before.trimmed().endsWith(u'{'))
        indent += unit;
    return indent;
}

QString outdented(QStringView blanks, QStringView unit)
{
    if (blanks.isEmpty())
        return QString();
    if (blanks.endsWith(u'\t'))
        return blanks.chopped(1).toString();
    // Blanks: take away one unit of them, or as many as there are.
    const qsizetype width = unit == u"\t" || unit.isEmpty() ? 4 : unit.size();
    qsizetype k = blanks.size();
    while (k > 0 && blanks.size() - k < width && blanks[k - 1] == u' ')
        --k;
    return blanks.first(k).toString();
}

namespace {

// The unit one level adds from line a, ending in "{", to line b after it;
// empty when b is not deeper.
QString levelBetween(QStringView a, QStringView b)
{
    const QStringView outer = leadingBlanks(a);
    const QStringView inner = leadingBlanks(b);
    if (inner.size() <= outer.size() || !inner.startsWith(outer))
        return QString();
    const QStringView added = inner.sliced(outer.size());
    return added.contains(u'\t') ? QStringLiteral("\t") : added.toString();
}

} // namespace

QString indentUnit(const std::function<QString(int)> &lineAt, int lineCount, int near, int limit)
{
    // Pairs of a line ending in "{" and the next line that is not empty,
    // nearest first: before the caret's line, then after it.
    auto unitFrom = [&](int first, int last) -> QString {
        // Scans [first, last) in the given direction.
        const int step = first <= last ? 1 : -1;
        for (int i = first; i != last; i += step) {
            if (i < 0 || i >= lineCount)
                break;
            const QString a = lineAt(i);
            if (!QStringView(a).trimmed().endsWith(u'{'))
                continue;
            for (int j = i + 1; j < lineCount && j <= i + 3; ++j) {
                const QString b = lineAt(j);
                if (QStringView(b).trimmed().isEmpty())
                    continue;
                const QString unit = levelBetween(a, b);
                if (!unit.isEmpty())
                    return unit;
                break;
            }
        }
        return QString();
    };
    near = qBound(0, near, qMax(0, lineCount - 1));
    QString unit = unitFrom(near, qMax(-1, near - limit - 1));
    if (unit.isEmpty())
        unit = unitFrom(near + 1, qMin(lineCount, near + 1 + limit));
    return unit.isEmpty() ? QStringLiteral("\t") : unit;
}

namespace {

char16_t partnerOf(char16_t c)
{
    switch (c) {
    case '(': return ')';
    case ')': return '(';
    case '[': return ']';
    case ']': return '[';
    case '{': return '}';
    case '}': return '{';
    default: return 0;
    }
}

bool opens(char16_t c) { return c == '(' || c == '[' || c == '{'; }

// One line with the spans that are not code (strings, comments, and in HTML
// tags' values and comments).
struct LexedLine {
    QString text;
    QList<Lexer::Span> spans;
    int endState = 0;
};

LexedLine lex(Lexer::Language language, const QString &text, int state)
{
    LexedLine l;
    l.text = text;
    l.endState = Lexer::lexLine(language, text, state, &l.spans);
    return l;
}

bool isCode(const LexedLine &l, int column)
{
    const Lexer::Span *s = Lexer::spanAt(l.spans, column);
    if (!s)
        return true;
    switch (s->kind) {
    case Lexer::Kind::String:
    case Lexer::Kind::Comment:
    case Lexer::Kind::Doc:
    case Lexer::Kind::DocTag:
    case Lexer::Kind::AttrValue:
        return false;
    default:
        return true;
    }
}

} // namespace

BracketMatch matchBracket(Lexer::Language language, const LineSource &text, int line, int column,
                          int limit)
{
    BracketMatch m;
    if (line < 0 || line >= text.lineCount())
        return m;
    const LexedLine here = lex(language, text.line(line), text.startState(line));
    auto bracketAt = [&](int c) {
        return c >= 0 && c < here.text.size() && partnerOf(here.text[c].unicode())
               && isCode(here, c);
    };
    int at = -1;
    if (bracketAt(column - 1))
        at = column - 1;
    else if (bracketAt(column))
        at = column;
    if (at < 0)
        return m;
    m.line = line;
    m.column = at;
    const char16_t self = here.text[at].unicode();
    const char16_t partner = partnerOf(self);
    int depth = 0;
    int scanned = 0;

    auto scanLine = [&](const LexedLine &l, int from, int to, int step, int lineNo) {
        for (int c = from; c != to; c += step) {
            if (++scanned > limit) {
                m.result = BracketMatch::TooFar;
                return true;
            }
            const char16_t u = l.text[c].unicode();
            if (u != self && u != partner)
                continue;
            if (!isCode(l, c))
                continue;
            if (u == self) {
                ++depth;
            } else if (--depth == 0) {
                m.result = BracketMatch::Matched;
                m.partnerLine = lineNo;
                m.partnerColumn = c;
                return true;
            }
        }
        ++scanned; // the line break
        return false;
    };

    if (opens(self)) {
        if (scanLine(here, at, int(here.text.size()), 1, line))
            return m;
        int state = here.endState;
        for (int k = line + 1; k < text.lineCount(); ++k) {
            const LexedLine l = lex(language, text.line(k), state);
            state = l.endState;
            if (scanLine(l, 0, int(l.text.size()), 1, k))
                return m;
        }
    } else {
        if (scanLine(here, at, -1, -1, line))
            return m;
        for (int k = line - 1; k >= 0; --k) {
            const LexedLine l = lex(language, text.line(k), text.startState(k));
            if (scanLine(l, int(l.text.size()) - 1, -1, -1, k))
                return m;
        }
    }
    m.result = BracketMatch::Unmatched;
    return m;
}

} // namespace EditAids
