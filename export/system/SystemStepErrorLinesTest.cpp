// The wording of each system step's error lines, shown by a backup template that lacks
// one field the step writes: one line per failing statement, counted as an error line of
// the run log and in the run's error budget, and the row still stored without that field.

#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/services/RegistryAPI.h"
#include "export/system/ExportCOS.h"
#include "export/system/ExportLocations.h"
#include "export/system/ExportRestrictionTables.h"
#include "export/system/ExportSchedules.h"
#include "export/system/ExportSwitchInfo.h"
#include "export/testing/SystemObjectTestSupport.h"
#include "platform/db/Dao.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

struct ErrorLineCase
{
    const char* name;
    void (*step)();
    const char* table;       // rebuilt without one of the step's fields
    const char* createTable; // the table as the damaged template holds it
    const char* keptColumn;  // a field still written
    const char* expectedLine;
};

void PrintTo(const ErrorLineCase& c, std::ostream* os)
{
    *os << c.name;
}

const ErrorLineCase kCases[] = {
    {"SwitchInfo", ExportSwitchInfo, "Switches", "CREATE TABLE Switches (DisplayName TEXT)", "DisplayName",
     "(error)  3265 (Item not found in this collection.) in procedure ExportSwitchInfo of Form frmMain"},
    {"COS", ExportCOS, "COS",
     "CREATE TABLE COS (XferRestrictionObjectID TEXT, FaxRestrictionObjectID TEXT, OutcallRestrictionObjectID "
     "TEXT, DisplayName TEXT, ObjectID TEXT)",
     "ObjectID", "(error)  3265 (Item not found in this collection.) in procedure ExportCOS of Form frmMain"},
    {"Locations", ExportLocations, "Locations", "CREATE TABLE Locations (DisplayName TEXT, ObjectID TEXT, Alias TEXT)",
     "ObjectID", "(error)  3265 (Item not found in this collection.) in procedure ExportLocations of Form frmMain"},
    {"Schedules", ExportSchedules, "OlvaneSchedules",
     "CREATE TABLE OlvaneSchedules (ObjectID TEXT, DisplayName TEXT, IgnoreHolidays BIT, Sunday TEXT, Monday TEXT, "
     "Tuesday TEXT, Wednesday TEXT, Thursday TEXT, Friday TEXT)",
     "ObjectID", "(error)  3265 (Item not found in this collection.) in procedure ExportSchedules of Form frmMain"},
    // This step's own wording carries no error number.
    {"RestrictionTables", ExportRestrictionTables, "RestrictionTables",
     "CREATE TABLE RestrictionTables (DefaultBlocked BIT, DisplayName TEXT, MaxDigits INTEGER, ObjectID TEXT)",
     "ObjectID", "(error) (Item not found in this collection.) in procedure ExportRestrictionTables of Form frmMain"},
};

class SystemStepErrorLinesTest : public SystemObjectTest, public ::testing::WithParamInterface<ErrorLineCase>
{
protected:
    // One object of every kind the steps read.
    void addOneOfEach() const
    {
        setServerVersion(7, 0, 1, 0);
        const std::string key = "Software\\Tavrel\\Tulix\\1.0\\initialization\\integrations\\integration1";
        CreateRegistryKey(HKEY_LOCAL_MACHINE, key);
        SetRegistryValue(HKEY_LOCAL_MACHINE, key, "DisplayName", kRegistryText, db::Value("Main"));
        addServerRow("vw_COS", {{"COSObjectID", db::Value("COS-0")}, {"TextName", db::Value("Default")}});
        addServerRow("vw_Location", {{"LocationObjectID", db::Value("LOC-0")}, {"TextName", db::Value("Here")}});
        addServerRow("vw_Schedule", {{"ScheduleObjectID", db::Value("SCH-0")}, {"DisplayName", db::Value("All")}});
        addServerRow("vw_RestrictionTable",
                     {{"RestrictionObjectID", db::Value("RT-0")}, {"TextName", db::Value("Default")}});
        addServerRow("vw_RestrictionPattern",
                     {{"ParentObjectID", db::Value("RT-0")}, {"Index", db::Value(int32_t{0})}});
    }
};

TEST_P(SystemStepErrorLinesTest, AFieldTheBackupLacksCostsOneCountedLineInTheStepsWording)
{
    const ErrorLineCase& c = GetParam();
    addOneOfEach();
    dbBackup->Execute(std::string("DROP TABLE ") + c.table);
    dbBackup->Execute(c.createTable);

    c.step();

    EXPECT_EQ(errorLines(), std::vector<std::string>{c.expectedLine});
    EXPECT_EQ(lErrorCount, 1) << "an error line of the run log";
    EXPECT_EQ(lRuntimeErrorCount, 1) << "one error of the run's budget";
    EXPECT_EQ(rowsOf(c.table, {c.keptColumn}).size(), 1u) << "the row is still stored";
}

INSTANTIATE_TEST_SUITE_P(Steps, SystemStepErrorLinesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ErrorLineCase>& info) { return info.param.name; });

} // namespace
