#pragma once
// The user's preferences beyond the three lines of Tarn.cfg: an INI file
// (QSettings) in the user's config folder, $XDG_CONFIG_HOME/tarn/preferences.ini.
// Keys are "group/name"; each feature names its own.
#include <QString>
#include <QVariant>

namespace Preferences {
// The file the preferences are kept in.
QString path();
// A test keeps its preferences in a file of its own; empty removes the override.
void setPathOverride(const QString &file);

QVariant value(const QString &key, const QVariant &fallback = {});
bool flag(const QString &key, bool fallback);
// Written at once, so that nothing is lost when the program is killed.
void setValue(const QString &key, const QVariant &value);
} // namespace Preferences
