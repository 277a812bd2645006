#pragma once
// The rows GroupDump writes (format in GroupMemberLine.h) and the names of the object
// types they carry. Each writer traces its own name; a row that cannot be written
// marks the run as failed.

#include <cstdio>
#include <string>

enum OlvaneObjectType { kObjectUnknown = 0, kObjectMailUser = 1, kObjectGroup = 2 };

// "MAILUSER" (1), "GROUP" (2), "UNKNOWN" (any other).
const char* OlvaneObjectTypeToSz(int type);

// A member entry that matched a document: its type, the entry as the group holds it,
// the document's directory id.
void OutputFoundLine(FILE* out, int type, const std::string& strMember, const std::string& strDirId);
// A member entry that matched nothing: "UNKNOWN", the entry, an empty id.
void OutputNotFoundLine(FILE* out, const std::string& strMember);
// The group cannot be reached or read: "LIST_NOT_FOUND", empty, the group's id.
void OutputTopListNotFoundLine(FILE* out, const std::string& strDirId);
// The group has no members: "LIST_EMPTY", empty, the group's id.
void OutputTopListEmptyLine(FILE* out, const std::string& strDirId);
