#pragma once
// The folder chooser for the backup folder, used by the main window and the
// limited-backup dialog. It goes through the prompt service, so tests answer it.

#include <string>

class QWidget;

// Shows the folder chooser with the instruction "Select backup folder location", owned
// by owner (none when null). The chosen folder's path, or "" when cancelled; failures
// are passed over and give "".
std::string BrowseForFolder(QWidget* owner);
