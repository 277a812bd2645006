#pragma once
// The demo server's Active Directory: an LDIF file that a slapd of our own serves
// (SlapdDirectory.h), whose users are the demo subscribers (objectGUID = their
// DirectoryID) and whose groups are the demo's public lists (objectGUID = the lists'
// DirectoryID), with nested groups, a group that contains itself, two groups that contain
// each other, contacts, a computer, users and contacts that are no subscribers, and a
// member that names no object; and the server's rows that go with it (the global
// subscriber of another server that one contact stands for, the directory domains).

#include <string>

struct sqlite3;

namespace demo {

// The directory's naming context.
inline constexpr const char* kDemoDirectorySuffix = "DC=zorvademo,DC=local";

// Writes vw_Subscriber_Global's subscriber of another server and vw_ADDomain's domains.
void writeDirectoryRows(sqlite3* db);

// Writes the LDIF of a demo server with the given number of subscribers.
void writeDemoDirectory(const std::string& ldifPath, int subscribers);

} // namespace demo
