#include "forms.h"

#include "errlog.h"
#include "help.h"
#include "main.h"
#include "path.h"

void CreateForms()
{
    new TForm1();
    Form2 = new TForm2();
    Form3 = new TForm3();
    Form4 = new TForm4();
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
