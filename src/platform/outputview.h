#pragma once
// A read-only view of lines of output in a few styles (colours), made for
// programs that print without pause. The text is kept as it came, in chunks
// with the bounds of their lines, and only the lines on the screen are laid
// out, when they are painted: a line costs the same whether a hundred or a
// hundred thousand are held. Beyond a limit, the oldest lines are dropped as
// new ones come. What was appended shows at most once per frame; the view
// follows the end unless the user scrolled up, and lines under the user's
// eyes stay there while older ones are dropped.
//
// The user selects with the mouse (a double-click takes a word, a triple
// click the line, Shift extends), copies with Ctrl+C or the context menu and
// selects all with Ctrl+A; the keys that move through a text scroll it.
// A line longer than MaxLineChars is broken there, so that no paint lays out
// more than that at once.
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QList>
#include <QTextCharFormat>
#include <QTimer>

#include <deque>
#include <vector>

class QTextLayout;

class OutputView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr qsizetype MaxLineChars = 10000;

    explicit OutputView(QWidget *parent = nullptr);
    ~OutputView() override;

    // The formats of the styles by number: text appended in style i shows
    // in formats[i] (its colours, its italics).
    void setStyles(const QList<QTextCharFormat> &formats);
    // At most this many lines stay (the unended last one counts); 0 for no
    // limit.
    void setMaximumLines(qint64 lines);

    // Appends text in a style; '\n' ends a line. It shows at the next frame.
    void append(QStringView text, int style);
    // Shows what was appended now rather than at the next frame.
    void showNow();
    void clear();

    // The lines held: one for an empty view, and after a line end the empty
    // line that follows it.
    qint64 lineCount() const { return m_complete + 1; }
    // Lines dropped from the front since the last clear().
    qint64 droppedLines() const { return m_base; }
    // The last line is empty: the text ends with a line end, or is empty.
    bool atLineStart() const { return m_open.isEmpty(); }
    // Line i of those held, 0 the oldest.
    QString lineText(qint64 i) const;
    // The format of the character at a column of line i.
    QTextCharFormat formatAt(qint64 i, qsizetype column) const;
    // Every line held, joined by '\n'.
    QString text() const;

    bool hasSelection() const;
    QString selectedText() const;
    void selectAll();
    // Selects from one column of a line to another of a later line (line
    // numbers of those held).
    void select(qint64 fromLine, qsizetype fromColumn, qint64 toLine, qsizetype toColumn);
    // Puts the selected text on the clipboard.
    void copy() const;
    // The line shown at the top, of those held.
    qint64 topLine() const;
    // Whether the view shows the end and follows it.
    bool followsEnd() const;

signals:
    // After appended text was put on the screen.
    void shown();

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void changeEvent(QEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A place in the text: an absolute line number (counted from the first
    // line since clear(), dropped ones included) and a column.
    struct Place {
        qint64 line = 0;
        qsizetype column = 0;
        auto operator<=>(const Place &) const = default;
    };
    // A style from an offset of a chunk's text on, up to the next one.
    struct StyleRun {
        qsizetype start;
        int style;
    };
    struct Chunk {
        qint64 first; // absolute number of its first line
        QString text;
        // Start and end of each line in text, in pairs.
        std::vector<qsizetype> bounds;
        std::vector<StyleRun> styles; // the first starts at 0
        qint64 lines() const { return qint64(bounds.size() / 2); }
    };
    // One line: its text and the style runs over it.
    struct LineRef {
        QStringView text;
        const std::vector<StyleRun> *styles = nullptr;
        qsizetype offset = 0; // of the text in the styles' offsets
    };

    static std::vector<StyleRun>::const_iterator runAt(const std::vector<StyleRun> &runs,
                                                       qsizetype offset);
    void addChunk(QString text, std::vector<StyleRun> styles);
    void dropBeyondLimit();
    LineRef lineAt(qint64 absolute) const;
    qint64 lastLine() const { return m_base + m_complete; }
    int lineHeight() const;
    int visibleLines() const;
    void updateScrollBars();
    void scheduleShow();
    void showAppended();
    // The layout of a line, with its styles (and the selection) as formats.
    void layLine(QTextLayout &layout, qint64 absolute, bool withSelection) const;
    Place placeAt(const QPoint &viewportPos) const;
    void setSelectionTo(const Place &p);
    void updatePrimary() const;
    void autoScroll();
    QString textBetween(const Place &from, const Place &to) const;

    QList<QTextCharFormat> m_styles;
    qint64 m_maximum = 0;
    std::deque<Chunk> m_chunks;
    QString m_open; // the last line, not yet ended
    std::vector<StyleRun> m_openStyles;
    qint64 m_base = 0;      // absolute number of the first line held
    qint64 m_complete = 0;  // ended lines held
    qsizetype m_widest = 0; // characters of the longest line seen

    qint64 m_top = 0; // absolute number of the line at the top
    bool m_follow = true;
    Place m_anchor, m_cursor; // the selection, from the anchor to the cursor
    bool m_selecting = false;
    QElapsedTimer m_lastDoubleClick; // a press soon after takes the line
    QPoint m_doubleClickPos;
    QPoint m_dragPos; // where the mouse is while it selects
    QTimer m_autoScroll;
    bool m_updatingBars = false;
    int m_paintedWidest = 0; // pixels of the widest line painted
    QTimer m_showTimer;
    QElapsedTimer m_lastShow;
};
