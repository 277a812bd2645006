/*
 * Checks PackWAVFile, bZipFile and PackLogFile against a real SQLite file and real zip archives.
 * The fixture makes the two tables and opens a run log; a test then calls the code, which writes
 * through the DAO layer or to disk, and looks at the outcome by another road: plain sqlite3 calls
 * for stored blobs, libzip for archives, the log box and the shown prompts for messages. Options
 * and the backup database are passed through globals, so each test sets the ones it needs before
 * the call.
 */
#include "export/run/Packing.h"
#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/testing/CoreTestFixture.h"
#include "export/windows/frmMain.h"
#include "platform/db/Dao.h"

#include <QAction>
#include <QCheckBox>

#include <sqlite3.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The content of the one entry of a zip archive held in memory or on disk, read with
// the password when one is given. Empty with *error set when it cannot be read.
std::string readZipEntry(zip_t* archive, const char* password, int* error)
{
    *error = 0;
    // Index 0 is the first entry. An encrypted entry opened without a password fails right here
    // with ZIP_ER_NOPASSWD, which one of the tests counts on.
    zip_file_t* f = password ? zip_fopen_index_encrypted(archive, 0, 0, password) : zip_fopen_index(archive, 0, 0);
    if (!f) {
        *error = zip_error_code_zip(zip_get_error(archive));
        return {};
    }
    std::string out;
    char buf[4096];
    zip_int64_t n;
    // zip_fread gives 0 at the end of the entry and a negative number on failure. The loop stops
    // on both, and the sign of n tells them apart afterwards.
    while ((n = zip_fread(f, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    if (n < 0)
        *error = ZIP_ER_WRONGPASSWD;
    zip_fclose(f);
    return out;
}

class PackingTest : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        m_dbPath = programFolder + "/backup.mdb";
        // VersionInfo starts without a row. A test that needs one inserts it, and the test of the
        // empty table relies on there being none.
        exec("CREATE TABLE Blobs (Id INTEGER PRIMARY KEY, Data BLOB);"
             "CREATE TABLE VersionInfo (UserName TEXT COLLATE NOCASE, LogFileZIP BLOB);");
        m_log = GenerateNewLogFileName();
        OpenLogFile(m_log);
    }

    // A failed ASSERT returns from this method only, so the calling test goes on with the failure
    // recorded.
    void exec(const std::string& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_dbPath.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // Returns the first column of the first row, read through a connection of its own. No row, a
    // NULL and a zero-length blob all come back as an empty string, because sqlite3_column_blob
    // gives null for the last two.
    std::string blob(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open(m_dbPath.c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        std::string out;
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_blob(st, 0))
            out.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                       static_cast<size_t>(sqlite3_column_bytes(st, 0)));
        // The bytes have been copied by now; the pointer from sqlite3_column_blob does not outlive
        // the statement.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    // Packs the file into a new row of Blobs and returns what the row holds.
    std::string packIntoNewRow(const std::string& file)
    {
        auto db = db::dao::Database::OpenDatabase(m_dbPath);
        auto rs = db->OpenRecordset("Blobs");
        rs->AddNew();
        PackWAVFile(file, rs.get(), "Data");
        rs->Update();
        rs->Close();
        // The second connection sees only what Update has written to the file, and the highest Id
        // is the row added last.
        return blob("SELECT Data FROM Blobs ORDER BY Id DESC LIMIT 1");
    }

    std::string m_dbPath;
    std::string m_log;
};

// 12000 bytes make pieces of 5000, 5000 and 2000, and the final offset equals the file's size. The
// search for the 5000 line proves at least one such piece, not two; the comparison of the whole
// content covers the rest.
TEST_F(PackingTest, FileIsAppendedInPiecesOfFiveThousandBytes)
{
    forms::frmMain().mnuIncludeDebugInfo->setChecked(true);
    const std::string file = writeFile("voice.wav", 12000);
    EXPECT_EQ(packIntoNewRow(file), readFile(file));
    const std::string box = logBoxText();
    EXPECT_NE(box.find("[debug] wav file binary size being added in PackWAVFile= 12000"), std::string::npos);
    EXPECT_NE(box.find("[debug] Appending chunk of byte size: 5000\n"), std::string::npos);
    EXPECT_NE(box.find("[debug] Appending chunk of byte size: 2000\n"), std::string::npos);
    EXPECT_NE(box.find("[debug] wav file packing complete in PackWAVFile, lngOffset= 12000"), std::string::npos);
}

// A file size in bytes and whether a file of that size is expected to reach the row.
struct SizeCase
{
    size_t size;
    bool stored;
};

// Checks both sides of the limit: 99 bytes store nothing and add one warning, 100 bytes are stored
// without one.
TEST_F(PackingTest, FilesUnderOneHundredBytesAreNoMessage)
{
    for (const SizeCase& c : {SizeCase{99, false}, SizeCase{100, true}}) {
        SCOPED_TRACE(c.size);
        // The counter runs on through both cases, so each one compares against its value at the
        // start.
        const int32_t warnings = lWarningCount;
        const std::string file = writeFile("short.wav", c.size);
        EXPECT_EQ(packIntoNewRow(file), c.stored ? readFile(file) : std::string());
        EXPECT_EQ(lWarningCount - warnings, c.stored ? 0 : 1);
    }
}

// The two refusals log one error each, which gives the count of 2 at the end.
TEST_F(PackingTest, MissingFileAndMissingRecordsetAreLogged)
{
    packIntoNewRow(programFolder + "/missing.wav");
    EXPECT_NE(
        logBoxText().find("(error) path to WAV file passed in to PackWAVFile routine does not exist.  Skipping pack"),
        std::string::npos);
    // 500 bytes is well over the smallest size accepted, so the null recordset is the only reason
    // left to refuse.
    PackWAVFile(writeFile("ok.wav", 500), nullptr, "Data");
    EXPECT_NE(logBoxText().find("(error) rsDBHandle passed into PackWAVFile is invalid"), std::string::npos);
    EXPECT_EQ(lErrorCount, 2);
}

// The failure on the unknown field must be caught inside PackWAVFile and end as a log line. Only
// the tail of that line is compared, which leaves the error's number and text open.
TEST_F(PackingTest, UnknownFieldIsLoggedAndNothingIsRaised)
{
    auto db = db::dao::Database::OpenDatabase(m_dbPath);
    auto rs = db->OpenRecordset("Blobs");
    rs->AddNew();
    EXPECT_NO_THROW(PackWAVFile(writeFile("ok.wav", 500), rs.get(), "NoSuchField"));
    EXPECT_NE(logBoxText().find(") in procedure PackWAVFile of Module Module1"), std::string::npos);
}

// Reads the archive with no password, a wrong one and the right one, and checks the cipher. The
// file already at the archive path must be replaced, not added to: the archive has to open and
// hold exactly one entry.
TEST_F(PackingTest, EncryptedArchiveOpensOnlyWithThePassword)
{
    strSecureMessagePassword = "Secret123";
    forms::frmMain().chkIncludeSecureMessages->setChecked(true);
    const std::string source = writeFile("message.wav", 3000);
    const std::string archive = programFolder + "/message.zip";
    std::ofstream(archive) << "an older file at the archive path";
    ASSERT_TRUE(bZipFile(source, archive, true));

    int error = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(zip_get_num_entries(z, 0), 1);
    // The entry carries the bare file name, without the folder of the source.
    EXPECT_STREQ(zip_get_name(z, 0, 0), "message.wav");
    readZipEntry(z, nullptr, &error);
    EXPECT_EQ(error, ZIP_ER_NOPASSWD);
    // A wrong password can be refused when the entry is opened or only while it is read, so any
    // error code is accepted.
    readZipEntry(z, "wrong-password", &error);
    EXPECT_NE(error, 0);
    EXPECT_EQ(readZipEntry(z, "Secret123", &error), readFile(source));
    zip_stat_t st;
    zip_stat_index(z, 0, 0, &st);
    EXPECT_EQ(st.encryption_method, ZIP_EM_AES_128);
    zip_close(z);
    EXPECT_EQ(logBoxText().find("Secret123"), std::string::npos) << "the password never reaches the log";
}

// A password and the state of the secure messages box, which together must lead to a refusal.
struct RefusedCase
{
    const char* password;
    bool ticked;
};

// Either condition alone is enough to refuse: "Short12" has 7 characters with the box ticked,
// "LongEnough1" has 11 with the box clear. Each case logs one error, hence the count of 2.
TEST_F(PackingTest, EncryptionWithoutAUsablePasswordWritesNoArchive)
{
    const std::string source = writeFile("message.wav", 3000);
    for (const RefusedCase& c : {RefusedCase{"Short12", true}, RefusedCase{"LongEnough1", false}}) {
        SCOPED_TRACE(c.password);
        strSecureMessagePassword = c.password;
        forms::frmMain().chkIncludeSecureMessages->setChecked(c.ticked);
        const std::string archive = programFolder + "/refused.zip";
        EXPECT_FALSE(bZipFile(source, archive, true));
        EXPECT_FALSE(fs::exists(archive));
    }
    EXPECT_EQ(lErrorCount, 2);
    EXPECT_NE(logBoxText().find("(error) a secure message was set to be encrypted in bZipFile, however no password "
                                "was provided for the secure encryption - skipping file"),
              std::string::npos);
}

// In order: a blank source, a destination of one character, a source that does not exist, and a
// destination in a folder that does not exist. The log is read once, after all four calls.
TEST_F(PackingTest, BadArgumentsAreRefused)
{
    EXPECT_FALSE(bZipFile(" ", programFolder + "/a.zip", false));
    EXPECT_FALSE(bZipFile(writeFile("a.wav", 200), "x", false));
    EXPECT_FALSE(bZipFile(programFolder + "/none.wav", programFolder + "/a.zip", false));
    EXPECT_FALSE(bZipFile(writeFile("b.wav", 200), programFolder + "/no/such/folder/a.zip", false));
    const std::string box = logBoxText();
    EXPECT_NE(box.find("(error) invalid ZIPFile name source passed into bZipFile"), std::string::npos);
    EXPECT_NE(box.find("(error) invalid ZIP file destination passed to bZIPFile"), std::string::npos);
    EXPECT_NE(box.find("file not found on hard drive in bZipFile function in Module1"), std::string::npos);
    // The leading " - " sets this line apart from the one for the missing source, which also ends
    // in "in bZipFile function in Module1".
    EXPECT_NE(box.find(" - in bZipFile function in Module1"), std::string::npos);
}

TEST_F(PackingTest, RunLogIsZippedIntoVersionInfo)
{
    exec("INSERT INTO VersionInfo (UserName) VALUES ('operator')");
    // The log is closed after this line and before packing, so the zipped copy can be compared
    // with the finished file byte for byte.
    LogLine("the last line of the run");
    CloseLogFile();
    dbBackup = db::dao::Database::OpenDatabase(m_dbPath);
    PackLogFile();
    // Lets go of the backup database before blob opens the same file itself.
    dbBackup.reset();

    const std::string zipped = blob("SELECT LogFileZIP FROM VersionInfo");
    ASSERT_FALSE(zipped.empty());
    zip_error_t ze;
    zip_error_init(&ze);
    // The 0 leaves the buffer with the caller: libzip reads straight from zipped, which must stay
    // alive and unchanged until zip_close.
    zip_source_t* src = zip_source_buffer_create(zipped.data(), zipped.size(), 0, &ze);
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &ze);
    ASSERT_NE(z, nullptr);
    int error = 0;
    EXPECT_EQ(readZipEntry(z, nullptr, &error), readFile(m_log));
    zip_close(z);
    // The log itself stays; only the ZIP beside it must be gone after packing.
    EXPECT_TRUE(fs::exists(m_log));
    EXPECT_FALSE(fs::exists(m_log + ".ZIP"));
    EXPECT_TRUE(prompt::shown().empty());
}

TEST_F(PackingTest, EmptyVersionInfoIsReportedInABoxUnlessSilent)
{
    CloseLogFile();
    dbBackup = db::dao::Database::OpenDatabase(m_dbPath);
    PackLogFile();
    ASSERT_EQ(prompt::shown().size(), 1u);
    EXPECT_EQ(prompt::shown()[0].text,
              "Unable to open the VersionInfo table in the backup MDB file to pack the log file.");
    // Drops the first message, so that the last check sees only what the silent call shows.
    prompt::clearShown();
    bSilentMode = true;
    PackLogFile();
    EXPECT_TRUE(prompt::shown().empty());
}

TEST_F(PackingTest, MissingBackupDatabaseIsReportedNotCrashed)
{
    CloseLogFile();
    dbBackup.reset();
    EXPECT_NO_THROW(PackLogFile());
    ASSERT_FALSE(prompt::shown().empty());
    // rfind with position 0 can match only at the start, so this tests the prefix. 91 is Visual
    // Basic's number for an object variable that is not set, here the empty dbBackup.
    EXPECT_EQ(prompt::shown()[0].text.rfind("Error  91 (", 0), 0u);
}

} // namespace
