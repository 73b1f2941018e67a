#pragma once
// Creates the four windows for a test, with the executable's folder in a
// temporary folder of its own and the current directory restored afterwards.
// The backups of unsaved text go to a state folder of the fixture's own
// ($XDG_STATE_HOME), so no test sees another's, nor the user's.
#include "application.h"
#include "errlog.h"
#include "forms.h"
#include "help.h"
#include "main.h"
#include "path.h"
#include "preferences.h"
#include "runwindow.h"
#include "scripteddialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class FormsFixture {
public:
    explicit FormsFixture(const QSize &screen = QSize(1024, 768))
    {
        savedDir = QDir::currentPath();
        savedState = qgetenv("XDG_STATE_HOME");
        hadState = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(stateDir.path()));
        Application::setScreenSizeOverride(screen);
        Application::setExeDirOverride(exeDir.path());
        // The user's own preferences are never read or written by a test.
        Preferences::setPathOverride(exeDir.filePath(QStringLiteral("preferences.ini")));
        work = std::make_unique<QTemporaryDir>();
        QDir::setCurrent(work->path());
    }
    ~FormsFixture()
    {
        if (Form1) {
            // Nothing may be asked while tearing down.
            for (int i = 0; i < Form1->docCount(); ++i)
                Form1->document(i)->setModified(false);
        }
        DestroyForms();
        QDir::setCurrent(savedDir);
        Application::setExeDirOverride(QString());
        Application::setScreenSizeOverride(QSize());
        Preferences::setPathOverride(QString());
        if (hadState)
            qputenv("XDG_STATE_HOME", savedState);
        else
            qunsetenv("XDG_STATE_HOME");
    }

    // Writes the settings file that start-up reads.
    void writeSettings(const QByteArray &bytes)
    {
        QFile f(exeDir.filePath(QStringLiteral("Tarn.cfg")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A default directory that exists, so start-up shows no Paths dialog.
    void writeDefaultSettings()
    {
        writeSettings("\r\n" + QFile::encodeName(work->path()) + "\r\n0\r\n");
    }

    // Creates the windows and runs start-up as the first show does.
    void start(bool show = false)
    {
        CreateForms();
        // The test program's own arguments are no document to open.
        Form1->openRequest().OpenPath.clear();
        if (show) {
            Form1->show();
        } else {
            Application::guarded([] { Form1->FormShow(); });
        }
    }

    QString workPath(const QString &name) const { return work->filePath(name); }
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
        f.write(bytes);
    }

    // View of the file as chosen in the Open dialog: the Run window it
    // opened, or null when it opened none.
    RunWindow *view(const QString &path)
    {
        const auto before = Form1->findChildren<RunWindow *>();
        dialogs.chooseFile(path);
        Form1->viewFile();
        for (RunWindow *w : Form1->findChildren<RunWindow *>())
            if (!before.contains(w))
                return w;
        return nullptr;
    }

    ScriptedDialogs dialogs;
    QTemporaryDir stateDir; // the backups' $XDG_STATE_HOME
    QByteArray savedState;
    bool hadState = false;
    QTemporaryDir exeDir;
    std::unique_ptr<QTemporaryDir> work;
    QString savedDir;
};
