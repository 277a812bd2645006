#pragma once
// The session and database of the Notes library stand-in, the calls GroupDump makes to
// reach a Domino directory: a session is initialised, hands out a directory database
// by server and file name, the database opens, fetches a document by universal note id
// and searches with a formula (NotesFormula.h). What answers is the directory file of
// the machine folder (NotesDirectoryFile.h); its Faults table makes any of these calls
// fail on request. Every call returns an LNSTATUS.

#include "platform/notes/LNDocument.h"
#include "platform/notes/LNString.h"
#include "platform/notes/NotesDirectoryFile.h"
#include "platform/notes/NotesStatus.h"

#include <memory>
#include <string>
#include <vector>

class LNFormula
{
public:
    LNFormula() = default;
    explicit LNFormula(const LNString& text) : m_text(text.text()) {}
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// Options of a search; the defaults search every document.
class LNSearchOptions
{
};

class LNDatabase
{
public:
    // Reads the directory file and checks that it serves the server and file named at
    // GetDatabase. LNERR_NOT_INITIALIZED for a database no session handed out,
    // LNERR_FILE_NOT_FOUND (no file, or no such database on the server),
    // LNERR_DATABASE_DAMAGED (the file cannot be read), LNERR_SERVER_UNKNOWN.
    LNSTATUS Open();
    // Fills document (not yet open) with the document of that universal id;
    // LNERR_NOTE_NOT_FOUND when there is none.
    LNSTATUS GetDocument(const LNUniversalNoteID& unid, LNDocument* document) const;
    // Fills documents with every document for which the formula holds, in directory
    // order. LNWARN_NO_DOCUMENTS when none does, LNERR_FORMULA for a formula outside
    // the understood language.
    LNSTATUS Search(const LNFormula& formula, LNDocumentArray* documents,
                    const LNSearchOptions& options = LNSearchOptions()) const;
    LNSTATUS Close();
    bool IsOpen() const { return m_directory != nullptr; }

private:
    friend class LNNotesSession;
    bool m_bound = false;
    std::string m_server;
    std::string m_fileName;
    std::vector<notes::Fault> m_faults;
    std::shared_ptr<const notes::Directory> m_directory;
};

class LNNotesSession
{
public:
    // Starts the session; the arguments are those of the program (unused). The
    // directory file's Initialize faults apply.
    LNSTATUS Initialize(int version, int argc, char** argv, int flags, const char* text = nullptr);
    // Names the database file on the server; nothing is read yet.
    LNSTATUS GetDatabase(const LNString& fileName, LNDatabase* database, const LNString& server = LNString());
    LNSTATUS Term(int flags);
    bool IsInitialized() const { return m_initialized; }

private:
    bool m_initialized = false;
    std::vector<notes::Fault> m_faults;
};
