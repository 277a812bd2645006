// The four subscriber steps together on a whole demo server: every server row that the
// steps select becomes exactly one backup row, recordings included, and nothing else
// goes wrong on the way.

#include "demo/DemoServerFixture.h"
#include "demo/DemoStreamFiles.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/subscribers/ExportMWIDevices.h"
#include "export/subscribers/ExportNotificationDeviceInfo.h"
#include "export/subscribers/ExportPrivateDLs.h"
#include "export/subscribers/ExportSubscribers.h"
#include "export/testing/SubscriberTestFixture.h"
#include "export/windows/frmMain.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <QCheckBox>

#include <sqlite3.h>

#include <set>

namespace {

// Size of the demo server. The lower bounds asserted below, more than 40 subscribers, more than 20
// devices and at least one missing rule, rest on it, so a smaller number can fail the test
// although the steps are right.
constexpr int kSubscribers = 60;

class SubscriberExportTest : public SubscriberTestFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first. Cached connections are closed before the server database
        // is built, so that no step goes on through a connection opened earlier.
        SubscriberTestFixture::SetUp();
        db::ado::closeCachedConnections();
        demo::writeStreamFiles(machineFolder + "/Olvane/Stream Files");
        demo::buildServerFixture(machineFolder + "/OlvaneDb", machineFolder, demo::DemoServerSize{kSubscribers});
    }

    // The rows of a query on the server database, each as text ("<null>" for Null).
    std::set<std::string> serverValues(const std::string& sql) const
    {
        // Equal values collapse in a set, so size() counts distinct ones and several Nulls count
        // once. Row counts therefore need a column that is unique per row.
        std::set<std::string> values;
        sqlite3* db = nullptr;
        // Opened read-only, so checking cannot change the data, and SQLite does not create an
        // empty database when the file is missing.
        sqlite3_open_v2((machineFolder + "/OlvaneDb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        // After a failed prepare the statement is null: sqlite3_step then returns an error code,
        // the loop ends at once and the result is empty.
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            values.insert(text ? reinterpret_cast<const char*>(text) : "<null>");
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return values;
    }

    std::multiset<std::string> backupValues(const std::string& table, const std::string& column) const
    {
        // Unlike serverValues this keeps duplicates, so a row stored twice shows in the size.
        std::multiset<std::string> values;
        for (const Row& row : backupRows(table))
            values.insert(shown(valueOf(row, column)));
        return values;
    }
};

TEST_F(SubscriberExportTest, EverySelectedServerRowBecomesOneBackupRow)
{
    forms::frmMain().chkIncludeSubscriberVoiceNames->setChecked(true);

    ExportSubscribers();
    ExportNotificationDeviceInfo();
    ExportMWIDevices();
    ExportPrivateDLs();

    const std::string ofExported = " IN (SELECT SubscriberObjectID FROM vw_Subscriber WHERE SubscriberType IN (1,3))";
    const std::set<std::string> subscribers =
        serverValues("SELECT SubscriberObjectID FROM vw_Subscriber WHERE SubscriberType IN (1,3)");
    // Stops here on a nearly empty server, where the comparisons below would hold without proving
    // much.
    ASSERT_GT(subscribers.size(), 40u);
    const std::multiset<std::string> exported = backupValues("Subscribers", "ObjectID");
    // The sets find ids that are missing or foreign, the sizes find duplicates: with 50 ids and
    // one of them stored twice the sets match, but 51 is not 50.
    EXPECT_EQ(std::set<std::string>(exported.begin(), exported.end()), subscribers);
    EXPECT_EQ(exported.size(), subscribers.size());

    // Every recorded name is a stream file, so every one is packed.
    size_t withVoiceName = 0;
    for (const Row& row : backupRows("Subscribers"))
        withVoiceName += valueOf(row, "VoiceName").isBytes();
    EXPECT_EQ(withVoiceName, serverValues("SELECT SubscriberObjectID FROM vw_Subscriber WHERE SubscriberType IN "
                                          "(1,3) AND StreamPath IS NOT NULL")
                                 .size());

    // Devices that are active or have an address, less those whose both addresses are
    // too short to reach.
    const std::set<std::string> devices = serverValues(
        "SELECT NotificationDeviceObjectID FROM vw_NotificationDevice WHERE ParentObjectID" + ofExported +
        " AND (DlvDeviceActive=1 OR DlvDevicePhoneNumber IS NOT NULL OR DlvDeviceSMTPAddress IS NOT "
        "NULL) AND NOT coalesce(length(DlvDeviceSMTPAddress) < 2 AND length(DlvDevicePhoneNumber) < 2, 0)");
    // In the query above coalesce settles the Nulls. With a Null mail address and the phone number
    // '5' the length test is Null AND true, which is Null; coalesce makes it 0 and the device
    // counts. With both addresses one character long it gives 1 and the device is left out.
    EXPECT_EQ(backupRows("NotificationDevices").size(), devices.size());
    EXPECT_GT(devices.size(), 20u);
    // A device's rule has the same parent and the device's alias plus ' Rule', so "Pager" needs
    // "Pager Rule". A Null alias makes the joined text Null, matches nothing and counts as
    // missing.
    const std::set<std::string> missingRules = serverValues(
        "SELECT d.NotificationDeviceObjectID FROM vw_NotificationDevice d WHERE d.NotificationDeviceObjectID"
        " IN (SELECT NotificationDeviceObjectID FROM vw_NotificationDevice WHERE ParentObjectID" +
        ofExported +
        ") AND NOT EXISTS (SELECT 1 FROM vw_NotificationRule r WHERE r.ParentObjectID=d.ParentObjectID "
        "AND r.Alias=d.Alias || ' Rule') AND (d.DlvDeviceActive=1 OR d.DlvDevicePhoneNumber IS NOT NULL "
        "OR d.DlvDeviceSMTPAddress IS NOT NULL) AND NOT coalesce(length(d.DlvDeviceSMTPAddress) < 2 AND "
        "length(d.DlvDevicePhoneNumber) < 2, 0)");
    // One log line for each such device. The checks at the end leave no room for it to count as an
    // error or a warning.
    EXPECT_EQ(logLinesWith("Could not find notification rule").size(), missingRules.size());
    EXPECT_GT(missingRules.size(), 0u);

    EXPECT_EQ(backupRows("MWIDevices").size(),
              serverValues("SELECT NotificationMWIObjectID FROM vw_NotificationMWI WHERE ParentObjectID" + ofExported)
                  .size());

    const std::set<std::string> lists = serverValues("SELECT PersonalDListObjectID FROM vw_PersonalDList");
    const std::multiset<std::string> exportedLists = backupValues("PrivateLists", "ObjectID");
    EXPECT_EQ(std::set<std::string>(exportedLists.begin(), exportedLists.end()), lists);
    EXPECT_EQ(exportedLists.size(), lists.size());
    size_t listsWithVoiceName = 0;
    for (const Row& row : backupRows("PrivateLists"))
        listsWithVoiceName += valueOf(row, "VoiceName").isBytes();
    EXPECT_EQ(listsWithVoiceName, serverValues("SELECT PersonalDListObjectID FROM vw_PersonalDList WHERE StreamPath "
                                               "IS NOT NULL")
                                      .size());
    // rowid differs for each row of a SQLite table, so members with equal columns do not collapse
    // in the set.
    EXPECT_EQ(backupRows("PrivateListMembers").size(), serverValues("SELECT rowid FROM vw_PersonalDListMember").size());

    // The demo server is exported without a single error.
    EXPECT_EQ(errorLines(), std::vector<std::string>{});
    EXPECT_EQ(lRuntimeErrorCount, 0);
    // The only warnings: private lists without a display name.
    EXPECT_EQ(logLinesWith("(warning) private list has NULL display name").size(),
              serverValues("SELECT PersonalDListObjectID FROM vw_PersonalDList WHERE DisplayName IS NULL").size());
    // A warning from another source would lift the counter above the number of private-list lines.
    EXPECT_EQ(lWarningCount, static_cast<int32_t>(logLinesWith("(warning) private list").size()));
}

} // namespace
