/*
 * Carries a caller from session to documents: Initialize reads the fault list, GetDatabase writes
 * the names and a copy of those faults into the caller's database, Open loads the directory, and
 * GetDocument and Search answer from it. These two pass their directory pointer on with the
 * result, so Close drops only the database's own reference. Faults are consulted after the
 * argument and state checks but before the work itself.
 */
#include "platform/notes/LNNotesSession.h"

#include "platform/notes/NotesFormula.h"

using notes_detail::result;

LNSTATUS LNNotesSession::Initialize(int /*version*/, int /*argc*/, char** /*argv*/, int /*flags*/, const char* /*text*/)
{
    m_faults = notes::readFaults(notes::directoryFilePath());
    if (const LNSTATUS fault = notes::faultFor(m_faults, "Initialize", {}))
        return result(fault);
    m_initialized = true;
    return LNNOERROR;
}

LNSTATUS LNNotesSession::GetDatabase(const LNString& fileName, LNDatabase* database, const LNString& server)
{
    if (database == nullptr)
        return result(LNERR_BAD_ARGUMENT);
    if (!m_initialized)
        return result(LNERR_NOT_INITIALIZED);
    if (const LNSTATUS fault = notes::faultFor(m_faults, "GetDatabase", fileName.text()))
        return result(fault);
    // A reused database object may still hold a directory from an earlier Open; dropping it means
    // the new names take effect only through another Open.
    database->Close();
    database->m_bound = true;
    database->m_server = server.text();
    database->m_fileName = fileName.text();
    database->m_faults = m_faults;
    return LNNOERROR;
}

LNSTATUS LNNotesSession::Term(int /*flags*/)
{
    m_initialized = false;
    return LNNOERROR;
}

LNSTATUS LNDatabase::Open()
{
    if (!m_bound)
        return result(LNERR_NOT_INITIALIZED);
    // Uses the faults copied at GetDatabase, since no directory is loaded yet; later calls use the
    // list read along with the directory.
    if (const LNSTATUS fault = notes::faultFor(m_faults, "OpenDatabase", m_fileName))
        return result(fault);
    // Loaded into a local first, so a failed Open leaves the member, and any directory it already
    // holds, untouched.
    std::shared_ptr<const notes::Directory> directory;
    if (const LNSTATUS status = notes::Directory::load(notes::directoryFilePath(), directory))
        return result(status);
    if (!directory->servesServer(m_server))
        return result(LNERR_SERVER_UNKNOWN);
    if (!directory->servesFile(m_server, m_fileName))
        return result(LNERR_FILE_NOT_FOUND);
    m_directory = std::move(directory);
    return LNNOERROR;
}

LNSTATUS LNDatabase::GetDocument(const LNUniversalNoteID& unid, LNDocument* document) const
{
    if (document == nullptr)
        return result(LNERR_BAD_ARGUMENT);
    if (!m_directory)
        return result(LNERR_NOT_OPEN);
    const notes::UnidWords words = {unid.Words[0], unid.Words[1], unid.Words[2], unid.Words[3]};
    if (const LNSTATUS fault = notes::faultFor(m_directory->faults(), "GetDocument", notes::unidText(words)))
        return result(fault);
    const int64_t index = m_directory->noteByUnid(words);
    if (index < 0)
        return result(LNERR_NOTE_NOT_FOUND);
    *document = LNDocument();
    document->m_directory = m_directory;
    document->m_index = static_cast<size_t>(index);
    return LNNOERROR;
}

LNSTATUS LNDatabase::Search(const LNFormula& formula, LNDocumentArray* documents,
                            const LNSearchOptions& /*options*/) const
{
    if (documents == nullptr)
        return result(LNERR_BAD_ARGUMENT);
    *documents = LNDocumentArray();
    // The array was emptied just before, so a failure from here on never leaves results of an
    // earlier search in it.
    if (!m_directory)
        return result(LNERR_NOT_OPEN);
    if (const LNSTATUS fault = notes::faultFor(m_directory->faults(), "Search", formula.text(), true))
        return result(fault);
    const auto parsed = notes::Formula::parse(formula.text());
    if (!parsed)
        return result(LNERR_FORMULA);
    documents->m_directory = m_directory;
    documents->m_indexes = parsed->search(*m_directory);
    if (documents->m_indexes.empty())
        return result(LNWARN_NO_DOCUMENTS);
    return LNNOERROR;
}

LNSTATUS LNDatabase::Close()
{
    m_directory.reset();
    return LNNOERROR;
}
