#pragma once
// The objects that one object chosen for a hot-mode or limited backup references
// directly, read from the server database in one query: the union, without duplicate
// rows, of one branch per reference (a menu key's destination, a greeting's
// destination, an after-message action, an exit action, an owner, a message recipient,
// a name lookup handler's four actions). A branch that leads to a handler returns the
// handler's own type, id and alias from vw_Handler (types 1, 3, 5 and 6 only); a branch
// that leads to a subscriber returns type 3, the subscriber's primary call handler's id
// and its alias. The chosen object's ids are bound parameters. modHotMode calls it once
// per chosen object.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What kind of chosen object the query starts from.
enum class DependencySource {
    Subscriber,        // menu keys, greetings, after-message action, exit action
    CallHandler,       // menu keys, greetings, after-message action, owner, recipient
    NameLookupHandler, // exit, no input, no selection and zero actions
    InterviewHandler,  // after-message action, recipient
};

// One row of the query: the referenced object's type (3 for a subscriber), id and alias
// (an empty text for a Null alias; the text is otherwise as the server holds it). The id
// is missing where the server holds Null: a subscriber without a call handler.
struct DependencyRow
{
    int32_t objectType = 0;
    std::optional<std::string> objectId;
    std::string alias;

    bool operator==(const DependencyRow&) const = default;
};

// The query's SQL text for a kind of chosen object: one "?" per branch, in branch order.
std::string DependencyQueryText(DependencySource source);

// The rows of the query for one chosen object, in the order the server returns them.
// objectId is the object's own id (for a subscriber its primary call handler's);
// subscriberObjectId the subscriber's own id (used only by the exit-action branch).
// Throws the VbError of a failing query (for example a server without one of the views).
std::vector<DependencyRow> ReadDependencies(DependencySource source, const std::string& objectId,
                                            const std::string& subscriberObjectId);
