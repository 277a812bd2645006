// The Notes library stand-in over a directory file: opening the directory, fetching
// documents by universal id, searching, the statuses of every failure, the faults a
// test switches on, and throwing when throwing is on.

#include "demo/NotesDirectoryBuilder.h"
#include "platform/notes/LNNotesSession.h"
#include "platform/notes/NotesFormula.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using notes::UnidWords;

// Each id differs from the others in every word, so comparing a single word is enough to tell
// which document came back.
const UnidWords kAnna = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
const UnidWords kBoris = {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD};
const UnidWords kSales = {0x9F6B1B66, 0x403D2424, 0x00806EAA, 0x88257281};

// Copies the words in order, so Words[0] of the id is the first word of the constant; the id
// checks below rely on that.
LNUniversalNoteID idOf(const UnidWords& words)
{
    LNUniversalNoteID id;
    for (size_t i = 0; i < 4; ++i)
        id.Words[i] = words[i];
    return id;
}

// The throw switch belongs to the whole process, so it goes off before each test, letting statuses
// be compared, and back to its starting value afterwards, whatever the test did with it.
class NotesLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override { LNSetThrowAllErrorsGlobal(false); }
    void TearDown() override { LNSetThrowAllErrorsGlobal(true); }

    // A directory of two people and a group on CN=Mail/O=Demo, names.nsf; faults added by the caller.
    void writeDirectory(const std::vector<notes::Fault>& faults = {})
    {
        demo::NotesDirectoryBuilder builder(notes::directoryFilePath());
        builder.addDatabase("CN=Mail/O=Demo", "names.nsf");
        // Documents are added in the order Anna, Boris, Sales, and the search test expects its
        // results in that order.
        builder.addPerson(kAnna, {"CN=Anna Berg/O=Demo", "Anna Berg/Demo"}, "aberg", true);
        builder.addPerson(kBoris, {"CN=Boris Kohl/O=Demo"}, "bkohl", false);
        builder.addGroup(kSales, "Sales", {"Anna Berg/Demo", "bkohl"});
        for (const notes::Fault& fault : faults)
            builder.addFault(fault.operation, fault.argument, fault.status);
        builder.finish();
    }

    // Session started and the directory database opened; the status of the first failing call.
    LNSTATUS open(LNNotesSession& session, LNDatabase& db, const char* server = "cn=mail/o=demo",
                  const char* file = "NAMES.NSF")
    {
        // LNNOERROR is zero, so a warning ends the sequence here just as an error does. The
        // default server and file names differ in case from the written ones, so each test using
        // them also relies on names being compared without case.
        if (LNSTATUS s = session.Initialize(300, 0, nullptr, 1))
            return s;
        if (LNSTATUS s = session.GetDatabase(file, &db, server))
            return s;
        return db.Open();
    }

    // Built anew with the fixture for each test; the missing-file test counts on finding no
    // directory file from an earlier one.
    platform::TempMachineFolder machine;
};

TEST_F(NotesLibraryTest, OpeningTheDirectory)
{
    struct Case
    {
        const char* what;
        const char* server;
        const char* file;
        LNSTATUS status;
    };
    // The last row ends in the name of a served database, yet must get the same status as an
    // unknown file.
    const Case kCases[] = {
        {"served, names without case", "cn=mail/o=demo", "NAMES.NSF", LNNOERROR},
        {"another server", "CN=Other/O=Demo", "names.nsf", LNERR_SERVER_UNKNOWN},
        {"another file", "CN=Mail/O=Demo", "other.nsf", LNERR_FILE_NOT_FOUND},
        {"a path for a file name", "CN=Mail/O=Demo", "../names.nsf", LNERR_FILE_NOT_FOUND},
    };
    writeDirectory();
    for (const Case& c : kCases) {
        // A new session and database for each row, so that an open database from one row cannot
        // satisfy the IsOpen check of the next.
        LNNotesSession session;
        LNDatabase db;
        EXPECT_EQ(open(session, db, c.server, c.file), c.status) << c.what;
        EXPECT_EQ(db.IsOpen(), c.status == LNNOERROR) << c.what;
    }
}

TEST_F(NotesLibraryTest, AMissingOrDamagedDirectoryFileFailsTheOpen)
{
    LNNotesSession session;
    LNDatabase db;
    // Nothing has been written yet. Initialize and GetDatabase succeed without a directory file,
    // as the throwing test below shows, so this status comes from Open.
    EXPECT_EQ(open(session, db), LNERR_FILE_NOT_FOUND);

    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next open reads it.
    std::ofstream(notes::directoryFilePath()) << "this is not a directory file, just text\n";
    LNDatabase damaged;
    EXPECT_EQ(open(session, damaged), LNERR_DATABASE_DAMAGED);
}

TEST_F(NotesLibraryTest, DocumentsByUniversalIdWithTheirItems)
{
    writeDirectory();
    LNNotesSession session;
    LNDatabase db;
    ASSERT_EQ(open(session, db), LNNOERROR);

    LNDocument group;
    ASSERT_EQ(db.GetDocument(idOf(kSales), &group), LNNOERROR);
    LNItem members;
    // GetDocument only attaches the document; its items cannot be read until Open has succeeded.
    EXPECT_EQ(group.GetItem("Members", &members), LNERR_NOT_OPEN);
    ASSERT_EQ(group.Open(0), LNNOERROR);
    ASSERT_EQ(group.GetItem("members", &members), LNNOERROR);
    EXPECT_EQ(members.GetType(), notes::kTypeTextList);
    LNText text(members);
    ASSERT_EQ(text.GetCount(), 2u);
    // The LNString temporary lives until the comparison is done, so its text pointer is still good
    // there. Index 1 is the second member, in the order given to addGroup.
    EXPECT_STREQ(LNString(text[1]).GetPlatformTextPtr(), "bkohl");
    LNItem missing;
    EXPECT_EQ(group.GetItem("FullName", &missing), LNERR_ITEM_NOT_FOUND);
    const auto unid = group.GetUniversalID();
    ASSERT_TRUE(unid);
    // Checking the first and the last word would also catch an id returned with its words
    // reversed.
    EXPECT_EQ(unid->Words[0], kSales[0]);
    EXPECT_EQ(unid->Words[3], kSales[3]);

    LNDocument none;
    EXPECT_EQ(db.GetDocument(idOf({1, 2, 3, 4}), &none), LNERR_NOTE_NOT_FOUND);
    // The failed fetch leaves the document unattached, and opening it must report that through a
    // status.
    EXPECT_EQ(none.Open(0), LNERR_NOT_OPEN);
}

TEST_F(NotesLibraryTest, SearchesInDirectoryOrderAndAnEmptyResultHasItsOwnStatus)
{
    writeDirectory();
    LNNotesSession session;
    LNDatabase db;
    ASSERT_EQ(open(session, db), LNNOERROR);

    LNDocumentArray found;
    // The two people match the left side and the group the right side, which makes three. The
    // results follow the directory, not the side of the formula that matched.
    ASSERT_EQ(db.Search(LNFormula(R"(Form = "Person" | ListName = "Sales")"), &found), LNNOERROR);
    ASSERT_EQ(found.GetCount(), 3u);
    EXPECT_EQ(found[0].GetUniversalID()->Words[0], kAnna[0]);
    EXPECT_EQ(found[2].GetUniversalID()->Words[0], kSales[0]);
    // Index 3 is one past the last result and must give a document without an id.
    EXPECT_FALSE(found[3].GetUniversalID());

    // The array still holds the three earlier results, so the zero count shows that a search
    // without matches empties it.
    EXPECT_EQ(db.Search(LNFormula(R"(ShortName = "nobody")"), &found), LNWARN_NO_DOCUMENTS);
    EXPECT_EQ(found.GetCount(), 0u);
    EXPECT_EQ(db.Search(LNFormula("@Unknown(x)"), &found), LNERR_FORMULA);
}

TEST_F(NotesLibraryTest, AnIndexedSearchFindsWhatAFullWalkFinds)
{
    // Many people sharing names and values, some without the searched items.
    {
        demo::NotesDirectoryBuilder builder(notes::directoryFilePath());
        builder.addDatabase("S", "f");
        // The 300 documents share 37 names, so each name occurs 8 or 9 times. "Person 4" is n = 4,
        // 41, 78, 115, 152, 189, 226 and 263; of these 115 is a group, and 78 and 189 are people
        // added with false as the last argument. Ids start at 1, so no document has an all-zero
        // id.
        for (uint32_t n = 0; n < 300; ++n) {
            const std::string name = "Person " + std::to_string(n % 37);
            if (n % 5 == 0)
                builder.addGroup({n + 1, 0, 0, 0}, name, {});
            else
                builder.addPerson({n + 1, 0, 0, 0}, {name, "P" + std::to_string(n)}, "p" + std::to_string(n % 11),
                                  n % 3 != 0);
        }
        builder.finish();
    }
    std::shared_ptr<const notes::Directory> directory;
    ASSERT_EQ(notes::Directory::load(notes::directoryFilePath(), directory), LNNOERROR);
    // "p7" is a short name shared by many people, while "P12" is the second full name of n = 12
    // alone, since short names end at "p10".
    for (const std::string entry : {"Person 4", "p7", "P12", "nobody", ""}) {
        const std::string formula = "(Type = \"Person\" & @IsAvailable(KXP_OBJECT_TYPE) & KXP_SUBSCRIBER_TYPE = \"3\" "
                                    "& (FullName = \"" +
                                    entry + "\" | ShortName = \"" + entry + "\")) | (Type = \"Group\" & ListName = \"" +
                                    entry + "\")";
        const auto parsed = notes::Formula::parse(formula);
        ASSERT_TRUE(parsed);
        // The expected result comes from testing every document in turn, so it is ascending and
        // free of duplicates. The indexed search must return exactly that, even for a document
        // that matches more than one part of the formula.
        std::vector<size_t> walked;
        for (size_t i = 0; i < directory->notes().size(); ++i) {
            if (parsed->matches(directory->notes()[i]))
                walked.push_back(i);
        }
        EXPECT_EQ(parsed->search(*directory), walked) << entry;
    }
}

TEST_F(NotesLibraryTest, FaultsSwitchedOnInTheDirectoryFile)
{
    struct Case
    {
        notes::Fault fault;
        const char* failingCall;
    };
    const std::string sales = notes::unidText(kSales);
    // The second field narrows a fault to certain calls: a file name, a document id or, for
    // Search, a piece of the formula text, as "Anna Berg" is part of the formula searched below.
    // Every status has nonzero low 14 bits, such as 0x4001 & 0x3FFF = 1, and so counts as a
    // failure.
    const Case kCases[] = {
        {{"Initialize", "", 0x4001}, "Initialize"},
        {{"GetDatabase", "names.nsf", 0x4002}, "GetDatabase"},
        {{"OpenDatabase", "", 0x4003}, "Open"},
        {{"GetDocument", sales, 0x4004}, "GetDocument"},
        {{"OpenDocument", sales, 0x4005}, "OpenDocument"},
        {{"Search", "Anna Berg", 0x4006}, "Search"},
        {{"GetDocument", notes::unidText(kAnna), 0x4007}, ""}, // another document: no failure
    };
    for (const Case& c : kCases) {
        // Rewrites the directory with this one fault, so faults of earlier rows are gone.
        writeDirectory({c.fault});
        LNNotesSession session;
        LNDatabase db;
        LNDocument group;
        LNDocumentArray found;
        std::string failed;
        LNSTATUS status = LNNOERROR;
        // Keeps only the first failure. The calls after it still run on objects that may not be
        // open, and their follow-on failures must not replace the name and status already
        // recorded.
        const auto call = [&](const char* name, LNSTATUS s) {
            if (failed.empty() && s != LNNOERROR) {
                failed = name;
                status = s;
            }
        };
        call("Initialize", session.Initialize(300, 0, nullptr, 1));
        call("GetDatabase", session.GetDatabase("names.nsf", &db, "CN=Mail/O=Demo"));
        call("Open", db.Open());
        call("GetDocument", db.GetDocument(idOf(kSales), &group));
        call("OpenDocument", group.Open(0));
        call("Search", db.Search(LNFormula(R"(FullName = "Anna Berg/Demo")"), &found));
        EXPECT_EQ(failed, c.failingCall) << c.fault.operation;
        if (*c.failingCall) {
            EXPECT_EQ(status, c.fault.status) << c.fault.operation;
        }
    }
}

TEST_F(NotesLibraryTest, FailuresThrowWhileThrowingIsOn)
{
    // Undoes what SetUp did. No directory is written, so the first two calls succeed even while
    // throwing is on, and Open is the one that fails.
    LNSetThrowAllErrorsGlobal(true);
    LNNotesSession session;
    LNDatabase db;
    ASSERT_EQ(session.Initialize(300, 0, nullptr, 1), LNNOERROR);
    ASSERT_EQ(session.GetDatabase("names.nsf", &db, "S"), LNNOERROR);
    try {
        db.Open();
        // Reached only when Open returns instead of throwing.
        FAIL() << "no throw";
    } catch (const LNStatusException& e) {
        EXPECT_EQ(e.status, LNERR_FILE_NOT_FOUND);
    }
}

TEST(NotesStatusTest, MessageTextsFitTheBuffer)
{
    char buffer[512];
    // Filling the buffer first makes a missing NUL visible: the comparison would run on into the x
    // characters.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(LNGetErrorMessageText(LNERR_FILE_NOT_FOUND, buffer, sizeof buffer, 0), 19u);
    EXPECT_STREQ(buffer, "File does not exist");
    LNGetErrorMessageText(0x4711, buffer, sizeof buffer, 0);
    EXPECT_STREQ(buffer, "Unknown Notes status");
    char small[5];
    // Five bytes leave room for four characters and the NUL, so the 19-character text is cut to
    // "File" and the count is 4.
    EXPECT_EQ(LNGetErrorMessageText(LNERR_FILE_NOT_FOUND, small, sizeof small, 0), 4u);
    EXPECT_STREQ(small, "File");
    EXPECT_TRUE(LNIsError(LNWARN_NO_DOCUMENTS));
    // 0xC000 is not zero, but 0xC000 & 0x3FFF is, so it is no failure; the low bits of
    // LNWARN_NO_DOCUMENTS are 0x0137, so that one is.
    EXPECT_FALSE(LNIsError(0xC000));
}

} // namespace
