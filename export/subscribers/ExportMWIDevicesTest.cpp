// Step 17: the MWI devices of the exported subscribers, every column copied, in both
// modes, with its progress and its endings.

#include "export/subscribers/ExportMWIDevices.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/testing/SubscriberTestFixture.h"
#include "platform/db/Dao.h"

namespace {

// The table's columns in fill order, beside their source columns.
const std::pair<const char*, const char*> kMWIColumns[] = {
    {"Alias", "Alias"},
    {"Extension", "MWIExtension"},
    {"MediaTypes", "MWIMediaTypes"},
    {"MessageTypes", "MWIMessageTypes"},
    {"MWIOn", "MWIOn"},
    {"PortNumber", "MWIPortNumber"},
    {"UpdateDisplay", "MWIUpdateDisplay"},
    {"SwitchID", "SwitchID"},
    {"ParentObjectID", "ParentObjectID"},
};

// Each test seeds rows in the server's vw_NotificationMWI, calls ExportMWIDevices and then reads
// the backup table, the log lines and the global error counters. The owner given to a device
// decides its fate, because the export picks devices by their subscriber.
class ExportMWIDevicesTest : public SubscriberTestFixture
{
protected:
    // Subscribers 0 to 3 of types 1, 3, 0 and 1.
    void SetUp() override
    {
        SubscriberTestFixture::SetUp();
        // The index is the subscriber number: 0 and 3 have type 1, 1 has type 3, and 2 has type 0,
        // the archived mailbox that a full export leaves out.
        const int types[] = {1, 3, 0, 1};
        for (int n = 0; n < 4; ++n)
            addServerRow("vw_Subscriber", subscriberRow(n, {{"SubscriberType", db::Value(int32_t{types[n]})}}));
    }

    Row device(int owner, int number) const
    {
        // Each integer column has its own range, so a value copied into the wrong column shows up:
        // device 1 gets 11, 21, 31 and 41. MWIOn and MWIUpdateDisplay are opposites for the same
        // reason. The owner need not exist, which is how an orphan is made.
        return {{"NotificationMWIObjectID", db::Value("MWI-" + std::to_string(number))},
                {"ParentObjectID", db::Value(subscriberId(owner))},
                {"Alias", db::Value("sales/desk " + std::to_string(number))},
                {"MWIExtension", db::Value(std::to_string(2000 + number))},
                {"MWIMediaTypes", db::Value(int32_t{10 + number})},
                {"MWIMessageTypes", db::Value(int32_t{20 + number})},
                {"MWIOn", db::Value(int32_t{number % 2})},
                {"MWIPortNumber", db::Value(int32_t{30 + number})},
                {"MWIUpdateDisplay", db::Value(int32_t{(number + 1) % 2})},
                {"SwitchID", db::Value(int32_t{40 + number})}};
    }
};

TEST_F(ExportMWIDevicesTest, FullExportCopiesEveryColumnOfTheSubscribersDevices)
{
    std::vector<std::string> names;
    // The table's own column list is checked against kMWIColumns first, so a column added to the
    // table fails here instead of going unchecked in the loop further down.
    for (const auto& [name, type] : backupColumns("MWIDevices"))
        names.push_back(name);
    std::vector<std::string> wanted;
    for (const auto& [column, source] : kMWIColumns)
        wanted.push_back(column);
    EXPECT_EQ(names, wanted);

    // Two devices of subscribers that are exported, one of an archived mailbox, one of
    // nobody, and one whose every column is Null but its owner.
    std::vector<Row> sources = {device(0, 1), device(2, 2), device(1, 3), device(9, 4)};
    // The owner must stay set, or the row would belong to no subscriber and not be exported at
    // all.
    Row nulls = {{"ParentObjectID", db::Value(subscriberId(3))}};
    for (const auto& [column, source] : kMWIColumns)
        if (std::string(source) != "ParentObjectID")
            nulls.emplace_back(source, db::Value::null());
    sources.push_back(nulls);
    for (const Row& row : sources)
        addServerRow("vw_NotificationMWI", row);

    ProgressRecorder progress;
    ExportMWIDevices();

    const std::vector<Row> rows = backupRows("MWIDevices");
    ASSERT_EQ(rows.size(), 3u);
    // Source 1 belongs to subscriber 2 of type 0 and source 3 to subscriber 9, who is not there.
    // The comparison by position relies on rows being stored in the order they were added.
    const Row* expected[] = {&sources[0], &sources[2], &sources[4]};
    for (size_t r = 0; r < rows.size(); ++r)
        for (const auto& [column, source] : kMWIColumns)
            EXPECT_EQ(comparable(valueOf(rows[r], column)), comparable(valueOf(*expected[r], source)))
                << column << " of row " << r;
    EXPECT_EQ(shown(valueOf(rows[0], "Alias")), "sales/desk 1") << "the alias keeps its slash";
    EXPECT_EQ(logLinesWith("MWI device records"),
              std::vector<std::string>{"       3 MWI device records found in local database.  Exporting."});
    std::vector<std::string> labels = progress.texts();
    // The label is also set to an empty text, which is no progress step. The percentages are cut,
    // not rounded: 2 of 3 gives 66.
    std::erase(labels, "");
    EXPECT_EQ(labels, (std::vector<std::string>{"[ 33% complete]", "[ 66% complete]", "[ 100% complete]"}));
    // Copying a Null is no failure, so the all-Null row adds nothing to this counter.
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

TEST_F(ExportMWIDevicesTest, NoDeviceIsAnErrorLineOfTheRun)
{
    addServerRow("vw_NotificationMWI", device(2, 1)); // an archived mailbox's only

    ExportMWIDevices();

    EXPECT_TRUE(backupRows("MWIDevices").empty());
    // The filter takes any line with "MWI" in it, so this also shows that no count line was
    // written.
    EXPECT_EQ(logLinesWith("MWI"), std::vector<std::string>{"(error) no MWI devices found in local database."});
    EXPECT_EQ(lErrorCount, 1);
}

TEST_F(ExportMWIDevicesTest, ServerWithoutTheViewReportsItAndGoesOn)
{
    // The query itself now fails. The step logs that and carries on as if no row had been found,
    // hence two lines in this order.
    runOnServerDatabase("DROP TABLE vw_NotificationMWI");

    ExportMWIDevices();

    const std::vector<std::string> lines = logLinesWith("MWI");
    ASSERT_EQ(lines.size(), 2u);
    // A result of 0 from rfind with start 0 means that the line begins with this text. The
    // description between the brackets comes from the database, so just its mention of the view is
    // checked.
    EXPECT_EQ(lines[0].rfind("Error -2147467259 (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("vw_NotificationMWI"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(") in procedure ExportMWIDevices of Form frmMain"), std::string::npos);
    EXPECT_EQ(lines[1], "(error) no MWI devices found in local database.");
    EXPECT_EQ(lErrorCount, 1) << "the \"Error \" line is no error line of the log";
    EXPECT_EQ(lRuntimeErrorCount, 1) << "but it counts in the run's budget";
}

TEST_F(ExportMWIDevicesTest, AFailingColumnStaysUnsetAndItsRowIsStored)
{
    runOnServerDatabase("ALTER TABLE vw_NotificationMWI DROP COLUMN MWIPortNumber");
    Row row = device(0, 1);
    // The row has to lose the column as well, since the table it is added to no longer has it.
    std::erase_if(row, [](const auto& e) { return e.first == "MWIPortNumber"; });
    addServerRow("vw_NotificationMWI", row);
    row = device(1, 2);
    std::erase_if(row, [](const auto& e) { return e.first == "MWIPortNumber"; });
    addServerRow("vw_NotificationMWI", row);

    ExportMWIDevices();

    const std::vector<Row> rows = backupRows("MWIDevices");
    ASSERT_EQ(rows.size(), 2u);
    for (const Row& stored : rows) {
        EXPECT_TRUE(valueOf(stored, "PortNumber").isNull());
        // SwitchID is filled after PortNumber, so a value here shows that the failure did not end
        // the copying of the row.
        EXPECT_FALSE(valueOf(stored, "SwitchID").isNull());
    }
    // The missing column is reported once for each row, not once for the run.
    EXPECT_EQ(logLinesWith("in procedure ExportMWIDevices of Form frmMain").size(), 2u);
    EXPECT_EQ(lErrorCount, 0);
}

TEST_F(ExportMWIDevicesTest, HotModeTakesTheDevicesOfChosenSubscribersOfAnyType)
{
    bHotMode = true;
    for (const Row& row : {device(0, 1), device(2, 2), device(2, 3), device(1, 4), device(3, 5)})
        addServerRow("vw_NotificationMWI", row);
    listSubscriber(db::Value(subscriberId(2)), true, " Archived Mailbox ");
    listSubscriber(db::Value(subscriberId(1)), false, "Dependency");
    // Subscriber 3 is selected but listed with a 3 as its last argument, and its device 5 must not
    // appear in the result.
    listSubscriber(db::Value(subscriberId(3)), true, "", 3);
    // The added quote makes an id that matches nobody. It must neither break the query nor bring
    // in the device of subscriber 0 at this point.
    listSubscriber(db::Value(subscriberId(0) + "'"), true, "Quoted");
    listSubscriber(db::Value(subscriberId(0)), true, "");

    ProgressRecorder progress;
    ExportMWIDevices();

    // The order follows the list, not the server table: subscriber 2 comes first with devices 2
    // and 3, then subscriber 0 with device 1.
    EXPECT_EQ(aliasesIn("MWIDevices"), (std::vector<std::string>{"sales/desk 2", "sales/desk 3", "sales/desk 1"}));
    // The name is trimmed, and an empty one leaves the line ending at the colon. "Quoted" is
    // announced although it has no devices.
    EXPECT_EQ(logLinesWith("Exporting MWIs for:"),
              (std::vector<std::string>{"        Exporting MWIs for:Archived Mailbox",
                                        "        Exporting MWIs for:Quoted", "        Exporting MWIs for:"}));
    EXPECT_TRUE(logLinesWith("device records").empty());
    for (const std::string& label : progress.texts())
        EXPECT_EQ(label, "") << "no percentage in hot mode";
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

TEST_F(ExportMWIDevicesTest, HotModeWithoutChosenSubscribersWritesNothing)
{
    bHotMode = true;
    addServerRow("vw_NotificationMWI", device(0, 1));
    // The subscriber is listed but not selected, so the list of chosen ones is empty although a
    // device exists.
    listSubscriber(db::Value(subscriberId(0)), false);

    ExportMWIDevices();

    EXPECT_TRUE(backupRows("MWIDevices").empty());
    EXPECT_EQ(logLinesWith("hot mode"),
              std::vector<std::string>{
                  "    No subscribers found in the hot mode dependency list so there's no MWI devices to back up."});
    // An empty list is a normal ending in hot mode, unlike the full export without devices, which
    // counts an error.
    EXPECT_EQ(lErrorCount, 0);
}

} // namespace
