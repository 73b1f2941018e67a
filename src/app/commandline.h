#pragma once
// The program as a command: "tarn [options] [FILE...]". Only --help and
// --version (and -h, -v) are options, which answer on standard output
// without a window; every other word names a document, one starting with a
// dash too. "--" ends the options: every word after it names a document.
#include <QString>
#include <QStringList>

struct CommandLine {
    enum Request { Run, Help, Version };
    Request request = Run;
    // The words after the program, but the "--" that ends the options.
    QStringList words;
};

// Reads the command line: the program, then the words after it.
CommandLine ParseCommandLine(const QStringList &arguments);
// The texts for --help and --version ("tarn 1.7"), each ended by a line end.
QString CommandLineHelp();
QString CommandLineVersion();
