#pragma once
// The relabelling operations of the windows, called by name. A window whose captions
// follow the interface language offers a public operation without arguments named after
// the window with "_Auto_Init" appended; the language switch of the about box calls it
// by that name on every loaded window. The names are resolved through one small table
// of the windows that offer one (frmMain and frmAbout); every other window is passed
// over.

class QWidget;

// Calls the window's "<object name>_Auto_Init" operation. False, and nothing done, when
// the window offers none. What the operation does on failure is its own business.
bool CallAutoInit(QWidget& form);
