#include "application.h"

#include <QDir>
#include <QFileInfo>

#include "dialogs.h"
#include "errors.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
QSize screenOverride;
QString exeDirOverride;
QStringList commandLine;
} // namespace

QString Application::exeDir()
{
    QString dir =
        exeDirOverride.isEmpty() ? QCoreApplication::applicationDirPath() : exeDirOverride;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

void Application::setExeDirOverride(const QString &dir)
{
    exeDirOverride = dir;
}

QStringList Application::arguments()
{
    return commandLine.isEmpty() ? QCoreApplication::arguments() : commandLine;
}

void Application::setArguments(const QStringList &arguments)
{
    commandLine = arguments;
}

QString Application::runtimeFile(const QString &name)
{
    const QString beside = exeDir() + name;
    if (QFileInfo::exists(beside))
        return beside;
    for (const QLatin1String folder :
         {QLatin1String("../lib/tarn/"), QLatin1String("../share/tarn/")}) {
        const QString installed = QDir::cleanPath(exeDir() + folder + name);
        if (QFileInfo::exists(installed))
            return installed;
    }
    return beside;
}

QString Application::title()
{
    return QStringLiteral("Tarn");
}

QSize Application::screenSize()
{
    if (screenOverride.isValid())
        return screenOverride;
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->geometry().size();
    return QSize(1024, 768);
}

void Application::setScreenSizeOverride(const QSize &size)
{
    screenOverride = size;
}

QRect Application::availableGeometry(const QWidget *w)
{
    if (screenOverride.isValid())
        return QRect(QPoint(0, 0), screenOverride);
    QScreen *s = w ? w->screen() : nullptr;
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

int Application::ScreenWidth()
{
    return screenSize().width();
}

int Application::ScreenHeight()
{
    return screenSize().height();
}

namespace {
// Looks at a window until the window manager has framed it, then gives it
// the outer size asked for. The frame arrives a moment after the window is
// mapped, later on a busy machine, and a window whose show handler runs a
// modal box is mapped only once the box has closed; so the looks wait for
// the window to be on the screen, and then go on until the frame is known
// and a little beyond, in case the window manager adjusts it once more.
// Without a frame after a few seconds there is no window manager; should one
// start later, it moves the window into its frame, and the looks start again.
class OuterSizeKeeper : public QObject {
public:
    OuterSizeKeeper(QWidget *w, const QSize &outer) : QObject(w), m_window(w), m_outer(outer)
    {
        connect(&m_timer, &QTimer::timeout, this, &OuterSizeKeeper::look);
        m_timer.start(LookEveryMs);
        w->installEventFilter(this);
        look();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && !m_timer.isActive() &&
            (event->type() == QEvent::Move || event->type() == QEvent::Show)) {
            m_onScreen.invalidate();
            m_timer.start(LookEveryMs);
        }
        return false;
    }

private:
    static constexpr int LookEveryMs = 50;
    static constexpr int FrameWaitMs = 5000; // after the window is on the screen
    static constexpr int FramedLooks = 10;   // looks once the frame is known

    void look()
    {
        if (!m_window->isVisible()) {
            m_timer.stop(); // until it is shown again
            return;
        }
        const QWindow *handle = m_window->windowHandle();
        if (!handle || !handle->isExposed())
            return;
        if (!m_onScreen.isValid())
            m_onScreen.start();
        const QSize extra = m_window->frameGeometry().size() - m_window->size();
        if (extra.width() <= 0 && extra.height() <= 0) {
            if (m_onScreen.elapsed() > FrameWaitMs)
                m_timer.stop(); // until the window moves
            return;
        }
        const QSize inner = m_outer - extra;
        if (m_window->size() != inner && inner.isValid())
            m_window->resize(inner);
        if (++m_framedLooks >= FramedLooks) {
            m_timer.stop();
            m_window->removeEventFilter(this);
            deleteLater();
        }
    }

    QWidget *m_window;
    QSize m_outer;
    QTimer m_timer;
    QElapsedTimer m_onScreen;
    int m_framedLooks = 0;
};

// Watches a window for its first showing and takes its size then as the
// outer size to keep.
class FirstShowSizer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = static_cast<QWidget *>(parent());
        if (event->type() == QEvent::Show && watched == w) {
            Application::keepOuterSize(w, w->size());
            w->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};
} // namespace

void Application::keepOuterSize(QWidget *w, const QSize &outer)
{
    new OuterSizeKeeper(w, outer);
}

void Application::keepDesignedOuterSize(QWidget *w)
{
    w->installEventFilter(new FirstShowSizer(w));
}

void Application::showException(const QString &text)
{
    QString shown = text;
    if (!shown.endsWith(u'.'))
        shown += u'.';
    Dialogs::message(QApplication::activeWindow(), MsgKind::Error, title(), shown);
}

void Application::guarded(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EError &e) {
        showException(e.message());
    } catch (const std::exception &e) {
        showException(QString::fromLocal8Bit(e.what()));
    }
}
