#include "errlog.h"

#include "application.h"
#include "errors.h"
#include "filenames.h"
#include "main.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>

TForm4 *Form4 = nullptr;

QString JumpLineText(const QString &messageLine, int pathLength)
{
    QString text = messageLine.mid(pathLength + 1);
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0)
        text.truncate(colon);
    return text;
}

QString MessageFilePath(const QString &messageLine)
{
    // The path ends at a ':' followed by digits and another ':'. A path may
    // hold colons of its own, so every such place is tried, shortest first.
    if (!messageLine.startsWith(u'/'))
        return QString();
    for (qsizetype colon = messageLine.indexOf(u':'); colon > 0;
         colon = messageLine.indexOf(u':', colon + 1)) {
        qsizetype digits = colon + 1;
        while (digits < messageLine.size() && messageLine[digits].isDigit())
            ++digits;
        if (digits == colon + 1 || digits >= messageLine.size() || messageLine[digits] != u':')
            continue;
        // Only what Open would open: a ".java" or ".html" file.
        // A path that is not UTF-8 is shown with stand-ins: the file they stand for.
        const QString path = ResolveShownPath(messageLine.left(colon));
        const QString ext = ExtractFileExt(path);
        if ((ext == QLatin1String(".java") || ext == QLatin1String(".html")) && IsRegularFile(path))
            return path;
    }
    return QString();
}

bool JumpTextNamesLine(const QString &text)
{
    // Ordinal comparison: code unit by code unit, a proper prefix sorting first.
    return QString::compare(text, QLatin1String("0"), Qt::CaseSensitive) > 0 &&
           QString::compare(text, QLatin1String("99999"), Qt::CaseSensitive) < 0;
}

CompileCounts CountCompileMessages(const QString &log)
{
    // javac ends with "N error(s)" and "N warning(s)" on lines of their own.
    CompileCounts counts;
    for (QStringView line : QStringView(log).split(u'\n')) {
        line = line.trimmed();
        const qsizetype blank = line.indexOf(u' ');
        if (blank <= 0)
            continue;
        bool ok = false;
        const int n = line.left(blank).toInt(&ok);
        if (!ok)
            continue;
        const QStringView word = line.mid(blank + 1);
        if (word == u"error" || word == u"errors") {
            counts.errors = n;
            counts.counted = true;
        } else if (word == u"warning" || word == u"warnings") {
            counts.warnings = n;
            counts.counted = true;
        }
    }
    return counts;
}

namespace {
// The header of a message: the path, ':', digits, ':', " error: " or
// " warning: ". A path may hold colons and blanks of its own, so every
// colon followed by digits and the kind is tried, leftmost first.
bool parseMessageHeader(QStringView line, CompileMessage *m)
{
    for (qsizetype colon = line.indexOf(u':'); colon > 0; colon = line.indexOf(u':', colon + 1)) {
        qsizetype digits = colon + 1;
        while (digits < line.size() && line[digits].isDigit())
            ++digits;
        if (digits == colon + 1 || digits >= line.size() || line[digits] != u':')
            continue;
        const QStringView rest = line.mid(digits + 1);
        static const struct {
            const char16_t *word;
            CompileMessage::Kind kind;
        } kinds[] = {{u" error: ", CompileMessage::Error},
                     {u" warning: ", CompileMessage::Warning}};
        for (const auto &k : kinds) {
            const QStringView word(k.word);
            if (rest.startsWith(word)) {
                m->path = line.left(colon).toString();
                m->line = line.mid(colon + 1, digits - colon - 1).toInt();
                m->kind = k.kind;
                m->text = rest.mid(word.size()).toString();
                m->column = -1;
                return m->line > 0;
            }
        }
    }
    return false;
}

// A caret line: blanks and tabs, one '^', nothing after it but blanks.
qsizetype caretColumn(QStringView line)
{
    const qsizetype caret = line.indexOf(u'^');
    if (caret < 0 || !line.mid(caret + 1).trimmed().isEmpty())
        return -1;
    for (qsizetype i = 0; i < caret; ++i)
        if (line[i] != u' ' && line[i] != u'\t')
            return -1;
    return caret;
}
} // namespace

QList<CompileMessage> ParseCompileMessages(const QString &log)
{
    QList<QStringView> lines = QStringView(log).split(u'\n');
    for (QStringView &l : lines)
        if (l.endsWith(u'\r'))
            l.chop(1);
    QList<CompileMessage> out;
    CompileMessage m;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!parseMessageHeader(lines[i], &m))
            continue;
        qsizetype next = i + 1;
        // The source line and the caret under it.
        if (next + 1 < lines.size()) {
            const qsizetype column = caretColumn(lines[next + 1]);
            if (column >= 0) {
                m.column = int(column);
                next += 2;
            }
        }
        // Detail lines ("  symbol:   method foo()") are indented; a message
        // without a caret line has none that can be told from other text.
        if (m.column >= 0) {
            CompileMessage probe;
            while (next < lines.size() && lines[next].startsWith(u' ') &&
                   !parseMessageHeader(lines[next], &probe)) {
                m.text += u'\n' + lines[next].trimmed().toString();
                ++next;
            }
        }
        out.append(m);
        i = next - 1;
    }
    return out;
}

RichEdit::Mark MarkForMessage(const CompileMessage &message, const QString &lineText)
{
    RichEdit::Mark mark;
    mark.line = message.line - 1;
    mark.warning = message.kind == CompileMessage::Warning;
    mark.text = message.text;
    const int length = int(lineText.size());
    if (message.column < 0) {
        int from = 0;
        while (from < length && lineText[from].isSpace())
            ++from;
        mark.from = from == length ? 0 : from;
        mark.to = length;
        return mark;
    }
    const auto word = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; };
    int at = qMin(message.column, length - 1);
    if (at < 0) {
        mark.from = mark.to = 0;
        return mark;
    }
    if (!word(lineText[at])) {
        mark.from = at;
        mark.to = at + 1;
        return mark;
    }
    int from = at, to = at + 1;
    while (from > 0 && word(lineText[from - 1]))
        --from;
    while (to < length && word(lineText[to]))
        ++to;
    mark.from = from;
    mark.to = to;
    return mark;
}

QString CompileStatusText(const QString &name, const CompileCounts &counts, bool logShown,
                          qint64 ms)
{
    const QString took = ms < 1000 ? QStringLiteral("%1 ms").arg(ms)
                                   : QStringLiteral("%1 s").arg(ms / 1000.0, 0, 'f', 1);
    if (logShown && !counts.counted)
        return QStringLiteral("Compiled %1: see the Error Log (%2)").arg(name, took);
    const auto plural = [](int n, const char *word) {
        return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(word)).arg(n == 1 ? "" : "s");
    };
    QString text = counts.errors ? plural(counts.errors, "error") : QStringLiteral("no errors");
    if (counts.warnings)
        text += QStringLiteral(", ") + plural(counts.warnings, "warning");
    return QStringLiteral("Compiled %1: %2 (%3)").arg(name, text, took);
}

TForm4::TForm4(TForm1 *main) : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), m_main(main)
{
    setWindowTitle(QStringLiteral("Error Log"));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    setFont(f);
    setGeometry(237, 308, 461, 121);
    RichEdit1 = new RichEdit(this);
    RichEdit1->setGeometry(4, 4, 445, 85);
    RichEdit1->setReadOnly(true);
    RichEdit1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(9);
    RichEdit1->setFont(mono);
    // javac's message follows the file's full path; wrapped, it is readable
    // without scrolling. The jump counts whole log lines all the same.
    RichEdit1->setWordWrap(true);
    RichEdit1->OnMouseDown = [this](RichEdit *e, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        Application::guarded([&] { RichEdit1MouseDown(e); });
    };
    RichEdit1->installEventFilter(this);
    // The main window's keys work here too: F7 compiles again, F8 runs.
    if (m_main) {
        for (QAction *menu : m_main->menuBar()->actions())
            if (menu->menu())
                for (QAction *a : menu->menu()->actions())
                    if (!a->shortcuts().isEmpty())
                        addAction(a);
    }
    // The designed size is the outer size, frame included.
    Application::keepDesignedOuterSize(this);
}

void TForm4::RichEdit1MouseDown(QObject *)
{
    TForm1 *main = m_main;
    if (!main)
        return;
    // With no document open, only a message about a file that can be
    // opened leads anywhere.
    const DocumentSet &docs = main->documents();
    const int active = main->activeIndex();
    if (docs.count() > 0 && active < 0)
        return;
    JumpCount = RichEdit1->lineFromChar(-1);
    JumpText = RichEdit1->Lines[JumpCount];
    JumpLength = int(RichEdit1->Lines[JumpCount + 1].size());

    // The message names its document by its full path. Jump only into that
    // document, never into another one that happens to be active; a
    // message about another source file, which the compiler reached on the
    // way, opens that file as Open would.
    // (A path that is not UTF-8 appears as it is shown, with stand-ins.)
    const auto names = [&](const Document *d) {
        if (!d)
            return false;
        const QString shown = DisplayFileName(d->path());
        return JumpText.startsWith(shown) && JumpText.mid(shown.size(), 1) == QLatin1String(":");
    };
    QString path;
    if (names(docs.at(active)))
        path = docs.at(active)->path();
    for (int i = 0; path.isEmpty() && i < docs.count(); ++i)
        if (names(docs.at(i)))
            path = docs.at(i)->path();
    if (path.isEmpty())
        path = MessageFilePath(JumpText);
    if (path.isEmpty())
        return;

    JumpText = JumpLineText(JumpText, int(DisplayFileName(path).size()));
    if (!JumpTextNamesLine(JumpText))
        return;
    JumpLine = StrToInt(JumpText);
    // The line is selected as far as the compiler's echo of it goes (the log
    // line after the message), and kept clear of this window.
    main->showLine(path, JumpLine, JumpLength, this);
    JumpPage = main->activeIndex();
    // The Error Log stays visible above the main window.
    raise();
}

void TForm4::FormKeyPress(QObject *, int &key)
{
    if (key != 27)
        return;
    key = 0;
    TForm1 *main = m_main;
    if (main && JumpPage >= 0 && main->activeIndex() == JumpPage)
        main->editorAt(JumpPage)->SetFocus();
    close();
}

void TForm4::FormClose()
{
    if (m_main)
        m_main->displayState().ErrLogShown = false;
}

void TForm4::FormResize()
{
    const QRect outer = frameGeometry();
    RichEdit1->resize(outer.width() - 14, outer.height() - 34);
}

void TForm4::closeEvent(QCloseEvent *e)
{
    Application::guarded([this] { FormClose(); });
    e->accept();
}

void TForm4::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    FormResize();
}

bool TForm4::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_Escape) {
            int key = 27;
            Application::guarded([&] { FormKeyPress(watched, key); });
            if (key == 0)
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
