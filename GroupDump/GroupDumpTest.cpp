// GroupDump as the export program meets it: a child process with a command line, an
// exit code, rows in a file or on standard output, messages on standard error, and
// the usage text and trace on standard output.

#include "GroupDump/GroupMemberLine.h"
#include "demo/NotesDirectoryBuilder.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kServer = "CN=Mail/O=Demo";
const char* const kFile = "names.nsf";

std::string idOf(uint32_t n)
{
    return demo::dominoDirectoryId(demo::sequentialUnid(n));
}

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string row(const std::string& type, const std::string& name, const std::string& id)
{
    return FormatGroupMemberLine(type, name, id);
}

struct ChildRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Documents of the directory, by number.
enum Doc : uint32_t {
    kAnna = 1,
    kBoris,
    kCarla,
    kDmitri,
    kEve1,
    kEve2,
    kOdd,
    kSales,
    kSupport,
    kEmpty,
    kNoMembers,
    kTextMembers,
    kUnknownDoc = 99
};

class GroupDumpTest : public ::testing::Test
{
protected:
    // The directory: subscribers, a person who is not one, names with quotes and commas,
    // two people answering to "Eve", a document whose Type is plain text, and groups.
    void writeDirectory(const std::vector<notes::Fault>& faults = {})
    {
        demo::NotesDirectoryBuilder b(notes::directoryFilePath());
        b.addDatabase(kServer, kFile);
        b.addPerson(demo::sequentialUnid(kAnna), {"CN=Anna Berg/O=Demo", "Anna Berg/Demo"}, "aberg", true);
        b.addPerson(demo::sequentialUnid(kBoris), {"Boris Kohl/Demo"}, "bkohl", false);
        b.addPerson(demo::sequentialUnid(kCarla), {"Carla \"CJ\" Jones/Demo"}, "cjones", true);
        b.addPerson(demo::sequentialUnid(kDmitri), {"Dmitri, Sr/Demo"}, "dmitri", true);
        b.addPerson(demo::sequentialUnid(kEve1), {"Eve"}, "eve1", true);
        b.addPerson(demo::sequentialUnid(kEve2), {"Eve Two/Demo"}, "Eve", true);
        const int64_t odd = b.addNote(demo::sequentialUnid(kOdd));
        b.addItem(odd, "Type", notes::kTypeText, {"Person"});
        b.addItem(odd, "FullName", notes::kTypeTextList, {"Odd"});
        b.addItem(odd, "KXP_OBJECT_TYPE", notes::kTypeText, {"1"});
        b.addItem(odd, "KXP_SUBSCRIBER_TYPE", notes::kTypeText, {"3"});
        b.addGroup(demo::sequentialUnid(kSales), "Sales",
                   {"Anna Berg/Demo", "Boris Kohl/Demo", "Carla \"CJ\" Jones/Demo", "Dmitri, Sr/Demo", "Eve", "Support",
                    "Odd", "Ghost"});
        b.addGroup(demo::sequentialUnid(kSupport), "Support", {"aberg"});
        b.addGroup(demo::sequentialUnid(kEmpty), "Empty", {});
        const int64_t noMembers = b.addNote(demo::sequentialUnid(kNoMembers));
        b.addItem(noMembers, "Type", notes::kTypeTextList, {"Group"});
        const int64_t textMembers = b.addNote(demo::sequentialUnid(kTextMembers));
        b.addItem(textMembers, "Type", notes::kTypeTextList, {"Group"});
        b.addItem(textMembers, "Members", notes::kTypeText, {"Anna Berg/Demo"});
        for (const notes::Fault& fault : faults)
            b.addFault(fault.operation, fault.argument, fault.status);
        b.finish();
    }

    // Runs GroupDump with the arguments, its standard output and error each to a file.
    ChildRun run(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> argv = {GROUPDUMP};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const std::string outPath = machine.file("stdout.txt");
        const std::string errPath = machine.file("stderr.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        ChildRun result;
        if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = readAll(outPath);
        result.err = readAll(errPath);
        return result;
    }

    // PDLMEMBERS on the directory for one group id, rows to a file; its rows in `rows`.
    ChildRun dump(const std::string& id, std::string& rows) const
    {
        const std::string output = machine.file("rows.txt");
        fs::remove(output);
        ChildRun r = run({"PDLMEMBERS", kServer, kFile, id, output});
        rows = fs::exists(output) ? readAll(output) : "<no file>";
        return r;
    }

    static std::string usage()
    {
        const std::string program = GROUPDUMP;
        return "Usage:\n" + program +
               " <command> <Domino Directory Server> <Domino Directory Filename> <Olvane DirId> <Output File> [LOG]\n"
               "\n"
               "\t<command> must be PDLMEMBERS.\n"
               "\n"
               "\t<Domino Directory Server> is the Domino DN for the directory\n"
               "\t\tserver to connect to.\n"
               "\n"
               "\t<Domino Directory Filename> is the filename for the directory\n"
               "\t\tdatabase.\n"
               "\n"
               "\t<Olvane DirId> is the directory id from the olvane database of\n"
               "\t\tthe object to dump.\n"
               "\n"
               "\t<Output File> is the name of the output file.  May include a\n"
               "\t\tpath. Use the string \"STDOUT\" to redirect to STDOUT\n"
               "\n"
               "\t[LOG] Optional. Add the string \"LOG\" for debug logging to\n"
               "\t\tSTDOUT\n"
               "\n"
               "Examples:\n" +
               program +
               " PDLMEMBERS \"CN=DominoMail/O=Example\" \"names.nsf\" \"019F6B1B66403D242400806EAA88257281\" "
               "\"019F6B1B66403D242400806EAA88257281.txt\" \"LOG\"\n";
    }

    platform::TempMachineFolder machine;
};

TEST_F(GroupDumpTest, CommandLines)
{
    writeDirectory();
    const std::string output = machine.file("out.txt");
    const std::string sales = idOf(kSales);
    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
        bool usage;
        bool outputFile;
    };
    const Case kCases[] = {
        {"four arguments", {"PDLMEMBERS", kServer, kFile, sales}, 1, "ERROR: Bad command line\n", true, false},
        {"seven arguments",
         {"PDLMEMBERS", kServer, kFile, sales, output, "LOG", "x"},
         1,
         "ERROR: Bad command line\n",
         true,
         false},
        {"no arguments", {}, 1, "ERROR: Bad command line\n", true, false},
        {"command in any case", {"pdlmembers", kServer, kFile, sales, output}, 0, "", false, true},
        {"another command",
         {"PDLMEMBER", kServer, kFile, sales, output},
         2,
         "ERROR: unrecognized command\n",
         true,
         false},
    };
    for (const Case& c : kCases) {
        fs::remove(output);
        const ChildRun r = run(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.out, c.usage ? usage() : "") << c.what;
        EXPECT_EQ(fs::exists(output), c.outputFile) << c.what;
    }
}

TEST_F(GroupDumpTest, AnotherCommandWithTheTraceOnTracesTheUsage)
{
    const ChildRun r = run({"LIST", kServer, kFile, idOf(kSales), "STDOUT", "anything"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "main()\nPrintUsage()\n" + usage());
}

TEST_F(GroupDumpTest, RowsOfAGroupByteForByte)
{
    writeDirectory();
    std::string rows;
    const ChildRun r = dump(idOf(kSales), rows);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(rows, "\"MAILUSER\", \"Anna Berg/Demo\", \"" + idOf(kAnna) + "\"\r\n" +
                        "\"UNKNOWN\", \"Boris Kohl/Demo\", \"\"\r\n" +
                        "\"MAILUSER\", \"Carla \"\"CJ\"\" Jones/Demo\", \"" + idOf(kCarla) + "\"\r\n" +
                        "\"MAILUSER\", \"Dmitri, Sr/Demo\", \"" + idOf(kDmitri) + "\"\r\n" +
                        "\"MAILUSER\", \"Eve\", \"" + idOf(kEve1) + "\"\r\n" + "\"MAILUSER\", \"Eve\", \"" +
                        idOf(kEve2) + "\"\r\n" + "\"GROUP\", \"Support\", \"" + idOf(kSupport) + "\"\r\n" +
                        "\"UNKNOWN\", \"Odd\", \"" + idOf(kOdd) + "\"\r\n" + "\"UNKNOWN\", \"Ghost\", \"\"\r\n");
}

TEST_F(GroupDumpTest, RowsToStandardOutputInterleavedWithTheTrace)
{
    writeDirectory();
    const ChildRun plain = run({"PDLMEMBERS", kServer, kFile, idOf(kSupport), "stdout"});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out, row("MAILUSER", "aberg", idOf(kAnna)));

    const ChildRun traced = run({"PDLMEMBERS", kServer, kFile, idOf(kSupport), "StdOut", "LOG"});
    EXPECT_EQ(traced.exitCode, 0);
    EXPECT_EQ(traced.out, "main()\n"
                          "ConvertOlvaneDirectoryIdToUnId()\n"
                          "VerifyOlvaneDirIdFormat()\n"
                          "OutputMemberObjects()\n"
                          "OutputMemberObjects()\n"
                          "BuildSearchFormula()\n"
                          "OutputMemberObjectsByType()\n"
                          "docarray.GetCount() = 1\n"
                          "GetOlvaneTypeForOpenFilteredDoc()\n"
                          "ConvertUnidToOlvaneDirectoryId()\n"
                          "OutputFoundLine()\n"
                          "OlvaneObjectTypeToSz()\n" +
                              row("MAILUSER", "aberg", idOf(kAnna)));
}

TEST_F(GroupDumpTest, GroupsThatCannotBeReadOrHaveNoMembers)
{
    writeDirectory();
    const std::string empty = idOf(kEmpty);
    const std::string missing = idOf(kUnknownDoc);
    const std::string itemNotFound = std::to_string(LNERR_ITEM_NOT_FOUND) + " - Item not found";
    struct Case
    {
        std::string what;
        std::string id;
        int exitCode;
        std::string err;
        std::string rows;
    };
    const Case kCases[] = {
        {"empty list, given in lower case", lowerCase(empty), 0, "", row("LIST_EMPTY", "", empty)},
        {"no document, given in lower case", lowerCase(missing), 3,
         "ERROR: Unable to find document - " + lowerCase(missing) +
             " - in directory database - names.nsf. Notes "
             "Error: " +
             std::to_string(LNERR_NOTE_NOT_FOUND) + " - Document has been deleted or does not exist\n",
         row("LIST_NOT_FOUND", "", lowerCase(missing))},
        {"no Members item", lowerCase(idOf(kNoMembers)), 3,
         "ERROR: Unable to find \"Members\" item on list.  Notes Error: " + itemNotFound + "\n",
         row("LIST_NOT_FOUND", "", idOf(kNoMembers))},
        {"Members not a text list", idOf(kTextMembers), 3,
         "ERROR: \"Members\" item on list is not a text list item.  Notes Error: 0 - No error\n",
         row("LIST_NOT_FOUND", "", idOf(kTextMembers))},
    };
    for (const Case& c : kCases) {
        std::string rows;
        const ChildRun r = dump(c.id, rows);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

TEST_F(GroupDumpTest, IdsThatAreNoDirectoryIds)
{
    writeDirectory();
    const std::string sales = idOf(kSales);
    const std::string kIds[] = {
        sales.substr(0, 33),
        sales + "0",
        "02" + sales.substr(2),
        sales.substr(0, 33) + "G",
        "0100000000" + sales.substr(10),
        std::string(300, 'A'),
    };
    for (const std::string& id : kIds) {
        std::string rows;
        const ChildRun r = dump(id, rows);
        EXPECT_EQ(r.exitCode, 3) << id;
        EXPECT_EQ(r.err, "ERROR: Unable to convert Dir Id to UnId - " + id + "\n") << id;
        EXPECT_EQ(rows, row("LIST_NOT_FOUND", "", id)) << id;
    }
}

TEST_F(GroupDumpTest, AnOutputFileThatCannotBeMade)
{
    writeDirectory();
    const std::string output = machine.file("no-such-folder/rows.txt");
    const ChildRun r = run({"PDLMEMBERS", kServer, kFile, idOf(kSales), output});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "ERROR: Unable to open output file - No such file or directory\n");
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(GroupDumpTest, DirectoryFileMissingOrDamaged)
{
    const std::string sales = idOf(kSales);
    const std::string head = "ERROR: Unable to Open directory database - names.nsf, CN=Mail/O=Demo. Notes Error: ";
    std::string rows;
    const std::string missing = head + std::to_string(LNERR_FILE_NOT_FOUND) + " - File does not exist\n";
    // Which file was looked for, and where.
    ChildRun r = dump(sales, rows);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, missing + "ERROR: The Notes directory file " + notes::directoryFilePath() + " does not exist.\n");
    EXPECT_EQ(rows, row("LIST_NOT_FOUND", "", sales));
    const std::string nowhere = machine.file("nowhere");
    setenv(platform::kMachineFolderVariable, nowhere.c_str(), 1);
    r = dump(sales, rows);
    setenv(platform::kMachineFolderVariable, machine.path().c_str(), 1);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, missing + "ERROR: The machine folder " + nowhere + " named by VELKAR_MACHINE does not exist.\n");

    std::ofstream(notes::directoryFilePath()) << std::string(5000, '\x7f');
    r = dump(sales, rows);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, head + std::to_string(LNERR_DATABASE_DAMAGED) + " - Database is damaged and cannot be opened\n");
    EXPECT_EQ(rows, row("LIST_NOT_FOUND", "", sales));
}

TEST_F(GroupDumpTest, LibraryFailuresOnTheWay)
{
    const std::string sales = idOf(kSales);
    const std::string support = idOf(kSupport);
    const std::string unknown = " - Unknown Notes status\n";
    struct Case
    {
        notes::Fault fault;
        std::string id;
        std::string err;
        std::string rows;
    };
    const Case kCases[] = {
        {{"Initialize", "", 0x4001},
         support,
         "ERROR: Unable to create notes session.  Notes Error: 16385" + unknown,
         row("LIST_NOT_FOUND", "", support)},
        {{"GetDatabase", "", 0x4002},
         support,
         "ERROR: Unable to Get directory database - names.nsf, CN=Mail/O=Demo. Notes Error: 16386" + unknown,
         row("LIST_NOT_FOUND", "", support)},
        {{"OpenDocument", notes::unidText(demo::sequentialUnid(kSupport)), 0x4003},
         support,
         "ERROR: Unable to open document - " + support + " - in directory database - names.nsf. Notes Error: 16387" +
             unknown,
         ""},
        // A member's search fails: the member is written as not found, the walk goes on.
        {{"Search", "ListName = \"Eve\"", 0x4004},
         sales,
         "ERROR: Search failed for Eve.  Notes Error: 16388" + unknown,
         ""},
        // A found member's document cannot be opened: that document is left out.
        {{"OpenDocument", notes::unidText(demo::sequentialUnid(kEve2)), 0x4005},
         sales,
         "ERROR: Unable to open document for Eve list.  Notes Error: 16389" + unknown,
         ""},
    };
    for (const Case& c : kCases) {
        writeDirectory({c.fault});
        std::string rows;
        const ChildRun r = dump(c.id, rows);
        EXPECT_EQ(r.exitCode, 3) << c.fault.operation;
        EXPECT_EQ(r.err, c.err) << c.fault.operation;
        if (c.id == support) {
            EXPECT_EQ(rows, c.rows) << c.fault.operation;
        } else {
            // Eve written as not found only when her search failed; the walk reached the last entry.
            EXPECT_EQ(rows.find("\"Eve\", \"\"\r\n") != std::string::npos, c.fault.operation == "Search")
                << c.fault.operation;
            EXPECT_NE(rows.find("\"UNKNOWN\", \"Ghost\", \"\"\r\n"), std::string::npos) << c.fault.operation;
        }
    }
}

} // namespace
