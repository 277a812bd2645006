/*
 * Fills the system-wide tables from fixed arrays, one function for each subject, all run in turn
 * by writeSystemObjects. An object's id comes from its kind and its position, so the order of an
 * array is part of the data: moving a row changes the id that other rows or other tables use for
 * it. Classes of service reach the restriction tables through such positions, while locations and
 * schedules refer to nothing else here.
 */
#include "demo/DemoSystemObjects.h"

#include "demo/DemoObjectIds.h"
#include "demo/TableInserter.h"

#include <array>
#include <string>

namespace demo {

namespace {

// Any negative number stands for no reference and becomes Null, which is how the -1 entries of the
// classes of service reach the database.
FixtureValue idOrNull(const char* kind, int n)
{
    return n < 0 ? kNull : FixtureValue(demoObjectId(kind, n));
}

// A name longer than any the server's own tools let one type.
std::string overLong(const std::string& start)
{
    // Whole repeats are added until the text has at least 1200 characters, so it usually ends a
    // little over: "archive" has 7, each repeat adds 12, and 100 repeats give 1207. The joining
    // word makes the loop end even for an empty start.
    std::string text = start;
    while (text.size() < 1200)
        text += " and " + start;
    return text;
}

// The restriction tables; COS rows name them by number (-1: none).
enum RestrictionTable { kDefaultFax, kDefaultOutdial, kDefaultTransfer, kLongDistance, kLegacy };

// The rows must stand in the order of the RestrictionTable enum, since the enum value is the
// number from which patterns and classes compute a table's id.
void writeRestrictionTables(sqlite3* db)
{
    TableInserter tables(db, "vw_RestrictionTable");
    struct Table
    {
        std::string name;
        bool defaultBlocked;
        FixtureValue maxDigits;
        FixtureValue minDigits;
    };
    const std::array<Table, 5> kTables = {{
        {"Default Fax", false, int64_t{30}, int64_t{1}},
        {"Default Outdial", false, int64_t{30}, int64_t{1}},
        {"Default Transfer", true, int64_t{30}, int64_t{1}},
        {"Sales Long Distance", false, int64_t{24}, int64_t{7}},
        // Left from an upgrade: no digit limits were ever set.
        {overLong("Legacy restriction table kept for the old branch offices"), true, kNull, kNull},
    }};
    // Counts in step with the enum, so the fifth row gets number 4, the value of kLegacy.
    int n = 0;
    for (const Table& t : kTables) {
        tables.insert({
            {"RestrictionObjectID", demoObjectId("RestrictionTable", n)},
            {"TextName", t.name},
            {"DefaultBlocked", yesNo(t.defaultBlocked)},
            {"MaxDigits", t.maxDigits},
            {"MinDigits", t.minDigits},
        });
        ++n;
    }

    // The server hands the patterns out in no particular order: tables interleaved and
    // each table's patterns not by Index.
    TableInserter patterns(db, "vw_RestrictionPattern");
    struct Pattern
    {
        int table;
        int64_t index;
        FixtureValue numberPattern;
        bool blocked;
    };
    // The three Default Outdial rows arrive with Index 2, 0 and 1. A reader has to sort by Index
    // within each table to get the two blocked prefixes ahead of the catch-all "*".
    const std::array<Pattern, 14> kPatterns = {{
        {kDefaultFax, 1, std::string("*"), false},
        {kDefaultOutdial, 2, std::string("*"), false},
        {kDefaultTransfer, 0, std::string("9011*"), true},
        {kDefaultOutdial, 0, std::string("9011*"), true},
        {kDefaultTransfer, 2, std::string("*"), false},
        {kDefaultOutdial, 1, std::string("91900*"), true},
        {kDefaultFax, 0, std::string("9011*"), true},
        {kDefaultTransfer, 1, std::string("91???????????"), true},
        {kLongDistance, 1, std::string("91*"), false},
        {kLongDistance, 0, std::string("9011*"), true},
        {kLongDistance, 2, std::string("*"), true},
        // A pattern whose digits were never entered, and one pasted in far too long.
        {kLegacy, 0, kNull, true},
        {kLegacy, 1, std::string(300, '9'), false},
        {kLegacy, 2, std::string("*"), true},
    }};
    for (const Pattern& p : kPatterns) {
        patterns.insert({
            {"ParentObjectID", demoObjectId("RestrictionTable", p.table)},
            {"Index", p.index},
            {"NumberPattern", p.numberPattern},
            {"Blocked", yesNo(p.blocked)},
        });
    }
}

// Each class names three restriction tables, one each for transfer, fax and outcalls, and they may
// be the same table or none.
void writeClassesOfService(sqlite3* db)
{
    TableInserter classes(db, "vw_COS");
    struct ClassOfService
    {
        const char* alias;
        std::string name;
        int64_t maxMsgLen;
        int xfer;
        int fax;
        int outcall;
    };
    // The first three are the classes the subscribers belong to.
    const std::array<ClassOfService, 5> kClasses = {{
        {"defaultadministrator", "Default Administrator", 1200, kDefaultTransfer, kDefaultFax, kDefaultOutdial},
        {"defaultsubscriber", "Default Subscriber", 300, kDefaultTransfer, kDefaultFax, kDefaultOutdial},
        {"sales/field", "Sales Field Staff", 300, kLongDistance, -1, kLongDistance},
        {"nooutside", "  No Outside Calls  ", 120, -1, -1, -1},
        {"legacy", overLong("Legacy class of service"), 60, kLegacy, kLegacy, kLegacy},
    }};
    // The position numbers the class. New classes belong at the end, where they leave the
    // subscribers' first three ids alone.
    int n = 0;
    for (const ClassOfService& c : kClasses) {
        classes.insert({
            {"COSObjectID", demoObjectId("COS", n)},
            {"Alias", c.alias},
            {"TextName", c.name},
            {"MaxMsgLen", c.maxMsgLen},
            {"XferRestrictionObjectID", idOrNull("RestrictionTable", c.xfer)},
            {"FaxRestrictionObjectID", idOrNull("RestrictionTable", c.fax)},
            {"OutcallRestrictionObjectID", idOrNull("RestrictionTable", c.outcall)},
        });
        ++n;
    }
}

// Location numbers are written out in each row instead of counted, so they stay put when rows are
// reordered.
void writeLocations(sqlite3* db)
{
    TableInserter locations(db, "vw_Location");
    // The first is the server's own location, where every demo subscriber is.
    locations.insert({{"LocationObjectID", demoObjectId("Location", 0)},
                      {"Alias", "default"},
                      {"TextName", "Default System Location"},
                      {"DTMFAccessID", "1"}});
    // The name ends in a blank and there is no access id, so a reader meets both untrimmed text
    // and a Null.
    locations.insert({{"LocationObjectID", demoObjectId("Location", 1)},
                      {"Alias", "branch/north"},
                      {"TextName", "North Branch Office "},
                      {"DTMFAccessID", kNull}});
    // Here the name is Null and only the over-long alias identifies the location.
    locations.insert({{"LocationObjectID", demoObjectId("Location", 2)},
                      {"Alias", overLong("archive")},
                      {"TextName", kNull},
                      {"DTMFAccessID", "88"}});
}

// A day's active half hours, from the first to the last (exclusive), as 48 flags.
std::string halfHours(int first, int last)
{
    // Flag i covers the half hour starting i * 30 minutes after midnight. For 16 and 34 the flags
    // 16 to 33 are set, 18 half hours from 8:00 to 17:00. Equal bounds set nothing, and last must
    // not exceed 48 because the index is not checked.
    std::string day(48, '0');
    for (int i = first; i < last; ++i)
        day[static_cast<size_t>(i)] = '1';
    return day;
}

void writeSchedules(sqlite3* db)
{
    TableInserter schedules(db, "vw_Schedule");
    const std::string all = halfHours(0, 48);
    // A day of 48 zeros is set up but never active, which differs from the Null of a day that was
    // not set up.
    const std::string none = halfHours(0, 0);
    const std::string office = halfHours(16, 34); // 8:00 to 17:00
    struct Schedule
    {
        FixtureValue name;
        bool ignoreHolidays;
        std::array<FixtureValue, 7> days; // Sunday first
    };
    // "All Hours" and "Weekdays" are the schedules the call handlers name.
    const std::array<Schedule, 4> kSchedules = {{
        {std::string("All Hours"), true, {all, all, all, all, all, all, all}},
        {std::string("Weekdays"), false, {none, office, office, office, office, office, none}},
        // A schedule whose weekend was never set up.
        {std::string("Support Extended Hours"),
         false,
         {kNull, halfHours(14, 40), halfHours(14, 40), halfHours(14, 40), halfHours(14, 40), halfHours(14, 40), kNull}},
        {kNull, false, {none, none, none, none, none, none, none}},
    }};
    // Numbers the schedules for their ids only; the fourth has no display name, so its id is all
    // that tells it apart.
    int n = 0;
    for (const Schedule& s : kSchedules) {
        schedules.insert({
            {"ScheduleObjectID", demoObjectId("Schedule", n)},
            {"DisplayName", s.name},
            {"IgnoreHolidays", yesNo(s.ignoreHolidays)},
            {"Sunday", s.days[0]},
            {"Monday", s.days[1]},
            {"Tuesday", s.days[2]},
            {"Wednesday", s.days[3]},
            {"Thursday", s.days[4]},
            {"Friday", s.days[5]},
            {"Saturday", s.days[6]},
        });
        ++n;
    }
}

} // namespace

// Restriction tables are written before the classes of service that name them. The ids are
// computed on both sides, so nothing is handed from one step to the next.
void writeSystemObjects(sqlite3* db)
{
    writeRestrictionTables(db);
    writeClassesOfService(db);
    writeLocations(db);
    writeSchedules(db);
}

} // namespace demo
