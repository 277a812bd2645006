/*
 * Reads the text list of a group document and turns each entry into a search formula, a directory
 * search and one row for each document found. Control runs from the group overload of
 * OutputMemberObjects to the one for a single entry and on to OutputMemberObjectsByType, which
 * reports back through bFound whether an UNKNOWN row is still needed. No status is returned on the
 * way, so errors show only as messages and the failure mark.
 */
#include "GroupDump/MemberWalk.h"

#include "GroupDump/DominoDirectoryId.h"
#include "GroupDump/GroupDumpTrace.h"
#include "GroupDump/MemberOutput.h"

#include <cstring>
#include <strings.h>

namespace {

// Both "Type" and "Members" must have this item type before they are read as LNText.
constexpr uint16_t kTextListType = 1281;

// The entry as a formula text constant.
std::string formulaText(const std::string& strMember)
{
    std::string out = "\"";
    for (char c : strMember) {
        // Without the backslash a quote in the entry would end the constant early and the rest
        // would be read as formula. The entry A "B" becomes "A \"B\"".
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// The directory id of the document's own universal id; empty when it has none.
std::string ownDirectoryId(const LNDocument& doc)
{
    const auto unid = doc.GetUniversalID();
    return unid ? ConvertUnidToOlvaneDirectoryId(*unid) : std::string();
}

} // namespace

std::string GetNotesErrorText(LNSTATUS status)
{
    TraceEntry("GetNotesErrorText");
    char buffer[512];
    // Zeroed first, so that a call that writes nothing gives an empty text instead of leftover
    // bytes.
    std::memset(buffer, 0, sizeof buffer);
    LNGetErrorMessageText(status, buffer, sizeof buffer, 0);
    return buffer;
}

std::string NotesErrorTail(LNSTATUS status)
{
    return std::to_string(status) + " - " + GetNotesErrorText(status);
}

int GetOlvaneTypeForOpenFilteredDoc(const LNDocument& doc)
{
    TraceEntry("GetOlvaneTypeForOpenFilteredDoc");
    LNItem item;
    if (doc.GetItem("Type", &item) != LNNOERROR || item.GetType() != kTextListType)
        return kObjectUnknown;
    const LNText text(item);
    const LNString first = text[0];
    if (strcasecmp(first.GetPlatformTextPtr(), "Person") == 0)
        return kObjectMailUser;
    if (strcasecmp(first.GetPlatformTextPtr(), "Group") == 0)
        return kObjectGroup;
    return kObjectUnknown;
}

std::string BuildSearchFormula(const std::string& strMember)
{
    TraceEntry("BuildSearchFormula");
    const std::string entry = formulaText(strMember);
    // One search covers persons and groups, so an entry that names one of each can give two rows.
    return "(Type = \"Person\" & @IsAvailable(KXP_OBJECT_TYPE) & KXP_SUBSCRIBER_TYPE = \"3\" & (FullName = " + entry +
           " | ShortName = " + entry + " | KXP_SUBSCRIBER_TYPE = " + entry +
           ")) | (Type = \"Group\" & Form = \"Group\" & ListName = " + entry + ")";
}

void OutputMemberObjectsByType(LNDatabase& db, FILE* out, const std::string& strMember, const std::string& strFormula,
                               bool& bFound)
{
    TraceEntry("OutputMemberObjectsByType");
    LNDocumentArray docarray;
    const LNSTATUS status = db.Search(LNFormula(LNString(strFormula)), &docarray, LNSearchOptions());
    // No match is an ordinary result: nothing is reported, and bFound, left false, makes the
    // caller write the UNKNOWN row.
    if (status == LNWARN_NO_DOCUMENTS)
        return;
    if (LNIsError(status)) {
        // The entry still gets an UNKNOWN row from the caller, as bFound stays false; only the
        // message and the failure mark tell this case from a true miss.
        ReportError("ERROR: Search failed for " + strMember + ".  Notes Error: " + NotesErrorTail(status));
        return;
    }
    if (bTraceOn)
        std::printf("docarray.GetCount() = %u\n", docarray.GetCount());
    for (uint32_t i = 0; i < docarray.GetCount(); ++i) {
        LNDocument doc = docarray[i];
        const LNSTATUS opened = doc.Open(0);
        if (LNIsError(opened)) {
            ReportError("ERROR: Unable to open document for " + strMember +
                        " list.  Notes Error: " + NotesErrorTail(opened));
            // The document did not open, so Close is passed over.
            continue;
        }
        const auto unid = doc.GetUniversalID();
        if (!unid) {
            ReportError("ERROR: GetUniversalID returned null for " + strMember);
        } else {
            const int type = GetOlvaneTypeForOpenFilteredDoc(doc);
            const std::string dirId = ConvertUnidToOlvaneDirectoryId(*unid);
            OutputFoundLine(out, type, strMember, dirId);
            // Set even when the row could not be written, so a write error is not followed by an
            // UNKNOWN row for an entry that was found.
            bFound = true;
        }
        doc.Close();
    }
}

void OutputMemberObjects(LNDatabase& db, FILE* out, const std::string& strMember)
{
    TraceEntry("OutputMemberObjects");
    bool bFound = false;
    const std::string formula = BuildSearchFormula(strMember);
    OutputMemberObjectsByType(db, out, strMember, formula, bFound);
    if (!bFound)
        OutputNotFoundLine(out, strMember);
}

void OutputMemberObjects(LNDatabase& db, const LNDocument& groupDoc, FILE* out)
{
    TraceEntry("OutputMemberObjects");
    LNItem members;
    const LNSTATUS status = groupDoc.GetItem("Members", &members);
    if (LNIsError(status)) {
        ReportError("ERROR: Unable to find \"Members\" item on list.  Notes Error: " + NotesErrorTail(status));
        OutputTopListNotFoundLine(out, ownDirectoryId(groupDoc));
        return;
    }
    if (members.GetType() != kTextListType) {
        // The status is that of the item look-up, which succeeded.
        ReportError("ERROR: \"Members\" item on list is not a text list item.  Notes Error: " + NotesErrorTail(status));
        OutputTopListNotFoundLine(out, ownDirectoryId(groupDoc));
        return;
    }
    const LNText text(members);
    if (text.GetCount() == 0) {
        OutputTopListEmptyLine(out, ownDirectoryId(groupDoc));
        return;
    }
    // Entries are not compared with each other: one stored twice is searched twice and gives its
    // rows twice.
    for (uint32_t i = 0; i < text.GetCount(); ++i) {
        const LNString entry = text[i];
        // The argument order picks the overload for one entry, so this is no recursion.
        OutputMemberObjects(db, out, entry.GetPlatformTextPtr());
    }
}
