#pragma once
// One value of the machine's registry (HKLM of the machine folder in VELKAR_MACHINE), as
// the demo tools set the export program's settings and the machine's names.

#include "platform/kernel/WinTypes.h"

#include <string>

// Creates the key when needed and sets the value: the text when text is given, else the
// number. False when the key cannot be opened or the value cannot be written.
bool setMachineValue(const char* keyPath, const char* name, const std::string* text, DWORD number);
