#include "application.h"

#include <QDir>
#include <QFileInfo>

#include "dialogs.h"
#include "errors.h"

#include <QApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
QSize screenOverride;
QString exeDirOverride;
}

QString Application::exeDir()
{
    QString dir = exeDirOverride.isEmpty() ? QCoreApplication::applicationDirPath() : exeDirOverride;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

void Application::setExeDirOverride(const QString &dir)
{
    exeDirOverride = dir;
}

QString Application::runtimeFile(const QString &name)
{
    const QString beside = exeDir() + name;
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = QDir::cleanPath(exeDir() + QStringLiteral("../lib/tarn/") + name);
    if (QFileInfo::exists(installed))
        return installed;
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

int Application::ScreenWidth()
{
    return screenSize().width();
}

int Application::ScreenHeight()
{
    return screenSize().height();
}

void Application::keepOuterSize(QWidget *w, const QSize &outer)
{
    QPointer<QWidget> guard(w);
    // The frame arrives a moment after the window is mapped; look a few times.
    for (int delay : {0, 50, 150, 400, 1000}) {
        QTimer::singleShot(delay, w, [guard, outer] {
            if (!guard || !guard->isVisible())
                return;
            const QSize extra = guard->frameGeometry().size() - guard->size();
            if (extra.width() <= 0 && extra.height() <= 0)
                return;
            const QSize inner = outer - extra;
            if (guard->size() != inner && inner.isValid())
                guard->resize(inner);
        });
    }
}

namespace {
// Watches a window for its first showing, and then for the first time it is
// really on the screen: a window whose show handler runs a modal box is
// mapped (and framed) only after the box has closed, long after the looks
// that follow the showing.
class FirstShowSizer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = static_cast<QWidget *>(parent());
        if (event->type() == QEvent::Show && watched == w && !m_shown) {
            m_shown = true;
            m_outer = w->size();
            Application::keepOuterSize(w, m_outer);
            w->removeEventFilter(this);
            if (QWindow *window = w->windowHandle())
                window->installEventFilter(this);
            else
                deleteLater();
        } else if (event->type() == QEvent::Expose && watched == w->windowHandle() &&
                   w->windowHandle()->isExposed()) {
            Application::keepOuterSize(w, m_outer);
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    bool m_shown = false;
    QSize m_outer;
};
} // namespace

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
