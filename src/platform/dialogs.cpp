#include "dialogs.h"

#include "application.h"
#include "filenames.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>

namespace {

// A modal dialog takes the keyboard from the window that was active. When it
// closes, that window is made active again with the focus where it was: a
// window manager may pick another window, and without one the focus would go
// nowhere, so function keys would need a click first.
class FocusKeeper {
public:
    FocusKeeper(QWidget *owner)
        : m_window(QApplication::activeWindow() ? QApplication::activeWindow()
                                                : (owner ? owner->window() : nullptr)),
          m_focus(m_window ? m_window->focusWidget() : nullptr)
    {
    }
    ~FocusKeeper()
    {
        if (!m_window || !m_window->isVisible())
            return;
        m_window->activateWindow();
        if (m_focus && m_focus->isVisible() && m_focus->window() == m_window)
            m_focus->setFocus(Qt::ActiveWindowFocusReason);
    }
    FocusKeeper(const FocusKeeper &) = delete;
    FocusKeeper &operator=(const FocusKeeper &) = delete;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
};

class QtDialogs : public DialogSeam {
public:
    MsgResult message(QWidget *owner, MsgKind kind, const QString &caption,
                      const QString &text) override
    {
        QMessageBox box(owner);
        box.setWindowTitle(caption);
        box.setText(text);
        switch (kind) {
        case MsgKind::Notice:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MsgKind::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MsgKind::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MsgKind::Confirm:
        case MsgKind::Question:
            box.setIcon(QMessageBox::Question);
            break;
        }
        if (kind == MsgKind::Question) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::No);
            return box.exec() == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
        }
        if (kind == MsgKind::Confirm) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::Cancel);
            switch (box.exec()) {
            case QMessageBox::Yes:
                return MsgResult::Yes;
            case QMessageBox::No:
                return MsgResult::No;
            default:
                return MsgResult::Cancel;
            }
        }
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return MsgResult::Ok;
    }

    bool fileDialog(QWidget *owner, FileDialog &dialog) override
    {
        TarnFileDialog fd(owner);
        fd.setOption(QFileDialog::DontUseNativeDialog, false);
        const bool open = dialog.kind == FileDialog::Open;
        fd.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // The open dialog accepts a typed name of a file that does not exist;
        // the save dialog replaces an existing file without asking.
        fd.setFileMode(QFileDialog::AnyFile);
        if (!open)
            fd.setOption(QFileDialog::DontConfirmOverwrite, true);
        fd.setWindowTitle(open ? QStringLiteral("Open") : QStringLiteral("Save As"));
        const QStringList filters = dialog.qtFilters();
        fd.setNameFilters(filters);
        if (dialog.FilterIndex >= 1 && dialog.FilterIndex <= filters.size())
            fd.selectNameFilter(filters.at(dialog.FilterIndex - 1));
        QString dir = dialog.InitialDir.isEmpty() ? QDir::currentPath() : dialog.InitialDir;
        QFileInfo proposed(dialog.FileName);
        if (proposed.isAbsolute())
            dir = proposed.absolutePath();
        fd.setDirectory(dir);
        if (!dialog.FileName.isEmpty())
            fd.selectFile(proposed.fileName());
        if (fd.exec() != QDialog::Accepted || fd.chosenFile().isEmpty())
            return false;
        dialog.FileName = QDir::cleanPath(QFileInfo(fd.chosenFile()).absoluteFilePath());
        dialog.FilterIndex = int(filters.indexOf(fd.selectedNameFilter())) + 1;
        if (dialog.FilterIndex < 1)
            dialog.FilterIndex = 1;
        return true;
    }

    bool printDialog(QWidget *owner, QPrinter &printer) override
    {
        QPrintDialog dialog(&printer, owner);
        // The whole document is always printed.
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        return dialog.exec() == QDialog::Accepted;
    }
};

QtDialogs &qtDialogs()
{
    static QtDialogs dialogs;
    return dialogs;
}

DialogSeam *installed = nullptr;

} // namespace

DialogSeam &Dialogs::seam()
{
    return installed ? *installed : qtDialogs();
}

void Dialogs::setSeam(DialogSeam *seam)
{
    installed = seam;
}

MsgResult Dialogs::message(QWidget *owner, MsgKind kind, const QString &caption,
                           const QString &text)
{
    const FocusKeeper keep(owner);
    // A file name's bytes that are not UTF-8 are shown as stand-ins.
    return seam().message(owner, kind, DisplayFileName(caption), DisplayFileName(text));
}

bool Dialogs::printDialog(QWidget *owner, QPrinter &printer)
{
    const FocusKeeper keep(owner);
    return seam().printDialog(owner, printer);
}

void ShowMessage(const QString &text)
{
    Dialogs::message(QApplication::activeWindow(), MsgKind::Notice, Application::title(), text);
}

void TarnFileDialog::accept()
{
    m_literal.clear();
    if (acceptMode() == QFileDialog::AcceptSave) {
        const auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        const QString typed = edit ? edit->text() : QString();
        if (typed.contains(u'"')) {
            m_literal = QDir::isAbsolutePath(typed) ? typed : directory().absoluteFilePath(typed);
            QDialog::accept();
            return;
        }
    }
    QFileDialog::accept();
}

QString TarnFileDialog::chosenFile() const
{
    if (!m_literal.isEmpty())
        return m_literal;
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

bool FileDialog::Execute(QWidget *owner)
{
    const FocusKeeper keep(owner);
    if (!Dialogs::seam().fileDialog(owner, *this))
        return false;
    // A dialog reads a name that is not UTF-8 with U+FFFD in it; the file
    // it names is found again by its bytes.
    FileName = ResolveShownPath(FileName);
    // Confirming a file makes its folder the current directory; Open, Save As,
    // the compile and View rely on that.
    SetCurrentDir(ExtractFilePath(ExpandFileName(FileName)));
    return true;
}

QStringList FileDialog::qtFilters() const
{
    QStringList out;
    const QStringList parts = Filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        // Qt reads the patterns from the last parentheses of a name filter.
        if (desc.contains(u'('))
            desc = desc.left(desc.indexOf(u'(')).trimmed();
        out << QStringLiteral("%1 (%2)").arg(desc, patterns);
    }
    return out;
}
