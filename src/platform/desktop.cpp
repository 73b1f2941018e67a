/*
 * Sends a URL to the replacement handler when one is set, otherwise to QDesktopServices, and
 * passes back its answer.
 */
#include "desktop.h"

#include <QDesktopServices>

namespace {
std::function<bool(const QUrl &)> &handler()
{
    static std::function<bool(const QUrl &)> h;
    return h;
}
} // namespace

bool Desktop::openUrl(const QUrl &url)
{
    if (handler())
        return handler()(url);
    return QDesktopServices::openUrl(url);
}

void Desktop::setOpenUrlHandler(std::function<bool(const QUrl &)> h)
{
    handler() = std::move(h);
}
