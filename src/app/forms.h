#pragma once
// Creates the four windows in their fixed order: the main window, the Paths
// dialog, the Help window and the Error Log window.
void CreateForms();
void DestroyForms();
