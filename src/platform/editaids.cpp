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

namespace {
// 0, 1, 2 for (), [], {}.
int kindOf(char16_t c)
{
    return c == '(' || c == ')' ? 0 : c == '[' || c == ']' ? 1 : 2;
}
} // namespace

LineBrackets sumBrackets(Lexer::Language language, QStringView line, int state,
                         QList<Lexer::Span> *notCode)
{
    QList<Lexer::Span> own;
    QList<Lexer::Span> &spans = notCode ? *notCode : own;
    spans.clear();
    LineBrackets b;
    b.length = int(line.size());
    b.startState = quint8(state);
    b.endState = quint8(Lexer::lexNonCode(language, line, state, &spans));
    // For each kind the sum from the line's start (openings +1), its lowest
    // value, and its lowest value before a bracket. Reading back from the
    // end, the sum after passing the brackets from p on is the forward sum
    // before p less the line's net, so the backward low follows from the
    // lowest forward sum before a bracket.
    int sum[3] = {0, 0, 0}, low[3] = {0, 0, 0}, lowBefore[3] = {0, 0, 0};
    const QChar *d = line.constData();
    qsizetype span = 0;
    for (qsizetype c = 0; c < line.size(); ++c) {
        const char16_t u = d[c].unicode();
        if (!partnerOf(u))
            continue;
        while (span < spans.size() && spans[span].start + spans[span].length <= c)
            ++span;
        if (span < spans.size() && spans[span].start <= c)
            continue; // in a string or a comment
        const int k = kindOf(u);
        lowBefore[k] = qMin(lowBefore[k], sum[k]);
        sum[k] += opens(u) ? 1 : -1;
        low[k] = qMin(low[k], sum[k]);
    }
    for (int k = 0; k < 3; ++k) {
        const int back = qMin(0, lowBefore[k] - sum[k]);
        if (qAbs(sum[k]) > 32000 || low[k] < -32000 || back < -32000) {
            b.exact = false;
            continue;
        }
        b.net[k] = qint16(sum[k]);
        b.forwardLow[k] = qint16(low[k]);
        b.backwardLow[k] = qint16(back);
    }
    return b;
}

const LineBrackets *BracketCache::find(int line, int state) const
{
    if (line < 0 || size_t(line) >= m_lines.size())
        return nullptr;
    const LineBrackets &b = m_lines[size_t(line)];
    return b.length >= 0 && b.startState == state ? &b : nullptr;
}

void BracketCache::keep(int line, const LineBrackets &brackets)
{
    if (line < 0)
        return;
    if (size_t(line) >= m_lines.size()) {
        LineBrackets none;
        none.length = -1;
        m_lines.resize(size_t(line) + 1, none);
    }
    m_lines[size_t(line)] = brackets;
}

void BracketCache::changed(int first, int lastOld, int lastNew)
{
    if (first < 0 || lastOld < first || lastNew < first) {
        clear();
        return;
    }
    const size_t size = m_lines.size();
    if (size_t(first) >= size)
        return;
    if (size_t(lastOld) + 1 >= size) {
        // Nothing kept after the change.
        m_lines.resize(size_t(first));
        return;
    }
    LineBrackets none;
    none.length = -1;
    const auto at = m_lines.begin() + first;
    const int oldCount = lastOld - first + 1;
    const int newCount = lastNew - first + 1;
    const int common = qMin(oldCount, newCount);
    std::fill(at, at + common, none);
    if (newCount < oldCount)
        m_lines.erase(at + common, at + oldCount);
    else if (newCount > oldCount)
        m_lines.insert(at + common, size_t(newCount - oldCount), none);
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
    const int kind = kindOf(self);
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

    // Line k, starting in state: passed by the summary kept of it when the
    // partner cannot be on it, else read and scanned (and its summary made
    // for the next search). Returns the state the line ends in; *over tells
    // whether the search is over.
    auto visit = [&](int k, int state, bool *over) {
        const LineBrackets *kept = text.brackets(k, state);
        if (kept && kept->exact &&
            depth + (forward ? kept->forwardLow[kind] : kept->backwardLow[kind]) > 0) {
            // Scanning it would find no partner, only count its characters.
            if (kept->length > 0 && scanned + kept->length > limit) {
                m.result = BracketMatch::TooFar;
                *over = true;
            } else {
                scanned += kept->length + 1;
                depth += forward ? kept->net[kind] : -kept->net[kind];
                *over = false;
            }
            return int(kept->endState);
        }
        here = text.line(k);
        int endState;
        if (kept) {
            notCode.clear();
            endState = Lexer::lexNonCode(language, here, state, &notCode);
        } else {
            const LineBrackets made = sumBrackets(language, here, state, &notCode);
            text.keep(k, made);
            endState = made.endState;
        }
        *over = scanLine(here, forward ? 0 : int(here.size()) - 1, k);
        return endState;
    };

    if (scanLine(here, at, line))
        return m;
    bool over = false;
    if (forward) {
        int state = hereEnd;
        for (int k = line + 1; k < text.lineCount(); ++k) {
            state = visit(k, state, &over);
            if (over)
                return m;
        }
    } else {
        for (int k = line - 1; k >= 0; --k) {
            visit(k, text.startState(k), &over);
            if (over)
                return m;
        }
    }
    m.result = BracketMatch::Unmatched;
    return m;
}

} // namespace EditAids
