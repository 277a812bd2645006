/*
 * Prints a summary of the call handlers' rules by running small read-only queries and putting
 * their results straight into the text. Single numbers go through count, lists of names through
 * column and joined. Greeting recordings take one step more: each distinct path from the database
 * is checked against the file system, and the bad ones are listed. No state is kept between calls,
 * and the caller keeps the open database.
 */
#include "demo/DemoRuleListing.h"

#include <sqlite3.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace demo {

namespace {

// Returns the first column of every row as text, a NULL as an empty string. A query that cannot be
// prepared gives no values; the statement is then null, which sqlite3_finalize accepts. Each text
// is copied at once because SQLite may discard it at the next step.
std::vector<std::string> column(sqlite3* db, const char* sql)
{
    std::vector<std::string> values;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
    }
    sqlite3_finalize(statement);
    return values;
}

// A COUNT(*) query gives exactly one row, so any other number of values means that it failed.
std::string count(sqlite3* db, const char* sql)
{
    const std::vector<std::string> values = column(db, sql);
    return values.size() == 1 ? values[0] : "-1";
}

std::string joined(const std::vector<std::string>& values)
{
    std::string out;
    for (const std::string& value : values)
        out += (out.empty() ? "" : ", ") + value;
    return out.empty() ? "none" : out;
}

// A recording as the export would find it: missing, too short to be audio, or its size.
std::string recordingState(const std::string& streamFilesFolder, const std::string& streamPath)
{
    std::error_code ec;
    const fs::path file = fs::path(streamFilesFolder) / streamPath;
    if (!fs::is_regular_file(file, ec))
        return streamPath + " (no such file)";
    const auto size = fs::file_size(file, ec);
    // 99 bytes gives "(99 bytes, too short to be a recording)" and 100 gives "(100 bytes)".
    // listHandlerRules tells a good recording by the text "bytes)", so the two wordings must
    // change together.
    return streamPath + " (" + std::to_string(size) + " bytes" + (size < 100 ? ", too short to be a recording)" : ")");
}

} // namespace

void listHandlerRules(sqlite3* db, const std::string& streamFilesFolder, std::ostream& out)
{
    // Serves every table whose rows name their handler in ParentObjectID. A row where that column
    // is NULL is not counted, as NOT IN is then not true.
    const char* const gone = "ParentObjectID NOT IN (SELECT CallHandlerObjectID FROM vw_CallHandler)";
    out << "Call handler rules:\n";
    out << "  menu keys: " << count(db, "SELECT COUNT(*) FROM vw_MenuEntry") << " ("
        << count(db, "SELECT COUNT(*) FROM vw_MenuEntry WHERE Action<>0 OR Locked<>0") << " configured or locked, "
        << count(db, "SELECT COUNT(*) FROM vw_MenuEntry WHERE Action=0 AND Locked=0") << " unconfigured, "
        << count(db, ("SELECT COUNT(*) FROM vw_MenuEntry WHERE " + std::string(gone)).c_str())
        << " of a deleted handler)\n";
    // Recorded and not recorded add up to the total. The last two counts overlap with these:
    // expired greetings are part of the unrecorded ones, and one without an expiry time is not
    // among them.
    out << "  greetings: " << count(db, "SELECT COUNT(*) FROM vw_MessagingRule") << " ("
        << count(db, "SELECT COUNT(*) FROM vw_MessagingRule WHERE StreamPath IS NOT NULL") << " recorded, "
        << count(db, "SELECT COUNT(*) FROM vw_MessagingRule WHERE StreamPath IS NULL") << " not recorded, "
        << count(db, "SELECT COUNT(*) FROM vw_MessagingRule WHERE StreamPath IS NULL AND "
                     "TimeExpires < datetime('now','localtime')")
        << " expired and not recorded, "
        << count(db, ("SELECT COUNT(*) FROM vw_MessagingRule WHERE " + std::string(gone)).c_str())
        << " of a deleted handler)\n";
    std::vector<std::string> badRecordings;
    for (const std::string& path :
         column(db, "SELECT DISTINCT StreamPath FROM vw_MessagingRule WHERE StreamPath IS NOT NULL ORDER BY 1")) {
        const std::string state = recordingState(streamFilesFolder, path);
        if (state.find("bytes)") == std::string::npos)
            badRecordings.push_back(state);
    }
    out << "  greeting recordings that are no good: " << joined(badRecordings) << "\n";
    out << "  contact rules: " << count(db, "SELECT COUNT(*) FROM vw_ContactRule") << " ("
        << count(db, ("SELECT COUNT(*) FROM vw_ContactRule WHERE " + std::string(gone)).c_str())
        << " of a deleted handler)\n";
    // A handler with exactly one rule of the alias "Standard" appears neither here nor in the next
    // list.
    out << "  handlers without a standard contact rule: "
        << joined(column(db, "SELECT Alias FROM vw_CallHandler h WHERE NOT EXISTS (SELECT 1 FROM ContactRule c "
                             "WHERE c.ParentObjectID=h.CallHandlerObjectID AND c.Alias='Standard') ORDER BY 1"))
        << "\n";
    // Grouping by the handler's id, not its alias, names a handler with three such rules once.
    out << "  handlers with more than one standard contact rule: "
        << joined(column(db, "SELECT h.Alias FROM vw_CallHandler h JOIN ContactRule c "
                             "ON c.ParentObjectID=h.CallHandlerObjectID AND c.Alias='Standard' "
                             "GROUP BY h.CallHandlerObjectID HAVING COUNT(*) > 1 ORDER BY 1"))
        << "\n";
}

} // namespace demo
