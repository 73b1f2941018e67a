#pragma once
// Completion: Ctrl+Space in a Java source shows at the caret what the
// compiler knows can be written there. The editor's text (not the file) goes
// to the warm compile server through the launcher ("Jrun.pif --complete PATH
// OFFSET", the text on its standard input), which answers with the entries:
// the members after "expr.", the types after "new ", packages and classes in
// an import, else what is in scope. The list narrows as the word at the
// caret grows, Enter or Tab writes the current entry, Esc closes it. Typing
// "." after a name opens it by itself after a short pause (a preference).
// Nothing here waits: keys typed while the entries are worked out go into
// the document as usual, and the list then narrows by them.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class CompletionPopup;
class QProcess;
class RichEdit;

// One entry of the server's answer (one line, five fields separated by tabs).
struct CompletionEntry {
    QString kind;      // "method", "field", "variable", "class", "package", ...
    QString name;      // what is written
    QString signature; // a method's parameter types, "(int, String)"; else empty
    QString type;      // a field's type, a method's result, a type's package
    QString doc;       // the first sentence of its Javadoc, or empty

    bool isMethod() const { return kind == QLatin1String("method"); }
    bool takesArguments() const { return isMethod() && signature != QLatin1String("()"); }
    // The row's text: "charAt(int)", "length()", "value", "ArrayList".
    QString label() const { return name + signature; }
};

QList<CompletionEntry> ParseCompletionEntries(const QString &answer);
// The entries whose name starts with prefix (ignoring case), in their order.
QList<CompletionEntry> NarrowCompletion(const QList<CompletionEntry> &entries,
                                        const QString &prefix);

class Completion : public QObject {
    Q_OBJECT
public:
    // How long after a typed "." the list is asked for.
    static constexpr int DotPauseMillis = 150;
    static constexpr int MaxLines = 100000;

    enum class Outcome {
        Shown,     // the list is up
        Nothing,   // no entry fits here
        NoJdk,     // no javac
        NoServer,  // no compile server runs (one is being started)
        Failed,    // the server could not answer
        Abandoned, // the caret left the word, or another request came
    };

    explicit Completion(QObject *parent = nullptr);
    ~Completion() override;

    // Whether typing "." after a name opens the list; on unless the user
    // switched it off, kept in the preferences.
    bool afterDot() const { return m_afterDot; }
    void setAfterDot(bool on);

    // The path a request gives for an editor's text (a document never saved:
    // where Save As would put it); empty for a document that is no Java source.
    std::function<QString(RichEdit *)> pathOf;

    // Follows the editor's typing (for "." and the narrowing) and, while the
    // list is up, takes its keys Up, Down, Page Up, Page Down, Enter, Tab, Esc.
    void watch(RichEdit *editor);

    // Asks for the entries at the editor's caret (Ctrl+Space).
    void start(RichEdit *editor);
    // Closes the list and abandons a request under way.
    void close();

    bool running() const { return m_process != nullptr; }
    bool shown() const;
    CompletionPopup *popup() const;
    // The entries the list shows, narrowed.
    QList<CompletionEntry> shownEntries() const { return m_shown; }

    // What the status bar says when a request asked for by the user shows no
    // list; empty for Shown and Abandoned.
    static QString statusText(Outcome outcome);

signals:
    // A request ended; typed is true when a "." asked for it, not the user.
    void finished(Completion::Outcome outcome, bool typed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void request(RichEdit *editor, bool typed);
    void done();
    void end(Outcome outcome);
    void changed(RichEdit *editor, int position, int removed, int added);
    // The word typed from the start of the request to the caret; false when
    // the caret has left it.
    bool typedWord(QString &word) const;
    // Shows the entries that fit the word typed; false when none does or the
    // caret has left the word.
    bool narrow();
    void insert(int row);

    bool m_afterDot = true;
    QTimer m_dotPause;
    QPointer<RichEdit> m_dotEditor;
    QPointer<RichEdit> m_editor;
    QPointer<CompletionPopup> m_popup;
    QProcess *m_process = nullptr;
    bool m_typed = false;
    int m_start = -1; // where the word being completed starts
    QList<CompletionEntry> m_entries;
    QList<CompletionEntry> m_shown;
};
