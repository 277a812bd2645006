/*
 * Reads the SQLite directory file into memory and answers look-ups from there. Directory::load
 * runs one query per table, ties items and values to their notes through a temporary map from
 * NoteID to position, then builds one index by universal id and one by item name and value.
 * Positions in the note vector serve as note numbers everywhere, so the vector must not be
 * reordered once the indexes exist. Names and values are compared through lower(), on the storing
 * side as well as the asking side.
 */
#include "platform/notes/NotesDirectoryFile.h"

#include "platform/files/MachineFolder.h"

#include <sqlite3.h>

#include <cstdio>
#include <sys/stat.h>

namespace notes {

namespace {

// A read-only connection to the directory file, closed on every path.
class Connection
{
public:
    explicit Connection(const std::string& path)
    {
        // SQLite can hand back a handle even when opening fails, so it is closed here too. The
        // null left behind makes each() return false, and closing null in the destructor does
        // nothing.
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a query and hands each row to the reader; false when the query fails
    // (a file that is no database, a table that is missing).
    template <class Reader> bool each(const char* sql, Reader reader)
    {
        if (!m_db)
            return false;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return false;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            reader(statement);
        sqlite3_finalize(statement);
        // The loop also ends on an error; only SQLITE_DONE means that every row was delivered. On
        // false, the reader may already have seen some rows.
        return rc == SQLITE_DONE;
    }

private:
    sqlite3* m_db = nullptr;
};

std::string column(sqlite3_stmt* statement, int index)
{
    // SQLite owns this text and may discard it at the next step, so a copy is returned. A NULL
    // column becomes an empty text.
    const unsigned char* text = sqlite3_column_text(statement, index);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

std::string valueKey(const std::string& itemName, const std::string& value)
{
    std::string key = lower(itemName);
    // The NUL keeps the two parts apart: without it, name "ab" with value "c" and name "a" with
    // value "bc" would share one key. Texts from column() end at the first NUL, so they cannot
    // contain the separator.
    key.push_back('\0');
    key += lower(value);
    return key;
}

bool isFile(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string unidText(const UnidWords& unid)
{
    // Four words of eight digits each, plus the closing NUL.
    char text[33];
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", unid[0], unid[1], unid[2], unid[3]);
    return text;
}

std::optional<UnidWords> parseUnidText(const std::string& text)
{
    if (text.size() != 32)
        return std::nullopt;
    UnidWords words{};
    for (size_t i = 0; i < 32; ++i) {
        const char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else
            return std::nullopt;
        // Eight digits go to each word, highest first: characters 0 to 7 fill word 0, 8 to 15 word
        // 1. For "0000001F" the last two steps give 1, then 1 * 16 + 15 = 31.
        words[i / 8] = (words[i / 8] << 4) | digit;
    }
    return words;
}

const Item* Note::item(const std::string& name) const
{
    const auto it = items.find(lower(name));
    return it == items.end() ? nullptr : &it->second;
}

std::vector<Fault> readFaults(const std::string& path)
{
    std::vector<Fault> faults;
    if (!isFile(path))
        return faults;
    Connection db(path);
    // The outcome is ignored on purpose of the signature: a file without a Faults table simply
    // yields an empty list.
    db.each("SELECT Operation, Argument, Status FROM Faults", [&](sqlite3_stmt* s) {
        faults.push_back({column(s, 0), column(s, 1), static_cast<LNSTATUS>(sqlite3_column_int64(s, 2))});
    });
    return faults;
}

LNSTATUS faultFor(const std::vector<Fault>& faults, const std::string& operation, const std::string& subject,
                  bool containsMatch)
{
    const std::string wanted = lower(operation);
    const std::string lowerSubject = lower(subject);
    for (const Fault& fault : faults) {
        if (lower(fault.operation) != wanted)
            continue;
        const std::string argument = lower(fault.argument);
        // An empty argument applies to every subject. The first applicable row decides, so a
        // general row placed before a specific one hides it.
        const bool applies = argument.empty() || (containsMatch ? lowerSubject.find(argument) != std::string::npos
                                                                : lowerSubject == argument);
        if (applies)
            return fault.status;
    }
    return LNNOERROR;
}

LNSTATUS Directory::load(const std::string& path, std::shared_ptr<const Directory>& out)
{
    out.reset();
    if (!isFile(path))
        return LNERR_FILE_NOT_FOUND;
    auto directory = std::make_shared<Directory>();
    Connection db(path);
    std::map<int64_t, size_t> byNoteId;
    // The queries are chained through ok, so the first failure skips the rest, and out stays
    // empty.
    bool ok = db.each("SELECT Server, FileName FROM Databases", [&](sqlite3_stmt* s) {
        directory->m_databases.emplace_back(lower(column(s, 0)), lower(column(s, 1)));
    });
    // The sort order fixes each note's position, which is what directory order means in search
    // results.
    ok = ok && db.each("SELECT NoteID, UNID FROM Notes ORDER BY NoteID", [&](sqlite3_stmt* s) {
        Note note;
        if (sqlite3_column_type(s, 1) != SQLITE_NULL)
            note.unid = parseUnidText(column(s, 1));
        byNoteId[sqlite3_column_int64(s, 0)] = directory->m_notes.size();
        directory->m_notes.push_back(std::move(note));
    });
    // Must run before the values are read, because a value is kept only if its item is already
    // declared. Names differing only in case fall together into one item.
    ok = ok && db.each("SELECT NoteID, Name, Type FROM Items", [&](sqlite3_stmt* s) {
        const auto it = byNoteId.find(sqlite3_column_int64(s, 0));
        if (it != byNoteId.end())
            directory->m_notes[it->second].items[lower(column(s, 1))].type =
                static_cast<uint16_t>(sqlite3_column_int(s, 2));
    });
    ok = ok &&
         db.each("SELECT NoteID, Name, Value FROM ItemValues ORDER BY NoteID, Name, Position", [&](sqlite3_stmt* s) {
             const auto it = byNoteId.find(sqlite3_column_int64(s, 0));
             if (it == byNoteId.end())
                 return;
             Note& note = directory->m_notes[it->second];
             const auto item = note.items.find(lower(column(s, 1)));
             // A value of an item that the note does not declare is not part of it.
             if (item != note.items.end())
                 item->second.values.push_back(column(s, 2));
         });
    if (!ok)
        return LNERR_DATABASE_DAMAGED;
    directory->m_faults = readFaults(path);

    for (size_t i = 0; i < directory->m_notes.size(); ++i) {
        const Note& note = directory->m_notes[i];
        // emplace keeps the first entry, so of two notes with the same id the earlier one is
        // found.
        if (note.unid)
            directory->m_byUnid.emplace(*note.unid, i);
        for (const auto& [name, item] : note.items) {
            for (const std::string& value : item.values) {
                std::vector<size_t>& list = directory->m_byValue[valueKey(name, value)];
                // Notes are visited in ascending order, so checking the last entry is enough to
                // avoid duplicates. If note 3 holds "Ann" and "ANN", both give the same key and 3
                // is listed once.
                if (list.empty() || list.back() != i)
                    list.push_back(i);
            }
        }
    }
    out = std::move(directory);
    return LNNOERROR;
}

bool Directory::servesServer(const std::string& server) const
{
    const std::string wanted = lower(server);
    for (const auto& [name, file] : m_databases) {
        if (name == wanted)
            return true;
    }
    return false;
}

bool Directory::servesFile(const std::string& server, const std::string& fileName) const
{
    // Both names must match within the same row; a file listed under another server does not
    // count.
    const std::pair<std::string, std::string> wanted{lower(server), lower(fileName)};
    for (const auto& entry : m_databases) {
        if (entry == wanted)
            return true;
    }
    return false;
}

int64_t Directory::noteByUnid(const UnidWords& unid) const
{
    const auto it = m_byUnid.find(unid);
    return it == m_byUnid.end() ? -1 : static_cast<int64_t>(it->second);
}

const std::vector<size_t>& Directory::notesWithValue(const std::string& itemName, const std::string& value) const
{
    // Static, so the returned reference stays valid when nothing is found.
    static const std::vector<size_t> kNone;
    const auto it = m_byValue.find(valueKey(itemName, value));
    return it == m_byValue.end() ? kNone : it->second;
}

std::string directoryFilePath()
{
    return platform::machinePath(kDirectoryFileName);
}

} // namespace notes
