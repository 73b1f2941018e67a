#pragma once
// The one seam through which every modal dialog and message box passes.
// The program uses the real Qt dialogs; tests install a scripted seam that
// records what would have been shown and answers as the test says.
#include <QFileDialog>
#include <QString>
#include <QStringList>

class QPrinter;
class QWidget;

enum class MsgKind {
    Notice,   // a plain message with an OK button
    Error,    // the application's error box (error icon, OK)
    Warning,  // a warning with an OK button
    Confirm,  // a question with Yes, No and Cancel; Yes is the default
    Question, // a question with Yes and No; Yes is the default, Esc answers No
};

enum class MsgResult { Ok, Yes, No, Cancel };

// The open and save dialogs' settings, in the form the behaviour code uses.
class FileDialog {
public:
    enum Kind { Open, Save };
    explicit FileDialog(Kind kind) : kind(kind) {}

    Kind kind;
    QString FileName;    // in: the proposed name; out: the chosen file's full path
    QString Filter;      // "desc|pattern|desc|pattern|..."
    int FilterIndex = 1; // from 1; after Execute, the filter the user left selected
    QString InitialDir;
    QString DefaultExt;

    // Modal. True when the user confirmed a file; that file's folder then
    // becomes the process's current directory.
    bool Execute(QWidget *owner = nullptr);

    // The filter pairs as Qt name filters ("desc (pattern)").
    QStringList qtFilters() const;
};

// The file dialog the real seam shows. A name typed into the Save dialog is
// taken literally, quotes and all (Qt's own dialog reads quoted text as a
// list of files, so `say "hi".java` would become "hi").
class TarnFileDialog : public QFileDialog {
    Q_OBJECT
public:
    using QFileDialog::QFileDialog;
    // The confirmed file's full path.
    QString chosenFile() const;

protected:
    void accept() override;

private:
    QString m_literal;
};

class DialogSeam {
public:
    virtual ~DialogSeam() = default;
    virtual MsgResult message(QWidget *owner, MsgKind kind, const QString &caption,
                              const QString &text) = 0;
    // Runs the dialog; on confirm fills FileName (full path) and FilterIndex.
    virtual bool fileDialog(QWidget *owner, FileDialog &dialog) = 0;
    // The print dialog: true when the user confirmed; the printer then has the
    // settings chosen in it.
    virtual bool printDialog(QWidget *owner, QPrinter &printer) = 0;
};

namespace Dialogs {
// The seam in use (the real dialogs unless a test installed its own).
DialogSeam &seam();
// Installs a seam; nullptr restores the real dialogs. The caller keeps ownership.
void setSeam(DialogSeam *seam);

// Each modal dialog, through the seam in use. When it closes, the window that
// was active before is active again, with the focus where it was.
MsgResult message(QWidget *owner, MsgKind kind, const QString &caption, const QString &text);
bool printDialog(QWidget *owner, QPrinter &printer);
} // namespace Dialogs

// ShowMessage: a notice with the application's title as caption.
void ShowMessage(const QString &text);
