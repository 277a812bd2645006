// The subscriber filter file: the bytes the chooser writes and what a reader takes from
// each line.

#include "export/messages/SubscriberFilterFile.h"

#include "platform/db/VbError.h"
#include "tools/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace messages {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF and the single-byte characters exactly as they are on disk.
std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// GoogleTest builds a new fixture for each test, so a test meets only the files it made itself.
// The checks that count the folder's entries depend on this.
class SubscriberFilterFileTest : public ::testing::Test
{
protected:
    std::string file() const { return m_folder.path() + "/SubscriberMessageBackupFilterTable.velkar.txt"; }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a reader opens it. Opening it this way also empties an earlier file.
    void putBytes(const std::string& bytes) { std::ofstream(file(), std::ios::binary) << bytes; }

    tools::TempFolder m_folder;
};

// One list of entries and the exact bytes expected for it.
struct WriteCase
{
    const char* name;
    std::vector<SubscriberFilterEntry> entries;
    std::string bytes; // after the header line
};

TEST_F(SubscriberFilterFileTest, WritesTheHeaderAndOneCrLfLinePerEntryInAnsi)
{
    // The cases share one file, so each write after the first also has to replace a file that
    // exists. In the last case the two UTF-8 bytes of the o-umlaut become F6, the three of the
    // euro sign become 80, and the Chinese character, which the code page lacks, becomes a single
    // "?".
    const WriteCase cases[] = {
        {"nothing chosen", {}, ""},
        {"no extension", {{"annl", "", "X"}}, "annl, , X\r\n"},
        {"in order, twice when chosen twice",
         {{"bob", "2001", "{B}"}, {"ann", "2000", "{A}"}, {"bob", "2001", "{B}"}},
         "bob, 2001, {B}\r\nann, 2000, {A}\r\nbob, 2001, {B}\r\n"},
        {"values unchanged, unquoted", {{"o'neil, jr", " 12 ", "\"id\""}}, "o'neil, jr,  12 , \"id\"\r\n"},
        {"ANSI code page", {{"J\xC3\xB6rg \xE2\x82\xAC", "1", "\xE4\xB8\xAD"}}, "J\xF6rg \x80, 1, ?\r\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSubscriberFilterFile(file(), c.entries);
        EXPECT_EQ(readBytes(file()), "ALIAS, EXTENSION, SUBSCRIBEROBJECTID\r\n" + c.bytes);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.path()), {}), 1) << "no temporary file stays";
}

TEST_F(SubscriberFilterFileTest, AFailedWriteKeepsTheEarlierSelection)
{
    WriteSubscriberFilterFile(file(), {{"ann", "2000", "{A}"}});
    const std::string earlier = readBytes(file());

    // A folder where the file should go: the rename fails, nothing is half-written.
    const std::string blocked = m_folder.path() + "/blocked";
    // The subfolder keeps blocked from being empty, so it could not be replaced even where an
    // empty folder might be.
    fs::create_directories(blocked + "/inside");
    // Any VbError passes here, as the number is not checked; the missing folder below must give
    // its exact number.
    try {
        WriteSubscriberFilterFile(blocked, {{"bob", "2001", "{B}"}});
        ADD_FAILURE() << "written over a folder";
    } catch (const VbError&) {
    }
    try {
        WriteSubscriberFilterFile(m_folder.path() + "/missing/file.txt", {});
        ADD_FAILURE() << "written into a missing folder";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number, vberr::kPathNotFound);
    }

    EXPECT_EQ(readBytes(file()), earlier);
    // The iterator does not descend, so "inside" is not counted. A leftover temporary file or a
    // newly created "missing" folder would raise the count to 3.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.path()), {}), 2) << "the file and the folder only";
}

// An empty subscriber string means the third field is there but blank; nullopt means the line has
// fewer than three fields.
struct LineCase
{
    const char* line;
    std::optional<std::string> subscriber;
};

TEST_F(SubscriberFilterFileTest, ALineNamesTheTrimmedThirdFieldOrNoSubscriber)
{
    // The pair "ann, 2000, " and "ann, 2000" shows the limit: the second comma alone makes a third
    // field, even with only a blank behind it.
    const LineCase cases[] = {
        {"annl, , X", "X"},
        {"ann, 2000, {A}", "{A}"},
        {"ann,2000,{A}", "{A}"},
        {"ann, 2000,   {A}   ", "{A}"},
        {"ann, 2000, {A}, more", "{A}"},
        {"ann, 2000, ", ""},
        {"ann, 2000", std::nullopt},
        {"just text", std::nullopt},
        {"", std::nullopt},
        // An alias with a comma pushes the extension into the third field.
        {"smith, john, 2000, {S}", "2000"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(SubscriberObjectIDOfLine(c.line), c.subscriber) << c.line;
}

TEST_F(SubscriberFilterFileTest, ReadsEveryLineAfterTheHeader)
{
    // Mixes both line ends, a line with too few fields, a single-byte F6 that must come back as
    // UTF-8, and a last line without a line end.
    putBytes("ALIAS, EXTENSION, SUBSCRIBEROBJECTID\r\nann, 2000, {A}\r\nbroken\r\n"
             "lf only, 1, {L}\nJ\xF6rg, 3, {J}\r\nlast, 4, {Z}");

    const auto lines = ReadSubscriberFilterFile(file());

    // ASSERT stops the test here on a wrong count, since the loop indexes expected by the number
    // of lines read.
    ASSERT_EQ(lines.size(), 5u);
    const std::vector<std::pair<std::string, std::optional<std::string>>> expected{{"ann, 2000, {A}", "{A}"},
                                                                                   {"broken", std::nullopt},
                                                                                   {"lf only, 1, {L}", "{L}"},
                                                                                   {"J\xC3\xB6rg, 3, {J}", "{J}"},
                                                                                   {"last, 4, {Z}", "{Z}"}};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].lineNumber, int(i) + 2);
        EXPECT_EQ(lines[i].text, expected[i].first);
        EXPECT_EQ(lines[i].SubscriberObjectID, expected[i].second);
    }
}

TEST_F(SubscriberFilterFileTest, AHeaderOnlyFileNamesNoSubscriberAndAMissingOneIsAnError)
{
    for (const char* bytes : {"ALIAS, EXTENSION, SUBSCRIBEROBJECTID\r\n", "ALIAS, EXTENSION, SUBSCRIBEROBJECTID", ""}) {
        putBytes(bytes);
        EXPECT_TRUE(ReadSubscriberFilterFile(file()).empty()) << bytes;
    }
    // What the writer writes, the reader reads back.
    WriteSubscriberFilterFile(file(), {{"annl", "", "X"}, {"bob", "2001", "{B}"}});
    // The empty extension is written as "annl, , X", so the object id is still the third field.
    const auto lines = ReadSubscriberFilterFile(file());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].SubscriberObjectID, "X");
    EXPECT_EQ(lines[1].SubscriberObjectID, "{B}");

    // Removing the file separates the two outcomes: an empty file gives an empty list, a missing
    // one throws.
    fs::remove(file());
    try {
        ReadSubscriberFilterFile(file());
        ADD_FAILURE() << "read a missing file";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number, vberr::kFileNotFound);
    }
}

} // namespace
} // namespace messages
