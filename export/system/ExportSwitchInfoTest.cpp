/*
 * Writes integration keys into the registry, sets a server version and checks which switch rows
 * the step stores. Most of it is table-driven: each case gives the version, the keys and either
 * the expected rows with their error lines or the way the program must end. Two further tests, on
 * a fixture without parameters, cover the run modes and a backup that has no Switches table. The
 * version and the keys must be in place before the step runs, because it reads both.
 */
#include "export/system/ExportSwitchInfo.h"

#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/services/RegistryAPI.h"
#include "export/testing/SystemObjectTestSupport.h"
#include "platform/db/Dao.h"

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using TextRows = std::vector<std::vector<std::string>>;

// The step's own constant sits in an unnamed namespace and cannot be used here. The two paths must
// stay equal, or the step would not find the keys written by the tests.
const std::string kIntegrationsKey = "Software\\Tavrel\\Tulix\\1.0\\initialization\\integrations";
const char* const kNoSwitches =
    "No switches found configured on the local system.  Run Tallyscan prior to doing a backup.";

// A sub-key of the integrations key with the values it holds (none when not set).
struct IntegrationKey
{
    std::string name;
    // An unset optional means that the value is not written at all, which differs from writing an
    // empty text or 0.
    std::optional<std::string> displayName;
    // Wider than the 16-bit SwitchID on purpose, so that a case can hold 70000, which is above the
    // limit of 32767.
    std::optional<int32_t> integrationId;
};

// The two endings differ only in the silent flag handed to expectEndsTheProgram; the message and
// the empty table are the same for both.
enum class Outcome { Rows, EndsInteractive, EndsSilent };

struct SwitchCase
{
    const char* name;
    std::array<int, 4> version;
    bool parentKey; // the integrations key exists (also when it has no sub-key)
    // Keys are created in this order, and the newer layout's rows are expected in it too: Zeta
    // comes before Alpha.
    std::vector<IntegrationKey> keys;
    Outcome outcome;
    // Compared only when the outcome is Rows, as is errorLines; a case that ends the program
    // leaves both empty.
    TextRows expected; // DisplayName, SwitchID
    std::vector<std::string> errorLines;
};

// Shown by the test's name instead of its bytes.
void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.name;
}

// Has to stand before kCases, which copies it: objects at namespace scope in one source file are
// initialized in the order of their definitions.
const std::string kOverLongName(1100, 'n');

// In the older layout the stored IntegrationID is ignored. Main holds 5 and Trunk 6, yet their
// rows carry 0 and 1, and Main comes first although Trunk was written first. Keys with other names
// yield no row.
const SwitchCase kCases[] = {
    {"NewerLayoutTakesEverySubKeyInTheRegistrysOrder",
     {4, 2, 0, 27},
     true,
     {{"Zeta PBX", "Zeta", 1}, {"Alpha SIP", "Alpha", 0}},
     Outcome::Rows,
     {{"Zeta", "1"}, {"Alpha", "0"}},
     {}},
    {"NewerLayoutNumbersByIntegrationID",
     {7, 0, 1, 0},
     true,
     {{"integration1", "Main", 5}, {"integration2", "Trunk", 6}, {"integration3", "Standby", -7}},
     Outcome::Rows,
     {{"Main", "5"}, {"Trunk", "6"}, {"Standby", "-7"}},
     {}},
    {"OlderLayoutTakesTwoKeysByNameAndNumbersThem",
     {4, 2, 0, 26},
     true,
     {{"integration2", "Trunk", 6}, {"Other", "Other", 9}, {"integration1", "Main", 5}, {"integration3", "Standby", 7}},
     Outcome::Rows,
     {{"Main", "0"}, {"Trunk", "1"}},
     {}},
    {"OlderLayoutWithIntegration1Only",
     {4, 2, 0, 26},
     true,
     {{"integration1", "Main", {}}},
     Outcome::Rows,
     {{"Main", "0"}},
     {}},
    {"MissingValuesReadAsEmptyTextAndZero",
     {4, 2, 0, 27},
     true,
     {{"Bare", {}, {}}, {"integration1", {}, {}}},
     Outcome::Rows,
     {{"", "0"}, {"", "0"}},
     {}},
    {"OlderLayoutMissingDisplayNameReadsAsEmptyText",
     {4, 1, 0, 1},
     true,
     {{"integration1", {}, {}}},
     Outcome::Rows,
     {{"", "0"}},
     {}},
    // The registry reads a text of 1,024 characters or more as missing.
    {"OverLongDisplayNameReadsAsEmptyText",
     {5, 0, 0, 1},
     true,
     {{"Standby", kOverLongName, 2}},
     Outcome::Rows,
     {{"", "2"}},
     {}},
    // The number does not fit the 16-bit SwitchID: logged, and the row stored without
    // one rather than with the number of the integration before it.
    {"IntegrationIDBeyond16BitsIsLoggedAndLeftUnset",
     {4, 2, 0, 27},
     true,
     {{"First", "First", 1}, {"Huge", "Huge", 70000}, {"Last", "Last", 3}},
     Outcome::Rows,
     {{"First", "1"}, {"Huge", "<null>"}, {"Last", "3"}},
     {"(error)  6 (Overflow) in procedure ExportSwitchInfo of Form frmMain"}},
    {"OlderLayoutWithoutIntegration1EndsEvenWithIntegration2",
     {4, 2, 0, 26},
     true,
     {{"integration2", "Trunk", {}}},
     Outcome::EndsInteractive,
     {},
     {}},
    {"OlderLayoutWithoutAnyKeyEndsSilently", {4, 0, 5, 0}, false, {}, Outcome::EndsSilent, {}, {}},
    {"NewerLayoutWithAnEmptyIntegrationsKeyEnds", {4, 2, 0, 27}, true, {}, Outcome::EndsInteractive, {}, {}},
    {"NewerLayoutWithAnEmptyIntegrationsKeyEndsSilently", {5, 0, 0, 1}, true, {}, Outcome::EndsSilent, {}, {}},
    {"NewerLayoutWithoutTheIntegrationsKeyEndsSilently", {7, 0, 1, 0}, false, {}, Outcome::EndsSilent, {}, {}},
};

class ExportSwitchInfoTest : public SystemObjectTest, public ::testing::WithParamInterface<SwitchCase>
{
protected:
    static void writeKeys(const SwitchCase& c)
    {
        // Creating the parent by itself lets a case without sub-keys tell an empty integrations
        // key from a missing one.
        if (c.parentKey)
            CreateRegistryKey(HKEY_LOCAL_MACHINE, kIntegrationsKey);
        for (const IntegrationKey& k : c.keys) {
            const std::string path = kIntegrationsKey + "\\" + k.name;
            CreateRegistryKey(HKEY_LOCAL_MACHINE, path);
            if (k.displayName)
                SetRegistryValue(HKEY_LOCAL_MACHINE, path, "DisplayName", kRegistryText, db::Value(*k.displayName));
            // When this is skipped, the newer layout falls back to the default 0 that the step
            // passes along with its registry read.
            if (k.integrationId)
                SetRegistryValue(HKEY_LOCAL_MACHINE, path, "IntegrationID", kRegistryNumber,
                                 db::Value(*k.integrationId));
        }
    }

    TextRows switches() const { return rowsOf("Switches", {"DisplayName", "SwitchID"}); }
};

TEST_P(ExportSwitchInfoTest, RecordsTheIntegrationsOfTheServersLayout)
{
    const SwitchCase& c = GetParam();
    setServerVersion(c.version[0], c.version[1], c.version[2], c.version[3]);
    writeKeys(c);

    if (c.outcome == Outcome::Rows) {
        ExportSwitchInfo();
        EXPECT_EQ(switches(), c.expected);
        EXPECT_EQ(errorLines(), c.errorLines);
    } else {
        // The silent flag is worked out from the outcome, so one branch serves both endings.
        const std::string log = expectEndsTheProgram(ExportSwitchInfo, kNoSwitches, c.outcome == Outcome::EndsSilent);
        EXPECT_EQ(log.find("in procedure ExportSwitchInfo"), std::string::npos)
            << "a key without sub-keys is no error of the step: " << log;
        // The program ends before a row is added, even in the older layout where integration2
        // exists but integration1 does not.
        EXPECT_TRUE(switches().empty());
    }
}

// The case name becomes part of the test name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, ExportSwitchInfoTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

// These tests take no parameter, so they need a fixture that does not derive from
// WithParamInterface; all they use comes from the base class.
class ExportSwitchInfoModeTest : public SystemObjectTest
{
};

TEST_F(ExportSwitchInfoModeTest, HotModeAndLimitedBackupStillRecordEveryIntegration)
{
    bHotMode = true;
    bLimitedBackup = true;
    listSubscriber(db::Value("SUB-1"), true);
    setServerVersion(7, 0, 1, 0);
    for (const char* name : {"integration1", "integration2"}) {
        const std::string path = kIntegrationsKey + "\\" + name;
        CreateRegistryKey(HKEY_LOCAL_MACHINE, path);
        // No IntegrationID is written, so both switches would get number 0; the test therefore
        // compares names alone.
        SetRegistryValue(HKEY_LOCAL_MACHINE, path, "DisplayName", kRegistryText, db::Value(std::string(name)));
    }
    ExportSwitchInfo();
    EXPECT_EQ(rowsOf("Switches", {"DisplayName"}), (TextRows{{"integration1"}, {"integration2"}}));
}

// Opening the table fails and is logged, but the step goes on without a recordset and still looks
// for integrations. Finding none, it ends the program with the usual message, so the log must hold
// the error of the open as well.
TEST_F(ExportSwitchInfoModeTest, ABackupWithoutTheSwitchesTableStillEndsOnAServerWithoutIntegrations)
{
    dbBackup->Execute("DROP TABLE Switches");
    setServerVersion(7, 0, 1, 0);
    const std::string log = expectEndsTheProgram(ExportSwitchInfo, kNoSwitches, true);
    EXPECT_NE(log.find("(error)  3265 (Item not found in this collection.) in procedure ExportSwitchInfo of Form "
                       "frmMain"),
              std::string::npos)
        << log;
}

} // namespace
