#pragma once
// GroupDump's walk of one group: every entry of the group's "Members" item is looked up
// in the directory by a search formula, and each matching person or group document
// gives one row (nested groups are not followed; the caller runs the tool again for
// them). Failures are written to standard error and mark the run as failed; the walk
// goes on with the next entry or document.

#include "platform/notes/LNNotesSession.h"

#include <cstdio>
#include <string>

// The library's message for a status.
std::string GetNotesErrorText(LNSTATUS status);

// The common tail of an error message: the status in unsigned decimal, " - " and its text.
std::string NotesErrorTail(LNSTATUS status);

// The object type of an open document by its "Type" item: 1 for "Person", 2 for
// "Group" (case ignored, first value of a text list), 0 otherwise.
int GetOlvaneTypeForOpenFilteredDoc(const LNDocument& doc);

// The formula that finds a subscriber's person document by full name or short name,
// or a group document by list name, for one member entry (quotes and backslashes of
// the entry escaped with a backslash).
std::string BuildSearchFormula(const std::string& strMember);

// Searches with the formula and writes one found row per matching document; sets
// bFound when at least one row was written.
void OutputMemberObjectsByType(LNDatabase& db, FILE* out, const std::string& strMember, const std::string& strFormula,
                               bool& bFound);

// One member entry: its found rows, or its not-found row.
void OutputMemberObjects(LNDatabase& db, FILE* out, const std::string& strMember);

// The whole group: the rows of every entry of its "Members" item in stored order, one
// "LIST_EMPTY" row for an empty list, one "LIST_NOT_FOUND" row when the item is
// missing or not a text list.
void OutputMemberObjects(LNDatabase& db, const LNDocument& groupDoc, FILE* out);
