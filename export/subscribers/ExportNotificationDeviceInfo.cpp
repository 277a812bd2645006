#include "export/subscribers/ExportNotificationDeviceInfo.h"

#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportStepFrame.h"
#include "export/run/FieldReaders.h"
#include "export/services/Utilities.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"
#include "platform/text/Cp1252.h"

#include <memory>
#include <optional>
#include <string>

namespace {

// The device's own columns; the caller's number goes out only from 4.2.0.0 on.
const FieldRule kDeviceFields[] = {
    {"Alias", "Alias"},
    {"DeviceActive", "dlvDeviceActive"},
    {"DeviceAfterDialDigits", "DlvDeviceAfterDialDigits"},
    {"DeviceBusyRetryInterval", "DlvDeviceBusyRetryInterval"},
    {"DeviceDialDelay", "DlvDeviceDialDelay"},
    {"DeviceDeliveryConversation", "DlvDeviceConversation"},
    {"DevicePhoneNumber", "DlvDevicePhoneNumber"},
    {"DeviceRetriesOnBusy", "DlvDeviceRetriesOnBusy"},
    {"DeviceRetriesOnRNA", "DlvDeviceRetriesonRNA"},
    {"DeviceRingsToWait", "DlvDeviceRingsToWait"},
    {"DeviceRNARetryInterval", "DlvDeviceRNARetryInterval"},
    {"DeviceSendCallerID", "DlvDeviceSendCallerInfo", FieldKind::Copy, {4, 2, 0, 0}},
    {"DeviceSendCount", "DlvDeviceSendCount"},
    {"DeviceSMTPAddress", "DlvDeviceSMTPAddress"},
    {"DeviceStaticText", "DlvDeviceStaticText"},
    {"DeviceType", "DlvDeviceType"},
    {"DeviceWaitConnect", "DlvDeviceWaitConnect"},
    {"SwitchID", "SwitchId"},
};

// The rule's columns after its criteria and events.
const FieldRule kRuleFields[] = {
    {"RuleFailRule", "DlvRulefailrule"},
    {"RuleInitialDelay", "DlvRuleInitialDelay"},
    {"RuleRepeatInterval", "DlvRuleRepeatInterval"},
    {"RuleRepeatNotify", "DlvRuleRepeatNotify"},
    {"RuleSchedule", "DlvRuleSchedule"},
    {"ParentObjectID", "ParentObjectID"},
};

// The hot-mode query: the full export's join and device condition for one subscriber
// (its SubscriberObjectId the one parameter), of whatever type.
const char* const kDevicesOfSubscriber =
    "SELECT vw_NotificationDevice.* FROM vw_NotificationDevice inner join vw_subscriber on "
    "vw_subscriber.SubscriberObjectId=vw_notificationdevice.parentobjectid where vw_subscriber.SubscriberObjectId=? "
    "AND (vw_notificationdevice.DlvDeviceActive=1 or (vw_notificationdevice.dlvDevicePhoneNumber IS NOT NULL) or "
    "(vw_notificationdevice.dlvDeviceSMTPAddress IS NOT NULL))";

// A rule's byte list as text: each byte's decimal value, joined by ","; "0,0,0,0" for a
// value that is no byte list (a Null).
std::string byteListText(const db::Value& v)
{
    if (!v.isBytes())
        return "0,0,0,0";
    std::string text;
    for (const uint8_t b : v.bytes()) {
        if (!text.empty())
            text += ",";
        text += std::to_string(b);
    }
    return text;
}

// The length of a text as the system counts it; Null for a Null.
std::optional<size_t> textLength(const db::Value& v)
{
    if (v.isNull())
        return std::nullopt;
    return platform::utf8ToUtf16(v.toText()).size();
}

// A device whose mail address and phone number are both there and both shorter than two
// characters has nowhere to go. A Null in either makes the test Null, and the device is
// kept.
bool isUnreachable(db::ado::Recordset& rs)
{
    const std::optional<size_t> smtp = textLength(rs.Fields("DlvDeviceSMTPAddress").Value());
    const std::optional<size_t> phone = textLength(rs.Fields("DlvDevicePhoneNumber").Value());
    return smtp && phone && *smtp < 2 && *phone < 2;
}

// The part of the row loop that both modes share, after the "processing" debug line.
void handleDevice(db::ado::Recordset& rs, db::dao::Recordset& rsNotificationDevices, StatementGuard& guard)
{
    if (guard.test([&] { return isUnreachable(rs); })) {
        guard([&] { LogDebug("[debug]     skipping vw_NotificationDevice:" + FieldText(rs, "Alias")); });
    } else {
        guard([&] { LogLine("        Device=" + FieldText(rs, "Alias")); });
        guard([&] { AddNotificationDevicetoMDBFile(rs, rsNotificationDevices); });
    }
    guard([] { YieldProcessing(); });
    guard([&] { LogDebug("[debug]     processed vw_NotificationDevice:" + FieldText(rs, "Alias")); });
}

void logDeviceCount(db::ado::Recordset& rs, StatementGuard& guard)
{
    guard([&] { LogLine("        " + vb::Str(rs.RecordCount()) + " active notification devices found."); });
}

void exportAll(db::ado::Recordset& rs, db::dao::Recordset& rsNotificationDevices, StatementGuard& guard)
{
    guard([] { LogDebug("[debug] selecting vw_NotificationDevices"); });
    guard([&] {
        OpenServerQuery(rs, "SELECT vw_NotificationDevice.* FROM vw_NotificationDevice inner join vw_subscriber on "
                            "vw_subscriber.SubscriberObjectId=vw_notificationdevice.parentobjectid where "
                            "vw_subscriber.SubscriberType in (1,3) AND (vw_notificationdevice.DlvDeviceActive=1 or "
                            "(vw_notificationdevice.dlvDevicePhoneNumber IS NOT NULL) or "
                            "(vw_notificationdevice.dlvDeviceSMTPAddress IS NOT NULL))");
    });
    guard([] { LogDebug("[debug] selected vw_NotificationDevices"); });
    if (NoRows(rs, guard)) {
        guard([] { LogLine("(warning) - no active notification devices found in database."); });
        return;
    }
    logDeviceCount(rs, guard);
    int32_t lCounter = 0;
    int32_t lTotal = 0;
    guard([&] { lTotal = rs.RecordCount(); });
    guard([&] { rs.MoveFirst(); });
    while (!EndOfRows(rs, guard)) {
        guard([&] { LogDebug("[debug] processing vw_NotificationDevice:" + FieldText(rs, "Alias")); });
        // Passed-over devices count for the progress too.
        ++lCounter;
        guard([&] { ShowProgress(PercentComplete(lCounter, lTotal)); });
        handleDevice(rs, rsNotificationDevices, guard);
        if (!guard([&] { rs.MoveNext(); }))
            break;
    }
}

void exportSelected(db::ado::Recordset& rs, db::dao::Recordset& rsNotificationDevices, StatementGuard& guard)
{
    db::ado::Recordset rsObjects;
    guard([] { LogDebug("[debug] opening hot mode ObjectsToBackup list for notificaiton devices"); });
    // Only the subscribers the user chose; those added as dependencies are left out.
    guard([&] {
        OpenBackupQuery(rsObjects, "SELECT * FROM ObjectsToBackup WHERE Selected<>0 AND ObjectType=" + vb::Str(1));
    });
    if (NoRows(rsObjects, guard)) {
        guard([] {
            LogLine("    No subscribers found in the hot mode dependency list so there's no notification data to "
                    "backup.");
        });
        CloseQuietly(rsObjects);
        return;
    }
    guard([] { LogDebug("[debug] opened hot mode ObjectsToBackup list for notificaiton devices"); });
    guard([&] { rsObjects.MoveFirst(); });
    while (!EndOfRows(rsObjects, guard)) {
        guard([&] { LogDebug("[debug] opening vw_NotificationDevice for user:" + FieldText(rsObjects, "ObjectID")); });
        guard([&] { LogLine("        Exporting notification devices for:" + strAvoidNull(rsObjects, "DisplayName")); });
        db::Value objectId;
        guard([&] { objectId = rsObjects.Fields("SubscriberObjectID").Value(); });
        guard([&] { OpenServerQuery(rs, kDevicesOfSubscriber, {objectId}); });
        guard([&] { LogDebug("[debug] opened vw_NotificationDevice for user:" + FieldText(rsObjects, "ObjectID")); });
        if (!NoRows(rs, guard)) {
            logDeviceCount(rs, guard);
            guard([&] { rs.MoveFirst(); });
            while (!EndOfRows(rs, guard)) {
                guard([&] { LogDebug("[debug]     processing vw_NotificationDevice:" + FieldText(rs, "Alias")); });
                handleDevice(rs, rsNotificationDevices, guard);
                if (!guard([&] { rs.MoveNext(); }))
                    break;
            }
        }
        CloseQuietly(rs);
        // A list that cannot move on would hold the loop on this row for ever.
        if (!guard([&] { rsObjects.MoveNext(); }))
            break;
    }
    guard([&] { rsObjects.Close(); });
}

} // namespace

void AddNotificationDevicetoMDBFile(db::ado::Recordset& rsDevice, db::dao::Recordset& rsNotificationDevices)
{
    StatementGuard guard = StepGuard("AddNotificationDevicetoMDBFile", ErrorForm::RowWriter);
    db::ado::Recordset rsRule;

    guard([&] { rsNotificationDevices.AddNew(); });
    WriteFields(rsDevice, rsNotificationDevices, kDeviceFields, guard);

    std::string strRuleAlias;
    guard([&] { strRuleAlias = FieldText(rsDevice, "Alias") + " Rule"; });
    guard([&] {
        OpenServerQuery(rsRule, "SELECT * FROM vw_NotificationRule WHERE ParentObjectID=? AND Alias=?",
                        {rsDevice.Fields("ParentObjectID").Value(), db::Value(strRuleAlias)});
    });
    if (NoRows(rsRule, guard)) {
        // Worded as an error but without the marker: the run log does not count it.
        guard([&] {
            LogLine("Error encountered in exportNotificationDeviceInfo.  Could not find notification rule for alias:" +
                    FieldText(rsDevice, "Alias") + " and ParentObjectID='" + FieldText(rsDevice, "ParentObjectID"));
        });
    } else {
        guard([&] { rsRule.MoveFirst(); });
        guard([&] {
            rsNotificationDevices.Fields("RuleCriteriaID") =
                db::Value(byteListText(rsRule.Fields("DlvRuleCriteriaID").Value()));
        });
        guard([&] {
            rsNotificationDevices.Fields("RuleEvent") = db::Value(byteListText(rsRule.Fields("DlvRuleEvent").Value()));
        });
        WriteFields(rsRule, rsNotificationDevices, kRuleFields, guard);
    }
    guard([&] { rsNotificationDevices.Update(); });
    CloseQuietly(rsRule);
}

void ExportNotificationDeviceInfo()
{
    StatementGuard guard = StepGuard("ExportNotificationDeviceInfo");
    db::ado::Recordset rs;
    std::unique_ptr<db::dao::Recordset> rsNotificationDevices;

    guard([] { LogLine("      Exporting Active Notification Devices"); });
    guard([] { LogDebug("[debug] Opening local MDB table for notification devices"); });
    guard([&] { rsNotificationDevices = vb::Obj(dbBackup).OpenRecordset("NotificationDevices"); });
    guard([] { LogDebug("[debug] local notification devices table open"); });
    // Without its table no device can be stored; the error line above says why.
    if (rsNotificationDevices) {
        if (!bHotMode)
            exportAll(rs, *rsNotificationDevices, guard);
        else
            exportSelected(rs, *rsNotificationDevices, guard);
    }

    CloseQuietly(rs);
    CloseQuietly(rsNotificationDevices.get());
}
