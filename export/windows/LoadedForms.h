#pragma once
// The program's loaded windows, and their relabelling operations called by name.
//
// A window is loaded from its creation until it is unloaded (deleted, or marked
// unloaded by MarkFormUnloaded while Qt still holds it for a deferred deletion), shown
// or hidden. A window whose captions follow the interface language offers a public
// operation without arguments named after the window with "_Auto_Init" appended; the
// language switch of the about box calls it by that name on every loaded window. The
// names are resolved through one small table of the windows that offer one (frmMain and
// frmAbout); every other window is passed over.

#include <vector>

class QWidget;

// The loaded windows, in the order of the window toolkit's list of top-level windows:
// plain windows and dialogs; pop-up menus, tool tips and other transient windows are no
// windows of the program.
std::vector<QWidget*> LoadedForms();

// Calls the window's "<object name>_Auto_Init" operation. False, and nothing done, when
// the window offers none. What the operation does on failure is its own business.
bool CallAutoInit(QWidget& form);

// Takes a window out of LoadedForms at once; the caller then deletes it (deleteLater).
void MarkFormUnloaded(QWidget& form);
