#include "editaids.h"

#include <vector>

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

bool isBreak(QChar c) { return c == u'\n' || c == QChar::ParagraphSeparator; }

// A line of the stretch, from and to its indexes, with what is not code.
struct LexedLine {
    int from = 0;
    int to = 0;
    QList<Lexer::Span> notCode;
    int endState = 0;
    bool isCode(int index) const { return !Lexer::spanAt(notCode, index - from); }
};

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
    return (column > 0 && column <= line.size() && partnerOf(line[column - 1].unicode()))
           || (column >= 0 && column < line.size() && partnerOf(line[column].unicode()));
}

BracketMatch matchBracket(Lexer::Language language, QStringView text, int state, int caret,
                          int limit)
{
    BracketMatch m;
    const int n = int(text.size());
    if (caret < 0 || caret > n)
        return m;

    // The lines from the stretch's start on, lexed in order as they are
    // needed: up to the caret's line at once, those after it when a forward
    // search gets there.
    std::vector<LexedLine> lines;
    auto lexNext = [&] {
        LexedLine l;
        l.from = lines.empty() ? 0 : lines.back().to + 1;
        const int startState = lines.empty() ? state : lines.back().endState;
        l.to = l.from;
        while (l.to < n && !isBreak(text[l.to]))
            ++l.to;
        l.endState = Lexer::lexNonCode(language, text.sliced(l.from, l.to - l.from), startState,
                                       &l.notCode);
        lines.push_back(std::move(l));
    };
    do
        lexNext();
    while (lines.back().to < caret);
    const int caretLine = int(lines.size()) - 1;

    const LexedLine &here = lines.back();
    auto bracketAt = [&](int k) {
        return k >= here.from && k < here.to && partnerOf(text[k].unicode()) && here.isCode(k);
    };
    if (bracketAt(caret - 1))
        m.at = caret - 1;
    else if (bracketAt(caret))
        m.at = caret;
    else
        return m;

    const char16_t self = text[m.at].unicode();
    const char16_t partner = partnerOf(self);
    const bool forward = opens(self);
    int depth = 0;
    int scanned = 0;
    // Scans line k from index from in the search's direction; true when the
    // search is over.
    auto scanLine = [&](int k, int from) {
        const LexedLine &l = lines[size_t(k)];
        const int step = forward ? 1 : -1;
        const int end = forward ? l.to : l.from - 1;
        for (int c = from; c != end; c += step) {
            if (++scanned > limit) {
                m.result = BracketMatch::TooFar;
                return true;
            }
            const char16_t u = text[c].unicode();
            if ((u != self && u != partner) || !l.isCode(c))
                continue;
            if (u == self) {
                ++depth;
            } else if (--depth == 0) {
                m.result = BracketMatch::Matched;
                m.partner = c;
                return true;
            }
        }
        ++scanned; // the line break
        return false;
    };

    if (scanLine(caretLine, m.at))
        return m;
    if (forward) {
        while (lines.back().to < n) {
            lexNext();
            if (scanLine(int(lines.size()) - 1, lines.back().from))
                return m;
        }
    } else {
        for (int k = caretLine - 1; k >= 0; --k)
            if (scanLine(k, lines[size_t(k)].to - 1))
                return m;
    }
    m.result = BracketMatch::Unmatched;
    return m;
}

} // namespace EditAids
