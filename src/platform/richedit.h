#pragma once
// The rich-edit control used as a plain-text editor: a QPlainTextEdit whose
// document is laid out by ParagraphLayout, so each paragraph can carry its own
// first-line indent, following-line indent and tab stops (all in points).
//
// A line is a text block; a line break counts as one position; all line and
// position operations below agree with each other.
#include "textfile.h"

#include <QPlainTextEdit>
#include <QTextBlockFormat>
#include <functional>
#include <memory>

namespace EditAids {
class BracketCache;
}
class EncodedLines;
class ParagraphLayout;
class RichEdit;
class RichEditMargin;

// The control's lines, in the style of a string list.
class RichEditLines {
public:
    explicit RichEditLines(RichEdit *edit) : m_edit(edit) {}
    // Number of lines; an empty last line (an empty text, or a text that ends
    // with a line break) is not counted.
    int Count() const;
    // Line i without its line break; empty for a line that does not exist.
    QString operator[](int i) const;
    QString Get(int i) const { return (*this)[i]; }
    // Replaces line i, keeping its line break; a change like any other. The
    // caret ends after the new text, scrolled into view; a bulk edit that
    // writes many lines passes placeCaret false and places it once at the end.
    void Put(int i, const QString &text, bool placeCaret = true);
    // Clear and LoadFromFile replace the whole text in one edit: no undo
    // history, Modified false, caret and view at the start. Every new line
    // takes the paragraph format of the first paragraph, so indents and tab
    // stops set on an empty editor hold for the text loaded into it.
    void Clear();
    // Raises EError("Cannot open file %s") when the file cannot be read; the
    // text is then left as it was.
    void LoadFromFile(const QString &path);
    // Raises EError("Cannot create file %s") when the file cannot be written.
    void SaveToFile(const QString &path) const;

private:
    RichEdit *m_edit;
};

// Paragraph attributes of the paragraph or paragraphs that hold the selection
// (a selection that ends where a paragraph starts does not hold that one).
// Reading gives the values of the selection's first paragraph. All values are
// whole points. A change is not a text change: it leaves Modified alone, fires
// no OnChange, and shows at once. A new paragraph made by Enter inherits the
// attributes of the one it was split from.
class RichEditParagraph {
public:
    explicit RichEditParagraph(RichEdit *edit) : m_edit(edit) {}
    static constexpr int MaxTabs = 32;
    // The first line's indent from the left margin.
    int FirstIndent() const;
    void setFirstIndent(int points);
    // The following lines' indent, counted from the first line's indent:
    // they sit at FirstIndent + LeftIndent (never left of the margin).
    int LeftIndent() const;
    void setLeftIndent(int points);
    // The stops in effect are the first TabCount entries that are > 0,
    // sorted; past them, and with none, stops follow every 36 points from
    // the margin.
    int TabCount() const;
    void setTabCount(int count);    // clamped to 0..32
    int Tab(int i) const;           // points from the margin; 0 for an index outside 0..31
    void setTab(int i, int points); // ignored for an index outside 0..31; leaves TabCount alone

private:
    RichEdit *m_edit;
};

class RichEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit RichEdit(QWidget *parent = nullptr);
    ~RichEdit() override;

    RichEditLines Lines{this};
    RichEditParagraph Paragraph{this};

    int SelStart() const;
    void setSelStart(int pos); // caret to pos, no selection
    int SelLength() const;
    void setSelLength(int length); // from SelStart; -1 selects to the end of the text

    bool Modified() const;
    void setModified(bool modified);

    bool WordWrap() const;
    void setWordWrap(bool wrap); // keeps text, paragraph formats and Modified

    int FontSize() const; // points
    void setFontSize(int points);
    QString FontName() const;

    // The old control messages.
    int lineFromChar(int pos) const; // -1: the line holding the caret or selection start;
                                     // a position past the end: the last line
    int lineIndex(int line) const;   // -1: the caret's line; -1 when there is no such line
    void lineScroll(int lines);      // scroll vertically by whole lines
    void setSel(int from, int to);   // select [from, to); from -1 removes the selection

    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();

    void SetFocus();
    void Refresh(); // repaint now
    void Update();  // paint invalid areas now

    // How the text was loaded (encoding, line ends, stand-ins); a save writes
    // it back the same way. A new document is UTF-8 with CR LF.
    const TextFormat &format() const { return m_format; }
    void setEncoding(TextEncoding e) { m_format.encoding = e; }
    // The whole text, lines separated by '\n', every character kept (stand-ins
    // still in place).
    QString rawText() const;
    // Lines loaded with a line end other than the file's style. Each line's
    // block carries its own as QTextBlockUserData: nothing else of this
    // control may use a block's user data.
    QList<OtherLineEnd> otherLineEnds() const;
    // Replaces the whole text as LoadFromFile does, with text read elsewhere
    // (its format and line ends kept as given).
    void loadContent(TextContent content);
    // The bytes a save would write now, in pieces that share their data with
    // the control's own (a copy may go to another thread: it is never
    // changed, only replaced). Only the lines edited since the last call are
    // encoded again. False when a character cannot be stored in the
    // document's encoding.
    bool saveBytes(QList<QByteArray> *pieces);
    // How many lines saveBytes would encode now (all of them for a text
    // with stand-ins), and encoding some of them ahead, so that a long one
    // can go in slices. encodeSome is false when a character cannot be
    // stored in the document's encoding, or the text has stand-ins.
    int linesToEncode() const;
    bool encodeSome(int maxLines);
    // Whether every character can be stored in the document's encoding; if
    // not, *bad says which and where. The bytes a save needs are made on
    // the way.
    bool textFitsEncoding(Unencodable *bad = nullptr);

    // Notifications. OnKeyDown sees a key before the control acts on it and
    // may consume it by setting the key to 0; OnMouseDown runs after the
    // control has placed its caret, with coordinates relative to the control.
    std::function<void(RichEdit *)> OnChange;
    // Set, a load of more than LoadInPiecesAbove characters (some half a
    // second's work) goes in in pieces of about LoadPieceChars (some 40 ms
    // each; a line longer than that in pieces of LongLinePieceChars), and
    // this is called after each with the share loaded so far (1..100).
    std::function<void(int percent)> OnLoadProgress;
    static constexpr qsizetype LoadPieceChars = 1 << 18;
    static constexpr qsizetype LoadInPiecesAbove = 16 * LoadPieceChars;
    static constexpr qsizetype LongLinePieceChars = 4 * LoadPieceChars;
    std::function<void(RichEdit *, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)>
        OnMouseDown;
    std::function<void(RichEdit *, int &key, Qt::KeyboardModifiers)> OnKeyDown;

    // The document's name (its file's name or path). Documents whose name
    // ends in ".java" or ".html" are coloured and get the source aids:
    // indentation on Enter, a "}" that takes a level away, and the partner
    // of a bracket beside the caret highlighted. Others stay plain.
    void setDocumentName(const QString &name);
    QString documentName() const { return m_documentName; }

    ParagraphLayout *paragraphLayout() const { return m_layout; }
    // Points to device pixels on this control.
    qreal pointsToPixels(qreal points) const;

    // ---- the margin at the left of the text ----
    // It shows the line numbers when they are on, and a column for the
    // breakpoints when they are enabled; with neither it takes no room.
    void setLineNumbersShown(bool shown);
    bool lineNumbersShown() const { return m_lineNumbers; }
    void setBreakpointsEnabled(bool enabled);
    bool breakpointsEnabled() const { return m_breakpointsEnabled; }
    // The margin's width in pixels (0 without one); the text starts this much
    // further right.
    int marginWidth() const { return m_marginWidth; }
    QWidget *margin() const;

    // Breakpoints: lines (from 0) marked with a red dot. They move with the
    // text around them (a line inserted above moves them down) and are
    // dropped when a new text is loaded. Only with breakpoints enabled.
    QList<int> breakpointLines() const; // sorted, each once
    bool hasBreakpoint(int line) const;
    // Returns whether the line has a breakpoint afterwards; emits breakpointToggled.
    bool toggleBreakpoint(int line);
    void setBreakpoint(int line, bool on);
    // Moves a breakpoint to another line (where the debugger found code),
    // without a breakpointToggled notice: it stays the same breakpoint.
    void moveBreakpoint(int from, int to);
    // The line where a debugged program stands: highlighted over the whole
    // width and marked in the margin; -1 for none. It moves with edits too.
    void setExecutionLine(int line);
    int executionLine() const;
    // The line (from 0) at a y of the viewport.
    int lineAt(int viewportY) const;

    // Marks: spans of text a compiler spoke about, underlined with a wave
    // (red for errors, amber for warnings) and flagged in the margin, the
    // message shown as a tooltip over either. They are painted over the
    // text, never stored in it: not a change, not undone, not saved. They
    // move with the text around them, and a mark goes when its line's text
    // changes; a new text drops them all.
    struct Mark {
        int line = 0; // from 0
        int from = 0; // columns of the span in the line, [from, to)
        int to = 0;
        bool warning = false;
        QString text;
    };
    // Replaces every mark; spans are clipped to their line, lines that do
    // not exist are left out.
    void setMarks(const QList<Mark> &marks);
    QList<Mark> marks() const; // where they stand now, in text order
    // The messages of the marks at a text position, or on a line, one a
    // line; empty for none.
    QString markTextAt(int position) const;
    QString markTextOnLine(int line) const;
    // Moves the caret to the start of the first mark after it, wrapping to
    // the first one; returns that mark's message, empty when there is none.
    QString gotoNextMark();

signals:
    void breakpointToggled(int line, bool on);
    void marginWidthChanged(int width);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    friend class RichEditLines;
    friend class RichEditParagraph;
    friend class RichEditMargin;
    void paintMargin(QPaintEvent *e);
    void updateMarginWidth();
    // Repaints the margin's strip of one line.
    void updateMarginLine(int line);
    void applyExtraSelections();
    // Drops the marks whose line changed in an edit at [position, +added).
    void dropEditedMarks(int position, int added);
    int markColumnWidth() const;
    int findBreakpoint(int line) const; // index in m_breakpoints, -1 if none
    void setTextQuietly(const QString &text);
    // The block format of the selection's first paragraph.
    QTextBlockFormat paragraphFormat() const;
    // Applies change to the format of every paragraph that holds the
    // selection, as a format change rather than a text change.
    void changeParagraphs(const std::function<void(QTextBlockFormat &)> &change);
    // The source aids of keyPressEvent; true when the key was handled.
    bool sourceKey(QKeyEvent *e);
    void updateBracketMarks();

    ParagraphLayout *m_layout = nullptr;
    TextFormat m_format;
    EncodedLines *m_encoded = nullptr; // the text as a save writes it
    bool m_formatting = false;         // paragraph format changes are not text changes
    QString m_documentName;
    int m_bracketMarks[2] = {-1, -1}; // positions highlighted now, -1 for none
    bool m_bracketMarksDue = false;
    QList<QTextEdit::ExtraSelection> m_bracketSelections;
    // What the bracket search learnt of the lines it passed, kept for the
    // next search; and the line count it was kept for.
    std::unique_ptr<EditAids::BracketCache> m_bracketCache;
    int m_bracketCacheBlocks = 1;

    RichEditMargin *m_margin = nullptr;
    bool m_lineNumbers = false;
    bool m_breakpointsEnabled = false;
    int m_marginWidth = 0;
    int m_marginDigits = 0;
    // While a long text goes in in pieces: how many lines it will have.
    int m_loadingBlocks = 0;
    int m_marginBlocks = -1; // the line count the margin last followed
    // Each at the start of its line; the document moves them with edits.
    QList<QTextCursor> m_breakpoints;
    QTextCursor m_execution; // null: none
    struct MarkSpan {
        QTextCursor span; // anchor at the start, position at the end
        QString lineText; // the line as it was when marked
        bool warning;
        QString text;
    };
    QList<MarkSpan> m_marks;
    // The margin keeps its column for marks from a compile that gave some
    // until the next one gives none, so that fixing the last one does not
    // move the text sideways.
    bool m_markColumn = false;
    // The indentation Enter put at the start of a new line, while the caret
    // still stands right after it and nothing else changed: blanks the user
    // types there replace it instead of doubling it.
    struct AutoIndent {
        int position = -1; // where the caret stood after the indent
        int length = 0;
        int revision = -1; // the document's revision right after it
    } m_autoIndent;
};
