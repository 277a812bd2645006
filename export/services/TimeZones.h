#pragma once
// The time-zone table of a backup: once per run, after the VersionInfo row, the export
// driver calls BuildTimeZoneTable, which writes one row per Windows time zone of this
// machine into the backup table OlvaneTimeZones (display text, the server's zone id
// TESKHash, offset from GMT) and remembers the id of the machine's own zone in
// lLocalTimeZoneHash, which the subscriber export writes for subscribers without a zone.
//
// The TESKHash of a zone: the bias (standard offset in minutes, positive west of GMT) in
// the upper 16 bits and the sum of the ANSI codes of the zone's key name in the lower 16
// bits, read as a signed 32-bit number; negative for every zone east of GMT.

#include <cstdint>
#include <string>

// The TESKHash of the machine's own zone; 0 until BuildTimeZoneTable finds it. Set only
// by BuildTimeZoneTable.
extern int32_t lLocalTimeZoneHash;

// Appends one row per sub-key of HKLM "Software\Microsoft\Windows NT\CurrentVersion\Time
// Zones", in the registry's order, to OlvaneTimeZones of the backup database
// (strBackupConnectString); rows already there stay. Sets lLocalTimeZoneHash to the hash
// of the zone whose key name equals the value "StandardName" of HKLM
// "SYSTEM\CurrentControlSet\Control\TimeZoneInformation" (letter case counts). Every
// statement is guarded and a failing one is passed over without a message; a zone whose
// display cannot be read gets an empty DisplayName. When the zones key cannot be
// enumerated no row is added.
void BuildTimeZoneTable();

// The TESKHash of a zone from its key name and display text. The bias is read at fixed
// places of the display text "(GMT-08:00) ...": the sign and hours at characters 5 to 7,
// the minutes at 9 and 10, each as VB's Val reads them (0 when no number starts there),
// so "(GMT) ..." and "(UTC) ..." give bias 0. A step that fails (a bias beyond 16 bits)
// is passed over silently and leaves its part 0; a character that would carry the sum
// past 32,767 is skipped.
int32_t lGetTimeZoneHash(const std::string& strKeyName, const std::string& strDisplayName);

// The bias of a TESKHash: its upper 16 bits as a signed number (0 for a hash of four
// hexadecimal digits or fewer). A failure is logged as "(error) <n> (<description>) in
// procedure iConvertOlvaneTimezoneToGMTOffset of Module Module1" and gives 0.
int16_t iConvertOlvaneTimezoneToGMTOffset(const int32_t& lHash);
