#pragma once
// The find and replace dialogs: modeless tool windows that stay on top, with
// the common layout ("Find what:", for Replace also "Replace with:", Match
// whole word only, Match case, for Find the direction, and the buttons on the
// right). They search nothing themselves: each button press tells the owner
// through OnFind or OnReplace, and the owner reads FindText, ReplaceText and
// Options. The options are offered as usual; what they mean is up to the
// owner.
#include <QDialog>
#include <QFlags>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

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

    // The check boxes and the direction as they stand, with the flag of the
    // last button pressed. A new dialog has frDown only.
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
    QCheckBox *WholeWordBox;
    QCheckBox *MatchCaseBox;
    QGroupBox *DirectionBox = nullptr; // Find only
    QRadioButton *UpButton = nullptr;
    QRadioButton *DownButton = nullptr;
    QPushButton *FindNextButton;
    QPushButton *CancelButton;

protected:
    enum class Kind { Find, Replace };
    TFindDialog(QWidget *owner, Kind kind);
    // Records which button was pressed (frFindNext, frReplace or frReplaceAll)
    // and calls the handler.
    void pressed(FindOption button, const std::function<void(QObject *)> &handler);

    FindOptions m_pressed;
    bool m_down = true; // the direction where the dialog shows none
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
