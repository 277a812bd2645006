/*
 * Defines the program-wide variables with their start values, and the length check of the
 * secure-message password.
 */
#include "export/base/Globals.h"

#include "platform/db/Dao.h"

bool bSilentMode = false;
bool bHotMode = false;
bool bLimitedBackup = false;

const std::string strServerConnectString = "Driver={SQL Server};server=;database=OlvaneDb";
std::string strBackupConnectString;
std::string strBackupDBPath;
std::string strMessageDBPath;

std::string strSubscriberFilterFile;
std::string strDLFilterFile;

std::string strSecureMessagePassword;
std::string strServerVersion;

bool bSecurePasswordIsSet()
{
    // Characters of UTF-8 text: every byte that does not continue a character.
    size_t characters = 0;
    // "é" is the bytes C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, so it is one
    // character.
    for (unsigned char c : strSecureMessagePassword)
        characters += (c & 0xC0) != 0x80;
    return characters >= 8;
}
std::string strManualDC;

int32_t lThrottleMs = 20;

std::shared_ptr<db::dao::Database> dbBackup;
