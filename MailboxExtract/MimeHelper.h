#pragma once
// CMimeHelper: the writer of one message file, a single-part MIME message of type
// "audio/wav" with a base64 body, named after the mailbox owner's alias and a new GUID
// with the extension ".msg". The message extraction (MailboxHelper.h) makes one writer
// per message and calls Initialize, WriteMIMEHeader once per header, WriteAudioStream
// and Commit, in that order.
//
// The file is written under a temporary name beside its own (the name and ".part") and
// only a successful Commit, after the data reached the disk, gives it its name; a writer
// destroyed before that deletes the temporary file, so the output folder never holds a
// ".msg" file that is not complete. Lines end in CR LF. Failures are logged at level 17,
// set the exit code to -3 where the file itself could not be made or written, and are
// returned; nothing is thrown out of an operation.

#include "Common/Src/KxString.h"

#include <cstdio>

class CMimeHelper
{
public:
    CMimeHelper() = default;
    // Deletes an uncommitted file ("File %s is Not Commited deleting it").
    virtual ~CMimeHelper();
    CMimeHelper(const CMimeHelper&) = delete;
    CMimeHelper& operator=(const CMimeHelper&) = delete;

    // Makes the name (folder, "/" unless it ends in one, the alias with "/" and "\" as
    // "_", "_", the GUID and ".msg") and creates the temporary file (mode 0600).
    HRESULT Initialize(const CKxString& strOutputFolder, const CKxString& strAlias);
    // One header line (MimeHeaderLine). E_FAIL without an open file or on a short write.
    HRESULT WriteMIMEHeader(const OLECHAR* pszName, const OLECHAR* pszValue);
    // The separator and the joined WAV in base64, 72 characters (54 bytes) a line, read
    // from the start of pJoined in blocks: neither the audio nor its text is held whole.
    HRESULT WriteAudioStream(FILE* pJoined);
    // Flushes, syncs and closes the file, renames it to its name and syncs the folder.
    HRESULT Commit();

    // The file's name (where it is once committed).
    const CKxString& FileName() const { return m_strFileName; }

private:
    HRESULT WriteBytes(const char* pData, size_t n);

    CKxString m_strFileName;
    std::string m_partPath;
    FILE* m_hFile = nullptr;
    int m_fd = -1; // m_hFile's descriptor, for the sync at Commit
    bool m_bCommitted = false;
};
