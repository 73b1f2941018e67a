#pragma once
// The Error Log window: shows the compiler's messages; a press on a message
// line selects the source line it names in the document's editor.
#include "richedit.h"

#include <QWidget>

// The line-number text of a compiler message line: the characters after the
// document's path and its separator, up to the next ':'. It names a line only
// when it sorts strictly between "0" and "99999" (ordinal order).
QString JumpLineText(const QString &messageLine, int pathLength);
bool JumpTextNamesLine(const QString &text);
// The full path of the existing ".java" or ".html" file a compiler message
// line begins with ("/path/File.java:12: ..."); empty when it names none.
QString MessageFilePath(const QString &messageLine);

// The counts javac gives in its closing lines ("2 errors", "1 warning").
struct CompileCounts {
    int errors = 0;
    int warnings = 0;
    bool counted = false; // the log had a closing count line at all
};
CompileCounts CountCompileMessages(const QString &log);

// One message of javac's log: "PATH:LINE: error: TEXT" (or "warning:"),
// usually followed by the source line and a caret line whose '^' stands
// under the column (the caret line repeats the source line's tabs, so the
// '^' index is the character index), then lines of detail.
struct CompileMessage {
    enum Kind { Error, Warning };
    QString path;
    int line = 0;    // from 1, as javac counts
    int column = -1; // from 0; -1 when the message has no caret line
    Kind kind = Error;
    QString text; // the message and its detail lines, joined by '\n'
};
QList<CompileMessage> ParseCompileMessages(const QString &log);
// The mark a message puts on its line (lineText, the line as the editor
// has it now): the word at the caret (letters, digits, '_' and '$'), or the
// one character there (at or past the line's end, its last character);
// without a caret, the line from its first non-blank character.
RichEdit::Mark MarkForMessage(const CompileMessage &message, const QString &lineText);

// The status bar's word on a compile of `name` that took `ms` milliseconds:
// "Compiled Hello.java: no errors (48 ms)", or the counts of the log.
QString CompileStatusText(const QString &name, const CompileCounts &counts, bool logShown,
                          qint64 ms);

class TForm1;

class TForm4 : public QWidget {
    Q_OBJECT
public:
    // main: the window whose documents the messages point into, and whose
    // keys work here too.
    explicit TForm4(TForm1 *main = nullptr);

    RichEdit *RichEdit1;
    int JumpPage = 0;
    int JumpCount = 0;
    int JumpLine = 0;
    int JumpLength = 0;
    QString JumpText;

    void RichEdit1MouseDown(QObject *sender);
    void FormKeyPress(QObject *sender, int &key);
    void FormClose();
    void FormResize();

protected:
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TForm1 *m_main;
};

extern TForm4 *Form4;
#include "forms.h" // ErrLogForm()
