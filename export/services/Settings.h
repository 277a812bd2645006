#pragma once
// The export options survive from one run to the next as values under HKLM
// "Software\Zorva Systems\VELKAR_Backup\Settings": one per row of OptionRows
// (export/services/OptionRows.h) and four of their own (the backup path, the age limit,
// the password, the chosen domain controller). SaveSettings copies them from the main
// window's and the options dialog's controls into the registry, LoadSettings copies them
// back (through the controls' setters, so their change handlers run as for a user's
// change). Start-up, the options dialog, the "Save settings" menu and every export run
// call them; a scheduled silent run gets its options this way.
//
// The secure-message password is kept there only encrypted, with a key built from this
// computer's name, its domain and the logged-on user, mixed by the installation's
// key-building parameters (HKLM "Software\Zorva Systems\VELKAR_Backup\KeyParameters",
// made once at random when missing). It never reaches a log, a box or an error text.

#include <cstdint>
#include <string>

// The settings key below HKEY_LOCAL_MACHINE.
inline constexpr const char* kSettingsKey = "Software\\Zorva Systems\\VELKAR_Backup\\Settings";
// Where the installation keeps its key-building parameters, outside the settings key.
inline constexpr const char* kKeyParametersKey = "Software\\Zorva Systems\\VELKAR_Backup\\KeyParameters";

// Writes the options into the settings key, creating it when missing: with
// bSettingsFormOnly false the main group (backup path, the main window's rows, the age
// limit, the encrypted password or "$7", the chosen domain controller), then in every
// case the rows of the dialog group (days of logs, backups kept, the monitor restart,
// the three speed ticks), each group's rows in the order of the table. Does nothing in hot mode. Each value is written
// on its own: a failure is shown as "Error <n> (<description>) in procedure SaveSettings of Module Module1" (a box
// unless the run is silent, never logged) and the next value follows; a value the registry refuses is skipped without a
// message.
void SaveSettings(bool bSettingsFormOnly);

// Reads the options back into the controls, in the order that the controls' handlers
// expect; a missing value leaves its control as it is. In hot mode sets the fixed choice
// of a hot-mode run instead (voice names, greetings and private lists on; list
// membership, messages and both message options off; speed Low) and reads nothing. With
// the settings key missing changes nothing. With bSettingsFormOnly true reads only the
// dialog group. Afterwards (not in hot mode, not without key) enables the two chooser
// buttons from the main window's state. A value that cannot be applied (an age beyond
// 16 bits, days of logs outside 5 to 90, backups kept outside 1 to 30, a check-box state
// other than 0 or 1) leaves its control as it was and is shown as
// "Error <n> (<description>) in procedure LoadSettings of Module Module1"; the next
// value follows.
void LoadSettings(bool bSettingsFormOnly);

// The password encrypted with this workstation's key, as hexadecimal digits; "" for an
// empty password or on any failure. Reports nothing.
std::string strEncryptSecurePassword(const std::string& strPassword);

// The password back from strEncryptSecurePassword's digits; "" for an empty input, for
// digits made under another key (another computer, domain or account) or changed since,
// and on any failure. Reports nothing.
std::string strDecryptSecurePassword(const std::string& strEncrypted);

// Mixes a name into key material: the text's ANSI codes c(1)..c(n) are combined with
// their neighbours in four passes, driven by four multipliers (the numeric key modulo
// each of the installation's four primes, plus that prime's offset). The result has the
// same number of characters; "" stays "", and a single character comes back unchanged.
// A character outside the ANSI code page counts as "?". Throws VbError when the
// installation's key-building parameters can neither be read nor made.
std::string strScrambleKeyPart(const std::string& strText, int32_t lNumericKey);
