// Find and replace in the active document.
#include "main.h"

void TForm1::Find1Click(QObject *) {}
void TForm1::Replace1Click(QObject *) {}
