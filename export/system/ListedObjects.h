#pragma once
// The hot-mode selection of the system object steps that have one: the rows of
// ObjectsToBackup of one object type, walked in the order the backup database returns
// them. Interview and name lookup handlers are taken by their own ObjectID, whether the
// user chose them or they were added as dependencies; alternate extensions and
// addressing history by the SubscriberObjectID of the subscribers the user chose.

#include <functional>
#include <string>

class StatementGuard;

namespace db {
class Value;
}
namespace db::ado {
class Recordset;
}

// Object types of ObjectsToBackup.
constexpr int kListedSubscriber = 1;
constexpr int kListedInterviewHandler = 5;
constexpr int kListedNameLookupHandler = 6;

// Walks the ObjectsToBackup rows of objectType: all of them, or with chosenOnly those
// the user chose (Selected not 0). When there is none (or the table cannot be read, which
// the guard reports) logs noneListed and returns false. Otherwise calls beforeFirst (when
// set) once, then body with each row's object id: its SubscriberObjectID for a
// subscriber, its ObjectID for any other object. Each statement is guarded.
bool ForEachListedObject(int objectType, bool chosenOnly, const std::string& noneListed,
                         const std::function<void()>& beforeFirst, const std::function<void(const db::Value&)>& body,
                         StatementGuard& guard);

// ForEachListedObject over the subscribers the user chose; none logs "    No subscribers
// found in the hot mode dependency list.".
void ForEachChosenSubscriber(const std::function<void(const db::Value&)>& body, StatementGuard& guard);

// The log lines of a listed handler that the server has not exactly once.
struct ListedHandlerLines
{
    std::string noneFound; // followed by the ObjectID
    std::string manyFound; // followed by the ObjectID
};

// Opens rs on perObjectQuery with the listed ObjectID as its one parameter and hands
// the server row to write when there is exactly one; otherwise logs the matching line
// and writes nothing. rs is closed afterwards.
void ExportListedHandler(db::ado::Recordset& rs, const std::string& perObjectQuery, const db::Value& objectId,
                         const ListedHandlerLines& lines, const std::function<void()>& write, StatementGuard& guard);
