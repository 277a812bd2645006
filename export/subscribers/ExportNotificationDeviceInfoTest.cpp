// Step 13: which notification devices are exported, their columns with their rules',
// the caller-id gate, byte lists, missing rules, both modes and their endings.

#include "export/subscribers/ExportNotificationDeviceInfo.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/testing/SubscriberTestFixture.h"
#include "export/windows/frmMain.h"
#include "platform/db/Dao.h"

#include <QAction>

#include <optional>

namespace {

// The table's columns in fill order beside their sources; "rule." marks the rule's.
const std::pair<const char*, const char*> kDeviceColumns[] = {
    {"Alias", "Alias"},
    {"DeviceActive", "DlvDeviceActive"},
    {"DeviceAfterDialDigits", "DlvDeviceAfterDialDigits"},
    {"DeviceBusyRetryInterval", "DlvDeviceBusyRetryInterval"},
    {"DeviceDialDelay", "DlvDeviceDialDelay"},
    {"DeviceDeliveryConversation", "DlvDeviceConversation"},
    {"DevicePhoneNumber", "DlvDevicePhoneNumber"},
    {"DeviceRetriesOnBusy", "DlvDeviceRetriesOnBusy"},
    {"DeviceRetriesOnRNA", "DlvDeviceRetriesOnRNA"},
    {"DeviceRingsToWait", "DlvDeviceRingsToWait"},
    {"DeviceRNARetryInterval", "DlvDeviceRNARetryInterval"},
    {"DeviceSendCallerID", "DlvDeviceSendCallerInfo"},
    {"DeviceSendCount", "DlvDeviceSendCount"},
    {"DeviceSMTPAddress", "DlvDeviceSMTPAddress"},
    {"DeviceStaticText", "DlvDeviceStaticText"},
    {"DeviceType", "DlvDeviceType"},
    {"DeviceWaitConnect", "DlvDeviceWaitConnect"},
    {"SwitchID", "SwitchID"},
    {"RuleCriteriaID", "rule.DlvRuleCriteriaID"},
    {"RuleEvent", "rule.DlvRuleEvent"},
    {"RuleFailRule", "rule.DlvRuleFailRule"},
    {"RuleInitialDelay", "rule.DlvRuleInitialDelay"},
    {"RuleRepeatInterval", "rule.DlvRuleRepeatInterval"},
    {"RuleRepeatNotify", "rule.DlvRuleRepeatNotify"},
    {"RuleSchedule", "rule.DlvRuleSchedule"},
    {"ParentObjectID", "rule.ParentObjectID"},
};

// A null pointer becomes a database Null and "" an empty text. The skip test needs both, because
// isUnreachable keeps a device with a Null address but passes over one whose two addresses are
// empty.
db::Value text(const char* s)
{
    return s ? db::Value(std::string(s)) : db::Value::null();
}

// The helpers build device and rule rows that match the way AddNotificationDevicetoMDBFile looks
// up a rule: same ParentObjectID, and the device's alias followed by " Rule". Tests break one half
// of that match, or change an address, and then read the backup table and the log.
class ExportNotificationDeviceInfoTest : public SubscriberTestFixture
{
protected:
    // Subscribers 0 to 3 of types 1, 3, 0 and 1.
    void SetUp() override
    {
        SubscriberTestFixture::SetUp();
        // Types 1 and 3 are the ones named in the full export's query, so subscriber 2 is the one
        // it must leave out and hot mode may still take.
        const int types[] = {1, 3, 0, 1};
        for (int n = 0; n < 4; ++n)
            addServerRow("vw_Subscriber", subscriberRow(n, {{"SubscriberType", db::Value(int32_t{types[n]})}}));
    }

    // A device of the owner with every column set; number varies the values.
    Row device(int owner, const std::string& alias, int number, const Row& changes = {}) const
    {
        // The numeric columns lie a hundred apart so that a mix-up between them shows: number 1
        // gives type 101, send count 801 and switch 901. The mail address is Null by default, and
        // that alone keeps isUnreachable from passing over the device, whatever its phone number.
        Row row = {{"NotificationDeviceObjectID", db::Value("ND-" + std::to_string(number))},
                   {"ParentObjectID", db::Value(subscriberId(owner))},
                   {"Alias", db::Value(alias)},
                   {"DlvDeviceActive", db::Value(int32_t{1})},
                   {"DlvDeviceType", db::Value(int32_t{100 + number})},
                   {"DlvDevicePhoneNumber", db::Value("+1 425 555 01" + std::to_string(10 + number))},
                   {"DlvDeviceSMTPAddress", db::Value::null()},
                   {"DlvDeviceAfterDialDigits", db::Value("#" + std::to_string(number))},
                   {"DlvDeviceDialDelay", db::Value(int32_t{200 + number})},
                   {"DlvDeviceRingsToWait", db::Value(int32_t{300 + number})},
                   {"DlvDeviceWaitConnect", db::Value(int32_t{number % 2})},
                   {"DlvDeviceRetriesOnBusy", db::Value(int32_t{400 + number})},
                   {"DlvDeviceBusyRetryInterval", db::Value(int32_t{500 + number})},
                   {"DlvDeviceRetriesOnRNA", db::Value(int32_t{600 + number})},
                   {"DlvDeviceRNARetryInterval", db::Value(int32_t{700 + number})},
                   {"DlvDeviceConversation", db::Value("Conv " + std::to_string(number))},
                   {"DlvDeviceSendCallerInfo", db::Value(int32_t{1})},
                   {"DlvDeviceSendCount", db::Value(int32_t{800 + number})},
                   {"DlvDeviceStaticText", db::Value(" static " + std::to_string(number) + " ")},
                   {"SwitchID", db::Value(int32_t{900 + number})}};
        // A change replaces the value of a column already in the row. A name that is not there, or
        // is spelled in another case, is ignored without notice, so a mistyped column leaves the
        // default in place.
        for (const auto& [column, value] : changes)
            for (auto& entry : row)
                if (entry.first == column)
                    entry.second = value;
        return row;
    }

    Row rule(int owner, const std::string& alias, int number,
             const db::Value& criteria = db::Value(db::Bytes{1, 0, 0, 0}),
             const db::Value& events = db::Value(db::Bytes{3, 0, 0, 0})) const
    {
        // The alias is used as given, so the caller adds " Rule" when the rule is to be found. The
        // default byte lists come out in the backup as "1,0,0,0" and "3,0,0,0".
        return {{"NotificationRuleObjectID", db::Value("NR-" + std::to_string(number))},
                {"ParentObjectID", db::Value(subscriberId(owner))},
                {"Alias", db::Value(alias)},
                {"DlvRuleCriteriaID", criteria},
                {"DlvRuleEvent", events},
                {"DlvRuleFailRule", db::Value("Fail " + std::to_string(number))},
                {"DlvRuleInitialDelay", db::Value(int32_t{10 + number})},
                {"DlvRuleRepeatInterval", db::Value(int32_t{20 + number})},
                {"DlvRuleRepeatNotify", db::Value(int32_t{1})},
                {"DlvRuleSchedule", db::Value(int32_t{30 + number})}};
    }

    void addDeviceWithRule(int owner, const std::string& alias, int number, const Row& changes = {}) const
    {
        // The changes go to the device alone; the rule keeps its defaults. Owner and alias are
        // shared, so the lookup finds this pair.
        addServerRow("vw_NotificationDevice", device(owner, alias, number, changes));
        addServerRow("vw_NotificationRule", rule(owner, alias + " Rule", number));
    }
};

TEST_F(ExportNotificationDeviceInfoTest, EveryColumnComesFromTheDeviceOrItsRule)
{
    // The table's column order must equal the fill order: the device's columns, then the rule's
    // byte lists, then kRuleFields. ParentObjectID is last because it is copied from the rule.
    std::vector<std::string> names;
    for (const auto& [name, type] : backupColumns("NotificationDevices"))
        names.push_back(name);
    std::vector<std::string> wanted;
    for (const auto& [column, source] : kDeviceColumns)
        wanted.push_back(column);
    EXPECT_EQ(names, wanted);

    // The mail address is filled here because device() leaves it Null, and a Null would not show
    // that DeviceSMTPAddress is copied.
    const Row source = device(0, "Home/Phone", 1, {{"DlvDeviceSMTPAddress", db::Value("  a@b.example ")}});
    // Another subscriber's rule of the same alias, then the device's own.
    addServerRow("vw_NotificationRule", rule(3, "Home/Phone Rule", 8));
    // Its number differs from the device's, so rule values cannot be confused with device values.
    // The event list has two bytes to show that the text follows the list's length and is not
    // fixed at four numbers.
    const Row ruleRow = rule(0, "Home/Phone Rule", 2, db::Value(db::Bytes{2, 0, 0, 0}), db::Value(db::Bytes{255, 16}));
    addServerRow("vw_NotificationRule", ruleRow);
    addServerRow("vw_NotificationDevice", source);

    ExportNotificationDeviceInfo();

    const std::vector<Row> rows = backupRows("NotificationDevices");
    ASSERT_EQ(rows.size(), 1u);
    for (const auto& [column, from] : kDeviceColumns) {
        const std::string name = from;
        SCOPED_TRACE(column);
        const db::Value stored = valueOf(rows[0], column);
        if (name == "rule.DlvRuleCriteriaID")
            EXPECT_EQ(shown(stored), "2,0,0,0");
        else if (name == "rule.DlvRuleEvent")
            EXPECT_EQ(shown(stored), "255,16");
        else if (name.rfind("rule.", 0) == 0)
            EXPECT_EQ(comparable(stored), comparable(valueOf(ruleRow, name.substr(5))));
        else
            EXPECT_EQ(comparable(stored), comparable(valueOf(source, name)));
    }
    EXPECT_EQ(lRuntimeErrorCount, 0);
    EXPECT_EQ(logLinesWith("        Device="), std::vector<std::string>{"        Device=Home/Phone"});
}

// A false exported can have two causes: the query does not select the device, or it is selected
// and isUnreachable then passes it over. Just the second leaves a "skipping" line.
struct SkipCase
{
    const char* label;
    std::optional<const char*> smtp;  // nullopt: Null
    std::optional<const char*> phone; // nullopt: Null
    int active;
    bool exported;
};

TEST_F(ExportNotificationDeviceInfoTest, DevicesWithoutAnywhereToGoArePassedOver)
{
    // Both addresses must be present and shorter than two characters for a skip. "ab" has length 2
    // and is kept, "9" has length 1 and is not enough. Being active does not help: "both empty" is
    // active and still skipped. The last case meets none of the query's three conditions.
    const SkipCase cases[] = {
        {"active, no addresses at all", std::nullopt, std::nullopt, 1, true},
        {"empty mail, one-digit phone", "", "9", 0, false},
        {"both empty", "", "", 1, false},
        {"no mail, empty phone", std::nullopt, "", 0, true},
        {"two-character mail, empty phone", "ab", "", 0, true},
        {"empty mail, two-digit phone", "", "91", 0, true},
        {"inactive, no addresses", std::nullopt, std::nullopt, 0, false}, // not selected at all
    };
    int number = 0;
    std::vector<std::string> wanted;
    for (const SkipCase& c : cases) {
        const std::string alias = c.label;
        // A missing optional turns into a null pointer here, which text() makes a Null. The label
        // serves as alias, so a wrong result names its case.
        addDeviceWithRule(0, alias, number++,
                          {{"DlvDeviceSMTPAddress", text(c.smtp.value_or(nullptr))},
                           {"DlvDevicePhoneNumber", text(c.phone.value_or(nullptr))},
                           {"DlvDeviceActive", db::Value(int32_t{c.active})}});
        if (c.exported)
            wanted.push_back(alias);
    }
    // The "skipping" and "processed" lines are debug lines, so the option must be ticked before
    // the export runs.
    forms::frmMain().mnuIncludeDebugInfo->setChecked(true);
    ProgressRecorder progress;

    ExportNotificationDeviceInfo();

    EXPECT_EQ(aliasesIn("NotificationDevices"), wanted);
    // The count is taken from the query, before any device is skipped: seven cases less the one
    // not selected. Str puts a blank before the number, which makes nine blanks out of the eight
    // in the log text.
    EXPECT_EQ(logLinesWith("active notification devices found."),
              std::vector<std::string>{"         6 active notification devices found."});
    EXPECT_EQ(logLinesWith("[debug]     skipping vw_NotificationDevice:"),
              (std::vector<std::string>{"[debug]     skipping vw_NotificationDevice:empty mail, one-digit phone",
                                        "[debug]     skipping vw_NotificationDevice:both empty"}));
    // handleDevice writes this line after either branch, so the two skipped devices are included.
    EXPECT_EQ(logLinesWith("[debug]     processed").size(), 6u);
    // Passed-over devices count for the progress.
    std::vector<std::string> labels = progress.texts();
    std::erase(labels, "");
    // Each step is the counter over 6 with the fraction cut: 1 of 6 is 16, 4 of 6 is 66.
    EXPECT_EQ(labels, (std::vector<std::string>{"[ 16% complete]", "[ 33% complete]", "[ 50% complete]",
                                                "[ 66% complete]", "[ 83% complete]", "[ 100% complete]"}));
}

TEST_F(ExportNotificationDeviceInfoTest, FullExportTakesTheDevicesOfSubscribersOfTypesOneAndThree)
{
    addDeviceWithRule(0, "Work Phone", 1);
    addDeviceWithRule(2, "Work Phone", 2); // an archived mailbox
    addDeviceWithRule(1, "Text Pager", 3);
    // No vw_Subscriber row has this id, so the inner join drops the device.
    addDeviceWithRule(7, "Orphan", 4); // of nobody

    ExportNotificationDeviceInfo();

    EXPECT_EQ(aliasesIn("NotificationDevices"), (std::vector<std::string>{"Work Phone", "Text Pager"}));
    const std::vector<Row> rows = backupRows("NotificationDevices");
    EXPECT_EQ(shown(valueOf(rows[0], "ParentObjectID")), subscriberId(0));
    EXPECT_EQ(shown(valueOf(rows[1], "ParentObjectID")), subscriberId(1));
    EXPECT_EQ(logLinesWith("Exporting Active"),
              std::vector<std::string>{"      Exporting Active Notification Devices"});
    EXPECT_TRUE(logLinesWith("[debug]").empty()) << "debug lines only with debug info";
}

TEST_F(ExportNotificationDeviceInfoTest, CallerIdGoesOutFromVersion4200On)
{
    const std::pair<int, int> versions[] = {{4, 2}, {4, 1}};
    for (const auto& [major, minor] : versions) {
        SCOPED_TRACE(minor);
        // Both passes share one database. Without emptying the server tables and the backup table,
        // the second pass would find the first one's rows and fail the row count.
        runOnServerDatabase("DELETE FROM vw_NotificationDevice; DELETE FROM vw_NotificationRule");
        dbBackup->Execute("DELETE FROM NotificationDevices");
        setServerVersion(major, minor, 0, 0);
        addDeviceWithRule(0, "Home Phone", 1);
        ExportNotificationDeviceInfo();
        const std::vector<Row> rows = backupRows("NotificationDevices");
        ASSERT_EQ(rows.size(), 1u);
        // The source value is 1 in both passes. On 4.1 the column is not written, and its unset
        // value compares as 0, not as a Null.
        EXPECT_EQ(comparable(valueOf(rows[0], "DeviceSendCallerID")), minor == 2 ? "1" : "0");
        // The column that follows the gated one still arrives: 800 plus number 1.
        EXPECT_EQ(shown(valueOf(rows[0], "DeviceSendCount")), "801");
    }
}

struct ByteListCase
{
    db::Value criteria;
    const char* text;
};

TEST_F(ExportNotificationDeviceInfoTest, RuleByteListsBecomeCommaSeparatedNumbers)
{
    // A Null is no byte list and gets the fixed text, while an empty list is one and gives an
    // empty text. For 255 and 16 the comma is added before the second number, so none stands at
    // the end.
    const ByteListCase cases[] = {
        {db::Value::null(), "0,0,0,0"},
        {db::Value(db::Bytes{2, 0, 0, 0}), "2,0,0,0"},
        {db::Value(db::Bytes{255, 16}), "255,16"},
        {db::Value(db::Bytes{}), ""},
    };
    int number = 0;
    for (const ByteListCase& c : cases) {
        const std::string alias = "Device " + std::to_string(number);
        addServerRow("vw_NotificationDevice", device(0, alias, number));
        // The same value goes into criteria and events, so one expected text covers both columns.
        addServerRow("vw_NotificationRule", rule(0, alias + " Rule", number, c.criteria, c.criteria));
        ++number;
    }
    ExportNotificationDeviceInfo();
    const std::vector<Row> rows = backupRows("NotificationDevices");
    // The loop uses the row's position to pick the case, so the count has to be right before it
    // starts, and the rows must come back in the order they were added.
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(shown(valueOf(rows[i], "RuleCriteriaID")), cases[i].text);
        EXPECT_EQ(shown(valueOf(rows[i], "RuleEvent")), cases[i].text);
    }
}

TEST_F(ExportNotificationDeviceInfoTest, ADeviceWithoutItsRuleKeepsItsOwnColumns)
{
    addServerRow("vw_NotificationDevice", device(0, "Pager", 1));
    // This rule has the right owner and the wrong alias, the next one the right alias and the
    // wrong owner. Either half of the lookup alone must not match.
    addServerRow("vw_NotificationRule", rule(0, "Pager", 1));      // not "Pager Rule"
    addServerRow("vw_NotificationRule", rule(1, "Pager Rule", 2)); // another subscriber's
    // Two rules for one device: the first is taken.
    addServerRow("vw_NotificationDevice", device(0, "Home Phone", 3));
    addServerRow("vw_NotificationRule", rule(0, "Home Phone Rule", 3));
    // The rule query has no ORDER BY, so "first" is the order in which the database returns the
    // rows, here the order of adding.
    addServerRow("vw_NotificationRule", rule(0, "Home Phone Rule", 4));

    ExportNotificationDeviceInfo();

    const std::vector<Row> rows = backupRows("NotificationDevices");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(shown(valueOf(rows[0], "SwitchID")), "901");
    // ParentObjectID is among them because kRuleFields fills it from the rule row, not from the
    // device.
    for (const char* column : {"RuleCriteriaID", "RuleEvent", "RuleFailRule", "RuleSchedule", "ParentObjectID"})
        EXPECT_TRUE(valueOf(rows[0], column).isNull()) << column;
    EXPECT_EQ(shown(valueOf(rows[1], "RuleFailRule")), "Fail 3");
    EXPECT_EQ(
        logLinesWith("Could not find"),
        std::vector<std::string>{"Error encountered in exportNotificationDeviceInfo.  Could not find notification "
                                 "rule for alias:Pager and ParentObjectID='" +
                                 subscriberId(0)});
    // The log counts a line as an error by its "(error)" marker, not by its wording.
    EXPECT_EQ(lErrorCount, 0) << "the line carries no error marker";
}

TEST_F(ExportNotificationDeviceInfoTest, ServerWithoutRulesStoresTheDevicesAlone)
{
    runOnServerDatabase("DROP TABLE vw_NotificationRule");
    addServerRow("vw_NotificationDevice", device(0, "Pager", 1));
    addServerRow("vw_NotificationDevice", device(1, "Home Phone", 2));

    ExportNotificationDeviceInfo();

    EXPECT_EQ(aliasesIn("NotificationDevices"), (std::vector<std::string>{"Pager", "Home Phone"}));
    // The lookup fails anew for each device, since each call of AddNotificationDevicetoMDBFile
    // opens its own rule query.
    const std::vector<std::string> errors = logLinesWith("(error) in AddNotificationDevicetoMDBFile on frmMain:");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("vw_NotificationRule"), std::string::npos) << errors[0];
    // After the failed query NoRows holds, so the missing-rule branch runs as well and each device
    // leaves two lines.
    EXPECT_EQ(logLinesWith("Could not find notification rule").size(), 2u);
}

TEST_F(ExportNotificationDeviceInfoTest, NoActiveDeviceIsAWarning)
{
    // Inactive, without a phone number and with the default Null mail address, this device meets
    // none of the query's conditions. The next one is active but belongs to subscriber 2 of type
    // 0.
    addDeviceWithRule(0, "Home Phone", 1,
                      {{"DlvDeviceActive", db::Value(int32_t{0})}, {"DlvDevicePhoneNumber", db::Value::null()}});
    addDeviceWithRule(2, "Home Phone", 2);

    ExportNotificationDeviceInfo();

    EXPECT_TRUE(backupRows("NotificationDevices").empty());
    EXPECT_EQ(logLinesWith("(warning) -"),
              std::vector<std::string>{"(warning) - no active notification devices found in database."});
    // The "(warning)" marker raises this counter and leaves the error counter alone.
    EXPECT_EQ(lWarningCount, 1);
    EXPECT_EQ(lErrorCount, 0);
}

TEST_F(ExportNotificationDeviceInfoTest, HotModeTakesTheDevicesOfChosenSubscribersOfAnyType)
{
    bHotMode = true;
    addDeviceWithRule(0, "Home Phone", 1);
    addDeviceWithRule(2, "Work Phone", 2);
    // Empty texts are not Null, and the device is active, so the query selects it and
    // isUnreachable then passes it over.
    addDeviceWithRule(2, "Skipped", 3,
                      {{"DlvDeviceSMTPAddress", db::Value("")}, {"DlvDevicePhoneNumber", db::Value("")}});
    addDeviceWithRule(1, "Text Pager", 4);
    listSubscriber(db::Value(subscriberId(2)), true, " Archived ");
    listSubscriber(db::Value(subscriberId(1)), false, "Dependency");
    // The id goes to the query as a parameter and is compared as one plain text, so it matches
    // nobody. Joined into the statement, the added condition would select devices, and "Home
    // Phone" would appear in the result.
    listSubscriber(db::Value(subscriberId(0) + "' OR 'a'='a"), true, "Quoted");
    forms::frmMain().mnuIncludeDebugInfo->setChecked(true);

    ExportNotificationDeviceInfo();

    EXPECT_EQ(aliasesIn("NotificationDevices"), std::vector<std::string>{"Work Phone"});
    // The announcement is written before the query, so "Quoted" gets its line without having a
    // device. The blanks around the first name are trimmed.
    EXPECT_EQ(logLinesWith("Exporting notification devices for:"),
              (std::vector<std::string>{"        Exporting notification devices for:Archived",
                                        "        Exporting notification devices for:Quoted"}));
    // One count line for two chosen subscribers: it is written just when the query returns rows.
    // It includes the skipped device.
    EXPECT_EQ(logLinesWith("active notification devices found."),
              std::vector<std::string>{"         2 active notification devices found."});
    EXPECT_EQ(logLinesWith("[debug]     processing vw_NotificationDevice:").size(), 2u);
    // The trace shows the list's ObjectID, which has the "OBJ-" prefix, while the query uses
    // SubscriberObjectID.
    EXPECT_EQ(logLinesWith("[debug] opening vw_NotificationDevice for user:").front(),
              "[debug] opening vw_NotificationDevice for user:OBJ-" + subscriberId(2));
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

TEST_F(ExportNotificationDeviceInfoTest, HotModeWithoutChosenSubscribersWritesNothing)
{
    bHotMode = true;
    // A full export would take this device, so an empty table shows that hot mode goes by the list
    // alone.
    addDeviceWithRule(0, "Home Phone", 1);

    ExportNotificationDeviceInfo();

    EXPECT_TRUE(backupRows("NotificationDevices").empty());
    EXPECT_EQ(logLinesWith("hot mode"),
              std::vector<std::string>{"    No subscribers found in the hot mode dependency list so there's no "
                                       "notification data to backup."});
}

} // namespace
