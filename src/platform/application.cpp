#include "application.h"

#include "dialogs.h"
#include "errors.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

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
