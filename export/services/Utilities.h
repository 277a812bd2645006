#pragma once
// Small services the export steps share: slash replacement in aliases, yielding to the
// window once per exported row, opening files with the desktop, the help file, GUIDs, the temporary folder of the
// message export and a test that a folder can be written.

#include <string>

class QWidget;

// The text with every "/" replaced by "_"; empty stays empty.
std::string strReplaceSlashes(const std::string& strText);

// Lets the window process its pending events once, then sleeps lThrottleMs.
void YieldProcessing();

// Opens a file (an absolute path) or a web address with the desktop's handler, without
// waiting for it. True when a handler was started; otherwise a box (through the prompt
// service) says that no browser or desktop launcher could be started and names what was
// to be opened, so that the user can open it by hand.
bool OpenWithDesktop(const std::string& fileOrAddress);

// Opens the program folder's "Help/VELKAR.htm" in the desktop's viewer; without the
// file, a box names the path looked for, and so does one when no viewer can be started.
void LaunchHelp(QWidget* frmOwner);

// A new GUID in its 38-character braced, upper-case form; "" on failure.
std::string strGenerateGUID();

// Makes the program folder's sub-folder strFolderName when missing and deletes every
// file directly in it (sub-folders stay). Failures are logged.
void SetupTempFolder(const std::string& strFolderName);

// The temporary folder TMP_Msg of the program folder, where the message export joins and
// decrypts a message's audio.
std::string MessageTempFolder();

// Removes everything in MessageTempFolder(), sub-folders and links included (a link is
// removed, never followed), each with a log line; a folder that is itself a link is left
// alone. What cannot be removed is a warning. For the start of a run, under the run
// lock: a killed run's decrypted audio stays there otherwise.
void RemoveMessageTempFiles();

// True when a file can be created in the folder (it is deleted again).
bool bFolderIsWritable(const std::string& strFolder);
