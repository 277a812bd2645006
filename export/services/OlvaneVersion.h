#pragma once
// Which server the export program backs up: getVersion reads the server's version from
// its registry once at start-up, and every version-dependent decision is then taken
// through bIsVersionGreaterThanOrEqualTo. The module also tells the directory back end
// (bBackEndIsDomino), the install folder (strGetInstallPath), the stream-files folder
// that relative audio paths are put behind (strGetStreamFilesPath), and a value of the
// server's configuration view (strPullConfigurationString).
//
// Two registry layouts exist: the successor edition keeps four numbers under
// "SOFTWARE\Zorva Systems\Zorva Olvane"; older servers keep two packed numbers under
// "Software\Tavrel\". Folders end in "/".

#include "export/base/Globals.h"

#include <cstdint>
#include <string>

// The server version, written only by getVersion (0, false and empty until it runs).
// A major part of 0 means that no version was found.
extern int16_t iServerVersionMajor;
extern int16_t iServerVersionMinor;
extern int16_t iServerVersionRev;
extern int16_t iServerVersionBuild;
// The server is the successor edition (new registry layout).
extern bool bServerIsQRN;
// strServerVersion, the version as text for the run log, is program-wide state (Globals.h).

// Reads the version anew into the state above. Each statement is guarded: a failure is
// shown through ShowErrorMessage (not logged) as "(error):" + number + " (" +
// description + ") in procedure getVersion of Module OlvaneVersion" and the next
// statement runs; a part that fails (a new-layout value outside the 16-bit range raises
// error 6 "Overflow") keeps 0. Neither key leaves 0.0(0.0).
void getVersion();

// True when the registry holds the version key of either layout: a server is installed,
// whatever version it gives. False when neither key is there or the registry cannot be
// read.
bool bServerVersionKeyExists();

// True when the server's version is at or above the given one, compared part by part
// from the major part on, each as a signed 16-bit number.
bool bIsVersionGreaterThanOrEqualTo(int16_t iMajor, int16_t iMinor, int16_t iRelease, int16_t iBuild);

// True when the server's directory connector is the Domino one (compared without case);
// false for any other, a missing one, or a failure. Never reports anything. While a
// OncePerRunSettings lives, the registry is read at the first call only.
bool bBackEndIsDomino();

// Held by the export run for its steps: the settings the steps ask for again and again
// (bBackEndIsDomino, for every voice message; strGetStreamFilesPath, for every
// recording) are read once and answered from memory until it goes. The server's
// configuration does not change under a run.
class OncePerRunSettings
{
public:
    OncePerRunSettings();
    ~OncePerRunSettings();
    OncePerRunSettings(const OncePerRunSettings&) = delete;
    OncePerRunSettings& operator=(const OncePerRunSettings&) = delete;
};

// The server's install folder: for the successor edition its "InstalledFolderPath" with
// "/" added, otherwise "Root Path" exactly as stored. Before getVersion found a version
// it shows "You need to load the verson information ..." and returns "". Failures are
// shown (not logged) with the prefix "Error " and give what was formed so far.
std::string strGetInstallPath();

// The server's stream-files folder ending in "/", or "" (no version read, no install
// folder, or for the successor edition no configured location). Same messages as
// strGetInstallPath. While a OncePerRunSettings lives, a folder found is answered from
// memory for the rest of the run.
std::string strGetStreamFilesPath();

// The Value of the configuration node FullName in the server's view vw_Configuration, as
// text and not trimmed; "" for an empty name, no row, a null value or a failed query.
// A name matching more than one row shows "(error) more than one value found in
// vw_Configuration view for fullNodeName='<name>'" (not logged) and gives "".
std::string strPullConfigurationString(const std::string& FullName);
