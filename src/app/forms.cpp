#include "forms.h"

#include "errlog.h"
#include "help.h"
#include "main.h"
#include "path.h"

void CreateForms()
{
    // The Help and Error Log windows are made when first needed (HelpForm,
    // ErrLogForm), not before the main window can show.
    new TForm1();
    Form2 = new TForm2();
}

void DestroyForms()
{
    delete Form4;
    Form4 = nullptr;
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
}
