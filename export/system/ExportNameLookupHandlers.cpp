/*
 * Copies name lookup handlers from the server into the backup table NameLookupHandlers. exportAll
 * and exportListed pick the handlers, open the table themselves and call
 * AddNameLookupHandlerToMDBFile with rs on the handler's row. That function writes the columns in
 * groups, with the object pairs and the search scope between them. A scope list is not stored by
 * its own id: the id of the public distribution list with the same directory id takes its place,
 * looked up through a separate recordset while the new row is still open.
 */
#include "export/system/ExportNameLookupHandlers.h"

#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportStepFrame.h"
#include "export/run/FieldReaders.h"
#include "export/system/ListedObjects.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <memory>

namespace {

// A handler's reference to another object, written only when its type is above 0.
struct ObjectPair
{
    // Each name is used for the server's column and for the backup's, so the two must be spelled
    // alike.
    const char* type;
    const char* id;
};

constexpr ObjectPair kExit = {"ExitObjectIDType", "ExitObjectID"};
constexpr ObjectPair kNoInput = {"NoInputObjectIDType", "NoInputObjectID"};
constexpr ObjectPair kNoSelection = {"NoSelectionObjectIDType", "NoSelectionObjectID"};
constexpr ObjectPair kZero = {"ZeroObjectIDType", "ZeroObjectID"};

// The handler's columns between its object pairs, in write order.
const FieldRule kLeadingFields[] = {
    {"Alias", "Alias"},
    {"AutoRoute", "AutoRoute"},
    {"DisplayName", "TextName"},
    {"DTMFAccessID", "DTMFAccessID"},
    {"EndDialDelay", "EndDialDelay"},
    {"ExitAction", "ExitAction"},
    {"ExitConversation", "ExitConversation"},
};
const FieldRule kAfterExitFields[] = {
    {"Language", "Language"},
    {"MaxMatches", "MaxMatches"},
    {"MenuStyle", "MenuStyle"},
    {"NoInputAction", "NoInputAction"},
    {"NoInputConversation", "NoInputConversation"},
};
const FieldRule kAfterNoInputFields[] = {
    {"NoSelectionAction", "NoSelectionAction"},
    {"NoSelectionConversation", "NoSelectionConversation"},
};
const FieldRule kAfterNoSelectionFields[] = {
    {"ObjectID", "NameLookupHandlerObjectID"},  {"PlayAllNames", "PlayAllNames"}, {"SayExtension", "SayExtension"},
    {"SearchByFirstName", "SearchByFirstName"}, {"SearchScope", "SearchScope"},
};
const FieldRule kAfterScopeFields[] = {
    {"Tries", "Tries"},
    {"UseStarToExit", "UseStarToExit"},
    {"ZeroAction", "ZeroAction"},
    {"ZeroConversation", "ZeroConversation"},
};

// The search scope that names a scope list.
constexpr int32_t kScopeList = 4;

constexpr const char* kOneHandler = "SELECT * FROM vw_NameLookupHandler WHERE NameLookupHandlerObjectID = ?";

const ListedHandlerLines kListedLines = {
    .noneFound = "(error) No directory handlers found in local system using ObjectID from HotMode selection table=",
    .manyFound =
        "(error) more than one directory handler found in local system using ObjectID from HotMode selection table=",
};

// The characters of a UTF-8 text (its bytes that do not continue a character).
size_t characterCount(const std::string& text)
{
    // Counts the bytes whose top two bits are not 10. For "é", stored as C3 A9, C3 masked with C0
    // gives C0 and counts, while A9 gives 80 and does not, so the result is 1.
    size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// When the type is not above 0, neither column is touched and both stay unset in the new row.
void writePair(db::ado::Recordset& rs, db::dao::Recordset& rsHandlers, const ObjectPair& pair, StatementGuard& guard)
{
    if (!guard.test([&] { return iAvoidNull(rs, pair.type) > 0; }))
        return;
    guard([&] { rsHandlers.Fields(pair.type) = rs.Fields(pair.type).Value(); });
    // The type is copied as the server holds it, but the id goes through strAvoidNull and is
    // written as text.
    guard([&] { rsHandlers.Fields(pair.id) = db::Value(strAvoidNull(rs, pair.id)); });
}

bool namesScopeList(db::ado::Recordset& rs)
{
    // Null is ruled out before the conversion, so a handler without a scope counts as naming no
    // list. The comparison is made on a double, so 4.5 would not be cut down to 4.
    const db::Value scope = rs.Fields("SearchScope").Value();
    return !scope.isNull() && scope.toDouble() == kScopeList;
}

// Scope 4 has its list id replaced by that of the matching public list; with other scopes the id
// is copied over.
void writeSearchScope(db::ado::Recordset& rs, db::dao::Recordset& rsHandlers, StatementGuard& guard)
{
    if (!guard.test([&] { return namesScopeList(rs); })) {
        guard([&] { rsHandlers.Fields("SearchScopeObjectID") = db::Value(strAvoidNull(rs, "SearchScopeObjectID")); });
        return;
    }
    const std::string scopeList = strAvoidNull(rs, "SearchScopeObjectID");
    const std::string publicList = strGetPublicDLObjectIDFromScopeDLObjectID(scopeList);
    guard([&] { rsHandlers.Fields("SearchScopeObjectID") = db::Value(publicList); });
    // The handler is stored without the list it searches: say so, since a restore of
    // it would search nothing.
    if (publicList.empty()) {
        guard([&] {
            LogLine("(warning) search scope list of directory handler with alias=" + FieldText(rs, "Alias") +
                    " matches no single public distribution list; stored without it: SearchScopeObjectID=" + scopeList);
        });
    }
}

void exportAll(db::ado::Recordset& rs, std::unique_ptr<db::dao::Recordset>& rsHandlers, StatementGuard& guard)
{
    guard([&] { OpenServerQuery(rs, "select * FROM vw_NameLookupHandler"); });
    // The backup table is opened only after this check, so a server without handlers leaves it
    // alone.
    if (NoRows(rs, guard)) {
        guard([] { LogLine("No name lookup handlers found referenced by call handlers in the system"); });
        return;
    }
    guard([&] { rsHandlers = vb::Obj(dbBackup).OpenRecordset("NameLookupHandlers"); });
    // Without its table no handler can be stored; the error line above says why.
    if (!rsHandlers)
        return;
    ForEachRow(rs, guard, Yield::EachRow, [&] {
        // A full export logs two lines per handler, this one and the "Fetching" line of the row
        // writer; hot mode logs only the second.
        guard([&] { LogLine("    Exporting name lookup handler with alias=" + rs.Fields("Alias").Value().toText()); });
        AddNameLookupHandlerToMDBFile(rs, *rsHandlers);
    });
}

// Takes the pointer itself by reference, because the table is opened in here and not by the
// caller.
void exportListed(db::ado::Recordset& rs, std::unique_ptr<db::dao::Recordset>& rsHandlers, StatementGuard& guard)
{
    ForEachListedObject(
        kListedNameLookupHandler, false, "    No directory handlers found in the hot mode dependency list.",
        [&] { guard([&] { rsHandlers = vb::Obj(dbBackup).OpenRecordset("NameLookupHandlers"); }); },
        [&](const db::Value& objectId) {
            // Without its table no handler can be stored; the error line says why.
            if (rsHandlers)
                ExportListedHandler(
                    rs, kOneHandler, objectId, kListedLines, [&] { AddNameLookupHandlerToMDBFile(rs, *rsHandlers); },
                    guard);
        },
        guard);
}

} // namespace

// Returns an empty text when the id is too short, when the query fails and when the match is not
// unique, so callers have one case to test for.
std::string strGetPublicDLObjectIDFromScopeDLObjectID(const std::string& strScopeDLObjectID)
{
    std::string result;
    // Ids of up to nine characters are turned down without asking the server; ten or more are
    // looked up.
    if (characterCount(strScopeDLObjectID) < 10)
        return result;
    StatementGuard guard = StepGuard("strGetPublicDLObjectIDFromScopeDLObjectID", ErrorForm::UncountedRowWriter);
    // The caller's rs still stands on the handler and supplies the columns that follow, so the
    // lookup needs its own recordset.
    db::ado::Recordset rs;
    guard([&] {
        OpenServerQuery(rs,
                        "SELECT vw_DistributionList.SystemDListObjectID FROM vw_DistributionList INNER JOIN "
                        "vw_ScopeDList ON vw_DistributionList.DirectoryID = vw_ScopeDList.DirectoryID WHERE "
                        "vw_ScopeDList.ScopeDListObjectID = ?",
                        {db::Value(strScopeDLObjectID)});
    });
    guard([&] {
        // After a failed query rs is not open, and the result stays empty without a second error.
        // Two lists with the same directory id leave it open which one is meant, so that counts as
        // no match, just like none.
        if (rs.IsOpen() && rs.RecordCount() == 1)
            result = rs.Fields(0).Value().toText();
    });
    CloseQuietly(rs);
    return result;
}

void AddNameLookupHandlerToMDBFile(db::ado::Recordset& rs, db::dao::Recordset& rsHandlers)
{
    if (!rs.IsOpen())
        return;
    StatementGuard guard = StepGuard("AddNameLookupHandlerToMDBFile", ErrorForm::UncountedRowWriter);

    // Guarded alone and ahead of AddNew, so an alias that is Null costs this line but not the row.
    guard([&] {
        LogLine("    Fetching interview handler data for directory handler with alias=" +
                rs.Fields("Alias").Value().toText());
    });
    // From here to Update one new row is being filled, and every write in between goes into it, so
    // rsHandlers must not be moved or reopened before Update.
    guard([&] { rsHandlers.AddNew(); });
    WriteFields(rs, rsHandlers, kLeadingFields, guard);
    writePair(rs, rsHandlers, kExit, guard);
    WriteFields(rs, rsHandlers, kAfterExitFields, guard);
    writePair(rs, rsHandlers, kNoInput, guard);
    WriteFields(rs, rsHandlers, kAfterNoInputFields, guard);
    writePair(rs, rsHandlers, kNoSelection, guard);
    WriteFields(rs, rsHandlers, kAfterNoSelectionFields, guard);
    // SearchScope itself was copied with the group before; this adds the id that belongs to it.
    writeSearchScope(rs, rsHandlers, guard);
    WriteFields(rs, rsHandlers, kAfterScopeFields, guard);
    writePair(rs, rsHandlers, kZero, guard);
    guard([&] { rsHandlers.Update(); });
}

void ExportNameLookupHandlers()
{
    StatementGuard guard = StepGuard("ExportNameLookupHandlers");
    db::ado::Recordset rs;
    std::unique_ptr<db::dao::Recordset> rsHandlers;

    // rsHandlers is still null here; the routine that runs fills it through the reference.
    ExportInTwoModesOpeningTable(rs, rsHandlers, exportAll, exportListed, guard);
}
