/*
 * Writes a Notes directory as rows of a SQLite file: databases, notes, their items with ordered
 * values, and faults with a status. The constructor replaces any old file, creates the tables and
 * begins a transaction; the add methods all write through insert, and finish commits and closes,
 * so nothing can be added after it. addPerson and addGroup are built from addNote and addItem,
 * with the note id tying the rows together.
 */
#include "demo/NotesDirectoryBuilder.h"

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>

namespace demo {

using notes::kTypeText;
using notes::kTypeTextList;
using notes::unidText;
using notes::UnidWords;

namespace {

// NoteID in Notes is the only key, so repeated databases, items or faults are kept as separate
// rows. NOCASE makes "person" equal "Person" in comparisons.
const char* const kSchema = R"sql(
CREATE TABLE Databases (Server TEXT COLLATE NOCASE, FileName TEXT COLLATE NOCASE);
CREATE TABLE Notes (NoteID INTEGER PRIMARY KEY, UNID TEXT COLLATE NOCASE);
CREATE TABLE Items (NoteID INTEGER, Name TEXT COLLATE NOCASE, Type INTEGER);
CREATE TABLE ItemValues (NoteID INTEGER, Name TEXT COLLATE NOCASE, Position INTEGER, Value TEXT);
CREATE TABLE Faults (Operation TEXT COLLATE NOCASE, Argument TEXT COLLATE NOCASE, Status INTEGER);
)sql";

} // namespace

NotesDirectoryBuilder::NotesDirectoryBuilder(const std::string& path)
{
    std::remove(path.c_str());
    if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK) {
        // The error text belongs to the connection, which sqlite3_open usually hands back even on
        // failure, so it is copied before the close.
        const std::string message = sqlite3_errmsg(m_db);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error("cannot create the Notes directory file " + path + ": " + message);
    }
    execute(kSchema);
    execute("BEGIN");
}

// Without finish the transaction is still open here and closing discards its rows; the tables
// stay, since they were created before BEGIN.
NotesDirectoryBuilder::~NotesDirectoryBuilder()
{
    sqlite3_close(m_db);
}

void NotesDirectoryBuilder::execute(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("Notes directory file: " + message);
    }
}

// Binds all numbers first and then all texts, so the SQL must name its integer columns ahead of
// its text columns. For (NoteID, Type, Name), the numbers fill placeholders 1 and 2 and the name
// fills 3.
void NotesDirectoryBuilder::insert(const char* sql, const std::vector<std::optional<std::string>>& texts,
                                   const std::vector<int64_t>& numbers)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("Notes directory file: ") + sqlite3_errmsg(m_db));
    int index = 1;
    for (int64_t number : numbers)
        sqlite3_bind_int64(statement, index++, number);
    for (const auto& text : texts) {
        // An absent text becomes NULL, while an empty one is stored as a text of length zero.
        if (text)
            sqlite3_bind_text(statement, index++, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(statement, index++);
    }
    const int rc = sqlite3_step(statement);
    // Finalized before the result is tested, so a throw leaks no statement; one left over would
    // also make the sqlite3_close in finish fail.
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        throw std::runtime_error(std::string("Notes directory file: ") + sqlite3_errmsg(m_db));
}

void NotesDirectoryBuilder::addDatabase(const std::string& server, const std::string& fileName)
{
    insert("INSERT INTO Databases (Server, FileName) VALUES (?, ?)", {server, fileName}, {});
}

int64_t NotesDirectoryBuilder::addNote(const std::optional<UnidWords>& unid)
{
    // NoteID is left out, so SQLite numbers the notes itself, starting at 1 in a new file.
    insert("INSERT INTO Notes (UNID) VALUES (?)", {unid ? std::optional(unidText(*unid)) : std::nullopt}, {});
    return sqlite3_last_insert_rowid(m_db);
}

// Values are numbered from 0 in the order given and found again by note id and name. An empty list
// still writes the Items row, so the item exists without values.
void NotesDirectoryBuilder::addItem(int64_t noteId, const std::string& name, uint16_t type,
                                    const std::vector<std::string>& values)
{
    insert("INSERT INTO Items (NoteID, Type, Name) VALUES (?, ?, ?)", {name}, {noteId, type});
    int64_t position = 0;
    for (const std::string& value : values)
        insert("INSERT INTO ItemValues (NoteID, Position, Name, Value) VALUES (?, ?, ?, ?)", {name, value},
               {noteId, position++});
}

void NotesDirectoryBuilder::addFault(const std::string& operation, const std::string& argument, LNSTATUS status)
{
    insert("INSERT INTO Faults (Status, Operation, Argument) VALUES (?, ?, ?)", {operation, argument},
           {static_cast<int64_t>(status)});
}

int64_t NotesDirectoryBuilder::addPerson(const UnidWords& unid, const std::vector<std::string>& fullNames,
                                         const std::string& shortName, bool subscriber)
{
    const int64_t note = addNote(unid);
    addItem(note, "Type", kTypeTextList, {"Person"});
    addItem(note, "Form", kTypeText, {"Person"});
    addItem(note, "FullName", kTypeTextList, fullNames);
    addItem(note, "ShortName", kTypeText, {shortName});
    // A person who is no subscriber lacks these two items altogether; they are not written as
    // empty.
    if (subscriber) {
        addItem(note, "KXP_OBJECT_TYPE", kTypeText, {"1"});
        addItem(note, "KXP_SUBSCRIBER_TYPE", kTypeText, {"3"});
    }
    return note;
}

int64_t NotesDirectoryBuilder::addGroup(const UnidWords& unid, const std::string& listName,
                                        const std::vector<std::string>& members)
{
    const int64_t note = addNote(unid);
    addItem(note, "Type", kTypeTextList, {"Group"});
    addItem(note, "Form", kTypeText, {"Group"});
    addItem(note, "ListName", kTypeText, {listName});
    addItem(note, "Members", kTypeTextList, members);
    return note;
}

void NotesDirectoryBuilder::finish()
{
    execute("COMMIT");
    if (sqlite3_close(m_db) != SQLITE_OK)
        throw std::runtime_error("Notes directory file: cannot close");
    // Turns the destructor's sqlite3_close into a no-op, as SQLite accepts a null handle.
    m_db = nullptr;
}

// The same n gives the same id and different n give different ones: 1 yields 0x5A000001,
// 0x11112222, 0x33334444, 0x55550001.
UnidWords sequentialUnid(uint32_t n)
{
    return {0x5A000000 + n, 0x11112222, 0x33334444, 0x55550000 + n};
}

// The part after the "01" prefix is the same text addNote stores as the note's UNID.
std::string dominoDirectoryId(const UnidWords& unid)
{
    return "01" + unidText(unid);
}

} // namespace demo
