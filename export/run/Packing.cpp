/*
 * Stores files in long-binary database fields and makes the zip archives that may go there.
 * Packing by path opens the file and hands the descriptor to the variant for open files, which
 * checks the size and attaches the file to a field of the caller's pending row. Packing the run
 * log joins both halves: it puts the VersionInfo row into edit mode, zips the log, attaches the
 * zip, saves the row and then deletes the zip. Failures come back as false along with a log line
 * or a box, so callers have to test the result.
 */
#include "export/run/Packing.h"

#include "export/base/App.h"
#include "export/base/ErrorLine.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/StatementGuard.h"
#include "export/services/ZipComponent.h"
#include "platform/db/Dao.h"

#include <QCheckBox>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int64_t kPieceSize = 5000;
// The comparison is strict: a file of exactly 100 bytes is accepted, one of 99 is not.
constexpr int64_t kSmallestMessage = 100;

// A box for the user; in a silent run the text goes to standard error instead, since
// nobody could answer it and the run log is already closed.
void tell(const std::string& text)
{
    NoteDiskReason(text);
    if (bSilentMode)
        std::fprintf(stderr, "%s: %s\n", prompt::kProgramTitle, text.c_str());
    else
        prompt::MsgBox(text);
}

} // namespace

bool PackWAVFile(const std::string& strPath, db::dao::Recordset* rsDBHandle, const std::string& strFieldName)
{
    if (!fso::FileExists(strPath)) {
        LogLine("(error) path to WAV file passed in to PackWAVFile routine does not exist.  Skipping pack");
        return false;
    }
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LogLine(ErrorLine("(error) ", fso::errorFromErrno(errno), ModuleTail("PackWAVFile", "Module1")));
        return false;
    }
    // A VbError inside the call comes back as false rather than as an exception, so the descriptor
    // is closed after such a failure too.
    const bool packed = PackOpenWAVFile(fd, rsDBHandle, strFieldName);
    ::close(fd);
    return packed;
}

bool PackOpenWAVFile(int fd, db::dao::Recordset* rsDBHandle, const std::string& strFieldName)
{
    try {
        struct stat st = {};
        if (::fstat(fd, &st) != 0)
            throw fso::errorFromErrno(errno);
        // The size comes from the open descriptor, not from the path, so it belongs to the very
        // file whose bytes will be stored. It is also the length promised to the field below.
        const int64_t length = st.st_size;
        if (length < kSmallestMessage) {
            LogLine("(warning) WAV file referenced in PackWAV file is less than 100 bytes long which cannot be a valid "
                    "message.  Skipping pack.");
            return false;
        }
        LogDebug("[debug] wav file binary size being added in PackWAVFile=" + vb::Str(length));
        if (!rsDBHandle) {
            LogLine("(error) rsDBHandle passed into PackWAVFile is invalid");
            return false;
        }
        // An unknown field name raises a VbError here, which the catch below turns into a log line
        // and false.
        auto field = rsDBHandle->Fields(strFieldName);
        // The file is one range of the open file, read from it straight into the row when
        // the row is stored: no copy of a large recording on the way. The pieces are still
        // counted for the debug log.
        if (::lseek(fd, 0, SEEK_SET) != 0)
            throw fso::errorFromErrno(errno);
        field.AppendFile(fd, static_cast<uint64_t>(length));
        int64_t lngOffset = 0;
        // This loop moves no data. For 12,000 bytes it logs pieces of 5000, 5000 and 2000, and
        // lngOffset ends equal to the length.
        while (lngOffset < length) {
            const int64_t size = std::min(length - lngOffset, kPieceSize);
            LogDebug("[debug] Appending chunk of byte size:" + vb::Str(size));
            lngOffset += size;
        }
        LogDebug("[debug] wav file packing complete in PackWAVFile, lngOffset=" + vb::Str(lngOffset));
        return true;
    } catch (const VbError& e) {
        // The line names PackWAVFile even when the caller came in through PackOpenWAVFile, which
        // matters when searching a log.
        LogLine(ErrorLine("(error) ", e, ModuleTail("PackWAVFile", "Module1")));
        return false;
    }
}

// Steps are of three kinds: checks, where an error counts as not passed; archive actions, where
// only an answer of 1 is success; and passed-over steps, where an error is logged and work goes
// on. Checks and encryption settings come before the old archive is deleted, so a refused call
// leaves an existing file at strZipFile alone.
bool bZipFile(const std::string& strSource, const std::string& strZipFile, bool bEncrypt)
{
    bool passed = true;
    const auto logError = [](const VbError& e) {
        LogLine(ErrorLine("(error) ", e, ModuleTail("bZipFile", "Module1")));
    };
    // A check that fails with an error counts as not passed.
    const auto check = [&](auto&& condition) {
        try {
            return static_cast<bool>(condition());
        } catch (const VbError& e) {
            logError(e);
            return false;
        }
    };
    // An action that fails with an error counts as an answer other than 1.
    const auto act = [&](auto&& action) {
        try {
            return action();
        } catch (const VbError& e) {
            logError(e);
            // Both returns must have the same type, so an action has to return int itself.
            return 0;
        }
    };

    ZipComponent zip;
    LogDebug("[debug] entering bZipFile - ZIPLibaryVersion=" + zip.Version());

    if (!check([&] { return vb::Trim(strSource).size() >= 2; })) {
        LogLine("(error) invalid ZIPFile name source passed into bZipFile");
        return false;
    }
    if (!check([&] { return vb::Trim(strZipFile).size() >= 2; })) {
        LogLine("(error) invalid ZIP file destination passed to bZIPFile");
        return false;
    }
    if (!check([&] { return fso::FileExists(strSource); })) {
        LogLine("(error) packing up file:" + strSource +
                ", file not found on hard drive in bZipFile function in Module1");
        return false;
    }
    zip.setFolder(App::Path());

    if (bEncrypt) {
        LogDebug("[debug] Encrypted message flag set in bZipFile");
        // The box is looked at only when the password passes. On a failed check the function
        // leaves before any archive exists, so a file meant to be encrypted is never zipped
        // without encryption instead.
        if (!check([&] { return bSecurePasswordIsSet() && optionControls().chkIncludeSecureMessages->isChecked(); })) {
            LogLine("(error) a secure message was set to be encrypted in bZipFile, however no password was provided "
                    "for the secure encryption - skipping file");
            return false;
        }
        zip.setEncryptionMode(3);
        zip.setKeyLength(128);
        zip.setPassword(strSecureMessagePassword);
        LogDebug("    zipping up secure message attachment with encryption");
    }

    // Anything else that fails is passed over and the next step runs.
    StatementGuard passOver([&](const VbError& e) { logError(e); });
    // An old archive of that name is removed first. If that fails, the error is logged and the
    // creation below decides whether the call can go on.
    passOver([&] {
        if (fso::FileExists(strZipFile))
            fso::DeleteFile(strZipFile);
    });

    // ret=0 in the log line below can mean that the call raised an error; the line logged just
    // before then gives the reason.
    const int created = act([&] { return zip.CreateNewArchive(strZipFile); });
    if (created != 1) {
        LogLine("(error) packing up file:" + strSource + ", ret=" + vb::Str(created) + ", error=" + zip.LastError() +
                " - in bZipFile function in Module1");
        return false;
    }
    if (act([&] { return zip.AddFile(strSource, 0); }) != 1) {
        LogLine("(error) packing up file:" + strSource + ", error=" + zip.LastError() +
                " - in bZipFile function in Module1");
        return false;
    }
    LogLine("Zip version=" + zip.Version());
    // A failure here needs no early return, since nothing follows but handing back the result.
    if (act([&] { return zip.WriteAndClose(); }) != 1) {
        LogLine("(error) packing up file:" + strSource + ", error=" + zip.LastError() +
                " - in bZipFile function in Module1");
        passed = false;
    }
    return passed;
}

bool PackLogFile()
{
    // Starts true and is only ever turned false, by the handler of the guard. A guarded step that
    // fails does not stop the later ones, so one call can show several messages.
    bool packed = true;
    StatementGuard guard([&](const VbError& e) {
        packed = false;
        tell(ErrorLine("Error ", e, ModuleTail("PackLogFile", "Module1")));
    });
    std::unique_ptr<db::dao::Recordset> rs;
    guard([&] { rs = vb::Obj(dbBackup).OpenRecordset("VersionInfo"); });
    if (guard.test([&] { return !(vb::Obj(rs).RecordCount() > 0); })) {
        tell("Unable to open the VersionInfo table in the backup MDB file to pack the log file.");
        return false;
    }
    // The row must be in edit mode before the zip is attached, because PackWAVFile writes to the
    // pending row and leaves saving it to the Update below.
    guard([&] {
        vb::Obj(rs).MoveFirst();
        rs->Edit();
    });
    // The suffix is added to the full name, so run.log becomes run.log.ZIP in the same folder.
    const std::string zipPath = strLogFilePath + ".ZIP";
    if (!bZipFile(strLogFilePath, zipPath, false)) {
        tell("(error) zipping up log file:" + strLogFilePath);
        return false;
    }
    // PackWAVFile reports failure by its result alone. Throwing here passes that to the guard,
    // which tells the user and turns the result false.
    guard([&] {
        if (!PackWAVFile(zipPath, rs.get(), "LogFileZIP"))
            throw VbError(3043, "The zipped run log could not be stored in the backup database");
    });
    // The bytes of the zip are read during Update, not when it was attached, so a read failure
    // surfaces at this step.
    guard([&] {
        vb::Obj(rs).Update();
        rs->Close();
    });
    guard([&] { rs.reset(); });
    // Deletion comes last, once the row has been dealt with. A failure counts like any other under
    // the guard: a zip that cannot be deleted makes the result false even when the log was stored.
    guard([&] { fso::DeleteFile(zipPath); });
    return packed;
}
