// The message databases: a fresh copy of the template, and the roll-over to a new file
// when the size or the row count passes its limit.

#include "export/messages/MessageDatabase.h"

#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/testing/CoreTestFixture.h"
#include "export/testing/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Gives each test a first message database in a folder of its own, with rs open on its Messages
// table, the state in which the export makes its roll-over check.
class MessageDatabaseTest : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        // The tests work on a copy in the program folder, where MessageTemplatePath looks, so one
        // of them can delete it.
        fs::copy_file(std::string(VELKAR_PROGRAM_DIR) + "/EmptyMessages.mdb", programFolder + "/EmptyMessages.mdb");
        // A separate folder keeps the template and the log out of the list that messageFiles
        // returns.
        fs::create_directory(programFolder + "/run");
        first = programFolder + "/run/OlvaneMessage_Backup_261217_10_00_00.MDB";
        strLogFilePath = programFolder + "/run.log";
        OpenLogFile(strLogFilePath);
        ASSERT_TRUE(bCreateMessageDatabase(first));
        rs = dbMessageBackup->OpenRecordset("Messages");
    }
    void TearDown() override
    {
        // The record set goes before its database, the same order as in the roll-over itself.
        rs.reset();
        if (dbMessageBackup)
            dbMessageBackup->Close();
        dbMessageBackup.reset();
        // Keeps a clock set by one test from carrying over into the next.
        vb::setClockForTesting(0);
        CoreTestFixture::TearDown();
    }

    // Inserts all rows in one transaction, so that thousands of them cost a single commit.
    void addRows(int count)
    {
        dbMessageBackup->BeginTrans();
        for (int i = 0; i < count; ++i)
            dbMessageBackup->Execute("INSERT INTO Messages (Subject) VALUES (?)", {db::Value(std::string("row"))});
        dbMessageBackup->CommitTrans();
    }

    // Lengthens the open file without changing its content as the database reads it.
    static void growTo(int64_t size) { fs::resize_file(strMessageDBPath, static_cast<uintmax_t>(size)); }

    // Lists the folder of strMessageDBPath, which a roll-over keeps even when it fails. The
    // directory iterator has no fixed order, hence the sort; as the names differ only in their
    // stamps, it also puts them in order of time.
    static std::vector<std::string> messageFiles()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::path(strMessageDBPath).parent_path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string first;
    std::unique_ptr<db::dao::Recordset> rs;
};

// Each limit is tried at its exact value, which must not roll over, and one above it, which must.
// Every case needs an empty file to start from: a roll-over leaves one behind, and the other
// branch makes one itself.
TEST_F(MessageDatabaseTest, RollsOverOnlyPastALimitAndTheSizeIsCheckedFirst)
{
    // The two spaces are right: vb::Str puts a space in the sign's place before a positive number.
    const std::string bySize = "    Messages file exceeds  800000000 bytes - rolling to a new file";
    const std::string byRows = "    Messages in backup file exceeds  7000 - rolling to a new file";
    struct Case
    {
        const char* name;
        int rows;
        int64_t size; // 0: as written
        // The expected reason in the log, or null when the case must not roll over.
        const char* line;
    };
    const std::vector<Case> cases = {
        {"exactly the size limit", 1, kMaxMessageFileBytes, nullptr},
        {"one byte more", 1, kMaxMessageFileBytes + 1, bySize.c_str()},
        {"exactly the row limit", kMaxMessageFileRows, 0, nullptr},
        {"one row more", kMaxMessageFileRows + 1, 0, byRows.c_str()},
        {"both limits passed: one roll-over, for the size", kMaxMessageFileRows + 1, kMaxMessageFileBytes + 1,
         bySize.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = strMessageDBPath;
        addRows(c.rows);
        if (c.size != 0)
            growTo(c.size);
        // Opened for each case, because a case without a roll-over leaves rs null.
        rs = dbMessageBackup->OpenRecordset("Messages");
        // StartNewMessageFile logs its failures instead of passing them on, so an unchanged count
        // is what shows that the roll-over went through.
        const int errors = lErrorCount;
        const bool rolled = bRollOverMessageFileIfFull(rs);
        EXPECT_EQ(rolled, c.line != nullptr);
        EXPECT_EQ(lErrorCount, errors);
        if (!rolled) {
            EXPECT_EQ(strMessageDBPath, before);
            EXPECT_EQ(logLinesWith("rolling to a new file").size(), 0u);
            // Start the next case from an empty file.
            rs.reset();
            dbMessageBackup->Close();
            // Deletes the file just tested and puts a fresh copy at the same path.
            ASSERT_TRUE(bCreateMessageDatabase(before));
            continue;
        }
        const auto lines = logLinesWith("rolling to a new file");
        // One line even in the last case, where 7001 rows and 800000001 bytes pass both limits.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
        EXPECT_NE(strMessageDBPath, before);
        EXPECT_EQ(fs::path(strMessageDBPath).parent_path(), fs::path(before).parent_path());
        EXPECT_EQ(fs::path(strMessageDBPath).filename().string().rfind("OlvaneMessage_Backup_", 0), 0u);
        // Written by the logCopy callback, so it also shows that the copy was in place under its
        // final name.
        EXPECT_EQ(logLinesWith("    New message file location=" + strMessageDBPath).size(), 1u);
        ASSERT_TRUE(rs);
        EXPECT_EQ(rs->RecordCount(), 0) << "the new file starts empty";
        strLogFilePath = programFolder + "/run.log";
        // Opened anew so that this case's roll-over line is not counted in the next case.
        OpenLogFile(strLogFilePath);
    }
}

// The clock starts at the very second in the first file's name. The one-second sleep before each
// stamp moves it to 10_00_01 and then 10_00_02. Without it the new name would equal the current
// one, and bCreateMessageDatabase would delete the full database to make room.
TEST_F(MessageDatabaseTest, TwoRollOversOfOneSecondGetDifferentNames)
{
    vb::setClockForTesting(localTime(2026, 12, 17, 10, 0, 0));
    for (int i = 0; i < 2; ++i) {
        addRows(kMaxMessageFileRows + 1);
        ASSERT_TRUE(bRollOverMessageFileIfFull(rs));
    }
    EXPECT_EQ(messageFiles(), (std::vector<std::string>{"OlvaneMessage_Backup_261217_10_00_00.MDB",
                                                        "OlvaneMessage_Backup_261217_10_00_01.MDB",
                                                        "OlvaneMessage_Backup_261217_10_00_02.MDB"}));
}

TEST_F(MessageDatabaseTest, AFileAtTheNewNameIsReplacedAndAMissingTemplateLeavesNoDatabase)
{
    vb::setClockForTesting(localTime(2026, 12, 17, 10, 0, 0));
    // Lies at exactly the name the first roll-over will choose: the set time of 10:00:00 plus the
    // one-second sleep.
    std::ofstream(programFolder + "/run/OlvaneMessage_Backup_261217_10_00_01.MDB") << "an earlier file";
    addRows(kMaxMessageFileRows + 1);
    ASSERT_TRUE(bRollOverMessageFileIfFull(rs));
    ASSERT_TRUE(rs);
    // A readable table without rows shows that the text file was replaced by the template.
    EXPECT_EQ(rs->RecordCount(), 0);

    fs::remove(programFolder + "/EmptyMessages.mdb");
    addRows(kMaxMessageFileRows + 1);
    // Still true, because the full file was closed; the null record set and database tell the
    // caller that nothing took its place.
    EXPECT_TRUE(bRollOverMessageFileIfFull(rs));
    EXPECT_FALSE(rs);
    EXPECT_FALSE(dbMessageBackup);
    ASSERT_EQ(prompt::shown().size(), 1u);
    EXPECT_EQ(prompt::shown()[0].text, "Can't find the empty messages MDB file - try reinstalling VELKAR Export.");
}

TEST_F(MessageDatabaseTest, AFullDiskDuringTheRollOverLeavesTheFullDatabaseWholeAndNoPartialOne)
{
    vb::setClockForTesting(localTime(2026, 12, 17, 10, 0, 0));
    addRows(lMaxMessageFileRows + 1);
    {
        // Room for less than the template: the copy of the next database is cut short.
        FileSizeLimit full(fs::file_size(programFolder + "/EmptyMessages.mdb") / 2);
        // The cut-short copy throws, bCreateMessageDatabase deletes the partial file and throws
        // again, and StartNewMessageFile turns that into an error line, so the call returns
        // normally.
        EXPECT_TRUE(bRollOverMessageFileIfFull(rs));
    }
    EXPECT_FALSE(rs);
    EXPECT_FALSE(dbMessageBackup);
    // Neither a ".partial" file nor a database stamped 10_00_01 may remain.
    EXPECT_EQ(messageFiles(), (std::vector<std::string>{"OlvaneMessage_Backup_261217_10_00_00.MDB"}));
    EXPECT_NE(logBoxText().find(" in procedure StartNewMessageFile"), std::string::npos) << logBoxText();

    auto full = db::dao::Database::OpenDatabase(first);
    // Opening the old file again and finding all 7001 rows shows that the failure did not touch
    // it.
    EXPECT_EQ(full->OpenRecordset("Messages")->RecordCount(), lMaxMessageFileRows + 1);
}

} // namespace
