#pragma once
// The Paths dialog: shows the executables location and lets the user set the
// default directory. Not modal; stays on top.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "settingsfile.h"

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    QLineEdit *Edit1;
    QLineEdit *Edit2;
    QLabel *Label1;
    QLabel *Label2;
    QPushButton *Button1;
    QPushButton *Button2;

    void FormCreate();
    void Button1Click(QObject *sender); // Save
    void Button2Click(QObject *sender); // Cancel
    void FormClose();
    void FormKeyPress(QObject *sender, int &key);

    // Full path of the settings file: beside the executable when that folder
    // holds one or can be written, else in the user's configuration folder.
    static QString settingsPath();

    // The settings as start-up read them: Save writes a line back byte for
    // byte while its box still shows it as read.
    void rememberRead(const SettingsValues &values) { m_read = values; }
    // The default directory as bytes for the file system.
    QByteArray directoryBytes() const;
    // Set once the program is shutting down: closing the dialog then applies nothing.
    bool ShuttingDown = false;
    // The main window whose word wrap Save stores and whose dialogs start in
    // the default directory.
    void setMainWindow(class TForm1 *main) { m_main = main; }

protected:
    SettingsValues m_read;
    class TForm1 *m_main = nullptr;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

extern TForm2 *Form2;
