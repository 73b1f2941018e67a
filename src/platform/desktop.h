#pragma once
// Handing a page to the desktop's web browser. Tests put their own handler in
// place, so that no browser opens.
#include <QUrl>
#include <functional>

namespace Desktop {
// Opens the URL with the desktop's handler; false when none took it.
bool openUrl(const QUrl &url);
// Replaces the desktop's handler; an empty function restores it.
void setOpenUrlHandler(std::function<bool(const QUrl &)> handler);
} // namespace Desktop
