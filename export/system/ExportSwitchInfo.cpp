#include "export/system/ExportSwitchInfo.h"

#include "export/base/Globals.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportStepFrame.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/RegistryAPI.h"
#include "export/services/Utilities.h"
#include "platform/db/Dao.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string kIntegrationsKey = "Software\\Tavrel\\Tulix\\1.0\\initialization\\integrations";
const std::string kIntegration1Key = kIntegrationsKey + "\\integration1";
const std::string kIntegration2Key = kIntegrationsKey + "\\integration2";

const char* const kNoSwitches =
    "No switches found configured on the local system.  Run Tallyscan prior to doing a backup.";

std::string displayNameOf(const std::string& key)
{
    return GetRegistryValue(HKEY_LOCAL_MACHINE, key, "DisplayName", kRegistryText, db::Value("")).toText();
}

// Adds one row; without its table (the error line of the open says why) nothing is written.
void addSwitch(db::dao::Recordset* rsSwitches, const std::string& displayName, std::optional<int16_t> switchId,
               StatementGuard& guard)
{
    if (!rsSwitches)
        return;
    guard([&] { rsSwitches->AddNew(); });
    guard([&] { rsSwitches->Fields("DisplayName") = db::Value(displayName); });
    if (switchId)
        guard([&] { rsSwitches->Fields("SwitchID") = db::Value(*switchId); });
    guard([&] { rsSwitches->Update(); });
}

// Servers of 4.2.0.27 on: every sub-key of the integrations key, whatever it is called.
void exportIntegrations(db::dao::Recordset* rsSwitches, StatementGuard& guard)
{
    std::vector<std::string> names;
    guard([&] {
        try {
            if (auto found = EnumRegistrySubKeys(HKEY_LOCAL_MACHINE, kIntegrationsKey))
                names = std::move(*found);
        } catch (const VbError& e) {
            // A key without sub-keys answers "Subscript out of range": no integration, which
            // the test below reports; it is no error of the step.
            if (e.number != 9)
                throw;
        }
    });
    if (names.empty())
        EndOnEmptySource(kNoSwitches);

    const std::string parent = kIntegrationsKey + "\\";
    for (const std::string& name : names) {
        const std::string key = parent + name;
        std::string displayName;
        // Read afresh for every integration: a value that cannot be converted leaves the row
        // without a SwitchID rather than with the one of the integration before.
        std::optional<int16_t> switchId;
        guard([&] { displayName = displayNameOf(key); });
        guard([&] {
            switchId =
                GetRegistryValue(HKEY_LOCAL_MACHINE, key, "IntegrationID", kRegistryNumber, db::Value(int16_t{0}))
                    .toInteger();
        });
        addSwitch(rsSwitches, displayName, switchId, guard);
        YieldProcessing();
    }
}

// Older servers: integration1 and integration2 only, numbered 0 and 1.
void exportFixedIntegrations(db::dao::Recordset* rsSwitches, StatementGuard& guard)
{
    if (guard.test([] { return !bRegistryKeyExists(HKEY_LOCAL_MACHINE, kIntegration1Key); }))
        EndOnEmptySource(kNoSwitches);

    std::string displayName;
    guard([&] { displayName = displayNameOf(kIntegration1Key); });
    addSwitch(rsSwitches, displayName, int16_t{0}, guard);

    if (guard.test([] { return bRegistryKeyExists(HKEY_LOCAL_MACHINE, kIntegration2Key); })) {
        displayName.clear();
        guard([&] { displayName = displayNameOf(kIntegration2Key); });
        addSwitch(rsSwitches, displayName, int16_t{1}, guard);
    }
}

} // namespace

void ExportSwitchInfo()
{
    StatementGuard guard = StepGuard("ExportSwitchInfo");
    std::unique_ptr<db::dao::Recordset> rsSwitches;

    guard([&] { rsSwitches = vb::Obj(dbBackup).OpenRecordset("Switches"); });
    if (guard.test([] { return bIsVersionGreaterThanOrEqualTo(4, 2, 0, 27); }))
        exportIntegrations(rsSwitches.get(), guard);
    else
        exportFixedIntegrations(rsSwitches.get(), guard);

    if (rsSwitches)
        guard([&] { rsSwitches->Close(); });
}
