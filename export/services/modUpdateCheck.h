#pragma once
// The two ties of the program to its maker's tools web site (App::WebSite()):
//
// - the start-up hook: at the end of the start-up, an executable "test.bat" in the
//   program folder, when there is one, is started with the program's version, the
//   tool's home-page address and its title as arguments, and never waited for;
// - the interactive check of the main window's "Check for updated version": the site's
//   download list is fetched (http or https only, with time limits and a size cap), the
//   tool's entry and published version are looked up in it, and when the published
//   version is newer the user may open the tool's home page in the browser.
//
// Nothing downloaded is ever run or stored; the list is only searched as text. Nothing
// here writes to the run log.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The tool's title and home page, as the start-up and the main window pass them.
inline constexpr const char* kUpdateCheckTitle = "VELKAR Export for Olvane";
// App::WebSite() + "/Applications/General/VELKAR/VELKAR.html".
std::string HomePageURL();

// The largest download list fetched; a longer one is abandoned (no text).
inline constexpr std::size_t kMaxDownloadListSize = std::size_t{1024} * 1024;

// The start-up hook: runs "<program folder>/test.bat" with the version text (major,
// minor and revision joined by "."), url and, when the title is longer than one
// character, the title, as separate arguments (no shell), without waiting. A missing or
// failing hook is passed over without a message.
void StartBackgroundVersionCheck(const std::string& url, const std::string& title);
// The same, giving the started process's id (0 when nothing was started), so that a
// caller can wait for it.
uint32_t StartVersionCheckHook(const std::string& url, const std::string& title);

// The interactive check: compares the published version of the tool (GetPublishedVersion)
// with the program's own and tells the user in a box: site unreachable or no version
// found ("Unable to contact application home page ..."), up to date, or an update is
// available (OK opens url in the browser, Cancel does nothing). A run-time failure shows
// "Error <n> (<description>) in procedure checkForUpdatedVersion_Foreground of Module
// modUpdateCheck" and the next step runs.
void checkForUpdatedVersion_Foreground(const std::string& url, const std::string& title);

// The published version of the tool in its padded form, or "" when it cannot be
// determined: the url shorter than the site's address, the list unreachable or shorter
// than 10 characters, the tool's key (title, "^", url's path, "^ifram_a"; without case)
// missing, no "<cell>" after it, or no valid version there. Never fails.
std::string GetPublishedVersion(const std::string& url, const std::string& title);

// The body of an http or https resource as text (bytes read as Windows-1252), "" when it
// cannot be fetched: another scheme, no connection within 10 s, no complete answer
// within 30 s, an error status, or a body larger than kMaxDownloadListSize. accessType 1
// goes direct; any other uses the environment's proxy settings. Never fails.
std::string HttpGetText(const std::string& url, int32_t accessType);

// Each "."-separated part of a version padded with zeros to at least four digits, the
// parts joined by "." again ("7.0.128" gives "0007.0000.0128"); "" for a text shorter
// than four characters. A text that cannot be split at "." shows "(error): <n>
// (<description>) in procedure PadVersionString of Module modUpdateCheck" and gives "".
std::string PadVersionString(const std::string& strVersion);

// --- for tests: what opens a url in the browser (the desktop's handler when unset) ---
void setOpenUrlForTesting(std::function<void(const std::string& url)> open);
