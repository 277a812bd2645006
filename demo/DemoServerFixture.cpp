/*
 * Fills the demo server's SQLite tables with rows computed from running numbers: the remainder of
 * a number picks a variation, so odd cases turn up at fixed places. buildServerFixture creates the
 * tables and then calls one write function per area inside a single transaction. Rows refer to
 * each other by ids that demoObjectId computes from a kind and a number, so a kind or number
 * changed in one place must change wherever it is used. System and subscriber handlers both go
 * through HandlerWriter, which numbers their dependent rows. writeSubscribers also collects the
 * people for the Domino directory file, written after the database is finished.
 */
#include "demo/DemoServerFixture.h"

#include "demo/DemoDirectory.h"
#include "demo/DemoDominoDirectory.h"
#include "demo/DemoListsAndHandlers.h"
#include "demo/DemoObjectIds.h"
#include "demo/DemoObjectTypes.h"
#include "demo/DemoPeople.h"
#include "demo/DemoServerSql.h"
#include "demo/DemoStreamFiles.h"
#include "demo/DemoSubscriberData.h"
#include "demo/DemoSystemObjects.h"
#include "demo/DemoTimeZones.h"
#include "demo/TableInserter.h"
#include "platform/notes/NotesDirectoryFile.h"
#include "tools/SqliteFileBuilder.h"

#include <algorithm>
#include <array>
#include <optional>

namespace demo {

namespace {

// The objects that others point to: the administrator who owns the system's objects
// (the first subscriber) and the system call handlers that calls are sent on to.
struct Anchors
{
    // Has to equal demoSubscriberId(0), because writeSubscribers stores the first subscriber under
    // that function's result.
    std::string administratorId = demoObjectId("Subscriber.Administrator", 0);
    // The numbers 0, 1 and 2 are positions in the table of writeSystemCallHandlers, which forms
    // its ids from the same kind and its loop counter. If the first two entries there were
    // swapped, openingGreetingId would name the operator's row.
    std::string openingGreetingId = demoObjectId("SystemCallHandler", 0);
    std::string operatorId = demoObjectId("SystemCallHandler", 1);
    std::string goodbyeId = demoObjectId("SystemCallHandler", 2);
};

// What differs from one call handler to the next; the rest of its rows follows from the number
// given to write(). Callers fill it by position, so the order of the fields matters.
struct Handler
{
    std::string objectId;
    std::string alias;
    std::optional<std::string> displayName;
    std::optional<std::string> extension;
    // True for a subscriber's own handler, false for a system handler. Besides its own column it
    // decides the dialling prefix, Undeletable and whether key 0 surely goes to the operator.
    bool primary = false;
    std::optional<std::string> voiceName;
    // A handler should have one standard contact rule; a damaged one has none or two.
    int standardContactRules = 1;
};

// Writes call handlers with their greetings, contact rules and menu keys, so the tables
// stay in step.
class HandlerWriter
{
public:
    HandlerWriter(sqlite3* db, const Anchors& anchors)
        : m_anchors(anchors), m_handlers(db, "vw_CallHandler"), m_greetings(db, "vw_MessagingRule"),
          m_contactRules(db, "ContactRule"), m_menuEntries(db, "vw_MenuEntry")
    {
    }

    // n numbers the handler among all handlers; it varies settings and recordings.
    void write(const Handler& h, int n)
    {
        // Every eighth handler hangs up after a message, so it names no object to go on to.
        const bool hangsUp = n % 8 == 7;
        // Some system handlers put a 9 (an outside line) before the digits they dial; on a
        // few handlers the prefix was never set (Null).
        const FixtureValue prePendDigits =
            !h.primary && n % 2 == 1 ? FixtureValue("9") : (n % 6 == 5 ? kNull : FixtureValue(std::string()));
        // Each setting tests its own remainder of n, so they combine in many ways. Handler 7 hangs
        // up after a message (7 % 8 is 7), which leaves the conversation, object and type Null,
        // and it follows "All Hours" (7 % 5 is 2). The test for a system handler comes first in
        // the prefix: system handler 53 gets "9" although 53 % 6 is 5, while subscriber handler 5
        // gets Null and handler 4 an empty string.
        m_handlers.insert({
            {"CallHandlerObjectID", h.objectId},
            {"Alias", h.alias},
            {"DisplayName", orNull(h.displayName)},
            {"TextName", orNull(h.displayName)},
            {"DTMFAccessID", orNull(h.extension)},
            {"IsPrimary", yesNo(h.primary)},
            {"Language", kEnglish},
            {"MaxMsgLen", int64_t{n % 4 == 0 ? 120 : 300}},
            {"OneKeyDelay", int64_t{1500}},
            {"EditMsg", yesNo(n % 3 != 0)},
            {"SendUrgentMsg", int64_t{n % 5 == 0 ? 1 : 0}},
            {"SendPrivateMsg", int64_t{n % 7 == 3 ? 1 : 0}},
            {"PrePendDigits", prePendDigits},
            {"AdministratorObjectID", m_anchors.administratorId},
            {"AdministratorObjectIDType", kTypeSubscriber},
            {"RecipientObjectID", m_anchors.administratorId},
            {"RecipientObjectIDType", kTypeSubscriber},
            {"AfterMessageAction", int64_t{hangsUp ? 1 : 2}},
            {"AfterMessageConversation", hangsUp ? kNull : FixtureValue("PHGreeting")},
            {"AfterMessageObjectID", hangsUp ? kNull : FixtureValue(m_anchors.goodbyeId)},
            {"AfterMessageObjectIDType", hangsUp ? kNull : FixtureValue(kTypeCallHandler)},
            {"ScheduleObjectName", n % 5 == 2 ? "All Hours" : "Weekdays"},
            {"Undeletable", yesNo(!h.primary)},
            {"StreamPath", orNull(h.voiceName)},
        });

        // The standard greeting: every third one plays the system's default greeting.
        m_greetings.insert({
            {"MessagingRuleObjectID", demoObjectId("Greeting.Standard", n)},
            {"ParentObjectID", h.objectId},
            {"ParentAlias", h.alias},
            {"Alias", "Standard"},
            {"Action", int64_t{0}},
            {"ConversationName", "PHGreeting"},
            {"DestinationObjectID", kNull},
            {"DestinationObjectIDType", kNull},
            {"IgnoreDigits", yesNo(false)},
            {"PlayWhat", int64_t{n % 3 == 0 ? 0 : 1}},
            {"RepromptDelay", int64_t{2000}},
            {"Reprompts", int64_t{1}},
            {"PlayPleaseRecordPrompt", yesNo(true)},
            {"TimeExpires", kNull},
            {"StreamPath", n % 3 == 0 ? kNull : FixtureValue(greetingStreamPath(n))},
        });

        // The alternate greeting: without end, expired or still in force; some recorded.
        static const std::array<FixtureValue, 3> kExpiries = {kNull, std::string("2009-03-31 17:00:00"),
                                                              std::string("2031-12-31 23:59:00")};
        // Expiry goes by n % 3 and the recording by n % 4, so recorded greetings occur with each
        // kind of expiry: handler 1 has an expired one, handler 5 one with the 2031 date and
        // handler 9 one without end. The offset of 5 takes the recording from another place in the
        // pool than the standard greeting's, as long as the pool size does not divide 5.
        m_greetings.insert({
            {"MessagingRuleObjectID", demoObjectId("Greeting.Alternate", n)},
            {"ParentObjectID", h.objectId},
            {"ParentAlias", h.alias},
            {"Alias", "Alternate"},
            {"Action", int64_t{1}},
            {"ConversationName", "PHGreeting"},
            {"DestinationObjectID", m_anchors.goodbyeId},
            {"DestinationObjectIDType", kTypeCallHandler},
            {"IgnoreDigits", yesNo(n % 2 == 1)},
            {"PlayWhat", int64_t{1}},
            {"RepromptDelay", int64_t{2000}},
            {"Reprompts", int64_t{0}},
            {"PlayPleaseRecordPrompt", yesNo(false)},
            {"TimeExpires", kExpiries[static_cast<size_t>(n) % kExpiries.size()]},
            {"StreamPath", n % 4 == 1 ? FixtureValue(greetingStreamPath(n + 5)) : kNull},
        });

        // Rules and keys, like the greetings above, form their own ids from n and point back to
        // the handler's id. n must therefore be unique among all handlers of a build; two handlers
        // sharing a number would produce the same row ids.
        writeContactRules(h, n);
        writeMenuEntries(h, n);
    }

private:
    // One standard, alternate and off-hours contact rule each, all on the handler's
    // switch: most handlers are on the first switch, every fifth on the second. Only the
    // standard rule transfers (to the handler's extension, when it has one); the
    // alternate one may have expired, and the off-hours one leaves its rings unset.
    void writeContactRules(const Handler& h, int n)
    {
        const int64_t switchId = n % 5 == 4 ? 1 : 0;
        std::vector<std::pair<std::string, const char*>> rules;
        // The two extra places are for the alternate and off-hours rules. std::max keeps a
        // negative count from turning into a huge size_t; the loop below then adds no standard
        // rule.
        rules.reserve(static_cast<size_t>(std::max(h.standardContactRules, 0)) + 2);
        // Both standard rules carry the alias "Standard", but the second takes its id from another
        // kind, so the two rows differ in their key. Every copy after the first uses that same
        // kind, which limits the count to two: a third rule would repeat the id of the second.
        for (int copy = 0; copy < h.standardContactRules; ++copy)
            rules.emplace_back(copy == 0 ? "ContactRule.Standard" : "ContactRule.Standard.Copy", "Standard");
        rules.emplace_back("ContactRule.Alternate", "Alternate");
        rules.emplace_back("ContactRule.Off Hours", "Off Hours");
        static const std::array<FixtureValue, 3> kExpiries = {kNull, std::string("2011-06-30 08:00:00"),
                                                              std::string("2030-01-01 00:00:00")};
        // The kind serves only to form the id; what a rule does is decided by its alias, so a
        // duplicate standard rule gets the same settings as the first.
        for (const auto& [kind, alias] : rules) {
            const bool standard = std::string(alias) == "Standard";
            // Asks whether an extension is present, not what it says, so the operator's "0" counts
            // as one.
            const bool transfers = standard && h.extension;
            const bool offHours = std::string(alias) == "Off Hours";
            // Every rule stores the handler's extension, but the transfer options are set only
            // where the rule transfers. For a subscriber's handler 4 the standard rule is on
            // switch 1 with announce (4 % 2 is 0) and confirm (4 % 3 is 1) on, and holding,
            // introduce and screening off. Its alternate rule has the 2011 expiry, since 4 % 3 is
            // 1.
            m_contactRules.insert({
                {"ContactRuleObjectID", demoObjectId(kind, n)},
                {"ParentObjectID", h.objectId},
                {"Alias", alias},
                {"Active", yesNo(standard)},
                {"TransferType", int64_t{transfers ? 1 : 0}},
                {"Extension", orNull(h.extension)},
                {"SwitchID", switchId},
                {"Action", int64_t{transfers ? 1 : 0}},
                {"PlayWhat", int64_t{offHours ? 1 : 0}},
                {"RNAAction", int64_t{1}},
                {"TimeExpires",
                 std::string(alias) == "Alternate" ? kExpiries[static_cast<size_t>(n) % kExpiries.size()] : kNull},
                {"TransferAnnounce", yesNo(transfers && n % 2 == 0)},
                {"TransferConfirm", yesNo(transfers && n % 3 == 1)},
                {"TransferDtDetect", yesNo(false)},
                {"TransferHoldingMode", int64_t{transfers && n % 4 == 2 ? 1 : 0}},
                {"TransferIntroduce", yesNo(transfers && n % 5 == 1)},
                {"TransferRings", offHours ? kNull : FixtureValue(int64_t{4})},
                {"TransferScreening", yesNo(transfers && n % 6 == 5)},
                {"PlayTransferWaitPrompt", yesNo(standard)},
            });
        }
    }

    // The twelve menu keys. Key 0 goes to the operator on every system handler and on
    // every third subscriber's; key 9 is locked on every fourth handler; key 1 goes to
    // the goodbye handler on every fifth one, its conversation stored with a blank in
    // front by an old import on some. The other keys are unconfigured: action 0, not
    // locked, nothing set.
    void writeMenuEntries(const Handler& h, int n)
    {
        // The position in this array becomes part of the entry's id, so "*" is 10 and "#" is 11.
        // Reordering the keys would give existing keys other ids.
        static const std::array<const char*, 12> kKeys = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#"};
        int64_t index = 0;
        for (const char* key : kKeys) {
            const std::string alias = key;
            // The two routes belong to different keys, so at most one of them is true for an entry
            // and the choice of destination below needs no third case.
            const bool toOperator = alias == "0" && (!h.primary || n % 3 == 0);
            const bool toGoodbye = alias == "1" && n % 5 == 2;
            const bool locked = alias == "9" && n % 4 == 1;
            FixtureValue conversation = kNull;
            FixtureValue destination = kNull;
            FixtureValue destinationType = kNull;
            if (toOperator || toGoodbye) {
                // The test for 7 matches every second handler that has the goodbye key: handlers 2
                // and 12 store the plain name, handlers 7 and 17 the one with the blank.
                conversation = toGoodbye && n % 10 == 7 ? " PHGreeting" : "PHGreeting";
                destination = toOperator ? m_anchors.operatorId : m_anchors.goodbyeId;
                destinationType = kTypeCallHandler;
            }
            // Twelve ids are set aside for each handler: handler 50 takes the numbers 600 to 611
            // and handler 51 starts at 612. The product is formed in 64 bits, so a large n does
            // not overflow an int.
            m_menuEntries.insert({
                {"MenuEntryObjectID", demoObjectId("MenuEntry", int64_t{n} * 12 + index)},
                {"ParentObjectID", h.objectId},
                {"Alias", alias},
                {"Action", int64_t{toOperator || toGoodbye ? 2 : 0}},
                {"ConversationName", conversation},
                {"DestinationObjectID", destination},
                {"DestinationObjectIDType", destinationType},
                {"Locked", yesNo(locked)},
            });
            ++index;
        }
    }

    // Held by reference, so the anchors must outlive the writer; buildServerFixture declares them
    // before it.
    const Anchors& m_anchors;
    TableInserter m_handlers;
    TableInserter m_greetings;
    TableInserter m_contactRules;
    TableInserter m_menuEntries;
};

// What a server collects over the years: the greetings, rules and keys of a call handler
// that was deleted without them, a greeting whose recording is gone from the folder and
// one whose recording was cut short.
void writeLeftovers(sqlite3* db, const Anchors& anchors)
{
    // No row of vw_CallHandler gets this id, which is what leaves the rows below without a parent.
    const std::string deletedHandlerId = demoObjectId("CallHandler.Deleted", 0);
    TableInserter greetings(db, "vw_MessagingRule");
    // Writes one greeting with the settings all three share; the arguments carry what makes each
    // of them a leftover. Every one of them names a recording, so PlayWhat is 1 throughout.
    const auto greeting = [&](const std::string& id, const std::string& parentId, const char* parentAlias,
                              const char* alias, const std::string& streamPath) {
        greetings.insert({
            {"MessagingRuleObjectID", id},
            {"ParentObjectID", parentId},
            {"ParentAlias", parentAlias},
            {"Alias", alias},
            {"Action", int64_t{0}},
            {"ConversationName", "PHGreeting"},
            {"PlayWhat", int64_t{1}},
            {"RepromptDelay", int64_t{2000}},
            {"Reprompts", int64_t{0}},
            {"StreamPath", streamPath},
        });
    };
    // The first greeting has a good recording but no handler. The other two are the reverse: their
    // parents are the operator and the first subscriber's handler, and only the recording is bad.
    // The last one therefore needs at least one subscriber, and one with a handler, for its parent
    // to exist.
    greeting(demoObjectId("Greeting.Standard.Deleted", 0), deletedHandlerId, "formerdesk", "Standard",
             greetingStreamPath(3));
    greeting(demoObjectId("Greeting.Busy", 0), anchors.operatorId, "operator", "Busy", kDeletedGreeting);
    greeting(demoObjectId("Greeting.Internal", 0), demoObjectId("CallHandler", 0), "administrator", "Internal",
             kTruncatedGreeting);

    // The parent is gone but the destination is the living operator handler, so the entry is
    // broken at one end only.
    TableInserter(db, "vw_MenuEntry")
        .insert({
            {"MenuEntryObjectID", demoObjectId("MenuEntry.Deleted", 0)},
            {"ParentObjectID", deletedHandlerId},
            {"Alias", "0"},
            {"Action", int64_t{2}},
            {"ConversationName", "PHGreeting"},
            {"DestinationObjectID", anchors.operatorId},
            {"DestinationObjectIDType", kTypeCallHandler},
            {"Locked", yesNo(false)},
        });
    TableInserter(db, "ContactRule")
        .insert({
            {"ContactRuleObjectID", demoObjectId("ContactRule.Standard.Deleted", 0)},
            {"ParentObjectID", deletedHandlerId},
            {"Alias", "Standard"},
            {"Active", yesNo(true)},
            {"TransferType", int64_t{1}},
            {"Extension", "7900"},
            {"SwitchID", int64_t{0}},
        });
}

// Writes the settings as name and value pairs. Numbers are stored as text, such as "24" for the
// ports, and the last node exists without a value.
void writeConfiguration(sqlite3* db, const std::string& machineFolder)
{
    TableInserter nodes(db, "vw_Configuration");
    // Folder values end in a slash: for the machine folder /srv/demo the stream files are in
    // /srv/demo/Olvane/Stream Files/. buildServerFixture builds the same folder again for the
    // subscriber data, without the slash, so the two must change together.
    const std::string root = machineFolder + "/Olvane/";
    // The count has to match the list. A count that is too high still compiles and leaves entries
    // at the end whose name is a null pointer; the same holds for the other fixed arrays of rows
    // in this file.
    const std::array<std::pair<const char*, FixtureValue>, 10> kNodes = {{
        {"System.SystemSetup.DirectoryDatabase.StreamFileLocation", root + "Stream Files/"},
        {"System.SystemSetup.DirectoryDatabase.ServerName", "OLVANE-DEMO"},
        {"System.SystemSetup.DirectoryDatabase.DatabaseName", "OlvaneDb"},
        {"System.SystemSetup.InstallPath", root},
        {"System.Conversation.DefaultLanguage", "1033"},
        {"System.Messaging.MaxMessageLengthSeconds", "300"},
        {"System.Messaging.DeletedMessageRetentionDays", "14"},
        {"System.Telephony.PortCount", "24"},
        {"System.Telephony.OperatorExtension", "0"},
        {"System.Logging.DiagnosticLevel", kNull},
    }};
    for (const auto& [name, value] : kNodes)
        nodes.insert({{"FullName", name}, {"Value", value}});
}

// Writes the handlers that belong to no subscriber. firstNumber has to lie above every number used
// for a subscriber's handler, or their greetings, rules and keys would get the same ids.
void writeSystemCallHandlers(HandlerWriter& handlers, int firstNumber)
{
    struct SystemHandler
    {
        const char* alias;
        const char* displayName;
        const char* extension; // nullptr: reached only through routing rules and handlers
        bool voiceName;
        // Entries that leave it out get one rule. The support handler asks for two and the
        // after-hours one for none, which gives the damaged cases that Handler allows for.
        int standardContactRules = 1;
    };
    // The first three are the anchors' opening greeting, operator and goodbye.
    const std::array<SystemHandler, 6> kSystemHandlers = {{
        {"openinggreeting", "Opening Greeting", nullptr, true},
        {"operator", "Operator", "0", true},
        {"goodbye", "Goodbye", nullptr, true},
        {"sales/main", "Sales Main Menu", "7100", true},
        {"support/\"tier 1\"", "Support Hotline", "7200", true, 2},
        {"afterhours", "After Hours", nullptr, false, 0},
    }};
    int n = 0;
    for (const SystemHandler& h : kSystemHandlers) {
        // Two numberings are in use: the handler's own id counts from 0, as the anchors expect,
        // while its dependent rows count from firstNumber. With 50 subscribers the operator is
        // SystemCallHandler 1 and its rows carry number 51.
        handlers.write({demoObjectId("SystemCallHandler", n), h.alias, std::string(h.displayName),
                        h.extension ? std::optional<std::string>(h.extension) : std::nullopt, false,
                        h.voiceName ? std::optional<std::string>(voiceNameStreamPath(n + 11)) : std::nullopt,
                        h.standardContactRules},
                       firstNumber + n);
        ++n;
    }
}

// Writes each subscriber's row, its directory entry, its further data and its primary call
// handler, all under the same number n. A dominoPeople that is not null switches the directory ids
// to Domino ones and receives the people for the directory file; with nullptr the ordinary ids are
// used.
void writeSubscribers(sqlite3* db, HandlerWriter& handlers, const Anchors& anchors, int count,
                      const std::string& streamFilesFolder, std::vector<DemoDominoPerson>* dominoPeople)
{
    TableInserter subscribers(db, "vw_Subscriber");
    TableInserter directorySubscribers(db, "vw_Subscriber_Global");
    SubscriberDataWriter subscriberData(db, streamFilesFolder, count);
    const auto& zones = demoTimeZones();
    const std::array<int64_t, 4> kLanguages = {kEnglish, kEnglish, 1031, 1036};
    const std::array<FixtureValue, 3> kClockModes = {kNull, int64_t{1}, int64_t{2}};
    const std::string locationId = demoObjectId("Location", 0);

    for (int n = 0; n < count; ++n) {
        const DemoPerson person = demoPerson(n);
        // Repeats the rare cases every twenty subscribers: 11, 31 and so on have no voice name, 13
        // and 33 no time zone, and 16 and 36 are hidden from the directory.
        const int slot = n % 20;
        const int64_t type = demoSubscriberType(n);
        // Subscribers of type 2 have no call handler and so no extension either. Their number
        // stays unused among the handlers, which keeps handler and subscriber numbers equal.
        const bool hasHandler = type != 2;
        std::optional<std::string> handlerId;
        std::optional<std::string> extension;
        // Extensions run upwards from 2000, so subscriber 49 has 2049. Both values stay empty
        // together, which keeps the two columns of the row in agreement.
        if (hasHandler) {
            handlerId = demoObjectId("CallHandler", n);
            extension = std::to_string(2000 + n);
        }
        const std::optional<std::string> voiceName =
            slot == 11 ? std::nullopt : std::optional<std::string>(voiceNameStreamPath(n));
        // The remainder needs at least one time zone in the list. zones is a reference, so no list
        // is copied for the loop.
        const DemoTimeZone& zone = zones[static_cast<size_t>(n * 3) % zones.size()];

        const std::string objectId = demoSubscriberId(n);
        // A vector rather than a fixed list, because the settings added below depend on the
        // subscriber's type. A type 10 subscriber has no directory id here and gets no row in
        // vw_Subscriber_Global further down; the two tests must agree.
        std::vector<Field> row = {
            {"SubscriberObjectID", objectId},
            {"Alias", person.alias},
            {"FirstName", orNull(person.firstName)},
            {"LastName", orNull(person.lastName)},
            {"DisplayName", orNull(person.displayName)},
            {"DTMFAccessID", orNull(extension)},
            {"SubscriberType", type},
            {"CallHandlerObjectID", orNull(handlerId)},
            {"DirectoryID", type == 10     ? kNull
                            : dominoPeople ? FixtureValue(demoDominoPersonId(n))
                                           : FixtureValue(demoDirectoryId("Directory", n))},
            {"COSObjectID", demoObjectId("COS", n % 3)},
            {"LocationObjectID", locationId},
            {"SMTPAddress", orNull(person.smtpAddress)},
            {"Language", kLanguages[static_cast<size_t>(n) % kLanguages.size()]},
            {"ClockMode", kClockModes[static_cast<size_t>(n) % kClockModes.size()]},
            {"ListInDirectory", yesNo(slot != 16)},
            {"HiddenInDirectory", yesNo(slot == 16)},
            {"Undeletable", yesNo(n == 0)},
            {"TimeZoneID", slot == 13 ? kNull : FixtureValue(teskHash(zone.keyName, zone.display))},
            {"StreamPath", orNull(voiceName)},
        };
        for (Field& setting : demoSubscriberSettings(n, type, anchors.openingGreetingId))
            row.push_back(std::move(setting));
        subscribers.insert(row);
        // The directory id is computed by the same functions as in the subscriber's row, so the
        // two tables can be joined on it.
        if (type != 10) {
            directorySubscribers.insert(
                {{"SubscriberObjectID", objectId},
                 {"Alias", person.alias},
                 {"DirectoryID", dominoPeople ? demoDominoPersonId(n) : demoDirectoryId("Directory", n)}});
            // Someone without a display name goes into the Domino directory under the alias, so
            // the entry has a name. The number n lets the directory be matched with the ids
            // computed here.
            if (dominoPeople)
                dominoPeople->push_back({n, person.displayName.value_or(person.alias), person.alias});
        }
        // Runs for every subscriber, also for those without a handler; the extension is then
        // empty.
        subscriberData.write({n, objectId, person, extension});
        // The handler's name falls back to the alias, so it is set even where the subscriber's own
        // DisplayName is Null. The voice name is the same recording as in the subscriber's row.
        if (hasHandler)
            handlers.write({*handlerId, person.alias, person.displayName ? person.displayName : person.alias, extension,
                            true, voiceName},
                           n);
    }
}

// Writes the public lists, with names that hold blanks, slashes and quotes. The domino flag must
// match the choice made for the subscribers, so that all directory ids are of one sort.
void writeDistributionLists(sqlite3* db, const Anchors& anchors, bool domino)
{
    TableInserter lists(db, "vw_DistributionList");
    struct List
    {
        const char* alias;
        const char* displayName;
        bool inDirectory;
        const char* extension;
        // False leaves both the owner's id and its type Null; the two are set or missing together.
        bool owned;
        bool voiceName;
    };
    const std::array<List, 7> kLists = {{
        {"allvoicemailusers", "All Voice Mail Users", true, "9900", true, true},
        {"allvoicemailenabledcontacts", "All Voice Mail-Enabled Contacts", true, "9901", true, false},
        {"sales team", "Sales Team", true, "9910", true, true},
        {"support/tier 1", "Support / Tier 1", true, "9920", false, true},
        {"o'neill project", "O'Neill Project", true, nullptr, true, false},
        {"escalations", "Escalations \"Urgent\"", true, "9930", false, false},
        {"serveronly", "Server-Only List", false, nullptr, true, true},
    }};
    int n = 0;
    for (const List& list : kLists) {
        // The position in the table gives the id, the hidden flag and the recording, so moving a
        // list changes all three. Only the second list is hidden, and only the last, which is not
        // in the directory, has a Null directory id. Voice names start at 3: the third list,
        // number 2, asks for recording number 5.
        lists.insert({
            {"SystemDListObjectID", demoObjectId("DistributionList", n)},
            {"Alias", list.alias},
            {"DisplayName", list.displayName},
            {"DirectoryID", !list.inDirectory ? kNull
                            : domino          ? FixtureValue(demoDominoListId(n))
                                              : FixtureValue(demoDirectoryId("Directory.List", n))},
            {"DTMFAccessID", orNull(list.extension)},
            {"HiddenInDirectory", yesNo(n == 1)},
            {"AdministratorObjectID", list.owned ? FixtureValue(anchors.administratorId) : kNull},
            {"AdministratorObjectIDType", list.owned ? FixtureValue(kTypeSubscriber) : kNull},
            {"StreamPath", list.voiceName ? FixtureValue(voiceNameStreamPath(n + 3)) : kNull},
        });
        ++n;
    }
}

// Writes the interview handlers, each of which goes on to the goodbye handler after its message.
// Number 1 has no recording, and number 2 marks its messages urgent and has no recipient.
void writeInterviewHandlers(sqlite3* db, const Anchors& anchors)
{
    TableInserter interviewers(db, "vw_InterviewHandler");
    struct Interviewer
    {
        const char* alias;
        const char* name;
        const char* extension;
    };
    const std::array<Interviewer, 3> kInterviewers = {{
        {"customersurvey", "Customer Survey", "7300"},
        {"jobapplications", "Job Applications", "7310"},
        {"callback/request", "Callback Request", nullptr},
    }};
    int n = 0;
    for (const Interviewer& interviewer : kInterviewers) {
        interviewers.insert({
            {"InterviewHandlerObjectID", demoObjectId("InterviewHandler", n)},
            {"Alias", interviewer.alias},
            {"TextName", interviewer.name},
            {"DTMFAccessID", orNull(interviewer.extension)},
            {"Language", kEnglish},
            {"SendUrgentMsg", int64_t{n == 2 ? 1 : 0}},
            {"AdministratorObjectID", anchors.administratorId},
            {"AdministratorObjectIDType", kTypeSubscriber},
            // The callback handler's recipient was deleted: it has none.
            {"RecipientObjectID", n == 2 ? kNull : FixtureValue(anchors.administratorId)},
            {"RecipientObjectIDType", n == 2 ? kNull : FixtureValue(kTypeSubscriber)},
            {"AfterMessageAction", int64_t{2}},
            {"AfterMessageConversation", "PHGreeting"},
            {"AfterMessageObjectID", anchors.goodbyeId},
            {"AfterMessageObjectIDType", kTypeCallHandler},
            {"StreamPath", n == 1 ? kNull : FixtureValue(greetingStreamPath(n + 7))},
        });
        ++n;
    }
}

// Writes the routing rules in the order of the table. RuleIndex counts across both types: the
// rules of type 1 have the indexes 0, 2 and 3, those of type 2 have 1 and 4.
void writeRoutingRules(sqlite3* db, const Anchors& anchors)
{
    TableInserter rules(db, "vw_Rule");
    struct Rule
    {
        const char* displayName;
        int64_t type;
        int64_t state;
        const char* condition;
        // Both are Null for the rules that name no object. The id is kept as written in the table,
        // with its braces or blanks, so whoever compares it with a handler's id has to strip them
        // first.
        FixtureValue actionObjectId;
        FixtureValue actionObjectType;
        const char* target;
        const char* language;
        int64_t flags;
    };
    // Object ids come with and without braces or with blanks around them, and two rules
    // name no object at all.
    const std::array<Rule, 5> kRules = {{
        {"Attempt Sign-In", 1, 1, "", kNull, kNull, "AttemptSignIn", nullptr, 0},
        {"Attempt Forward", 2, 1, "", kNull, kNull, "AttemptForward", nullptr, 0},
        {"Operator After Hours", 1, 0, "Schedule=Weekdays", "{" + anchors.operatorId + "}", kTypeCallHandler,
         "PHTransfer", "1033", 4},
        {"Opening Greeting", 1, 1, "", anchors.openingGreetingId, kTypeCallHandler, "PHGreeting", "1033", 0},
        {"Default Call Handler", 2, 1, "", " " + anchors.openingGreetingId + " ", kTypeCallHandler, "PHGreeting",
         nullptr, 1},
    }};
    int n = 0;
    for (const Rule& rule : kRules) {
        rules.insert({
            {"RoutingRuleObjectID", demoObjectId("Rule", n)},
            {"DisplayName", rule.displayName},
            {"RuleIndex", int64_t{n}},
            {"Type", rule.type},
            {"State", rule.state},
            {"Condition", rule.condition},
            {"Action", int64_t{2}},
            {"ActionObjectID", rule.actionObjectId},
            {"ActionObjectType", rule.actionObjectType},
            {"Target", rule.target},
            {"Language", orNull(rule.language)},
            {"flags", rule.flags},
        });
        ++n;
    }
}

} // namespace

// Ids are computed and not read back, so a row may name an object that is written later: the
// system handlers name the administrator before any subscriber exists. At least one subscriber is
// needed for that administrator to exist in the end.
void buildServerFixture(const std::string& path, const std::string& machineFolder, const DemoServerSize& size)
{
    tools::SqliteFileBuilder builder(path);
    // The tables have to exist before the first insert, so the schema comes ahead of everything
    // else.
    builder.execute(demoServerSql());
    // One transaction: a server of 100,000 subscribers is written in seconds.
    builder.execute("BEGIN;");
    sqlite3* db = builder.handle();
    const Anchors anchors;
    // Filled by writeSubscribers and read only at the end; it stays empty without a Domino back
    // end.
    std::vector<DemoDominoPerson> dominoPeople;

    writeConfiguration(db, machineFolder);
    writeSetupParameters(db);
    {
        // The block ends the writer, and with it its four table inserters, before writeLeftovers
        // opens its own on three of the same tables and before the file is finished.
        HandlerWriter handlers(db, anchors);
        // System handlers are numbered after the subscribers' primary ones.
        writeSystemCallHandlers(handlers, size.subscribers);
        writeSubscribers(db, handlers, anchors, size.subscribers, machineFolder + "/Olvane/Stream Files",
                         size.dominoDirectory ? &dominoPeople : nullptr);
    }
    writeDistributionLists(db, anchors, size.dominoDirectory);
    if (size.dominoDirectory) {
        TableInserter(db, "DominoAddressBook")
            .insert({{"server", kDemoDominoServer}, {"AddressBook", kDemoDominoAddressBook}});
    }
    // Adds its rows to tables the handlers already filled; its ids use kinds or numbers that
    // HandlerWriter does not, so they do not clash.
    writeLeftovers(db, anchors);
    writeDirectoryRows(db);
    writeInterviewHandlers(db, anchors);
    writeListsAndHandlers(db);
    writeRoutingRules(db, anchors);
    writeSystemObjects(db);

    // An exception before this point skips both the commit and finish(), so a half-filled database
    // is not put in place.
    builder.execute("COMMIT;");
    builder.finish();
    // Comes after finish(), so the directory file is written only once the database that holds the
    // same people is complete.
    if (size.dominoDirectory)
        writeDemoDominoDirectory(machineFolder + "/" + notes::kDirectoryFileName, dominoPeople);
}

} // namespace demo
