/*
 * Keeps single preferences in an INI file, opening it afresh for each read or write, so the only
 * state held here is the path override.
 */
#include "preferences.h"

#include "settingsfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
// Returned by reference, so that setPathOverride can assign to it.
QString &overridePath()
{
    static QString path;
    return path;
}
} // namespace

QString Preferences::path()
{
    if (!overridePath().isEmpty())
        return overridePath();
    return QDir(SettingsFile::userFolder()).filePath(QStringLiteral("preferences.ini"));
}

void Preferences::setPathOverride(const QString &file)
{
    overridePath() = file;
}

QVariant Preferences::value(const QString &key, const QVariant &fallback)
{
    const QString file = path();
    if (!QFileInfo::exists(file))
        return fallback;
    // Reached only when the file exists.
    const QSettings settings(file, QSettings::IniFormat);
    return settings.value(key, fallback);
}

bool Preferences::flag(const QString &key, bool fallback)
{
    // Read without a fallback, so a missing key comes back invalid and a stored false still counts
    // as an answer.
    const QVariant v = value(key);
    return v.isValid() ? v.toBool() : fallback;
}

void Preferences::setValue(const QString &key, const QVariant &value)
{
    const QString file = path();
    // The folder may not exist before the first preference is stored.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
}
