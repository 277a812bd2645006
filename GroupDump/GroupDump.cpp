// GroupDump <command> <Domino Directory Server> <Domino Directory Filename> <Olvane DirId> <Output File> [LOG]
//
// Lists the members of one group of a Domino directory as quoted rows
// (GroupMemberLine.h): one row per person or group document that a member entry
// names, "UNKNOWN" for an entry that names nothing, "LIST_NOT_FOUND" or "LIST_EMPTY"
// for a group that cannot be read or has no members. Nested groups are not followed.
//
// Exit codes: 1 for a wrong number of arguments, 2 for a command other than
// PDLMEMBERS, 3 when anything failed after that (the output file, the session, the
// directory, the group, a member's search or document: each reported on standard
// error), 0 when every member entry was written.

#include "GroupDump/DominoDirectoryId.h"
#include "GroupDump/GroupDumpTrace.h"
#include "GroupDump/MemberOutput.h"
#include "GroupDump/MemberWalk.h"
#include "platform/files/MachineFolder.h"
#include "platform/fs/StdioStream.h"
#include "platform/notes/LNNotesSession.h"
#include "platform/notes/NotesDirectoryFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kExitBadCommandLine = 1;
constexpr int kExitUnknownCommand = 2;
constexpr int kExitFailed = 3;

// After a directory that "does not exist": which file was looked for and why it is not
// there (no machine folder where VELKAR_MACHINE points, or no directory file in it), as
// the export program names the folder it tried.
void NameMissingDirectory(LNSTATUS status)
{
    if (status != LNERR_FILE_NOT_FOUND)
        return;
    struct stat st
    {
    };
    const std::string folder = platform::machineFolder();
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        ReportError("ERROR: " + platform::machineFolderProblem());
    else if (::access(notes::directoryFilePath().c_str(), F_OK) != 0)
        ReportError("ERROR: The Notes directory file " + notes::directoryFilePath() + " does not exist.");
}

// The session's part of the run: the directory, the group and its members.
void DumpGroup(int argc, char** argv, FILE* out)
{
    const std::string server = argv[2];
    const std::string fileName = argv[3];
    const std::string dirId = argv[4];

    LNNotesSession session;
    const LNSTATUS initialized = session.Initialize(300, argc, argv, 1);
    if (LNIsError(initialized)) {
        ReportError("ERROR: Unable to create notes session.  Notes Error: " + NotesErrorTail(initialized));
        OutputTopListNotFoundLine(out, dirId);
        return;
    }

    LNDatabase db;
    LNSTATUS status = session.GetDatabase(LNString(fileName), &db, LNString(server));
    if (LNIsError(status)) {
        ReportError("ERROR: Unable to Get directory database - " + fileName + ", " + server +
                    ". Notes Error: " + NotesErrorTail(status));
        OutputTopListNotFoundLine(out, dirId);
        session.Term(0);
        return;
    }
    status = db.Open();
    if (LNIsError(status)) {
        ReportError("ERROR: Unable to Open directory database - " + fileName + ", " + server +
                    ". Notes Error: " + NotesErrorTail(status));
        NameMissingDirectory(status);
        OutputTopListNotFoundLine(out, dirId);
        session.Term(0);
        return;
    }

    LNUniversalNoteID unid;
    LNDocument groupDoc;
    if (!ConvertOlvaneDirectoryIdToUnId(dirId, unid)) {
        ReportError("ERROR: Unable to convert Dir Id to UnId - " + dirId);
        OutputTopListNotFoundLine(out, dirId);
    } else if (LNSTATUS found = db.GetDocument(unid, &groupDoc); LNIsError(found)) {
        ReportError("ERROR: Unable to find document - " + dirId + " - in directory database - " + fileName +
                    ". Notes Error: " + NotesErrorTail(found));
        OutputTopListNotFoundLine(out, dirId);
    } else if (LNSTATUS opened = groupDoc.Open(0); LNIsError(opened)) {
        ReportError("ERROR: Unable to open document - " + dirId + " - in directory database - " + fileName +
                    ". Notes Error: " + NotesErrorTail(opened));
    } else {
        OutputMemberObjects(db, groupDoc, out);
        groupDoc.Close();
    }

    db.Close();
    session.Term(0);
}

} // namespace

void PrintUsage(int /*argc*/, char** argv)
{
    TraceEntry("PrintUsage");
    const char* program = argv[0];
    std::printf("Usage:\n");
    std::printf("%s <command> <Domino Directory Server> <Domino Directory Filename> <Olvane DirId> <Output File> "
                "[LOG]\n",
                program);
    std::printf("\n");
    std::printf("\t<command> must be PDLMEMBERS.\n");
    std::printf("\n");
    std::printf("\t<Domino Directory Server> is the Domino DN for the directory\n");
    std::printf("\t\tserver to connect to.\n");
    std::printf("\n");
    std::printf("\t<Domino Directory Filename> is the filename for the directory\n");
    std::printf("\t\tdatabase.\n");
    std::printf("\n");
    std::printf("\t<Olvane DirId> is the directory id from the olvane database of\n");
    std::printf("\t\tthe object to dump.\n");
    std::printf("\n");
    std::printf("\t<Output File> is the name of the output file.  May include a\n");
    std::printf("\t\tpath. Use the string \"STDOUT\" to redirect to STDOUT\n");
    std::printf("\n");
    std::printf("\t[LOG] Optional. Add the string \"LOG\" for debug logging to\n");
    std::printf("\t\tSTDOUT\n");
    std::printf("\n");
    std::printf("Examples:\n");
    std::printf("%s PDLMEMBERS \"CN=DominoMail/O=Example\" \"names.nsf\" \"019F6B1B66403D242400806EAA88257281\" "
                "\"019F6B1B66403D242400806EAA88257281.txt\" \"LOG\"\n",
                program);
}

int main(int argc, char** argv)
{
    // A folder that is no machine folder gets no registry store or event log of ours.
    platform::useExistingMachineFolderOnly();
    if (argc == 7) {
        bTraceOn = true;
        TraceEntry("main");
    } else if (argc != 6) {
        std::fprintf(stderr, "ERROR: Bad command line\n");
        PrintUsage(argc, argv);
        return kExitBadCommandLine;
    }
    LNSetThrowAllErrorsGlobal(false);
    if (strcasecmp(argv[1], "PDLMEMBERS") != 0) {
        std::fprintf(stderr, "ERROR: unrecognized command\n");
        PrintUsage(argc, argv);
        return kExitUnknownCommand;
    }

    FILE* out = stdout;
    FILE* file = nullptr;
    if (strcasecmp(argv[5], "STDOUT") != 0) {
        // fopen(argv[5], "wb"), with the writes through the file-writing layer.
        file = platform::fs::openWriteStream(argv[5], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666, "wb");
        if (file == nullptr) {
            std::fprintf(stderr, "ERROR: Unable to open output file - %s\n", std::strerror(errno));
            return kExitFailed;
        }
        out = file;
    }

    DumpGroup(argc, argv, out);

    // Rows that never reach the disk are a failure like any other.
    if (std::fflush(out) != 0)
        ReportError(std::string("ERROR: Unable to write to output file - ") + std::strerror(errno));
    if (file != nullptr && std::fclose(file) != 0)
        ReportError(std::string("ERROR: Unable to close output file - ") + std::strerror(errno));
    return RunHasFailed() ? kExitFailed : 0;
}
