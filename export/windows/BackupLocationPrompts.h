#pragma once
// The two ways an operator names the folder that run folders are made in, shared by the
// main window and the limited-backup dialog: the folder chooser ("&Browse") and a path
// typed into an input box ("&UNC"). Both go through the prompt service.

#include <string>

class QLineEdit;
class QWidget;

// The folder chooser, owned by owner: the chosen folder goes into box with a trailing
// "/"; cancel changes nothing. A failure is shown (not logged) as "Error <n>
// (<description>) in procedure cmdBrowseForDB_Click of Form <formName>" and changes
// nothing.
void BrowseForBackupFolder(QLineEdit& box, QWidget* owner, const std::string& formName);

// The input box "UNC Path" (title "Full UNC Path to Import Location", default "//"): the
// typed folder goes into box with a trailing "/" when it exists and can be written. A
// folder that does not exist or cannot be written is refused with its message box; an
// empty answer or cancel changes nothing without one. The busy pointer shows while the
// folder is checked and is always taken down. Other failures are passed over.
void AskForUNCBackupFolder(QLineEdit& box);
