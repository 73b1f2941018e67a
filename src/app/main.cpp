// The main window's start-up, layout and shutdown.
#include "main.h"

#include "application.h"
#include "backups.h"
#include "debugwindow.h"
#include "diskwatch.h"
#include "errors.h"
#include "filenames.h"
#include "glyphs.h"
#include "path.h"
#include "runwindow.h"
#include "settingsfile.h"
#include "xplorbtn.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QPainter>
#include <QTimer>

#include <cerrno>
#include <unistd.h>

TForm1 *Form1 = nullptr;

QString CommandLineArgument(const QString &program, const QStringList &arguments)
{
    // The program's own path is not searched for a blank: a folder name with
    // a blank in it must not be taken for an argument.
    const QString rest = arguments.join(u' ');
    const QString line = arguments.isEmpty() ? program : program + u' ' + rest;
    if (line.size() <= 5 || arguments.isEmpty())
        return QString();
    return rest;
}

QString CommandLinePath(const QString &argument, const QString &startDir)
{
    // Start-up makes the default directory current before it opens the
    // file, so a relative name must be fixed to where the user was.
    if (argument.isEmpty() || QDir::isAbsolutePath(argument))
        return argument;
    return QDir::cleanPath(QDir(startDir).absoluteFilePath(argument));
}

QStringList CommandLineDocuments(const QString &argument, const QStringList &arguments,
                                 const QString &startDir)
{
    const QString whole = CommandLinePath(argument, startDir);
    if (whole.isEmpty())
        return {};
    // The words must be the ones the argument was joined from.
    if (arguments.size() < 2 || CommandLinePath(arguments.join(u' '), startDir) != whole ||
        IsRegularFile(whole))
        return {whole};
    QStringList paths;
    for (const QString &word : arguments)
        if (!word.isEmpty())
            paths << CommandLinePath(word, startDir);
    return paths;
}

MainSurface::MainSurface(TForm1 *form) : QWidget(form), m_form(form)
{
    setMouseTracking(false);
}

void MainSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    m_form->FormPaint(p);
}

void MainSurface::mousePressEvent(QMouseEvent *e)
{
    const QPoint pt = e->position().toPoint();
    Application::guarded(
        [&] { m_form->FormMouseDown(m_form, e->button(), e->modifiers(), pt.x(), pt.y()); });
}

void MainSurface::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pt = e->position().toPoint();
    Application::guarded([&] { m_form->FormMouseMove(m_form, e->modifiers(), pt.x(), pt.y()); });
}

void MainSurface::mouseReleaseEvent(QMouseEvent *e)
{
    const QPoint pt = e->position().toPoint();
    Application::guarded(
        [&] { m_form->FormMouseUp(m_form, e->button(), e->modifiers(), pt.x(), pt.y()); });
}

void MainSurface::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        Application::guarded([&] { m_form->FormDblClick(m_form); });
    // The second press of a double-click is a press like any other.
    mousePressEvent(e);
}

TForm1::TForm1(QWidget *parent) : QMainWindow(parent)
{
    Form1 = this;
    setWindowTitle(QStringLiteral("TARN 1.7"));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    setFont(f);
    move(201, 135);
    resize(540, 419);
    buildControls();
    buildMenus();
    bindCommands();
    m_diskWatch = new DiskWatch(this);
    m_backups = new Backups(this, m_diskWatch);
    Application::guarded([this] { FormCreate(); });
    Application::keepDesignedOuterSize(this);
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

// ---- outer geometry ----------------------------------------------------------

namespace {
QSize frameExtra(const QWidget *w)
{
    return w->frameGeometry().size() - w->size();
}
} // namespace

int TForm1::Left() const
{
    return frameGeometry().x();
}
int TForm1::Top() const
{
    return frameGeometry().y();
}
int TForm1::Width() const
{
    return frameGeometry().width();
}
int TForm1::Height() const
{
    return frameGeometry().height();
}
void TForm1::setLeft(int v)
{
    move(v, Top());
}
void TForm1::setTop(int v)
{
    move(Left(), v);
}

void TForm1::setWidth(int v)
{
    resize(v - frameExtra(this).width(), height());
    FormResize();
}

void TForm1::setHeight(int v)
{
    resize(width(), v - frameExtra(this).height());
    FormResize();
}

// ---- controls ------------------------------------------------------------------

void TForm1::buildControls()
{
    Surface = new MainSurface(this);
    setCentralWidget(Surface);

    Label1 = new QLabel(QStringLiteral("TARN 1.7"), Surface);
    QFont big(QStringLiteral("MS Sans Serif"));
    big.setPixelSize(32);
    big.setBold(true);
    Label1->setFont(big);
    Label1->move(184, 96);
    Label1->adjustSize();
    Label2 = new QLabel(QStringLiteral("Press F1 for a new document or F2 to open one."), Surface);
    Label2->move(160, 152);
    Label2->adjustSize();
    Label3 = new QLabel(QStringLiteral("Graphical Environment For The Sun JDK."), Surface);
    Label3->move(160, 136);
    Label3->adjustSize();

    Panel1 = new QFrame(Surface);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setGeometry(2, 2, 527, 35);
    Panel1->setFocusPolicy(Qt::StrongFocus);

    struct ButtonDef {
        TExplorerButton **field;
        int number;
        int left, width;
        const char *hint;
    };
    const ButtonDef buttons[] = {
        {&ExplorerButton1, 1, 6, 34, "New File  F1"},
        {&ExplorerButton2, 2, 40, 34, "Load File  F2"},
        {&ExplorerButton3, 3, 74, 34, "Save File As  F3"},
        {&ExplorerButton4, 4, 108, 34, "Save Active Doc  F4"},
        {&ExplorerButton5, 5, 142, 34, "Close Active Doc F5"},
        {&ExplorerButton6, 6, 176, 34, "Close All Docs F6"},
        {&ExplorerButton7, 7, 210, 34, "Compile Active Doc  F7"},
        {&ExplorerButton8, 8, 244, 34, "AppletView Doc  F8"},
        {&ExplorerButton11, 11, 278, 35, "Print Current Doc  F9"},
        {&ExplorerButton9, 9, 312, 34, "Set Default Dir  F10"},
        {&ExplorerButton10, 10, 346, 34, "Help"},
    };
    for (const ButtonDef &d : buttons) {
        auto *b = new TExplorerButton(Panel1);
        b->setObjectName(QStringLiteral("ExplorerButton%1").arg(d.number));
        b->setGeometry(d.left, 2, d.width, 31);
        b->setGlyph(ToolbarGlyph(d.number));
        b->setHint(QString::fromLatin1(d.hint));
        *d.field = b;
    }

    SpinButton1 = new SpinButton(Panel1);
    SpinButton1->setObjectName(QStringLiteral("SpinButton1"));
    SpinButton1->setGeometry(390, 4, 15, 27);
    SpinButton1->setToolTip(QStringLiteral("Change Font Size"));
    Label4 = new QLabel(QStringLiteral("Font +"), Panel1);
    Label4->setGeometry(408, 4, 30, 13);
    Label5 = new QLabel(QStringLiteral("Font  -"), Panel1);
    Label5->setGeometry(408, 18, 30, 13);
    CheckBox1 = new QCheckBox(QStringLiteral("Wordwrap"), Panel1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setLayoutDirection(Qt::RightToLeft); // caption left of the box
    CheckBox1->setToolTip(QStringLiteral("Wordwrap"));
    CheckBox1->setGeometry(446, 2, 75, 15);
    CheckBox1->setFocusPolicy(Qt::TabFocus);
    Label6 = new QLabel(QStringLiteral("Clear Tabs"), Panel1);
    Label6->setGeometry(450, 16, 51, 13);
    Button1 = new QPushButton(Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(508, 18, 13, 13);
    Button1->setFocusPolicy(Qt::TabFocus);
    for (QLabel *l : {Label4, Label5, Label6})
        l->adjustSize();

    PageControl1 = new PageControl(Surface);
    PageControl1->setGeometry(2, 52, 527, 301);
    PageControl1->hide();

    StatusBar1 = new StatusBar(this);
    setStatusBar(StatusBar1);
    // Room for a five-digit line and a four-digit column, and for "Modified".
    StatusBar1->setPanelRoom(0, 100, QStringLiteral("Line: 12345   Col: 1234"));
    StatusBar1->setPanelRoom(1, 50, QStringLiteral("Modified"));
    // The panels follow the active page, however it became active. A close
    // moves the documents down a slot only after the page control has
    // picked its new page, so the panels are looked at again once the
    // command is done.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        Surface->update(); // the ruler's origin moves with the active editor's margin
        updateLineNumbersItem();
        ShowDocumentState();
        QTimer::singleShot(0, this, [this] { ShowDocumentState(); });
    });

    // Presses on the controls are theirs: the surface takes only its own, so
    // an unhandled press on the toolbar or a page never counts for the ruler.
    for (QWidget *w : {static_cast<QWidget *>(Panel1), static_cast<QWidget *>(PageControl1),
                       static_cast<QWidget *>(Label1), static_cast<QWidget *>(Label2),
                       static_cast<QWidget *>(Label3)})
        w->setAttribute(Qt::WA_NoMousePropagation);

    PopupMenu1 = new QMenu(this);
    setAcceptDrops(true);
}

// ---- start-up ----------------------------------------------------------------------

void TForm1::FormCreate()
{
    // Files can be dropped on the window from now on (see dragEnterEvent).
    m_open.OpenFromPath = false;
    m_display.ErrLogShown = false;
    m_print.NoPrintDialog = false;
    m_display.AllSelected = false;
    m_ruler.IndentMark = 0;
    m_ruler.DragIndex = 0;
    m_ruler.RulerLeft = 8;
    m_ruler.TabCount = 0;

    const int sw = Application::ScreenWidth();
    const int sh = Application::ScreenHeight();
    setLeft(sw / 2 - Width() / 2);
    setTop(sh / 2 - Height() / 2);
    setWidth(sw / 2 + sw / 4);
    setHeight(sh / 2 + sh / 4);
    // Placed for the designed size and then grown, the window would run off
    // the right and bottom edges of a screen wider or higher than the old
    // ones; it moves left and up just as far as it must to stay on it.
    if (Left() + Width() > sw)
        setLeft(qMax(0, sw - Width()));
    if (Top() + Height() > sh)
        setTop(qMax(0, sh - Height()));
    // On a screen smaller than the designed window (1024x768 at scale 2 is
    // 512x384) the centring put it above and left of the screen's corner,
    // its menu bar out of reach.
    if (Left() < 0)
        setLeft(0);
    if (Top() < 0)
        setTop(0);

    m_ruler.RulerStep = 48;
    m_ruler.TabStops.fill(-1);

    const QStringList args = Application::arguments();
    m_open.OpenPath = CommandLineArgument(args.value(0), args.mid(1));
    m_open.OpenArguments = args.mid(1);
    // Command-line paths are relative to the folder the program was started
    // in, which start-up may leave for the default directory.
    m_open.StartDir = GetCurrentDir();
}

void TForm1::FormShow()
{
    m_shown = true;

    // Settings: read only from a regular file that can be opened. One that
    // cannot be used is reported, naming it and what is wrong, and start-up
    // goes on with the default settings; so it does when the default
    // directory cannot be made current. Reading never changes the file.
    const QString cfg = TForm2::settingsPath();
    const SettingsReading reading = SettingsFile::readAtStart(cfg);
    if (reading.state == SettingsReading::Unusable)
        Application::showException(reading.problem);
    if (reading.state == SettingsReading::Read) {
        const SettingsValues &v = reading.values;
        m_paths->Edit1->setText(v.executablesLocation);
        m_paths->Edit2->setText(v.defaultDirectory);
        m_paths->rememberRead(v);
        if (v.wordWrap)
            CheckBox1->setChecked(true);
    }

    const QString dir = m_paths->Edit2->text();
    if (!dir.isEmpty()) {
        // A folder that cannot be made current is said, and start-up goes on
        // where the program was started; the box keeps the folder, for the
        // user to put right in the Paths dialog.
        const QByteArray name = m_paths->directoryBytes();
        if (::chdir(name.constData()) == 0) {
            OpenDialog1.InitialDir = dir;
            SaveDialog1.InitialDir = dir;
        } else {
            const int err = errno;
            Application::showException(
                QStringLiteral("The default directory %1 in the settings file %2 cannot be made "
                               "current (%3). Tarn starts in %4; Paths (F10) sets another "
                               "default directory.")
                    .arg(FileNameFromBytes(name), cfg, EInOutError::fromErrno(err).message(),
                         GetCurrentDir()));
        }
    } else {
        m_paths->show();
        m_paths->raise();
    }

    Panel1->setFocus();
    SaveDialog1.Filter =
        QStringLiteral("Java files (*.java)|*.java|Html files (*.html)|*.html|All files (*.*)|*.*");

    if (m_open.OpenPath.size() > 5) {
        const QStringList paths =
            CommandLineDocuments(m_open.OpenPath, m_open.OpenArguments, m_open.StartDir);
        // A file long enough to load in pieces loads once the window is on
        // the screen, so that its progress is seen; the others open at once.
        bool long_ = false;
        for (const QString &path : paths)
            long_ = long_ || FileSizeOf(path) > RichEdit::LoadInPiecesAbove;
        if (long_)
            QTimer::singleShot(0, this, [this, paths] {
                Application::guarded([this, paths] { openCommandLineDocuments(paths); });
            });
        else
            openCommandLineDocuments(paths);
    }
}

void TForm1::openCommandLineDocuments(const QStringList &paths)
{
    // Each document opens on its own: one that cannot be read is reported
    // and the others still open.
    const QString argument = m_open.OpenPath;
    for (const QString &path : paths) {
        const bool full = docCount() >= MaxDocs;
        m_open.OpenPath = path;
        m_open.OpenFromPath = true;
        m_open.PendingName = ExtractFileName(path);
        Application::guarded([this] { CreatePage(); });
        m_open.OpenFromPath = false;
        if (full)
            break; // "Max 10 docs" once is enough
    }
    m_open.OpenPath = argument;
}

void TForm1::FormResize()
{
    const int W = Width();
    const int H = Height();
    Panel1->resize(W - 14, Panel1->height());
    // The page control follows the rule, but never reaches under the status
    // bar when the window frame is thicker than the rule allows for.
    int ph = H - (PageControl1->y() + 65);
    const int surfaceHeight =
        height() - menuBar()->sizeHint().height() - StatusBar1->sizeHint().height();
    ph = qMin(ph, surfaceHeight - PageControl1->y() - 2);
    PageControl1->resize(W - 14, qMax(0, ph));
    Label1->move(Label1->x(), H / 2 - 50);
    Label2->move(Label2->x(), H / 2 - 15);
    Label3->move(Label3->x(), H / 2);
    for (QLabel *l : {Label1, Label2, Label3})
        l->move(W / 2 - l->width() / 2, l->y());
    // The font and wrap controls keep to the right edge, but never go over
    // the buttons: on a window narrower than designed (a small screen at a
    // large scale) they stay right of them and the panel cuts them instead.
    const int buttonsRight = ExplorerButton10->geometry().right() + 1;
    const int GW = qMax(W, buttonsRight + 4 + 80 + CheckBox1->width());
    CheckBox1->move(GW - (CheckBox1->width() + 20), CheckBox1->y());
    Button1->move(GW - (Button1->width() + 20), Button1->y());
    Label6->move(CheckBox1->x(), Label6->y());
    Label4->move(CheckBox1->x() - 40, Label4->y());
    Label5->move(CheckBox1->x() - 40, Label5->y());
    SpinButton1->move(Label4->x() - 20, SpinButton1->y());
    for (int i = 0; i < docCount(); ++i)
        if (editorAt(i))
            editorAt(i)->Update();
}

// ---- shutdown --------------------------------------------------------------------

bool TForm1::FormClose()
{
    // The settings first. A settings file that cannot be written is reported,
    // and the shutdown goes on: the window must always be able to close.
    Application::guarded([this] { m_paths->Button1Click(m_paths); });
    // Then every document, with its save question. A Cancel, or a save that
    // fails, keeps the window open with the documents not yet closed.
    if (PageControl1->PageCount() > 0) {
        bool closedAll = false;
        Application::guarded([&] { closedAll = ExplorerButton6Click(this); });
        if (!closedAll)
            return false;
    }
    return true;
}

void TForm1::Quit1Click(QObject *)
{
    quit();
}

void TForm1::quit()
{
    close();
}

void TForm1::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (!m_shown) {
        Application::guarded([this] { FormShow(); });
        // The window is on the screen only once this handler has returned.
        // Unsaved text a run that did not end left behind is offered first.
        QTimer::singleShot(0, this, [this] {
            Application::guarded([this] { m_backups->offerRecovery(); });
            focusAfterStart();
        });
    }
}

void TForm1::focusAfterStart()
{
    // The Paths dialog shown at start asks for the default directory first.
    if (m_paths && m_paths->isVisible())
        return;
    // Without a window manager nobody else makes the window active; the
    // keys typed right after the start then go to the document opened at
    // start (the editor was not yet on the screen when it was given the
    // focus), or to the toolbar.
    activateWindow();
    if (RichEdit *e = activeEditor())
        e->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm1::resizeEvent(QResizeEvent *e)
{
    QMainWindow::resizeEvent(e);
    FormResize();
}

void TForm1::closeEvent(QCloseEvent *e)
{
    // While the compiler runs, the documents stay: the close request that the
    // window manager may deliver during the wait is refused.
    if (m_compiling || !FormClose()) {
        e->ignore();
        return;
    }
    e->accept();
    // The Paths dialog may still be open (with an empty box, say): the
    // program's end is no closing of it that applies a directory.
    if (m_paths)
        m_paths->ShuttingDown = true;
    // No program started from here outlives the window.
    RunWindow::endAll(this);
    if (m_windows.DebugWindow1)
        m_windows.DebugWindow1->endSession();
    emit windowClosed();
}
