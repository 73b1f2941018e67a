#pragma once
// The list a completion offers, shown over an editor at its caret: one row an
// entry (its text and, dimmed, its type), and under the rows the note of the
// current one. It never takes the keyboard focus: the editor keeps every key,
// and its owner moves the current row and picks it (see Completion).
#include <QFrame>

class QLabel;
class QListWidget;
class QPlainTextEdit;

class CompletionPopup : public QFrame {
    Q_OBJECT
public:
    struct Row {
        QString text;   // what is written: "charAt(int)"
        QString detail; // its type: "char"
        QString note;   // a sentence about it, or empty
    };
    static constexpr int VisibleRows = 10;

    explicit CompletionPopup(QPlainTextEdit *editor);

    void setRows(const QList<Row> &rows, int current = 0);
    int rowCount() const;
    QString rowText(int row) const;
    int current() const;
    void setCurrent(int row);
    // Moves the current row by delta, stopping at either end.
    void moveCurrent(int delta);
    QString note() const;

    // Shown under the caret's line (above it when there is no room below),
    // inside the editor's viewport.
    void showAtCaret();

signals:
    // A row was clicked.
    void picked(int row);

private:
    void showNote();

    QPlainTextEdit *m_editor;
    QListWidget *m_list;
    QLabel *m_note;
};
