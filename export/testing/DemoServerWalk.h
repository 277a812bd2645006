#pragma once
// For the selection tests: what a chosen object of a server database references
// directly, and what the gathering must add to ObjectsToBackup, computed without SQL
// joins: the database file's rows are read with SQLite and walked in plain C++, ids
// compared as the server compares text (without case, blanks kept). The program's own
// query and gathering are checked against it.

#include "export/selection/DependencyQuery.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

// (type, id, alias) of a referenced object, as the dependency query returns it.
using DependencyTuple = std::tuple<int32_t, std::string, std::string>;

// A row of ObjectsToBackup: (ObjectID, SubscriberObjectID or "<null>", ObjectType, Selected).
using ListedRow = std::tuple<std::string, std::string, int32_t, bool>;

// What the backup's tables must hold after a run that lists these rows: the
// SubscriberObjectIDs of the subscribers, the ObjectIDs of the subscribers' primary and
// the other call handlers, of the interview and of the name lookup handlers.
struct ExpectedTables
{
    std::multiset<std::string> subscribers;
    std::multiset<std::string> callHandlers;
    std::multiset<std::string> interviewers;
    std::multiset<std::string> nameLookupHandlers;
};
ExpectedTables expectedTables(const std::set<ListedRow>& listed);

class DemoServerWalk
{
public:
    // Reads the server database file.
    explicit DemoServerWalk(const std::string& serverDatabase);

    // The rows the dependency query must return for a chosen object.
    std::set<DependencyTuple> dependenciesOf(DependencySource source, const std::string& objectId,
                                             const std::string& subscriberObjectId) const;

    // The rows ObjectsToBackup must hold after the gathering, for the given selected rows.
    std::set<ListedRow> gatheredFrom(const std::vector<ListedRow>& selected) const;

    // Chosen objects of each kind, as (ObjectID, SubscriberObjectID) pairs: every
    // subscriber with a mailbox, every call handler, name lookup and interview handler.
    std::vector<std::pair<std::string, std::string>> subscribers() const;
    std::vector<std::string> idsOf(const std::string& table, const std::string& idColumn) const;

private:
    using Row = std::map<std::string, std::optional<std::string>>;
    // The rows of a table whose column equals the value (without case).
    std::vector<Row> where(const std::string& table, const std::string& column, const std::string& value) const;

    std::map<std::string, std::vector<Row>> m_tables;
};
