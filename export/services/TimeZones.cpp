#include "export/services/TimeZones.h"

#include "export/base/ErrorLine.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/services/RegistryAPI.h"
#include "platform/db/Ado.h"
#include "platform/text/Cp1252.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

int32_t lLocalTimeZoneHash = 0;

namespace {

const char* const kTimeZonesKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";
const char* const kTimeZoneInformationKey = "SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation";

std::string Left(const std::string& s, size_t n)
{
    return s.substr(0, n);
}

std::string Right(const std::string& s, size_t n)
{
    return s.size() <= n ? s : s.substr(s.size() - n);
}

// A whole number assigned to a 16-bit variable: halves to even, error 6 beyond its range.
int16_t toInteger(double d)
{
    return db::Value(d).toInteger();
}

// Hex of a 16-bit value: its two's-complement digits, upper case, without leading zeros.
std::string Hex16(int16_t n)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(static_cast<uint16_t>(n)));
    return buffer;
}

std::string Hex32(int32_t n)
{
    char buffer[12];
    std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(static_cast<uint32_t>(n)));
    return buffer;
}

} // namespace

int32_t lGetTimeZoneHash(const std::string& strKeyName, const std::string& strDisplayName)
{
    StatementGuard guard([](const VbError&) {});
    // The display text is read at fixed character places, in the ANSI form where each
    // character is one byte.
    const std::string display = platform::utf8ToCp1252(strDisplayName);
    int16_t iBias = 0;
    int16_t iMinutes = 0;
    guard([&] { iBias = toInteger(vb::Val(Right(Left(display, 7), 3)) * -60); });
    guard([&] { iMinutes = toInteger(vb::Val(Right(Left(display, 10), 2))); });
    if (guard.test([&] { return iBias < 0; }))
        guard([&] { iBias = toInteger(static_cast<double>(iBias) - iMinutes); });
    else
        guard([&] { iBias = toInteger(static_cast<double>(iBias) + iMinutes); });

    int16_t iSum = 0;
    for (unsigned char c : platform::utf8ToCp1252(strKeyName))
        guard([&] { iSum = toInteger(static_cast<double>(iSum) + c); });

    int32_t lHash = 0;
    guard([&] {
        const std::string digits = Right("0000" + Hex16(iBias), 4) + Right("0000" + Hex16(iSum), 4);
        lHash = static_cast<int32_t>(static_cast<uint32_t>(std::stoul(digits, nullptr, 16)));
    });
    return lHash;
}

int16_t iConvertOlvaneTimezoneToGMTOffset(const int32_t& lHash)
{
    StatementGuard guard([](const VbError& e) {
        LogLine(ErrorLine("(error) ", e, ModuleTail("iConvertOlvaneTimezoneToGMTOffset", "Module1")));
    });
    int16_t iOffset = 0;
    std::string strHex;
    guard([&] { strHex = Hex32(lHash); });
    if (guard.test([&] { return strHex.size() > 4; })) {
        guard([&] {
            // Four digits or fewer read as VB's "&H" literal: a 16-bit two's-complement value.
            const std::string upper = Left(strHex, strHex.size() - 4);
            iOffset = static_cast<int16_t>(static_cast<uint16_t>(std::stoul(upper, nullptr, 16)));
        });
    }
    return iOffset;
}

void BuildTimeZoneTable()
{
    StatementGuard guard([](const VbError&) {});
    // The table goes into the backup: a statement of the backup database that fails leaves
    // it incomplete, so it is an error line of the run where every other failure here is
    // passed over as before. A table that cannot be opened is one error line, not one a row.
    StatementGuard written(
        [](const VbError& e) { LogLine(ErrorLine("(error) ", e, ModuleTail("BuildTimeZoneTable", "Module1"))); });

    auto rsTimeZones = std::make_unique<db::ado::Recordset>();
    guard([&] { rsTimeZones->CursorLocation = db::ado::adUseClient; });
    const bool opened = written([&] {
        rsTimeZones->Open("SELECT * FROM OlvaneTimeZones", strBackupConnectString, db::ado::adOpenKeyset,
                          db::ado::adLockPessimistic);
    });
    StatementGuard& rowWritten = opened ? written : guard;

    std::string strStandardName;
    guard([&] {
        strStandardName =
            GetRegistryValue(HKEY_LOCAL_MACHINE, kTimeZoneInformationKey, "StandardName", kRegistryText, "").toText();
    });

    // A key that cannot be enumerated leaves the list empty: no row is added then.
    std::vector<std::string> arrSubKeys;
    guard([&] {
        if (std::optional<std::vector<std::string>> keys = EnumRegistrySubKeys(HKEY_LOCAL_MACHINE, kTimeZonesKey))
            arrSubKeys = std::move(*keys);
    });

    for (const std::string& strKeyName : arrSubKeys) {
        std::string strDisplay;
        guard([&] {
            strDisplay = GetRegistryValue(HKEY_LOCAL_MACHINE, std::string(kTimeZonesKey) + "\\" + strKeyName, "Display",
                                          kRegistryText, "")
                             .toText();
        });
        int32_t lHash = 0;
        rowWritten([&] { rsTimeZones->AddNew(); });
        guard([&] { rsTimeZones->Fields("DisplayName") = strDisplay; });
        guard([&] { lHash = lGetTimeZoneHash(strKeyName, strDisplay); });
        guard([&] { rsTimeZones->Fields("TESKHash") = lHash; });
        guard([&] { rsTimeZones->Fields("GMTOffset") = iConvertOlvaneTimezoneToGMTOffset(lHash); });
        rowWritten([&] { rsTimeZones->Update(); });
        if (guard.test([&] { return strKeyName == strStandardName; }))
            guard([&] { lLocalTimeZoneHash = lHash; });
    }

    rowWritten([&] { rsTimeZones->Close(); });
    rsTimeZones.reset();
}
