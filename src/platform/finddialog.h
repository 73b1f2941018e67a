#pragma once
// The find and replace dialogs: modeless tool windows owned by the window
// they search, kept above that window only, with the common layout ("Find
// what:", for Replace also "Replace with:", and the buttons on the right).
// The search is always downward, case-sensitive and not limited to whole
// words, so the dialogs show no controls for those: only controls that act.
// They search nothing themselves: each button press tells the owner through
// OnFind or OnReplace, and the owner reads FindText, ReplaceText and Options.
#include <QDialog>
#include <QFlags>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

enum FindOption {
    frDown = 0x01,       // direction Down; without it, Up
    frWholeWord = 0x02,  // Match whole word only
    frMatchCase = 0x04,  // Match case
    frFindNext = 0x08,   // the last press was Find Next
    frReplace = 0x10,    // the last press was Replace
    frReplaceAll = 0x20, // the last press was Replace All
};
Q_DECLARE_FLAGS(FindOptions, FindOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(FindOptions)

class TFindDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaxText = 255;

    explicit TFindDialog(QWidget *owner);

    QString FindText() const;
    void setFindText(const QString &text); // cut to MaxText characters

    // The options as last set, with the flag of the last button pressed. A
    // new dialog has frDown only. No control shows them.
    FindOptions Options() const;
    void setOptions(FindOptions options);

    // Outer position on the screen, frame included.
    int Left() const;
    int Top() const;
    void setLeft(int x);
    void setTop(int y);

    // Shows the dialog and returns at once; a dialog already showing comes to
    // the front. The find text is selected, ready to be typed over.
    bool Execute();
    // Closes the dialog; it keeps its texts and options for the next Execute.
    void CloseDialog();

    // Find Next (also Enter); the sender is the dialog.
    std::function<void(QObject *sender)> OnFind;

    QLabel *FindLabel;
    QLineEdit *FindEdit;
    QPushButton *FindNextButton;
    QPushButton *CancelButton;

protected:
    enum class Kind { Find, Replace };
    TFindDialog(QWidget *owner, Kind kind);
    // Records which button was pressed (frFindNext, frReplace or frReplaceAll)
    // and calls the handler.
    void pressed(FindOption button, const std::function<void(QObject *)> &handler);

    FindOptions m_pressed;
    FindOptions m_options = frDown; // direction, whole word, match case
};

class TReplaceDialog : public TFindDialog {
    Q_OBJECT
public:
    explicit TReplaceDialog(QWidget *owner);

    QString ReplaceText() const;
    void setReplaceText(const QString &text); // cut to MaxText characters

    // Replace (frReplace set, frReplaceAll clear) and Replace All
    // (frReplaceAll set); the sender is the dialog.
    std::function<void(QObject *sender)> OnReplace;

    QLabel *ReplaceLabel;
    QLineEdit *ReplaceEdit;
    QPushButton *ReplaceButton;
    QPushButton *ReplaceAllButton;
};
