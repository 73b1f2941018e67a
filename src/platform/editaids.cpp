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
    case '(':
        return ')';
    case ')':
        return '(';
    case '[':
        return ']';
    case ']':
        return '[';
    case '{':
        return '}';
    case '}':
        return '{';
    default:
        return 0;
    }
}

bool opens(char16_t c)
{
    return c == '(' || c == '[' || c == '{';
}

} // namespace

bool endsInOpeningBrace(Lexer::Language language, QStringView before, int state)
{
    qsizetype last = before.size() - 1;
    while (last >= 0 && (before[last] == u' ' || before[last] == u'\t'))
        --last;
    if (last < 0 || before[last] != u'{')
        return false;
    QList<Lexer::Span> notCode;
    Lexer::lexNonCode(language, before, state, &notCode);
    return !Lexer::spanAt(notCode, int(last));
}

bool besideBracket(QStringView line, int column)
{
    return (column > 0 && column <= line.size() && partnerOf(line[column - 1].unicode())) ||
           (column >= 0 && column < line.size() && partnerOf(line[column].unicode()));
}

BracketMatch matchBracket(Lexer::Language language, const LineSource &text, int line, int column,
                          int limit)
{
    BracketMatch m;
    if (line < 0 || line >= text.lineCount())
        return m;
    // One list for the spans of every line lexed: each line is done with
    // before the next one is lexed.
    QList<Lexer::Span> notCode;
    QString here = text.line(line);
    const int hereEnd = Lexer::lexNonCode(language, here, text.startState(line), &notCode);
    auto bracketAt = [&](int c) {
        return c >= 0 && c < here.size() && partnerOf(here[c].unicode()) &&
               !Lexer::spanAt(notCode, c);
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
    const char16_t self = here[at].unicode();
    const char16_t partner = partnerOf(self);
    const bool forward = opens(self);
    int depth = 0;
    int scanned = 0;

    // Scans s (line lineNo, its spans in notCode) from column from in the
    // search's direction; true when the search is over.
    auto scanLine = [&](const QString &s, int from, int lineNo) {
        const int step = forward ? 1 : -1;
        const int end = forward ? int(s.size()) : -1;
        for (int c = from; c != end; c += step) {
            if (++scanned > limit) {
                m.result = BracketMatch::TooFar;
                return true;
            }
            const char16_t u = s[c].unicode();
            if ((u != self && u != partner) || Lexer::spanAt(notCode, c))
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

    if (scanLine(here, at, line))
        return m;
    if (forward) {
        int state = hereEnd;
        for (int k = line + 1; k < text.lineCount(); ++k) {
            here = text.line(k);
            notCode.clear();
            state = Lexer::lexNonCode(language, here, state, &notCode);
            if (scanLine(here, 0, k))
                return m;
        }
    } else {
        for (int k = line - 1; k >= 0; --k) {
            here = text.line(k);
            notCode.clear();
            Lexer::lexNonCode(language, here, text.startState(k), &notCode);
            if (scanLine(here, int(here.size()) - 1, k))
                return m;
        }
    }
    m.result = BracketMatch::Unmatched;
    return m;
}

} // namespace EditAids
