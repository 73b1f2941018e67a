/*
 * Builds a small window with two path boxes and turns what is typed there into the settings file
 * and the program's working directory. Save gathers the boxes and the main window's word wrap into
 * a SettingsValues, writes it and closes. Closing by whichever route goes through closeEvent to
 * FormClose, which applies the directory unless ShuttingDown is set. rememberRead must come before
 * Save for unedited lines to keep their bytes, and setMainWindow before word wrap or the file
 * dialogs are touched.
 */
#include "path.h"

#include "application.h"
#include "dialogs.h"
#include "main.h"
#include "settingsfile.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QKeyEvent>

#include <limits>
#include <unistd.h>

TForm2 *Form2 = nullptr;

TForm2::TForm2(QWidget *parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Paths"));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    setFont(f);
    resize(364, 155);

    Edit1 = new QLineEdit(this);
    Edit2 = new QLineEdit(this);
    Label1 = new QLabel(QStringLiteral("Executables Location"), this);
    Label2 = new QLabel(QStringLiteral("Default Input/Output Directory"), this);
    Button1 = new QPushButton(QStringLiteral("Save"), this);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Label1->setGeometry(8, 8, 200, 13);
    Label1->setEnabled(false);
    // A path has no length limit of its own (the box's default is 32,767).
    for (QLineEdit *e : {Edit1, Edit2})
        e->setMaxLength(std::numeric_limits<int>::max());
    Edit1->setGeometry(8, 24, 329, 21);
    Edit1->setEnabled(false);
    Label2->setGeometry(8, 48, 200, 13);
    Edit2->setGeometry(8, 64, 329, 21);
    Button1->setGeometry(8, 98, 57, 17);
    Button2->setGeometry(280, 96, 57, 17);
    for (QPushButton *b : {Button1, Button2})
        b->setAutoDefault(false);
    setTabOrder(Edit2, Button1);
    setTabOrder(Button1, Button2);

    // Key preview: the dialog sees every key before the focused control.
    for (QWidget *w : {static_cast<QWidget *>(Edit1), static_cast<QWidget *>(Edit2),
                       static_cast<QWidget *>(Button1), static_cast<QWidget *>(Button2)})
        w->installEventFilter(this);

    connect(Button1, &QPushButton::clicked, this,
            [this] { Application::guarded([this] { Button1Click(Button1); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { Application::guarded([this] { Button2Click(Button2); }); });
    FormCreate();
    // The designed size is the outer size, frame included.
    Application::keepDesignedOuterSize(this);
}

QString TForm2::settingsPath()
{
    return SettingsFile::location(Application::exeDir());
}

void TForm2::FormCreate()
{
    // Centres the window by its size at this moment: on a 1920 pixel wide screen, 960 - 182 puts
    // the left edge at 778.
    move(Application::ScreenWidth() / 2 - width() / 2,
         Application::ScreenHeight() / 2 - height() / 2);
}

// An empty directory saves nothing and leaves the window open. An exception from making the folder
// or writing the file skips close(), so the window stays open then too.
void TForm2::Button1Click(QObject *)
{
    if (Edit2->text().isEmpty())
        return;
    SettingsValues v;
    v.executablesLocation = Edit1->text();
    v.defaultDirectory = Edit2->text();
    v.executablesBytes = SettingsFile::lineBytes(v.executablesLocation, m_read.executablesLocation,
                                                 m_read.executablesBytes);
    v.directoryBytes = directoryBytes();
    // Without a main window, word wrap is stored as off.
    v.wordWrap = m_main && m_main->CheckBox1->isChecked();
    const QString path = settingsPath();
    SettingsFile::makeFolderFor(path);
    SettingsFile::write(path, v);
    close();
}

// Writes no settings file, but close() still leads to FormClose, which applies the text in Edit2.
void TForm2::Button2Click(QObject *)
{
    close();
}

QByteArray TForm2::directoryBytes() const
{
    return SettingsFile::lineBytes(Edit2->text(), m_read.defaultDirectory, m_read.directoryBytes);
}

// chdir changes the working directory of the whole process, so it doubles as the test of the
// folder. The file dialogs get the new folder only when it succeeds.
void TForm2::FormClose()
{
    const QString dir = Edit2->text();
    const QByteArray name = directoryBytes();
    if (dir.isEmpty() || ::chdir(name.constData()) != 0) {
        Dialogs::message(this, MsgKind::Warning, QStringLiteral("Warning"),
                         QStringLiteral("Invalid directory."));
        return;
    }
    if (m_main) {
        m_main->OpenDialog1.InitialDir = dir;
        m_main->SaveDialog1.InitialDir = dir;
    }
}

// Setting key to 0 tells eventFilter that the key was used up.
void TForm2::FormKeyPress(QObject *, int &key)
{
    if (key == 27) {
        Button2Click(this);
        key = 0;
    } else if (key == 13) {
        Button1Click(this);
        key = 0;
    }
}

void TForm2::closeEvent(QCloseEvent *e)
{
    if (!ShuttingDown)
        Application::guarded([this] { FormClose(); });
    // Accepted whatever FormClose found: a bad directory brings a warning but does not keep the
    // window open.
    e->accept();
}

bool TForm2::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        int key = 0;
        if (ke->key() == Qt::Key_Escape)
            key = 27;
        else if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)
            key = 13;
        // Other keys leave key at 0 and skip this block, so they reach the focused control. Enter
        // saves even while Cancel has the focus.
        if (key) {
            Application::guarded([&] { FormKeyPress(watched, key); });
            if (key == 0)
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
