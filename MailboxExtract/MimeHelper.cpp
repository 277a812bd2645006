/*
 * Builds one message file under a temporary name and renames it when it is complete. Initialize
 * opens the stream that the header and audio writers append to through WriteBytes, and Commit
 * closes it. An open m_hFile marks the time in which writing is allowed; before and after it those
 * calls return E_FAIL. The destructor decides from m_bCommitted and m_partPath whether a temporary
 * file has to be removed.
 */
#include "MailboxExtract/MimeHelper.h"

#include "MailboxExtract/ExceptionGuard.h"
#include "MailboxExtract/MimeHeaderValue.h"
#include "MailboxExtract/OperatorOutput.h"
#include "platform/fs/Env.h"
#include "platform/fs/StdioStream.h"
#include "platform/ole/Guid.h"
#include "platform/text/Cp1252.h"
#include "platform/text/WideFormat.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char16_t* kSourceFile = u"MimeHelper.cpp";
// A multiple of 3, so a full line encodes to 54 / 3 * 4 = 72 characters without padding; only the
// last line of the body can carry "=".
constexpr size_t kLineBytes = 54;
constexpr size_t kLinesPerBlock = 1024;

// The GUID as 36 lower-case hex digits in the groups 8-4-4-4-12.
std::u16string guidText(const GUID& guid)
{
    // 36 characters and the terminator fit into the 40.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return platform::utf8ToUtf16(text);
}

std::string utf8(const CKxString& str)
{
    return platform::utf16ToUtf8(str.GetText());
}

// Syncs the folder that holds path, so that a rename in it is on the disk.
bool syncFolderOf(const std::string& path)
{
    // "out/a.part" gives "out" and a bare "a.part" gives ".". A file directly under the root needs
    // its own case, as cutting at slash 0 would leave an empty path.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return platform::fs::env().syncPath(folder, true) == 0;
}

} // namespace

CMimeHelper::~CMimeHelper()
{
    // An exception that left a destructor would end the program, so everything, logging included,
    // is caught here.
    try {
        // An empty m_partPath means that no file was created, or that Initialize already cleaned
        // up after a failure.
        if (m_bCommitted || m_partPath.empty())
            return;
        // Still open when the writer is dropped before Commit. After a failed Commit the stream is
        // already closed and only the removal is left to do.
        if (m_hFile != nullptr) {
            if (std::fclose(m_hFile) != 0)
                g_LogClient.Log(kLevelError, u"Failed to close file %s for write GetLastError():%X",
                                m_strFileName.GetText(), errno);
            m_hFile = nullptr;
        }
        g_LogClient.Log(kLevelError, u"File %s is Not Commited deleting it", m_strFileName.GetText());
        // A temporary file that is already gone is the wanted result, so ENOENT is not logged.
        if (platform::fs::env().removeFile(m_partPath) != 0 && errno != ENOENT)
            g_LogClient.Log(kLevelError, u"Error deleting %s :ERR %X", m_strFileName.GetText(), errno);
    } catch (...) {
        ReportException(kSourceFile, __LINE__, E_UNEXPECTED);
    }
}

HRESULT CMimeHelper::Initialize(const CKxString& strOutputFolder, const CKxString& strAlias)
{
    const OLECHAR* kMethod = u"CMimeHelper::Initialize()";
    return KxGuardedCall(kSourceFile, __LINE__, [&] {
        TraceEntry(kMethod);
        GUID guid{};
        HRESULT hr = CoCreateGuid(&guid);
        if (FAILED(hr)) {
            LogFailedCall(u"CoCreateGuid()", hr);
            return TraceExit(kMethod, hr);
        }
        // Every file lands directly in the output folder.
        std::u16string alias = strAlias.GetText();
        for (char16_t& c : alias)
            if (c == u'/' || c == u'\\')
                c = u'_';
        std::u16string folder = strOutputFolder.GetText();
        if (folder.empty() || folder.back() != u'/')
            folder += u'/';
        m_strFileName = (folder + alias + u"_" + guidText(guid) + u".msg").c_str();
        // cppcheck-suppress danglingTemporaryLifetime ; m_strFileName holds its own copy of the text
        g_LogClient.Log(kLevelInfo, u"OutputFile [%s]", m_strFileName.GetText());

        m_partPath = utf8(m_strFileName) + ".part";
        // O_EXCL makes the open fail on an existing file instead of overwriting it, and O_CLOEXEC
        // keeps the descriptor out of programs started by this process.
        const int fd = platform::fs::env().openForWriting(m_partPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        m_hFile = platform::fs::streamOnDescriptor(fd, "w");
        // The stream owns the descriptor and fclose closes it; m_fd is only a copy for the sync
        // and must not be closed separately.
        m_fd = m_hFile != nullptr ? fd : -1;
        if (m_hFile == nullptr) {
            // Kept before the cleanup, since close and removeFile can change errno.
            const int error = errno;
            if (fd >= 0) {
                ::close(fd);
                platform::fs::env().removeFile(m_partPath);
            }
            // With the path cleared the destructor has nothing to delete and logs nothing about an
            // uncommitted file.
            m_partPath.clear();
            g_LogClient.Log(kLevelError, u"Failed to create file %s. GetLastError():%X", m_strFileName.GetText(),
                            error);
            g_lExitCode = kExitFileFailed;
            return TraceExit(kMethod, E_FAIL);
        }
        return TraceExit(kMethod, S_OK);
    });
}

HRESULT CMimeHelper::WriteBytes(const char* pData, size_t n)
{
    // The caller must have checked m_hFile. The stream buffers, so success here does not mean the
    // bytes reached the file; a late write error shows up in Commit's flush.
    if (std::fwrite(pData, 1, n, m_hFile) != n) {
        g_LogClient.Log(kLevelError, u"Failed write to file %s GetLastError():%X", m_strFileName.GetText(), errno);
        g_lExitCode = kExitFileFailed;
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CMimeHelper::WriteMIMEHeader(const OLECHAR* pszName, const OLECHAR* pszValue)
{
    const OLECHAR* kMethod = u"CMimeHelper::WriteMIMEHeader()";
    return KxGuardedCall(kSourceFile, __LINE__, [&] {
        TraceEntry(kMethod);
        if (m_hFile == nullptr) {
            g_LogClient.Log(kLevelError, u"m_hFile is NULL");
            return TraceExit(kMethod, E_FAIL);
        }
        // A null name or value counts as empty text.
        const std::string line =
            MimeHeaderLine(pszName != nullptr ? pszName : u"", pszValue != nullptr ? pszValue : u"");
        return TraceExit(kMethod, WriteBytes(line.data(), line.size()));
    });
}

HRESULT CMimeHelper::WriteAudioStream(FILE* pJoined)
{
    const OLECHAR* kMethod = u"CMimeHelper::WriteAudioStream()";
    return KxGuardedCall(kSourceFile, __LINE__, [&] {
        TraceEntry(kMethod);
        if (m_hFile == nullptr) {
            g_LogClient.Log(kLevelError, u"m_hFile is NULL");
            return TraceExit(kMethod, E_FAIL);
        }
        // The last header line already ended in CR LF, so these are two empty lines: the first
        // closes the header block, the second is a blank line at the top of the body.
        HRESULT hr = WriteBytes("\r\n\r\n", 4);
        if (FAILED(hr))
            return TraceExit(kMethod, hr);
        // The stream may stand at its end after being filled. C also requires a repositioning or a
        // flush between writing to and reading from the same stream.
        if (std::fseek(pJoined, 0, SEEK_SET) != 0) {
            LogFailedCall(u"fseek(0,SEEK_SET)", HRESULT_FROM_WIN32(errno));
            return TraceExit(kMethod, E_FAIL);
        }
        // Whole lines of 54 bytes, many at a time; the last line holds the rest (an empty
        // line when there is none).
        std::vector<BYTE> in(kLineBytes * kLinesPerBlock);
        // Enough for 1024 lines of 72 characters with CR LF; a shorter block never needs more,
        // because its last partial line takes at most 72 characters too.
        std::vector<char> out(kLinesPerBlock * (72 + 2) + 2);
        for (;;) {
            const size_t got = std::fread(in.data(), 1, in.size(), pJoined);
            char* p = out.data();
            size_t at = 0;
            for (; at + kLineBytes <= got; at += kLineBytes) {
                p += Base64Encode(in.data() + at, kLineBytes, p);
                *p++ = '\r';
                *p++ = '\n';
            }
            // A short read means the end of the data or an error, so the last line is written
            // here. With 109 bytes the loop above writes two lines and leaves 1 byte, which gives
            // 4 characters. Audio of exactly one block reads 0 bytes on the second pass and gets
            // its empty line then.
            if (got < in.size()) {
                p += Base64Encode(in.data() + at, got - at, p);
                *p++ = '\r';
                *p++ = '\n';
            }
            hr = WriteBytes(out.data(), static_cast<size_t>(p - out.data()));
            if (FAILED(hr))
                return TraceExit(kMethod, hr);
            if (got < in.size())
                break;
        }
        // A read error also gives a short count and ends the loop; only the end-of-file flag tells
        // a complete body from a cut one. The caller must not Commit after this failure.
        if (!std::feof(pJoined)) {
            g_LogClient.Log(kLevelError, u"Failed to read fromtmp audio file. GetLastError():%X", errno);
            return TraceExit(kMethod, E_FAIL);
        }
        return TraceExit(kMethod, S_OK);
    });
}

HRESULT CMimeHelper::Commit()
{
    const OLECHAR* kMethod = u"CMimeHelper::Commit()";
    return KxGuardedCall(kSourceFile, __LINE__, [&] {
        TraceEntry(kMethod);
        if (m_hFile == nullptr) {
            g_LogClient.Log(kLevelError, u"m_hFile is NULL");
            return TraceExit(kMethod, E_FAIL);
        }
        // The order matters: fflush hands the buffered bytes to the system, and only then can the
        // sync put them on the disk.
        bool done = std::fflush(m_hFile) == 0 && platform::fs::env().sync(m_fd) == 0;
        int error = errno;
        // The stream is closed even after a failed flush or sync. Its own error counts only when
        // nothing failed earlier, so the log shows the first cause.
        if (std::fclose(m_hFile) != 0 && done) {
            done = false;
            error = errno;
        }
        // Cleared on failure too, because a stream must not be closed twice and the destructor
        // closes any that is not null.
        m_hFile = nullptr;
        m_fd = -1;
        // Renaming only after the sync keeps a crash from leaving the final name on a file whose
        // data never reached the disk.
        if (done && platform::fs::env().rename(m_partPath, utf8(m_strFileName)) != 0) {
            done = false;
            error = errno;
        }
        // m_bCommitted is still false here, so the destructor removes the temporary file.
        if (!done) {
            g_LogClient.Log(kLevelError, u"Failed to commit file %s for write GetLastError():%X",
                            m_strFileName.GetText(), error);
            g_lExitCode = kExitFileFailed;
            return TraceExit(kMethod, E_FAIL);
        }
        m_bCommitted = true;
        // The file is complete under its name; a folder that cannot be synced leaves it
        // there all the same, so this is only logged.
        if (!syncFolderOf(m_partPath))
            g_LogClient.Log(kLevelError, u"Failed to sync the folder of %s GetLastError():%X", m_strFileName.GetText(),
                            errno);
        return TraceExit(kMethod, S_OK);
    });
}
