#pragma once
// What a Java source tree tells about itself: the package a source file
// declares, the source root above its package folders, the library jars that
// belong to that root, and the encoding its bytes are in. Plain C++ without
// Qt, so that both the program and the compile launcher use the same rules.
#include <string>
#include <vector>

namespace javasource {

// The file in which the compile launcher leaves what the compiler printed,
// in its current directory; the program reads it into the Error Log.
inline constexpr const char CompileLogName[] = "Tarn.log";

// The name in the package declaration of a source ("a.b.c"), read as the
// compiler reads it: unicode escapes translated first, then comments,
// blanks and annotations (with their literals and text blocks) skipped, any
// line end ending a line comment. Empty when the source declares none, and
// for any text the compiler would reject before the declaration ends (an
// unterminated comment or literal, the end of the text); never reads past
// the end.
std::string packageOf(const std::string &source);

// The folder above the package's folders: for folder ".../src/a/b/c" and
// package "a.b.c", ".../src". Empty when the folder does not end with the
// package's folders; the folder itself for the unnamed package.
std::string sourceRoot(const std::string &folder, const std::string &package);

// Every ".jar" in a folder named "lib" inside the root, then in one beside
// it (the root's parent's "lib"), each group in name order.
std::vector<std::string> libraryJars(const std::string &root);

// The class path for a root: the root, its library jars, then whatever the
// CLASSPATH environment variable names; joined with ':'.
std::string classPath(const std::string &root);

// Whether the source imports JUnit: an import (static or not) of a name
// under org.junit, looked for in the code outside comments and strings.
bool importsJUnit(const std::string &source);

// The jars of JUnit that tests of a root compile and run with: those of the
// system's JUnit 5 and 4 packages (Debian's junit5 and junit4, in
// /usr/share/java, or the folder TARN_JUNIT_DIR names), in an order that
// compiles and runs, each only when present. None when the root's own
// libraries bring JUnit (a jar whose name begins with "junit"): those are on
// its class path already, and two versions must not mix.
std::vector<std::string> junitJars(const std::string &root);

// "UTF-8" for bytes that are valid UTF-8, else "windows-1252": the encoding
// the editor reads the file in.
std::string encodingOf(const std::string &bytes);

} // namespace javasource
