#pragma once
// The settings file "Tarn.cfg" beside the executable: three lines ended by
// CR LF -- the executables location, the default directory, and "1" or "0"
// for word wrap.
#include <QByteArray>
#include <QString>

struct SettingsValues {
    QString executablesLocation;
    QString defaultDirectory;
    bool wordWrap = false;
};

namespace SettingsFile {
constexpr const char *FileName = "Tarn.cfg";
// Missing lines read as empty; word wrap only for a third line of exactly "1".
SettingsValues parse(const QByteArray &bytes);
QByteArray format(const SettingsValues &values);
// Reads the file; every failure raises an input/output error.
SettingsValues read(const QString &path);
// Replaces the file whole; a failure raises an input/output error and leaves
// an old file as it was.
void write(const QString &path, const SettingsValues &values);
} // namespace SettingsFile
