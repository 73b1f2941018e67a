#pragma once
// The rules by which View starts a class or a page.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace javasource {
class PathLinks;
}

// True for a class name java takes as one: identifiers separated by dots,
// each a letter, '_' or '$' followed by those or digits. A blank, a leading
// dash or an empty part makes no class name.
bool IsJavaClassName(const QString &name);

// True when the page holds an <applet> tag (letter case free).
bool PageHasApplet(const QByteArray &page);

// The options that make java write UTF-8 to both output streams and read its
// standard input as UTF-8, whatever the locale.
const QStringList &JavaOutputOptions();

// How View runs a compiled class, worked out from its class file: the
// program's folder (the class file's), its full class name and the class path
// of its source root (the root, its library jars, CLASSPATH). The debugger
// starts a class the same way.
struct ClassLaunch {
    QString folder;
    QString className; // with its package
    QString classPath;
    // java's arguments: the output options, the class path and the class.
    QStringList arguments() const;
};

// Reads `classBase`.class in `folder` (classBase: a class file's name without
// ".class"). False, with the reason as a sentence for the user in *problem,
// when the file is no class java can run from there. With links, a folder
// whose name is not UTF-8 is reached through them (the class path then
// leads through them too); without, such a folder cannot be read.
bool PrepareClassLaunch(const QString &folder, const QString &classBase, ClassLaunch *launch,
                        QString *problem, javasource::PathLinks *links = nullptr);
