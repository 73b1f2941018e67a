#pragma once
// Creates the main window and then the Paths dialog; the Help window and the
// Error Log window are made the first time they are needed. DestroyForms
// deletes whichever of the four exist, in the reverse order.
void CreateForms();
void DestroyForms();

class TForm4;
// The Error Log window, made the first time it is needed.
TForm4 *ErrLogForm();
// The Error Log window if it has been made, else nullptr.
TForm4 *ExistingErrLog();
