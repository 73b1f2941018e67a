#pragma once
// The application object's services: its title, the screen size the windows
// lay themselves out for, and the default error box for an error raised in a
// handler.
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

class QWidget;

namespace Application {
QString title();
// The primary screen's size; tests may set another.
QSize screenSize();
void setScreenSizeOverride(const QSize &size); // an invalid size removes it
int ScreenWidth();
int ScreenHeight();
// The part of the screen that w is on that windows may take (without the
// desktop's panels); with a screen size set by a test, all of that size.
QRect availableGeometry(const QWidget *w);

// The executable's folder with a trailing separator; tests may set another.
QString exeDir();
void setExeDirOverride(const QString &dir); // empty removes it
// The command line: the program, then the words after it, each as the file
// system's bytes in their text form (see FileNameFromBytes). Set by the
// program's entry; until then QCoreApplication's.
QStringList arguments();
void setArguments(const QStringList &arguments);

// The full path of a file the program needs at run time (the launcher, our
// jars): beside the executable in a build folder; in an installed copy in
// ../lib/tarn/ (the launcher) or ../share/tarn/ (the jars). A file found in
// none of them gives the path beside the executable.
QString runtimeFile(const QString &name);

// Window managers add their frame only once a window is shown. Once the
// frame of w is known, resizes w so that its outer size (frame included) is
// the given one; a window whose frame stays unknown keeps its size.
void keepOuterSize(QWidget *w, const QSize &outer);
// Takes w's size at its first showing as its outer size (see keepOuterSize).
void keepDesignedOuterSize(QWidget *w);

// Shows the error box: error icon, OK, the title as caption, a full stop
// appended when the text does not end in one.
void showException(const QString &text);
// Runs f; an error it raises ends it and is shown in the error box.
void guarded(const std::function<void()> &f);
} // namespace Application
