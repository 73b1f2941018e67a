#include "busywork.h"

#include "filenames.h"
#include "richedit.h"
#include "textfile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QFileInfo>
#include <QLabel>
#include <QWidget>

#include <chrono>
#include <future>

BusyWork::BusyWork(QLabel *panel, const QString &what, Stop stop)
    : m_panel(panel), m_what(what), m_stoppable(stop == Stop::ByEsc)
{
    m_clock.start();
    m_slice.start();
    qApp->installEventFilter(this);
}

BusyWork::~BusyWork()
{
    qApp->removeEventFilter(this);
    if (m_shown) {
        QApplication::restoreOverrideCursor();
        if (m_panel)
            m_panel->setText(m_oldText);
    }
    for (const QPointer<QWidget> &w : std::as_const(m_closeAsked))
        if (w)
            QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
}

void BusyWork::step(int percent)
{
    if (!m_shown && m_clock.elapsed() >= ShowAfterMs) {
        m_shown = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (m_panel)
            m_oldText = m_panel->text();
    }
    if (m_shown && m_panel)
        m_panel->setText(QStringLiteral("%1: %2%%3")
                             .arg(m_what)
                             .arg(qBound(0, percent, 100))
                             .arg(m_stoppable ? QStringLiteral("   Esc stops") : QString()));
    // Paints and the window system's other news; input waits, or for work
    // that can be stopped goes to the filter, which looks out for Esc.
    QApplication::processEvents(m_stoppable ? QEventLoop::AllEvents
                                            : QEventLoop::ExcludeUserInputEvents);
    m_slice.start();
}

bool BusyWork::eventFilter(QObject *watched, QEvent *event)
{
    // A close in the middle of the work would tear down what it works on.
    if (event->type() == QEvent::Close && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->isWindow()) {
        auto *w = static_cast<QWidget *>(watched);
        if (!m_closeAsked.contains(w))
            m_closeAsked << w;
        event->ignore();
        return true;
    }
    if (!m_stoppable)
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Taken, so that no shortcut runs; the key itself comes next.
        event->accept();
        return true;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            m_stopped = true;
        return true;
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

void LoadShowingProgress(RichEdit *editor, const QString &path, QLabel *panel)
{
    BusyWork busy(panel, QStringLiteral("Loading %1").arg(QFileInfo(path).fileName()));
    editor->OnLoadProgress = [&busy](int percent) { busy.step(percent); };
    try {
        if (FileSizeOf(path) > RichEdit::LoadInPiecesAbove) {
            // A file long enough to go in in pieces is read and decoded on a
            // thread of its own, which takes long enough that the window
            // would not paint meanwhile (a dialog just closed leaves it to
            // repaint): the window paints first and goes on painting.
            busy.step(0);
            std::future<TextContent> read =
                std::async(std::launch::async, [path] { return TextFile::load(path); });
            while (read.wait_for(std::chrono::milliseconds(BusyWork::SliceMs)) !=
                   std::future_status::ready)
                busy.step(0);
            editor->loadContent(read.get());
        } else {
            editor->Lines.LoadFromFile(path);
        }
    } catch (...) {
        editor->OnLoadProgress = nullptr;
        throw;
    }
    editor->OnLoadProgress = nullptr;
}
