/*
 * Extends the list of objects chosen for a backup with the objects they reference. The selected
 * rows are read from the backup database, each is sent by its object type to one of three entry
 * points, and these share one walk that queries the references, checks call handlers against the
 * server's owned ones and adds the results to the same list. A failing statement is reported and
 * the work goes on after it, so one bad row does not end the run. Both connect strings must be set
 * beforehand, and the counts on the main window include the references only when they are updated
 * after the gathering.
 */
#include "export/selection/modHotMode.h"

#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/run/FieldReaders.h"
#include "export/run/ObjectsToBackup.h"
#include "export/selection/DependencyQuery.h"
#include "export/windows/frmMain.h"
#include "platform/db/Ado.h"

#include <QLabel>

#include <vector>

namespace {

// An id must be longer than this to count as a subscriber's; exactly ten characters is still too
// short.
constexpr size_t kSubscriberIdLength = 10;

// One entry of the owned call handler list.
struct OwnedCallHandler
{
    std::string callHandlerObjectId;
    // Empty when the view holds Null; handed on as the subscriber id when the handler is primary.
    std::string administratorObjectId;
    bool isPrimary = false;
};

// A selected row of ObjectsToBackup, as read once before the walk.
struct SelectedRow
{
    // Id and type stay database values so that a Null survives the reading and is dealt with when
    // its row is walked.
    db::Value objectId;
    db::Value objectType;
    std::string subscriberObjectId;
    std::string displayName;
};

// The head is captured by value, so the guard does not depend on the caller's string staying
// alive.
StatementGuard logsErrors(const std::string& head)
{
    return StatementGuard([head](const VbError& e) { LogLine(head + e.description); });
}

// Copies every selected row into memory before anything is added. Rows written during the walk are
// therefore not walked themselves, and the gathering goes one level deep.
std::vector<SelectedRow> readSelectedRows()
{
    std::vector<SelectedRow> rows;
    db::ado::Recordset rs;
    rs.CursorLocation = db::ado::adUseClient;
    rs.Open("SELECT ObjectID, ObjectType, SubscriberObjectID, DisplayName FROM ObjectsToBackup WHERE Selected<>0",
            strBackupConnectString, db::ado::adOpenKeyset, db::ado::adLockReadOnly);
    for (; !rs.Eof(); rs.MoveNext())
        rows.push_back({rs.Fields("ObjectID").Value(), rs.Fields("ObjectType").Value(),
                        strAvoidNull(rs, "SubscriberObjectID"), strAvoidNull(rs, "DisplayName")});
    rs.Close();
    return rows;
}

// The WHERE clause decides what counts as owned: an administrator of type 1 or 2 and a recipient
// that is not Null. A Null IsPrimary is read as not primary.
std::vector<OwnedCallHandler> readOwnedCallHandlers()
{
    std::vector<OwnedCallHandler> owned;
    db::ado::Recordset rs;
    rs.CursorLocation = db::ado::adUseClient;
    rs.Open("SELECT CallHandlerObjectID, AdministratorObjectID, IsPrimary FROM vw_CallHandler WHERE "
            "AdministratorObjectIDType IN (1, 2) AND RecipientObjectID IS NOT NULL",
            strServerConnectString, db::ado::adOpenKeyset, db::ado::adLockReadOnly);
    for (; !rs.Eof(); rs.MoveNext()) {
        const db::Value callHandler = rs.Fields("CallHandlerObjectID").Value();
        // An entry without an id is found by no search.
        if (callHandler.isNull())
            continue;
        const db::Value primary = rs.Fields("IsPrimary").Value();
        const db::Value administrator = rs.Fields("AdministratorObjectID").Value();
        owned.push_back({callHandler.toText(), administrator.isNull() ? std::string() : administrator.toText(),
                         !primary.isNull() && primary.toLong() != 0});
    }
    rs.Close();
    return owned;
}

// Compares ids without regard to case and returns the first match, or null. The pointer refers
// into the caller's vector and is valid only while that vector is unchanged.
const OwnedCallHandler* findOwned(const std::vector<OwnedCallHandler>& owned, const std::string& callHandlerObjectId)
{
    for (const OwnedCallHandler& entry : owned)
        if (vb::EqualsNoCase(entry.callHandlerObjectId, callHandlerObjectId))
            return &entry;
    return nullptr;
}

// The walk of one chosen object: its query, then each row judged and added.
void checkForDependencies(const std::string& procedure, DependencySource source, const std::string& objectId,
                          const std::string& subscriberObjectId, const std::string& alias)
{
    StatementGuard guard = logsErrors("(error) in " + procedure + " in modHotMode:");
    std::vector<DependencyRow> rows;
    // When the query throws, rows stays empty, so the log gets the error line followed by the line
    // saying nothing was found.
    guard([&] { rows = ReadDependencies(source, objectId, subscriberObjectId); });
    if (rows.empty()) {
        LogLine("HotMode: No dependency information found for selected object with alias=" + alias);
        return;
    }
    LogLine("HotMode: " + std::to_string(rows.size()) +
            " depedency items found for selected object with alias=" + alias);

    // Read afresh for each chosen object that has references. An empty list, whether from a failed
    // read or a view without matches, ends this object's walk before any row is added, whatever
    // the row's type.
    std::vector<OwnedCallHandler> owned;
    guard([&] { owned = readOwnedCallHandlers(); });
    if (owned.empty()) {
        LogLine("(error) no primary call handlers found in the local Olvane database - invalid configuration - "
                "existing " +
                procedure);
        return;
    }

    for (const DependencyRow& row : rows) {
        guard([&] { LogLine("    Dependency object alias=" + row.alias); });
        guard([&] {
            // A Null id (a subscriber without a call handler) is found in no list and is
            // shorter than any id: that row alone is dropped.
            const std::string objectId = row.objectId.value_or("");
            // Inside this block objectId is the referenced row's id and hides the parameter, which
            // is the chosen object's. Types other than 3 and 6 are recorded as 5.
            switch (row.objectType) {
            case 3:
                // A call handler reached from here is added only when it has an owner and
                // a recipient; a subscriber's primary one stands for the subscriber.
                if (const OwnedCallHandler* entry = row.objectId ? findOwned(owned, objectId) : nullptr) {
                    // A type 3 row with a primary handler is stored as type 1 with its
                    // administrator's id as subscriber; any other owned handler stays type 3 with
                    // no subscriber id.
                    if (entry->isPrimary)
                        AddReferencedObjectToDatabase(objectId, entry->administratorObjectId, row.alias, 1);
                    else
                        AddReferencedObjectToDatabase(objectId, "", row.alias, 3);
                }
                break;
            case 6:
                AddReferencedObjectToDatabase(objectId, "", row.alias, 6);
                break;
            default:
                AddReferencedObjectToDatabase(objectId, "", row.alias, 5);
                break;
            }
        });
    }
}

} // namespace

// Each selected row runs under the guard on its own, so a row that throws is logged and the next
// one is still walked.
void GatherDependencyInformation()
{
    StatementGuard guard = logsErrors("(error) in GatherDependencyInformation on modHotMode:");
    std::vector<SelectedRow> selected;
    guard([&] { selected = readSelectedRows(); });
    if (selected.empty()) {
        LogLine("No objects found in the ObjectsToBackup table so there is no dependency information to be "
                "gathered...");
        return;
    }

    for (const SelectedRow& row : selected) {
        guard([&] {
            // A row without an id cannot be walked; the walk goes on with the next one.
            if (row.objectId.isNull())
                throw VbError(vberr::kInvalidUseOfNull, "Invalid use of Null");
            const std::string objectId = row.objectId.toText();
            // A Null type becomes 0 and, like 1 or 3, takes the last branch, where the subscriber
            // id decides the query.
            const int32_t type = row.objectType.isNull() ? 0 : row.objectType.toLong();
            if (type == 5)
                CheckForDependencies_Interviewer(objectId, row.displayName);
            else if (type == 6)
                CheckForDependencies_DirectoryHandler(objectId, row.displayName);
            else
                CheckForDependencies_Handlers(objectId, row.subscriberObjectId, row.displayName);
        });
    }
}

// The length of the subscriber id selects the query: "{SUB-ANN-0001}" has 14 characters, more than
// 10, and is walked as a subscriber, while an empty id is walked as a plain call handler.
void CheckForDependencies_Handlers(const std::string& objectId, const std::string& subscriberObjectId,
                                   const std::string& alias)
{
    const DependencySource source =
        subscriberObjectId.size() > kSubscriberIdLength ? DependencySource::Subscriber : DependencySource::CallHandler;
    checkForDependencies("CheckForDependencies_Handlers", source, objectId, subscriberObjectId, alias);
}

// Passes an empty subscriber id, since the source alone selects the query here.
void CheckForDependencies_DirectoryHandler(const std::string& objectId, const std::string& alias)
{
    checkForDependencies("CheckForDependencies_DirectoryHandler", DependencySource::NameLookupHandler, objectId, "",
                         alias);
}

void CheckForDependencies_Interviewer(const std::string& objectId, const std::string& alias)
{
    checkForDependencies("CheckForDependencies_Interviewer", DependencySource::InterviewHandler, objectId, "", alias);
}

// Handles its own database errors, so the walk's guard does not log them a second time. The type
// is cast without a check; the walk passes 1, 3, 5 or 6.
void AddReferencedObjectToDatabase(const std::string& objectId, const std::string& subscriberObjectId,
                                   const std::string& displayName, int32_t objectType)
{
    // A row that cannot be written is left out and the others still go in; its error line
    // and its count keep the run from passing for a backup with everything in it.
    StatementGuard guard([](const VbError& e) {
        LogLine("(error) in AddReferencedObjectToDatabase on modHotMode:" + e.description);
        CountObjectLeftOut();
    });
    guard([&] {
        AddDependencyForBackup(objectId, displayName, static_cast<BackupObjectType>(objectType), subscriberObjectId);
    });
}

// Shows a message box for each failing step instead of a log line, then continues with the next
// step.
void UpdateCountsonForm()
{
    frmMain& w = forms::frmMain();
    StatementGuard guard(
        [](const VbError& e) { prompt::MsgBox("Error in UpdateCountsonForm on modHotMode:" + e.description); });
    guard([&] {
        w.lblRule->setVisible(false);
        w.lblRuleCount->setVisible(false);
    });
    // Lives outside the guarded steps so that it keeps what succeeded. With 3 subscribers, a
    // failed call handler count, 2 interview handlers and "4" in the distribution label, the total
    // is 3 + 2 + 4 = 9.
    int64_t total = 0;
    const struct
    {
        BackupObjectType type;
        QLabel* label;
    } counts[] = {
        {BackupObjectType::Subscriber, w.lblMailUsersCount},
        {BackupObjectType::CallHandler, w.lblCallHandlerCount},
        {BackupObjectType::InterviewHandler, w.lblInterviewHandlerCount},
    };
    for (const auto& c : counts) {
        guard([&] {
            // Counted before the label is touched, so a failure leaves the label's old text and
            // adds nothing to the total.
            const int32_t n = CountObjectsListedForBackup(c.type);
            c.label->setText(QString::number(n));
            total += n;
        });
    }
    guard([&] {
        // This number is taken from the label's text, not from the database, so the label must
        // already be filled in; text without a leading number adds 0.
        total += static_cast<int64_t>(vb::Val(w.lblDLCount->text().toStdString()));
        w.lblTotalCount->setText(QString::number(total));
    });
}
