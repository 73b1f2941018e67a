// Printing the active document as a numbered listing.
#include "main.h"

void TForm1::ExplorerButton11Click(QObject *) {}
