#pragma once
// Writes a Notes directory file (format in platform/notes/NotesDirectoryFile.h): the
// demo machine builder and the tests make their Domino directories with it; the Notes
// library of the platform only reads such files. Person and group documents are
// written as a Domino directory holds them, with the items that GroupDump searches.

#include "platform/notes/NotesDirectoryFile.h"

#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace demo {

class NotesDirectoryBuilder
{
public:
    // Starts a new file at path, replacing any file there; everything is written in one
    // transaction that finish() commits. Throws std::runtime_error when the file cannot
    // be made.
    explicit NotesDirectoryBuilder(const std::string& path);
    ~NotesDirectoryBuilder();
    NotesDirectoryBuilder(const NotesDirectoryBuilder&) = delete;
    NotesDirectoryBuilder& operator=(const NotesDirectoryBuilder&) = delete;

    void addDatabase(const std::string& server, const std::string& fileName);
    // A document; unid nothing for one without a universal id. Returns its NoteID.
    int64_t addNote(const std::optional<notes::UnidWords>& unid);
    void addItem(int64_t noteId, const std::string& name, uint16_t type, const std::vector<std::string>& values);
    void addFault(const std::string& operation, const std::string& argument, LNSTATUS status);

    // A person document: Type "Person" (a text list, as every Type item here), Form "Person", FullName (a text list of
    // the given names), ShortName; a voice-mail subscriber also has KXP_OBJECT_TYPE and KXP_SUBSCRIBER_TYPE "3".
    int64_t addPerson(const notes::UnidWords& unid, const std::vector<std::string>& fullNames,
                      const std::string& shortName, bool subscriber);
    // A group document: Type "Group", Form "Group", ListName, Members (a text list).
    int64_t addGroup(const notes::UnidWords& unid, const std::string& listName,
                     const std::vector<std::string>& members);

    // Commits and closes; throws std::runtime_error when that fails.
    void finish();

private:
    void execute(const char* sql);
    void insert(const char* sql, const std::vector<std::optional<std::string>>& texts,
                const std::vector<int64_t>& numbers);

    sqlite3* m_db = nullptr;
};

// The universal id of the n-th made-up document (first word never zero), for directories
// made by tools and tests.
notes::UnidWords sequentialUnid(uint32_t n);

// The directory id of a Domino object: "01" and its universal id's four words as
// upper-case hexadecimal.
std::string dominoDirectoryId(const notes::UnidWords& unid);

} // namespace demo
