/*
 * Loads six server tables into memory as rows of optional text, then answers from those copies
 * which objects a chosen object leads to. The constructor does all the database reading; later
 * calls only scan the maps, whose column keys are in lower case. dependenciesOf follows pointers a
 * single step by way of where(), and gatheredFrom applies it to the selected rows and decides
 * which results become new listed rows. expectedTables needs no walk: it sorts such a set of rows
 * into the ids per table.
 */
#include "export/testing/DemoServerWalk.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

std::string lower(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative char values,
    // which bytes above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trimmed(const std::string& text)
{
    // Only blanks count, not tabs or line ends, and a text of nothing but blanks becomes empty.
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The names serve both as the SELECT source and as the keys of m_tables, so asking for a table not
// listed here throws std::out_of_range from at().
constexpr const char* kTables[] = {"vw_Subscriber",        "vw_CallHandler", "vw_InterviewHandler",
                                   "vw_NameLookupHandler", "vw_MenuEntry",   "vw_MessagingRule"};

} // namespace

DemoServerWalk::DemoServerWalk(const std::string& serverDatabase)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(serverDatabase.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + serverDatabase);
    for (const char* table : kTables) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, (std::string("SELECT * FROM ") + table).c_str(), -1, &statement, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        // The entry is created before the first step, so an empty table still has a key and at()
        // finds it.
        std::vector<Row>& rows = m_tables[table];
        while (sqlite3_step(statement) == SQLITE_ROW) {
            Row row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // SQLite's text pointer is valid only until the next step or finalize, so the
                // value is copied into the row at once.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                // Lookups by literal such as "alias" rely on this lower-casing. NULL stays
                // nullopt, distinct from an empty text.
                row[lower(sqlite3_column_name(statement, i))] = text ? std::optional<std::string>(text) : std::nullopt;
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
}

std::vector<DemoServerWalk::Row> DemoServerWalk::where(const std::string& table, const std::string& column,
                                                       const std::string& value) const
{
    // NULL never matches, not even an empty value. "AB1" finds "ab1", but "ab1 " does not, since
    // blanks are kept.
    std::vector<Row> out;
    for (const Row& row : m_tables.at(table)) {
        const auto& v = row.at(lower(column));
        if (v && lower(*v) == lower(value))
            out.push_back(row);
    }
    return out;
}

std::set<DependencyTuple> DemoServerWalk::dependenciesOf(DependencySource source, const std::string& objectId,
                                                         const std::string& subscriberObjectId) const
{
    // The ids the chosen object points at, by what they lead to.
    std::vector<std::string> toHandlers;
    std::vector<std::string> toSubscribers;
    const auto collect = [&](std::vector<std::string>& into, const std::string& table, const std::string& keyColumn,
                             const std::string& key, const std::string& pointer) {
        for (const Row& row : where(table, keyColumn, key))
            if (const auto& v = row.at(lower(pointer)))
                into.push_back(*v);
    };
    // These two kinds share menu entries, rules and the after-message target, because a subscriber
    // is given here by the ObjectID of its call handler.
    const bool handlerLike = source == DependencySource::Subscriber || source == DependencySource::CallHandler;
    if (handlerLike) {
        collect(toHandlers, "vw_MenuEntry", "ParentObjectID", objectId, "DestinationObjectID");
        collect(toHandlers, "vw_MessagingRule", "ParentObjectID", objectId, "DestinationObjectID");
        collect(toHandlers, "vw_CallHandler", "CallHandlerObjectID", objectId, "AfterMessageObjectID");
    }
    if (source == DependencySource::Subscriber)
        collect(toHandlers, "vw_Subscriber", "SubscriberObjectID", subscriberObjectId, "ExitObjectID");
    if (source == DependencySource::CallHandler) {
        collect(toSubscribers, "vw_CallHandler", "CallHandlerObjectID", objectId, "AdministratorObjectID");
        collect(toSubscribers, "vw_CallHandler", "CallHandlerObjectID", objectId, "RecipientObjectID");
    }
    if (source == DependencySource::NameLookupHandler)
        for (const char* action : {"ExitObjectID", "NoInputObjectID", "NoSelectionObjectID", "ZeroObjectID"})
            collect(toHandlers, "vw_NameLookupHandler", "NameLookupHandlerObjectID", objectId, action);
    if (source == DependencySource::InterviewHandler) {
        collect(toHandlers, "vw_InterviewHandler", "InterviewHandlerObjectID", objectId, "AfterMessageObjectID");
        collect(toSubscribers, "vw_InterviewHandler", "InterviewHandlerObjectID", objectId, "RecipientObjectID");
    }

    // Being a set, it merges repeats: two menu keys leading to the same handler give one tuple.
    std::set<DependencyTuple> out;
    // Runs parallel to idColumns, index by index; the number is the type reported for a hit in
    // that table.
    const std::pair<const char*, int32_t> handlerTables[] = {
        {"vw_CallHandler", 3}, {"vw_InterviewHandler", 5}, {"vw_NameLookupHandler", 6}};
    const char* idColumns[] = {"CallHandlerObjectID", "InterviewHandlerObjectID", "NameLookupHandlerObjectID"};
    // A pointer doesn't tell which kind of handler it names, so each id is tried in all three
    // tables, and one found in none adds nothing. The id reported is the handler row's own
    // spelling, not the pointer's.
    for (const std::string& id : toHandlers)
        for (size_t t = 0; t < std::size(handlerTables); ++t)
            for (const Row& h : where(handlerTables[t].first, idColumns[t], id))
                out.emplace(handlerTables[t].second, *h.at(lower(idColumns[t])), h.at("alias").value_or(""));
    // A subscriber is reported through its call handler: the tuple has type 3 and the handler's
    // id, but the subscriber's alias.
    for (const std::string& id : toSubscribers)
        for (const Row& s : where("vw_Subscriber", "SubscriberObjectID", id))
            out.emplace(3, s.at("callhandlerobjectid").value_or(""), s.at("alias").value_or(""));
    return out;
}

std::set<ListedRow> DemoServerWalk::gatheredFrom(const std::vector<ListedRow>& selected) const
{
    // The given rows stay in the result unchanged, selected or not.
    std::set<ListedRow> rows(selected.begin(), selected.end());
    std::set<std::string> listed;
    for (const ListedRow& row : selected)
        listed.insert(lower(std::get<0>(row)));
    // Adds a row unless its id is shorter than 10 characters without blanks or is already listed
    // in any case. The insert into listed both tests and records the id, so the first dependency
    // to reach an object determines its row.
    const auto add = [&](const std::string& id, const std::string& subscriberId, int32_t type) {
        if (trimmed(id).size() < 10 || !listed.insert(lower(id)).second)
            return;
        rows.emplace(id, subscriberId.empty() ? "<null>" : subscriberId, type, false);
    };
    // Iterates over the input, not over the growing result, so dependencies of added rows are not
    // followed: if A leads to B and B to C, selecting A adds B only.
    for (const auto& [objectId, subscriberId, type, isSelected] : selected) {
        if (!isSelected)
            continue;
        const std::string sub = subscriberId == "<null>" ? "" : trimmed(subscriberId);
        // Types 5 and 6 decide alone; otherwise the subscriber id does. It needs at least 11
        // characters after trimming, so one of exactly 10 still counts as a call handler.
        const DependencySource source = type == 5         ? DependencySource::InterviewHandler
                                        : type == 6       ? DependencySource::NameLookupHandler
                                        : sub.size() > 10 ? DependencySource::Subscriber
                                                          : DependencySource::CallHandler;
        for (const auto& [depType, id, alias] : dependenciesOf(source, objectId, sub)) {
            if (depType == 6) {
                add(id, "", 6);
            } else if (depType != 3) {
                add(id, "", 5);
            } else {
                // Only a call handler with an owner of type 1 or 2 and a recipient is added.
                for (const Row& h : where("vw_CallHandler", "CallHandlerObjectID", id)) {
                    // The type is compared as text, since all columns were read that way. A NULL
                    // type or a NULL recipient rules the handler out.
                    const auto& ownerType = h.at("administratorobjectidtype");
                    if (!ownerType || (*ownerType != "1" && *ownerType != "2") || !h.at("recipientobjectid"))
                        continue;
                    // NULL and "0" mean not primary; any other text, such as "1" or "-1", means
                    // primary.
                    const bool primary = h.at("isprimary").value_or("0") != "0";
                    // A primary handler H administered by S becomes (H, S, 1, false), any other
                    // (H, "<null>", 3, false). A primary one without administrator keeps type 1
                    // with "<null>".
                    add(id, primary ? h.at("administratorobjectid").value_or("") : "", primary ? 1 : 3);
                    break;
                }
            }
        }
    }
    return rows;
}

std::vector<std::pair<std::string, std::string>> DemoServerWalk::subscribers() const
{
    // A NULL subscriber type equals neither text, so such a row is left out.
    std::vector<std::pair<std::string, std::string>> out;
    for (const Row& s : m_tables.at("vw_Subscriber"))
        if (s.at("subscribertype") == "1" || s.at("subscribertype") == "3")
            out.emplace_back(s.at("callhandlerobjectid").value_or(""), s.at("subscriberobjectid").value_or(""));
    return out;
}

std::vector<std::string> DemoServerWalk::idsOf(const std::string& table, const std::string& idColumn) const
{
    // Gives one entry per row in reading order, with repeats kept and NULL turned into an empty
    // text.
    std::vector<std::string> out;
    for (const Row& row : m_tables.at(table))
        out.push_back(row.at(lower(idColumn)).value_or(""));
    return out;
}

ExpectedTables expectedTables(const std::set<ListedRow>& listed)
{
    // The selected flag plays no part, and rows of other types are dropped. The multisets keep
    // repeats, so a row expected twice counts twice.
    ExpectedTables out;
    for (const auto& [objectId, subscriberId, type, selected] : listed) {
        // A subscriber row counts in two tables: (H, S, 1, true) puts S among the subscribers and
        // H among the call handlers.
        if (type == 1) {
            out.subscribers.insert(subscriberId);
            out.callHandlers.insert(objectId);
        } else if (type == 3) {
            out.callHandlers.insert(objectId);
        } else if (type == 5) {
            out.interviewers.insert(objectId);
        } else if (type == 6) {
            out.nameLookupHandlers.insert(objectId);
        }
    }
    return out;
}
