#pragma once
// The directory file behind the Notes library stand-in: one SQLite file,
// "NotesDirectory.db" in the machine folder, holding the Domino directory databases
// the machine can reach, their documents with their items, and the failures a test
// wants the library to report. GroupDump reaches it only through the library.
//
// Format (text compares without case):
//
//   Databases (Server TEXT, FileName TEXT)
//       The server and database-file names that GetDatabase accepts; every pair names
//       the one directory of this file. The names are looked up, never used as paths.
//   Notes (NoteID INTEGER PRIMARY KEY, UNID TEXT)
//       One row per document, in directory order. UNID: the universal note id as 32
//       hexadecimal digits, the four 32-bit words in stored order (two of the file
//       part, two of the note part); NULL for a document that has none.
//   Items (NoteID INTEGER, Name TEXT, Type INTEGER)
//       The items of a document with their type: 1280 text, 1281 text list, 768
//       number (any other number is kept as given).
//   ItemValues (NoteID INTEGER, Name TEXT, Position INTEGER, Value TEXT)
//       The values of an item in Position order; a text list without rows is empty.
//   Faults (Operation TEXT, Argument TEXT, Status INTEGER)
//       Failures to report: the named call returns Status instead of working when
//       Argument is empty or matches. Operations and what Argument is matched with:
//       Initialize (any), GetDatabase and OpenDatabase (the file name, equal),
//       GetDocument and OpenDocument (the 32-digit UNID, equal), Search (a text the
//       formula contains).
//
// The whole directory is read at once when a database opens and kept in memory with
// an index of item values, so a search costs a few look-ups however large the
// directory is.

#include "platform/notes/NotesStatus.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace notes {

// Item types the library knows by number.
inline constexpr uint16_t kTypeNumber = 768;
inline constexpr uint16_t kTypeText = 1280;
inline constexpr uint16_t kTypeTextList = 1281;

using UnidWords = std::array<uint32_t, 4>;

struct Item
{
    uint16_t type = kTypeText;
    std::vector<std::string> values;
};

struct Note
{
    std::optional<UnidWords> unid;
    // Keyed by the item name in lower case.
    std::map<std::string, Item> items;

    // The item of that name (case ignored), or nullptr.
    const Item* item(const std::string& name) const;
};

struct Fault
{
    std::string operation;
    std::string argument;
    LNSTATUS status = LNNOERROR;
};

// The file's faults, readable without reading the directory (the session needs them
// before any database is opened).
std::vector<Fault> readFaults(const std::string& path);

// The status a fault list sets for a call, LNNOERROR when none applies. containsMatch
// makes the argument a text that must occur in subject (case ignored), else it must
// equal it (case ignored).
LNSTATUS faultFor(const std::vector<Fault>& faults, const std::string& operation, const std::string& subject,
                  bool containsMatch = false);

class Directory
{
public:
    // Reads the file. LNERR_FILE_NOT_FOUND when there is no file, LNERR_DATABASE_DAMAGED
    // when it cannot be read as a directory file; out is then left empty.
    static LNSTATUS load(const std::string& path, std::shared_ptr<const Directory>& out);

    // True when the file lists this server and database file.
    bool servesServer(const std::string& server) const;
    bool servesFile(const std::string& server, const std::string& fileName) const;

    const std::vector<Note>& notes() const { return m_notes; }
    // The note with that universal id, or -1.
    int64_t noteByUnid(const UnidWords& unid) const;
    // The notes that have an item of that name holding that value (case ignored), in
    // directory order.
    const std::vector<size_t>& notesWithValue(const std::string& itemName, const std::string& value) const;

    const std::vector<Fault>& faults() const { return m_faults; }

private:
    std::vector<std::pair<std::string, std::string>> m_databases; // lower-case server, file
    std::vector<Note> m_notes;
    std::map<UnidWords, size_t> m_byUnid;
    std::unordered_map<std::string, std::vector<size_t>> m_byValue; // "name\0value", lower case
    std::vector<Fault> m_faults;
};

// The name of the directory file in the machine folder.
inline constexpr const char* kDirectoryFileName = "NotesDirectory.db";

// The directory file of the machine folder.
std::string directoryFilePath();

// The universal id as the file writes it: 32 upper-case hexadecimal digits.
std::string unidText(const UnidWords& unid);
// Reads 32 hexadecimal digits; nothing for anything else.
std::optional<UnidWords> parseUnidText(const std::string& text);

// Lower-case copy (ASCII letters).
std::string lower(const std::string& text);

} // namespace notes
