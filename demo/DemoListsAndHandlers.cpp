#include "demo/DemoListsAndHandlers.h"

#include "demo/DemoObjectIds.h"
#include "demo/DemoObjectTypes.h"
#include "demo/DemoStreamFiles.h"
#include "demo/TableInserter.h"

#include <sqlite3.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace demo {

namespace {

// The search scope that names a scope list.
constexpr int64_t kScopeList = 4;

struct ServerSubscriber
{
    std::string objectId;
    std::optional<std::string> extension;
    int64_t type = 0;
};

std::vector<ServerSubscriber> readSubscribers(sqlite3* db)
{
    std::vector<ServerSubscriber> subscribers;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT SubscriberObjectID, DTMFAccessID, SubscriberType FROM vw_Subscriber ORDER BY rowid",
                           -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("vw_Subscriber: ") + sqlite3_errmsg(db));
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ServerSubscriber s;
        s.objectId = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        if (const unsigned char* extension = sqlite3_column_text(statement, 1))
            s.extension = reinterpret_cast<const char*>(extension);
        s.type = sqlite3_column_int64(statement, 2);
        subscribers.push_back(std::move(s));
    }
    sqlite3_finalize(statement);
    return subscribers;
}

void writeInterviewQuestions(sqlite3* db)
{
    TableInserter questions(db, "vw_InterviewQuestion");
    struct Question
    {
        int handler;
        const char* alias;
        FixtureValue maxLength;
        const char* text;
        FixtureValue streamPath;
    };
    // The third handler asks nothing. One prompt is too short to be audio, one file was
    // deleted from the stream files, one question was never recorded and has no alias.
    const std::array<Question, 6> kQuestions = {{
        {0, "name", int64_t{15}, "Please say your name.", greetingStreamPath(3)},
        {0, "satisfaction", int64_t{10}, "How satisfied were you, from one to five?", tinyRecordingStreamPath()},
        {0, "comments", int64_t{120}, "Any other comments?", std::string("Interview/Deleted_Prompt.wav")},
        {1, "position", int64_t{30}, "Which position are you applying for?", greetingStreamPath(4)},
        {1, nullptr, kNull, nullptr, kNull},
        {1, "experience", int64_t{90}, "Tell us about your experience.", greetingStreamPath(5)},
    }};
    int n = 0;
    for (const Question& q : kQuestions) {
        questions.insert({
            {"InterviewQuestionObjectID", demoObjectId("InterviewQuestion", n++)},
            {"ParentObjectID", demoObjectId("InterviewHandler", q.handler)},
            {"Alias", orNull(q.alias)},
            {"MaxMsgLength", q.maxLength},
            {"StreamText", orNull(q.text)},
            {"StreamPath", q.streamPath},
        });
    }
}

// Scope lists: two stand for public lists (the sales team and the support tier), one
// for a directory group that has no public list on this server.
void writeScopeLists(sqlite3* db)
{
    TableInserter scopes(db, "vw_ScopeDList");
    struct Scope
    {
        const char* alias;
        const char* displayName;
        FixtureValue directoryId;
    };
    const std::array<Scope, 3> kScopes = {{
        {"scope-sales", "Sales Team Directory", demoDirectoryId("Directory.List", 2)},
        {"scope-support", "Support Directory", demoDirectoryId("Directory.List", 3)},
        {"scope-former", "Former Staff", demoDirectoryId("Directory.Group", 0)},
    }};
    int n = 0;
    for (const Scope& s : kScopes) {
        scopes.insert({
            {"ScopeDListObjectID", demoObjectId("ScopeDList", n++)},
            {"DirectoryID", s.directoryId},
            {"Alias", s.alias},
            {"DisplayName", s.displayName},
        });
    }
}

void writeNameLookupHandlers(sqlite3* db)
{
    TableInserter handlers(db, "vw_NameLookupHandler");
    const std::string openingGreeting = demoObjectId("SystemCallHandler", 0);
    const std::string operatorId = demoObjectId("SystemCallHandler", 1);
    const std::string goodbye = demoObjectId("SystemCallHandler", 2);
    struct Lookup
    {
        const char* alias;
        const char* textName;
        const char* extension;
        int64_t searchScope;
        FixtureValue scopeObjectId;
        FixtureValue exitType; // the Exit reference; NoInput and NoSelection vary on their own
    };
    // The whole server, the sales team's scope list, and a scope list that stands for no
    // public list (stored without it, with a warning).
    const std::array<Lookup, 3> kLookups = {{
        {"directory", "System Directory Handler", "7400", 1, kNull, kTypeCallHandler},
        {"salesdirectory", "Sales Directory", "7410", kScopeList, demoObjectId("ScopeDList", 0), int64_t{0}},
        {"former/staff", nullptr, nullptr, kScopeList, demoObjectId("ScopeDList", 2), kNull},
    }};
    int n = 0;
    for (const Lookup& l : kLookups) {
        handlers.insert({
            {"NameLookupHandlerObjectID", demoObjectId("NameLookupHandler", n)},
            {"Alias", l.alias},
            {"TextName", orNull(l.textName)},
            {"DTMFAccessID", orNull(l.extension)},
            {"AutoRoute", int64_t{n == 0 ? 1 : 0}},
            {"EndDialDelay", int64_t{3}},
            {"ExitAction", int64_t{2}},
            {"ExitConversation", "PHGreeting"},
            {"ExitObjectIDType", l.exitType},
            {"ExitObjectID", goodbye},
            {"Language", kEnglish},
            {"MaxMatches", int64_t{8}},
            {"MenuStyle", int64_t{n % 2}},
            {"NoInputAction", int64_t{2}},
            {"NoInputConversation", "PHGreeting"},
            {"NoInputObjectIDType", n == 2 ? FixtureValue(kTypeCallHandler) : FixtureValue(int64_t{0})},
            // A reference of a known type whose object id was never set.
            {"NoInputObjectID", n == 2 ? kNull : FixtureValue(openingGreeting)},
            {"NoSelectionAction", int64_t{1}},
            {"NoSelectionConversation", kNull},
            {"NoSelectionObjectIDType", kNull},
            {"NoSelectionObjectID", kNull},
            {"PlayAllNames", int64_t{0}},
            {"SayExtension", int64_t{1}},
            {"SearchByFirstName", int64_t{n == 1 ? 1 : 0}},
            {"SearchScope", l.searchScope},
            {"SearchScopeObjectID", l.scopeObjectId},
            {"Tries", int64_t{3}},
            {"UseStarToExit", int64_t{1}},
            {"ZeroAction", int64_t{2}},
            {"ZeroConversation", "PHTransfer"},
            {"ZeroObjectIDType", kTypeCallHandler},
            {"ZeroObjectID", " " + operatorId + " "},
        });
        ++n;
    }
}

// Every subscriber's primary extension; every fourth also a desk or mobile number and
// every tenth a third one. Those of subscribers numbered below 8 date from before the
// server kept an alternate extension's alias, description and type (Null). Two system
// call handlers and an interview handler have access ids too.
void writeAccessIds(sqlite3* db, const std::vector<ServerSubscriber>& subscribers)
{
    TableInserter ids(db, "vw_DTMFAccessID");
    int row = 0;
    const auto add = [&](const std::string& parent, int64_t parentType, const std::string& digits, bool primary,
                         FixtureValue alias, FixtureValue description, FixtureValue type) {
        ids.insert({
            {"DTMFAccessIDObjectID", demoObjectId("DTMFAccessID", row++)},
            {"DTMFAccessID", digits},
            {"ParentObjectID", parent},
            {"ParentObjectIDType", parentType},
            {"IsPRimaryID", int64_t{primary ? 1 : 0}},
            {"Alias", std::move(alias)},
            {"Description", std::move(description)},
            {"DTMFAccessIDType", std::move(type)},
        });
    };
    int n = 0;
    for (const ServerSubscriber& s : subscribers) {
        if (s.extension) {
            add(s.objectId, kTypeSubscriber, *s.extension, true, kNull, kNull, kNull);
            const bool old = n < 8;
            if (n % 4 == 1)
                add(s.objectId, kTypeSubscriber, "3" + s.extension->substr(1), false,
                    old ? kNull : FixtureValue("desk"), old ? kNull : FixtureValue("  Desk phone "),
                    old ? kNull : FixtureValue(int64_t{1}));
            if (n % 10 == 5)
                add(s.objectId, kTypeSubscriber, "4" + s.extension->substr(1), false,
                    old ? kNull : FixtureValue("mobile"), kNull, old ? kNull : FixtureValue(int64_t{2}));
        }
        ++n;
    }
    add(demoObjectId("SystemCallHandler", 3), kTypeCallHandler, "7100", true, kNull, kNull, kNull);
    add(demoObjectId("SystemCallHandler", 4), kTypeCallHandler, "7200", true, kNull, kNull, kNull);
    add(demoObjectId("InterviewHandler", 0), kTypeInterviewHandler, "7300", true, kNull, kNull, kNull);
}

// Every third subscriber with a mailbox has written to the next two and to the operator;
// one entry's object type was lost (Null).
void writeAddressingHistory(sqlite3* db, const std::vector<ServerSubscriber>& subscribers)
{
    TableInserter history(db, "PersonalAddressMember");
    const size_t count = subscribers.size();
    for (size_t n = 0; n < count; n += 3) {
        if (subscribers[n].type != 1 && subscribers[n].type != 3)
            continue;
        for (size_t k = 1; k <= 2 && count > 1; ++k) {
            const size_t to = (n + k) % count;
            history.insert({
                {"ObjectID", subscribers[to].objectId},
                {"ObjectType", n == 3 && k == 2 ? kNull : FixtureValue(kTypeSubscriber)},
                {"ParentObjectID", subscribers[n].objectId},
            });
        }
        history.insert({
            {"ObjectID", demoObjectId("SystemCallHandler", 1)},
            {"ObjectType", kTypeCallHandler},
            {"ParentObjectID", subscribers[n].objectId},
        });
    }
}

} // namespace

void writeListsAndHandlers(sqlite3* db)
{
    const std::vector<ServerSubscriber> subscribers = readSubscribers(db);
    writeInterviewQuestions(db);
    writeScopeLists(db);
    writeNameLookupHandlers(db);
    writeAccessIds(db, subscribers);
    writeAddressingHistory(db, subscribers);
}

} // namespace demo
