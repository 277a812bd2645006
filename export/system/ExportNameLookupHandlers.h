#pragma once
// Export step 8: the server's name lookup (directory) handlers, from
// vw_NameLookupHandler into the table NameLookupHandlers of the backup database. A
// handler's references to other objects are stored only when they are set, and a search
// scope that names a scope list is stored as the public distribution list that the
// scope list stands for.

#include <string>

namespace db::ado {
class Recordset;
}
namespace db::dao {
class Recordset;
}

// Full export: every name lookup handler of the server, each after the line "    Exporting
// name lookup handler with alias=<alias>"; none logs "No name lookup handlers found
// referenced by call handlers in the system". Hot mode (bHotMode): the handlers that
// ObjectsToBackup lists with object type 6, chosen or added as dependencies, each looked
// up by its ObjectID; none listed logs "    No directory handlers found in the hot mode
// dependency list.", an id that matches no handler or more than one logs an "(error)"
// line with the id and writes nothing. No progress is shown. Each statement is guarded: a
// failure is logged as "(error)  <number> (<description>) in procedure
// ExportNameLookupHandlers of Form frmMain" and the step goes on. The run goes on in
// every case.
void ExportNameLookupHandlers();

// Adds one NameLookupHandlers row from the handler on which rs stands and stores it.
// The Exit, NoInput, NoSelection and Zero object pairs are written only when their type
// (iAvoidNull) is above 0, the id then as trimmed text. A SearchScope of 4 stores the
// translated scope list in SearchScopeObjectID; one that cannot be translated is stored
// as an empty text and logged as a warning. Returns at once when rs is not open. Each
// statement is guarded: a failure is logged as "(error) in
// AddNameLookupHandlerToMDBFile on frmMain:<description>" without counting in the run's
// error budget; a field that fails stays unset and the row is still stored. rs is not
// moved.
void AddNameLookupHandlerToMDBFile(db::ado::Recordset& rs, db::dao::Recordset& rsHandlers);

// The SystemDListObjectID, as text, of the one public distribution list whose directory
// id is the scope list's (vw_ScopeDList by ScopeDListObjectID); an empty text for an id
// shorter than 10 characters (the server is not asked), for no such list or for several.
// A failure is logged as "(error) in strGetPublicDLObjectIDFromScopeDLObjectID on
// frmMain:<description>", without counting in the run's error budget, and gives the
// empty text.
std::string strGetPublicDLObjectIDFromScopeDLObjectID(const std::string& strScopeDLObjectID);
