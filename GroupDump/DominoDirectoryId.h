#pragma once
// The directory id by which the voice-messaging server names a Domino object: "01"
// followed by the four 32-bit words of the object's universal note id, each as eight
// upper-case hexadecimal digits, 34 characters in all.

#include "platform/notes/LNDocument.h"

#include <string>

// True when the text has the form of a directory id: exactly 34 characters, "0" then
// "1", every character a hexadecimal digit of either case.
bool VerifyOlvaneDirIdFormat(const std::string& strDirId);

// Reads a directory id into unid (zeroed first). False when the form check fails or
// the first word is zero; unid then holds what was read so far.
bool ConvertOlvaneDirectoryIdToUnId(const std::string& strDirId, LNUniversalNoteID& unid);

// The directory id of a universal note id ("01%08X%08X%08X%08X" of its four words).
std::string ConvertUnidToOlvaneDirectoryId(const LNUniversalNoteID& unid);
