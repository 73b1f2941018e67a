#pragma once
// The settings file "Tarn.cfg" beside the executable (or in the user's own
// folder, see location): three lines ended by CR LF -- the executables
// location, the default directory, and "1" or "0" for word wrap.
#include <QByteArray>
#include <QString>
#include <functional>

struct SettingsValues {
    QString executablesLocation;
    QString defaultDirectory;
    bool wordWrap = false;
    // The first two lines byte for byte (a path is bytes on this system, and
    // not every byte string has a text form). Set by parse; format writes
    // them instead of the texts when they are not null.
    QByteArray executablesBytes;
    QByteArray directoryBytes;
};

// What start-up finds in the settings file's place.
struct SettingsReading {
    enum State {
        Missing,  // no file: nothing to say
        Read,     // values holds the settings
        Unusable, // problem says what is wrong, naming the file
    };
    State state = Missing;
    SettingsValues values;
    QString problem;
};

namespace SettingsFile {
constexpr const char *FileName = "Tarn.cfg";
// How much of the file is read: far more than three paths, and a huge file
// costs no more than this.
constexpr qsizetype ReadLimit = 64 * 1024;
// Missing lines read as empty; word wrap only for a third line of exactly "1".
SettingsValues parse(const QByteArray &bytes);
QByteArray format(const SettingsValues &values);
// What the first bytes of a file (at most ReadLimit of them; complete is
// false when the file has more) say against its being settings: a zero byte
// in one of the three lines, or one of them not ended within them. Empty
// when nothing.
QString contentProblem(const QByteArray &bytes, bool complete);
// Reads the file without changing it: only a regular file is read (a named
// pipe or a device is opened without waiting and left alone), and at most
// ReadLimit bytes of it.
SettingsReading readAtStart(const QString &path);
// The same for a file that must be there: a missing or unusable one raises
// an error (an input/output error where the system refused).
SettingsValues read(const QString &path);
// Replaces the file whole; a failure raises an input/output error that names
// the file, and leaves an old file as it was. A named pipe, a device or a
// folder in the file's place is never replaced. The file is always readable
// and writable by its owner.
void write(const QString &path, const SettingsValues &values);
// The bytes for a line whose box now shows text: the bytes read, while the box
// still shows what they were read as; otherwise the text in the locale's encoding.
QByteArray lineBytes(const QString &text, const QString &readText, const QByteArray &readBytes);

// Whether new files can be made in the folder (a read-only mount counts as
// not writable, also for root).
bool folderWritable(const QString &dir);
// The user's own folder for the file: $XDG_CONFIG_HOME/tarn/, or
// ~/.config/tarn/ when that variable is unset or not an absolute path.
QString userFolder();
// Whether the folder is an installed copy's (its launcher in ../lib/tarn/).
bool installedCopy(const QString &exeDir);
// Where the file lives: in the executable's folder (given with a trailing
// separator) when that folder holds one, or can be written and is no installed
// copy's, so that a build folder or a copy of its own keeps its settings
// beside it; otherwise, as for an installed copy, in the user's own folder.
QString location(const QString &exeDir,
                 const std::function<bool(const QString &)> &writable = folderWritable);
// Makes the folder that is to hold path, with its parents, when missing; a
// failure raises an input/output error that names the folder.
void makeFolderFor(const QString &path);
} // namespace SettingsFile
