#pragma once
// What the window toolkit needs from the process environment, settled by the program's
// main before the application object is made: a platform to draw on, and a runtime
// folder of its own.
//
// A silent run needs no display and gets Qt's offscreen platform by itself. An
// interactive start on a box without a display would open a window nobody can see and
// wait for ever, so it is refused instead, unless a platform was chosen on purpose
// (QT_QPA_PLATFORM or the -platform argument, as the tests choose offscreen).

#include <string>

// The line an interactive start without a display ends with: what is missing and how to
// run unattended.
inline constexpr const char* kNoDisplayText =
    "there is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set). To back up without a "
    "window, start it unattended: VELKARExport Silent";

// Chooses the platform for this start. Sets QT_QPA_PLATFORM=offscreen for a silent run
// without a display and no platform chosen. False for an interactive start without a
// display and no platform chosen: the caller ends with kNoDisplayText. Reads argv only.
bool ChooseWindowPlatform(bool silent, int argc, char** argv);

// When XDG_RUNTIME_DIR is unset, points it at a folder private to the account (mode
// 0700, owned by it, no link) under parent: "<parent>/velkar-runtime-<uid>", or a fresh
// folder beside it when that name is taken by anything else. Leaves a set variable alone,
// and the environment unchanged when no folder can be made.
void ProvidePrivateRuntimeFolder(const std::string& parent = "/tmp");
