// The program's entry: answers --help and --version without a window (so
// they work without a display); otherwise creates the main window and the
// Paths dialog (the Help and Error Log windows follow when first needed) and
// runs the message loop until the main window closes.
#include "application.h"
#include "commandline.h"
#include "filenames.h"
#include "forms.h"
#include "main.h"
#include "style.h"

#include <QApplication>

#include <cstdio>

namespace {
// The words of argv as the file system's bytes (see FileNameFromBytes).
QStringList words(int argc, char *argv[])
{
    QStringList out;
    for (int i = 0; i < argc; ++i)
        out << FileNameFromBytes(QByteArray(argv[i]));
    return out;
}
} // namespace

int main(int argc, char *argv[])
{
    const CommandLine line = ParseCommandLine(words(argc, argv));
    if (line.request != CommandLine::Run) {
        const QByteArray text =
            (line.request == CommandLine::Help ? CommandLineHelp() : CommandLineVersion()).toUtf8();
        const bool written =
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size());
        return written && std::fflush(stdout) == 0 ? 0 : 1;
    }

    QApplication app(argc, argv);
    // Qt has taken its own options (-platform, -style, ...) out of argv.
    QStringList arguments = words(argc, argv);
    arguments = QStringList{arguments.value(0)} + ParseCommandLine(arguments).words;
    Application::setArguments(arguments);
    QApplication::setApplicationName(QStringLiteral("Tarn"));
    QApplication::setQuitOnLastWindowClosed(false);
    Style::install();
    CreateForms();
    QObject::connect(Form1, &TForm1::windowClosed, &app, &QApplication::quit);
    Form1->show();
    const int rc = app.exec();
    DestroyForms();
    return rc;
}
