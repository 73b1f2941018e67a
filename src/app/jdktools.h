#pragma once
// Finding the JDK's programs (java, appletviewer, jshell) the way the compile
// launcher finds javac: first in the executables location of the settings
// file, then on PATH.
#include <QString>

// The full path of the JDK program `name` (for example "java"), or empty when
// neither the executables location (Tarn.cfg's, as the Paths dialog shows
// it) nor PATH has one.
QString FindJdkTool(const QString &name, const QString &location);
