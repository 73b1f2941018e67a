#include "commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#ifndef TARN_VERSION
#define TARN_VERSION "unknown"
#endif

namespace {

// The parser knows the two options and the documents. A word it does not know
// as an option is no error here: it names a document.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Shows this help and ends.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Shows the version and ends.")};
    Parser()
    {
        // "-hello.java" is one word, not -h -e -l ...
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(QStringLiteral(
            "Tarn: a small working environment for writing, compiling and running Java "
            "programs."));
        parser.addOption(help);
        parser.addOption(version);
        parser.addPositionalArgument(
            QStringLiteral("FILE"),
            QStringLiteral("Files to open as documents, in order; a relative name is taken from "
                           "the folder Tarn is started in. When the words together name one "
                           "existing file, that file opens, so a name with blanks needs no "
                           "quotes. Every word after \"--\" names a file, one starting with a "
                           "dash too."),
            QStringLiteral("[FILE...]"));
    }
};

} // namespace

CommandLine ParseCommandLine(const QStringList &arguments)
{
    Parser p;
    (void)p.parser.parse(arguments);
    CommandLine line;
    if (p.parser.isSet(p.help))
        line.request = CommandLine::Help;
    else if (p.parser.isSet(p.version))
        line.request = CommandLine::Version;
    line.words = arguments.mid(1);
    const qsizetype end = line.words.indexOf(QStringLiteral("--"));
    if (end >= 0)
        line.words.removeAt(end);
    return line;
}

QString CommandLineHelp()
{
    // Without an application object the parser names the program
    // "<executable_name>"; the command is "tarn" wherever it lives.
    QString text = Parser().parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("tarn"));
    return text;
}

QString CommandLineVersion()
{
    return QStringLiteral("tarn %1\n").arg(QLatin1String(TARN_VERSION));
}
