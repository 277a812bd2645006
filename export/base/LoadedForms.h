#pragma once
// The program's loaded windows. A window is loaded from its creation until it is
// unloaded (deleted, or marked unloaded by MarkFormUnloaded while Qt still holds it for
// a deferred deletion), shown or hidden. Their relabelling operations are in
// export/windows/AutoInit.h.

#include <vector>

class QWidget;

// The loaded windows, in the order of the window toolkit's list of top-level windows:
// plain windows and dialogs; pop-up menus, tool tips and other transient windows are no
// windows of the program.
std::vector<QWidget*> LoadedForms();

// Takes a window out of LoadedForms at once; the caller then deletes it (deleteLater).
void MarkFormUnloaded(QWidget& form);
