#pragma once
// The rules by which View starts a class or a page.
#include <QByteArray>
#include <QString>
#include <QStringList>

// True for a class name java takes as one: identifiers separated by dots,
// each a letter, '_' or '$' followed by those or digits. A blank, a leading
// dash or an empty part makes no class name.
bool IsJavaClassName(const QString &name);

// True when the page holds an <applet> tag (letter case free).
bool PageHasApplet(const QByteArray &page);

// The options that make java write UTF-8 to both output streams and read its
// standard input as UTF-8, whatever the locale.
const QStringList &JavaOutputOptions();
