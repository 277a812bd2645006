/*
 * Finds out which server version is installed and, from that, where its folders are. getVersion
 * reads the registry, in a newer or an older layout, into shared globals; the version comparison
 * and the path functions only read those globals, so it has to run first. The stream files folder
 * comes from a database view in the newer layout and from the install path in the older one.
 * Registry and database steps run under a StatementGuard, so a failing step goes to its handler
 * and leaves the preset value in place. While a OncePerRunSettings object lives, two of the
 * answers are kept and reused.
 */
#include "export/services/OlvaneVersion.h"

#include "export/base/ErrorHandling.h"
#include "export/base/ErrorLine.h"
#include "export/base/Globals.h"
#include "export/base/StatementGuard.h"
#include "export/services/RegistryAPI.h"
#include "platform/db/Ado.h"

#include <cstdio>
#include <limits>
#include <optional>

// A major version of 0 doubles as the sign that no version is loaded; the path functions test for
// it.
int16_t iServerVersionMajor = 0;
int16_t iServerVersionMinor = 0;
int16_t iServerVersionRev = 0;
int16_t iServerVersionBuild = 0;
// True once the newer registry layout was chosen; it decides where the path functions look.
bool bServerIsQRN = false;

namespace {

const char* const kModule = "OlvaneVersion";

const char* const kNewLayoutKey = "SOFTWARE\\Zorva Systems\\Zorva Olvane";
const char* const kOldLayoutKey = "Software\\Tavrel\\";
const char* const kRootPathKey = "SOFTWARE\\Tavrel\\Corvent\\1.0";
const char* const kSystemParametersKey = "SOFTWARE\\Tavrel\\SystemParameters\\1.0";

const char* const kDominoConnector = "KXDsDomino.KxIDCDomino.1";
const char* const kStreamFileLocationNode = "System.SystemSetup.DirectoryDatabase.StreamFileLocation";
const char* const kConfigurationQuery = "SELECT FullName, Value FROM vw_Configuration WHERE FullName = ?";
const char* const kVersionNotLoaded =
    "You need to load the verson information before calling any of the path fetch routines.";

db::Value readNumber(const char* key, const char* name, const db::Value& defaultValue)
{
    return GetRegistryValue(HKEY_LOCAL_MACHINE, key, name, kRegistryNumber, defaultValue);
}

db::Value readText(const char* key, const char* name)
{
    return GetRegistryValue(HKEY_LOCAL_MACHINE, key, name, kRegistryText, std::string());
}

// A 32-bit registry number stored into a 16-bit version part.
int16_t toVersionPart(const db::Value& value)
{
    const int32_t number = value.toLong();
    // Without this range check the cast would wrap: 40000 would be stored as -25536 instead of
    // failing with an overflow.
    if (number < std::numeric_limits<int16_t>::min() || number > std::numeric_limits<int16_t>::max())
        throw VbError(vberr::kOverflow, "Overflow");
    return static_cast<int16_t>(number);
}

// The number as eight upper-case hexadecimal digits.
std::string hex8(int32_t number)
{
    // Eight digits and the terminating zero. The cast to unsigned makes a negative number print as
    // its bit pattern, so -1 gives FFFFFFFF.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<uint32_t>(number));
    return digits;
}

// Four hexadecimal digits read as a decimal number (binary-coded decimal). A half with
// a digit A to F is no version the program knows: it fails as a type mismatch.
int16_t decimalHalf(const std::string& digits)
{
    // "0012" gives 12 and "000A" throws. Four digits reach 9999 at most, which fits 16 bits.
    int16_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            throw VbError(vberr::kTypeMismatch, "Type mismatch");
        number = static_cast<int16_t>(number * 10 + (c - '0'));
    }
    return number;
}

// Four hexadecimal digits taken as a 16-bit signed number (8000 and above are negative).
int16_t hexHalf(const std::string& digits)
{
    // "012C" gives 300, and "FFFF" passes through 65535 and becomes -1.
    return static_cast<int16_t>(std::stoul(digits, nullptr, 16));
}

} // namespace

// Loads the version globals and the text form of the version. Each part is read under its own
// guard call, so one bad value is reported and leaves only that part at 0 while the others still
// load.
void getVersion()
{
    StatementGuard guard(
        [](const VbError& e) { ShowErrorMessage(ErrorLine("(error):", e, ModuleTail("getVersion", kModule)), false); });

    // Cleared first, so that a part that cannot be read shows 0 and not the value of an earlier
    // call.
    iServerVersionMajor = 0;
    iServerVersionMinor = 0;
    iServerVersionRev = 0;
    iServerVersionBuild = 0;
    bServerIsQRN = false;

    // The newer layout counts only if its key exists and its major version is above 0; a key left
    // without a usable version falls through to the older layout.
    const bool newLayout = guard.test([] {
        // Both halves are evaluated: the value is read whether or not the key exists.
        const bool keyExists = bRegistryKeyExists(HKEY_LOCAL_MACHINE, kNewLayoutKey);
        const int32_t major = readNumber(kNewLayoutKey, "MajorVersion", int32_t(0)).toLong();
        return keyExists && major > 0;
    });
    if (newLayout) {
        guard([] { iServerVersionMajor = toVersionPart(readNumber(kNewLayoutKey, "MajorVersion", int32_t(0))); });
        guard([] { iServerVersionMinor = toVersionPart(readNumber(kNewLayoutKey, "MinorVersion", int32_t(0))); });
        guard([] { iServerVersionBuild = toVersionPart(readNumber(kNewLayoutKey, "BuildVersion", int32_t(0))); });
        guard([] { iServerVersionRev = toVersionPart(readNumber(kNewLayoutKey, "ReleaseVersion", int32_t(0))); });
        // Set even if one of the four reads above failed, since it records the layout and not the
        // success of the reads.
        bServerIsQRN = true;
    } else {
        const bool noOldLayout = guard.test([] { return !bRegistryKeyExists(HKEY_LOCAL_MACHINE, kOldLayoutKey); });
        if (!noOldLayout) {
            // A missing value is Empty, which reads as 0.
            int32_t lVersionNumber = 0;
            int32_t lBuildNumber = 0;
            guard([&] { lVersionNumber = readNumber(kOldLayoutKey, "Version Number", db::Value()).toLong(); });
            guard([&] { lBuildNumber = readNumber(kOldLayoutKey, "Build Number", db::Value()).toLong(); });

            // Major, minor and release halves hold binary-coded decimal; the build half
            // is a plain number.
            const std::string version = hex8(lVersionNumber);
            const std::string build = hex8(lBuildNumber);
            // A version number of 0x00070002 becomes "00070002", so major is 7 and minor 2; a
            // build number of 0x0003012C gives release 3 here and build 300 from the plain half.
            guard([&] { iServerVersionMajor = decimalHalf(version.substr(0, 4)); });
            guard([&] { iServerVersionMinor = decimalHalf(version.substr(4, 4)); });
            guard([&] { iServerVersionRev = decimalHalf(build.substr(0, 4)); });
            guard([&] { iServerVersionBuild = hexHalf(build.substr(4, 4)); });
        }
    }

    // Built on every path, so with neither layout found it reads "0.0(0.0)". The release stands
    // before the build, for example "7.2(3.300)".
    strServerVersion = std::to_string(iServerVersionMajor) + "." + std::to_string(iServerVersionMinor) + "(" +
                       std::to_string(iServerVersionRev) + "." + std::to_string(iServerVersionBuild) + ")";
}

// Asks the registry directly and does not need getVersion; the empty handler means that an error
// shows no message.
bool bServerVersionKeyExists()
{
    StatementGuard guard([](const VbError&) {});
    return guard.test([] {
        return bRegistryKeyExists(HKEY_LOCAL_MACHINE, kNewLayoutKey) ||
               bRegistryKeyExists(HKEY_LOCAL_MACHINE, kOldLayoutKey);
    });
}

// The first part that differs decides, from major down to build. With 7.2(3.300) loaded, asking
// for 7.1(9.0) is true at the minor part although 3 is below 9, and asking for 7.2(3.301) is false
// at the build.
bool bIsVersionGreaterThanOrEqualTo(int16_t iMajor, int16_t iMinor, int16_t iRelease, int16_t iBuild)
{
    if (iServerVersionMajor != iMajor)
        return iServerVersionMajor > iMajor;
    if (iServerVersionMinor != iMinor)
        return iServerVersionMinor > iMinor;
    if (iServerVersionRev != iRelease)
        return iServerVersionRev > iRelease;
    return iServerVersionBuild >= iBuild;
}

namespace {

// The settings of the run, while a OncePerRunSettings lives.
int g_runsHolding = 0;
// Empty means not asked yet in this run, which a plain bool could not tell from an answer of
// false.
std::optional<bool> g_runBackEndIsDomino;
std::string g_runStreamFilesPath; // empty: not found yet

} // namespace

// Holders are counted rather than flagged, so they may be nested: an inner one ending does not
// drop what the outer one still uses.
OncePerRunSettings::OncePerRunSettings()
{
    ++g_runsHolding;
}

OncePerRunSettings::~OncePerRunSettings()
{
    // Only the last holder clears the kept answers, so that the next run looks them up afresh.
    if (--g_runsHolding == 0) {
        g_runBackEndIsDomino.reset();
        g_runStreamFilesPath.clear();
    }
}

// Compares the stored connector name, without regard to case, with the constant above. A failed
// read shows no message and counts as false.
bool bBackEndIsDomino()
{
    if (g_runsHolding > 0 && g_runBackEndIsDomino)
        return *g_runBackEndIsDomino;
    StatementGuard guard([](const VbError&) {});
    bool result = false;
    guard([&] { result = vb::EqualsNoCase(readText(kSystemParametersKey, "IDCProgID").toText(), kDominoConnector); });
    // A false that came from a failed read is kept as well, so the registry is asked once per run;
    // outside a run each call reads it again.
    if (g_runsHolding > 0)
        g_runBackEndIsDomino = result;
    return result;
}

// Needs getVersion first: with a major version of 0 it shows a message and returns "". A read that
// throws is reported and also leaves "".
std::string strGetInstallPath()
{
    StatementGuard guard([](const VbError& e) {
        ShowErrorMessage(ErrorLine("Error ", e, ModuleTail("strGetInstallPath", kModule)), false);
    });
    std::string result;

    if (iServerVersionMajor == 0) {
        ShowErrorMessage(kVersionNotLoaded, false);
        return result;
    }
    if (bServerIsQRN)
        guard([&] { result = readText(kNewLayoutKey, "InstalledFolderPath").toText() + "/"; });
    else
        // As stored: the stored folder is expected to end in "/" already.
        guard([&] { result = readText(kRootPathKey, "Root Path").toText(); });
    return result;
}

namespace {

// Does the actual lookup for strGetStreamFilesPath, without keeping anything. It returns "" on
// failure and otherwise a folder that ends in "/".
std::string streamFilesPath()
{
    StatementGuard guard([](const VbError& e) {
        ShowErrorMessage(ErrorLine("Error ", e, ModuleTail("strGetStreamFilesPath", kModule)), false);
    });
    std::string path;

    if (iServerVersionMajor == 0) {
        ShowErrorMessage(kVersionNotLoaded, false);
        return path;
    }
    std::string installPath;
    guard([&] { installPath = strGetInstallPath(); });
    // Applies to both layouts: the newer one does not use the install path any further, but still
    // gives up here when there is none.
    if (installPath.empty())
        return path;

    if (bServerIsQRN) {
        guard([&] { path = strPullConfigurationString(kStreamFileLocationNode); });
        if (path.empty())
            return path;
    } else {
        path = installPath + "Stream Files/";
    }
    // back() needs a text that is not empty, which the early return in one branch and the appended
    // folder name in the other ensure.
    if (path.back() != '/')
        path += "/";
    return path;
}

} // namespace

std::string strGetStreamFilesPath()
{
    // Every recording of a run asks; a folder found is kept for the run, a failure is
    // reported again at the next call as it always was.
    if (g_runsHolding > 0 && !g_runStreamFilesPath.empty())
        return g_runStreamFilesPath;
    std::string path = streamFilesPath();
    // Storing "" after a failure has no lasting effect, because the check above takes an empty
    // path as not found and looks again.
    if (g_runsHolding > 0)
        g_runStreamFilesPath = path;
    return path;
}

// Returns the value of one configuration node, and only when exactly one row matches. No row or a
// NULL value gives "" without a message; several rows give "" with one.
std::string strPullConfigurationString(const std::string& FullName)
{
    StatementGuard guard([](const VbError& e) {
        ShowErrorMessage(ErrorLine("(error) ", e, ModuleTail("strPullConfigurationString", kModule)), false);
    });
    std::string result;

    if (FullName.empty())
        return result;

    db::ado::Recordset rs;
    // A client-side cursor fetches the rows at once, so RecordCount is a real count; ADO can
    // report -1 for some server-side cursors.
    rs.CursorLocation = db::ado::adUseClient;
    const bool opened = guard([&] {
        // The name is bound to the "?" of the query, so quotes inside it cannot change the
        // statement.
        rs.Open(kConfigurationQuery, strServerConnectString, db::ado::adOpenKeyset, db::ado::adLockReadOnly,
                db::ado::adCmdUnspecified, {db::Value(FullName)});
    });
    // A query that could not be opened has been reported once; there is nothing to read.
    if (!opened)
        return result;

    // Stays 0 if counting fails, which then takes the same way out as no row found.
    int32_t rowCount = 0;
    guard([&] { rowCount = rs.RecordCount(); });
    if (rowCount < 1) {
        guard([&] { rs.Close(); });
        return result;
    }
    if (rowCount > 1) {
        guard([&] { rs.Close(); });
        ShowErrorMessage(
            "(error) more than one value found in vw_Configuration view for fullNodeName='" + FullName + "'", false);
        return result;
    }
    // If reading the value throws, the error is reported and the result stays empty, but the
    // recordset is still closed below.
    guard([&] {
        const db::Value value = rs.Fields("Value").Value();
        if (!value.isNull())
            result = value.toText();
    });
    // Closed under its own guard call, so an error here is reported without losing the value
    // already read.
    guard([&] { rs.Close(); });
    return result;
}
