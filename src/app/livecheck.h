#pragma once
// The live check: a Java source is checked as it is typed. After a pause in
// typing, the editor's text (not the file) goes to the warm compile server
// through the launcher ("Jrun.pif --check PATH", the text on its standard
// input), which parses and analyses it with the options a compile of the
// file would get, writing no class file and no log. The messages replace
// the editor's marks. A change of the text before the answer abandons the
// check. Without a JDK nothing happens; a check that finds no server (none
// yet, or it died) has the launcher start one and leaves the marks as they
// are, so that the next check is answered. A document of MaxLines lines or
// more is not checked.
#include <QObject>
#include <QStringList>
#include <functional>
#include <QPointer>
#include <QTimer>

class QProcess;
class RichEdit;

// Starts the launcher with the arguments and the input on its standard
// input, as a compile would run it (the program's settings file, its
// working folder, no error output); done is called once it has ended or
// could not start. The process belongs to owner.
QProcess *StartLauncherRequest(QObject *owner, const QString &launcher,
                               const QStringList &arguments, const QByteArray &input,
                               const std::function<void()> &done);

class LiveCheck : public QObject {
    Q_OBJECT
public:
    static constexpr int PauseMillis = 500;
    static constexpr int MaxLines = 100000;

    explicit LiveCheck(QObject *parent = nullptr);
    ~LiveCheck() override;

    // On unless the user switched it off; kept in the preferences.
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);

    // The text of the editor, the document of the file at path, changed:
    // a check under way is abandoned, and one starts after the pause.
    // The path is asked for when the pause ends (a document never saved
    // takes its name from its text, which is not read at every key); only
    // a ".java" path is checked.
    void textChanged(RichEdit *editor, const std::function<QString()> &pathOf);
    // Checks the editor's text now (what the pause ends in).
    void checkNow(RichEdit *editor, const QString &path);
    // Abandons the check under way and the one waiting for the pause.
    void abandon();
    bool running() const { return m_process != nullptr; }
    // Whether the editor's document is too long to be checked.
    static bool tooLong(const RichEdit *editor);

signals:
    // A check ended; applied says whether its marks went to the editor.
    void finished(bool applied);

private:
    void done();

    bool m_enabled = true;
    QTimer m_pause;
    QPointer<RichEdit> m_editor;
    QString m_path;
    std::function<QString()> m_pathOf;
    QProcess *m_process = nullptr;
    int m_revision = -1; // the document's revision the check is of
};
