// The program's entry: creates the four windows and runs the message loop
// until the main window closes.
#include "forms.h"
#include "main.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarn"));
    QApplication::setQuitOnLastWindowClosed(false);
    CreateForms();
    QObject::connect(Form1, &TForm1::windowClosed, &app, &QApplication::quit);
    Form1->show();
    const int rc = app.exec();
    DestroyForms();
    return rc;
}
