#include "forms.h"

#include "errlog.h"
#include "help.h"
#include "main.h"
#include "path.h"

void CreateForms()
{
    // The Help and Error Log windows are made when first needed (HelpForm,
    // ErrLogForm), not before the main window can show. The windows reach
    // each other through the pointers they are given here, not through
    // these globals, which are the entry's and the tests' handles.
    auto *main = new TForm1();
    Form2 = new TForm2();
    Form2->setMainWindow(main);
    main->setPathsWindow(Form2);
}

TForm4 *ExistingErrLog()
{
    return Form4;
}

TForm4 *ErrLogForm()
{
    if (!Form4)
        Form4 = new TForm4(Form1);
    return Form4;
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
