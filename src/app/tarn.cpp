// The program's entry: creates the main window and the Paths dialog (the
// Help and Error Log windows follow when first needed) and runs the message
// loop until the main window closes.
#include "forms.h"
#include "main.h"
#include "style.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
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
