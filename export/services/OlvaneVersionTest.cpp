/*
 * Drives the version, back-end, folder and configuration lookups against a machine built for each
 * test: a registry under the fixture's machine folder and, where the view is needed, a SQLite file
 * reached through ODBC. A test writes registry values or rows, calls the routine, then compares
 * the result together with the texts recorded by the prompt module, so an unexpected message fails
 * it as well. The folder tests have to run getVersion first, because the routines consult the
 * version globals. Those globals, the ODBC variables and the cached connections outlive a test, so
 * the fixture resets them on both sides.
 */
#include "export/services/OlvaneVersion.h"
#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/services/RegistryAPI.h"
#include "export/testing/CoreTestFixture.h"
#include "platform/db/Ado.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace {

const char* const kNewLayout = "SOFTWARE\\Zorva Systems\\Zorva Olvane";
const char* const kOldLayout = "Software\\Tavrel";
const char* const kRootPathKey = "SOFTWARE\\Tavrel\\Corvent\\1.0";
const char* const kSystemParameters = "SOFTWARE\\Tavrel\\SystemParameters\\1.0";
const char* const kStreamNode = "System.SystemSetup.DirectoryDatabase.StreamFileLocation";
// Compared as a whole with the shown text, so the spelling here has to follow the message letter
// for letter.
const char* const kNotLoaded = "You need to load the verson information before calling any of the path fetch routines.";
const char* const kSqliteOdbcDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// The key is created before the value is set, so a test can start from an empty registry. Creating
// a key that already exists leaves its other values alone, which lets several calls build up one
// layout.
void writeNumber(const std::string& key, const std::string& name, int32_t value)
{
    CreateRegistryKey(HKEY_LOCAL_MACHINE, key);
    SetRegistryValue(HKEY_LOCAL_MACHINE, key, name, kRegistryNumber, value);
}

void writeText(const std::string& key, const std::string& name, const std::string& value)
{
    CreateRegistryKey(HKEY_LOCAL_MACHINE, key);
    SetRegistryValue(HKEY_LOCAL_MACHINE, key, name, kRegistryText, value);
}

// Does nothing when the key cannot be opened, and ignores the result of the deletion, so
// table-driven tests can call it before the value was ever written.
void deleteValue(const std::string& key, const std::string& name)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_WRITE, &handle) == ERROR_SUCCESS) {
        RegDeleteValueA(handle, name.c_str());
        RegCloseKey(handle);
    }
}

// Sets the globals directly, bypassing the registry. strServerVersion is not touched, so callers
// that care about the text clear it themselves.
void setServerVersion(int16_t major, int16_t minor, int16_t rev, int16_t build, bool qrn = false)
{
    iServerVersionMajor = major;
    iServerVersionMinor = minor;
    iServerVersionRev = rev;
    iServerVersionBuild = build;
    bServerIsQRN = qrn;
}

// Copies the texts in the order they were shown; the copy stays valid after prompt::clearShown.
std::vector<std::string> shownTexts()
{
    std::vector<std::string> texts;
    for (const prompt::Shown& s : prompt::shown())
        texts.push_back(s.text);
    return texts;
}

class OlvaneVersionTest : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so all the work of this class falls
        // within its lifetime.
        CoreTestFixture::SetUp();
        setServerVersion(0, 0, 0, 0);
        strServerVersion.clear();
        // The server database is this test's machine folder's: its ODBC configuration
        // (none until makeServerDatabase writes one) and a fresh connection.
        for (const char* name : {"ODBCSYSINI", "ODBCINI"}) {
            // The text is copied at once because the setenv calls below may invalidate the pointer
            // getenv returned. nullopt records a variable that was not set, which TearDown must
            // tell apart from one set to an empty text.
            const char* value = std::getenv(name);
            m_savedOdbc.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("ODBCSYSINI", machineFolder.c_str(), 1);
        setenv("ODBCINI", (machineFolder + "/odbc.ini").c_str(), 1);
        // A connection left in the cache would still lead to the database of an earlier test,
        // whatever the variables now say.
        db::ado::closeCachedConnections();
    }

    void TearDown() override
    {
        db::ado::closeCachedConnections();
        // A variable that was unset before the test is removed again rather than left empty, since
        // ODBC may treat the two differently.
        for (const auto& [name, value] : m_savedOdbc) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        setServerVersion(0, 0, 0, 0);
        strServerVersion.clear();
        CoreTestFixture::TearDown();
    }

    // The machine's ODBC configuration names the SQLite ODBC driver "SQL Server", and
    // the server database OlvaneDb holds the configuration view with the given rows.
    void makeServerDatabase(const std::vector<std::pair<std::string, std::optional<std::string>>>& rows)
    {
        // GTEST_SKIP, like the ASSERT macros below, returns from this function only. The calling
        // test carries on, so it has to check IsSkipped() itself before using the database.
        if (!std::filesystem::exists(kSqliteOdbcDriver))
            GTEST_SKIP() << "the SQLite ODBC driver is not installed";
        std::ofstream(machineFolder + "/odbcinst.ini")
            << "[SQL Server]\nDescription=SQLite 3 driver\nDriver=" << kSqliteOdbcDriver << "\n";
        // The temporary stream creates an empty file and closes it at once, so ODBCINI names a
        // file that exists but defines no data source.
        std::ofstream(machineFolder + "/odbc.ini");

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((machineFolder + "/OlvaneDb").c_str(), &db), SQLITE_OK);
        // FullName has no unique constraint, so a test can insert the same name twice. NOCASE
        // makes comparisons on the name ignore the case of ASCII letters.
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE vw_Configuration (FullName TEXT COLLATE NOCASE, Value TEXT)", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO vw_Configuration VALUES (?, ?)", -1, &insert, nullptr),
                  SQLITE_OK);
        for (const auto& [name, value] : rows) {
            // Parameters count from 1. SQLITE_TRANSIENT makes SQLite take its own copy of the
            // text, so nothing depends on how long the strings live.
            sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            if (value)
                sqlite3_bind_text(insert, 2, value->c_str(), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(insert, 2);
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
            // Reset makes the statement ready for the next row but keeps its bindings. That is why
            // a missing value is bound as null explicitly: otherwise the row would repeat the
            // value of the row before it.
            sqlite3_reset(insert);
        }
        // The statement goes before the connection, because sqlite3_close refuses to close while a
        // prepared statement remains.
        sqlite3_finalize(insert);
        sqlite3_close(db);
        // Makes the next lookup open the file just written; a connection held from an earlier case
        // could go on reading the deleted file.
        db::ado::closeCachedConnections();
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedOdbc;
};

struct RegNumber
{
    const char* key;
    const char* name;
    int32_t value;
};

struct VersionCase
{
    const char* what;
    const char* version; // major.minor(release.build), as each part was read
    bool qrn;
    std::vector<RegNumber> numbers;
};

// Built from the four numbers and not from strServerVersion, so a test can check the numbers and
// the text independently. The release stands before the build.
std::string versionParts()
{
    return std::to_string(iServerVersionMajor) + "." + std::to_string(iServerVersionMinor) + "(" +
           std::to_string(iServerVersionRev) + "." + std::to_string(iServerVersionBuild) + ")";
}

// Checks how each layout is decoded and when the new one gives way to the old: only a major part
// above 0 under the new key selects it.
TEST_F(OlvaneVersionTest, ReadsBothRegistryLayouts)
{
    const RegNumber server5{kOldLayout, "Version Number", 0x00050000};
    const RegNumber build1{kOldLayout, "Build Number", 0x00000001};
    // In the old layout each number holds two 16-bit halves. The version halves are read by their
    // hexadecimal digits as decimal: 0x00040010 gives 4 and 10, not 16. The build half is plain
    // signed binary: 0x0064 is 100, 0x000A is 10, 0xFFFF is 65535 - 65536 = -1 and 0x8000 is
    // -32768. When the new key has major 0 or none, its minor 3 must not leak into the result,
    // which is 5.0(0.1) from the old values alone.
    const VersionCase cases[] = {
        {"old layout",
         "4.0(2.100)",
         false,
         {{kOldLayout, "Version Number", 0x00040000}, {kOldLayout, "Build Number", 0x00020064}}},
        {"binary-coded decimal halves, plain build",
         "4.10(5.10)",
         false,
         {{kOldLayout, "Version Number", 0x00040010}, {kOldLayout, "Build Number", 0x0005000A}}},
        {"build half from 8000 is negative",
         "4.0(2.-1)",
         false,
         {{kOldLayout, "Version Number", 0x00040000}, {kOldLayout, "Build Number", 0x0002FFFF}}},
        {"lowest build half",
         "4.0(2.-32768)",
         false,
         {{kOldLayout, "Version Number", 0x00040000}, {kOldLayout, "Build Number", 0x00028000}}},
        {"version number 4 is minor 4, missing build number is 0",
         "0.4(0.0)",
         false,
         {{kOldLayout, "Version Number", 0x4}}},
        {"new key with major 0 reads the old layout",
         "5.0(0.1)",
         false,
         {{kNewLayout, "MajorVersion", 0}, {kNewLayout, "MinorVersion", 3}, server5, build1}},
        {"new key without major reads the old layout",
         "5.0(0.1)",
         false,
         {{kNewLayout, "MinorVersion", 3}, server5, build1}},
        {"new layout: major, minor, build, release",
         "7.1(2.30)",
         true,
         {{kNewLayout, "MajorVersion", 7},
          {kNewLayout, "MinorVersion", 1},
          {kNewLayout, "BuildVersion", 30},
          {kNewLayout, "ReleaseVersion", 2},
          server5,
          build1}},
        {"new layout, missing parts are 0", "8.0(0.0)", true, {{kNewLayout, "MajorVersion", 8}}},
        {"neither key", "0.0(0.0)", false, {}},
    };
    int n = 0;
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a registry of its own.
        const std::string folder = machineFolder + "/case" + std::to_string(n++);
        std::filesystem::create_directories(folder);
        // The registry functions follow this variable, so values written for one case are not seen
        // by the next.
        setenv("VELKAR_MACHINE", folder.c_str(), 1);
        for (const RegNumber& v : c.numbers)
            writeNumber(v.key, v.name, v.value);
        // What an earlier call found is replaced.
        setServerVersion(9, 9, 9, 9, !c.qrn);

        getVersion();

        EXPECT_EQ(versionParts(), c.version);
        EXPECT_EQ(strServerVersion, c.version);
        EXPECT_EQ(bServerIsQRN, c.qrn);
        // Missing values and missing keys are ordinary input: they give 0 without a message.
        EXPECT_TRUE(prompt::shown().empty());
    }
    // The checks in the loop are EXPECTs, which do not leave the function, so this line is reached
    // even after a failed case.
    setenv("VELKAR_MACHINE", machineFolder.c_str(), 1);
}

// A key that exists but is empty gives the same result as no key at all, and just as quietly.
TEST_F(OlvaneVersionTest, OldLayoutKeyWithoutValuesIsVersionZero)
{
    CreateRegistryKey(HKEY_LOCAL_MACHINE, kOldLayout);
    getVersion();
    EXPECT_EQ(versionParts(), "0.0(0.0)");
    EXPECT_EQ(strServerVersion, "0.0(0.0)");
    EXPECT_TRUE(prompt::shown().empty());
}

TEST_F(OlvaneVersionTest, NewLayoutPartBeyond16BitsKeepsZeroAndIsReported)
{
    // 40000 lies above 32767 and -32769 lies one below -32768, so minor and build each raise an
    // overflow and stay 0, while the major 5 and the release 3 around them are still read. The
    // message does not name the value, hence two identical lines.
    writeNumber(kNewLayout, "MajorVersion", 5);
    writeNumber(kNewLayout, "MinorVersion", 40000);
    writeNumber(kNewLayout, "BuildVersion", -32769);
    writeNumber(kNewLayout, "ReleaseVersion", 3);

    getVersion();

    EXPECT_EQ(strServerVersion, "5.0(3.0)");
    EXPECT_TRUE(bServerIsQRN);
    const std::string line = "(error): 6 (Overflow) in procedure getVersion of Module OlvaneVersion";
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{line, line}));
    EXPECT_EQ(logBoxText(), ""); // shown, never logged
}

TEST_F(OlvaneVersionTest, SilentRunReportsNothing)
{
    bSilentMode = true;
    writeNumber(kNewLayout, "MajorVersion", 70000);
    getVersion();
    // The layout test sees a major above 0; the major itself does not fit.
    EXPECT_TRUE(bServerIsQRN);
    // 70000 does not fit 16 bits, so the edition flag is set although the major part stays 0. In
    // silent mode the overflow leaves no recorded message either.
    EXPECT_EQ(iServerVersionMajor, 0);
    EXPECT_TRUE(prompt::shown().empty());
}

TEST_F(OlvaneVersionTest, HexadecimalLetterInADecimalHalfIsATypeMismatch)
{
    // The high half has the digit A, which is no decimal number, so the major part fails and stays
    // 0. The low half 0001 still gives minor 1, and the build number 2 and 100, because a failed
    // statement does not stop the ones after it.
    writeNumber(kOldLayout, "Version Number", 0x000A0001);
    writeNumber(kOldLayout, "Build Number", 0x00020064);
    getVersion();
    EXPECT_EQ(strServerVersion, "0.1(2.100)");
    EXPECT_EQ(shownTexts(),
              std::vector<std::string>{"(error): 13 (Type mismatch) in procedure getVersion of Module OlvaneVersion"});
}

// One threshold, and whether the server version under test is expected to reach it.
struct Gate
{
    int16_t major, minor, rev, build;
    bool passed;
};

// The first part that differs decides, and equality in all four passes. 4.0(5.0) passes 4,0,4,999
// because release 5 beats 4 before the build is looked at, and it fails 4,1,0,1 at the minor part
// although its release is higher.
TEST_F(OlvaneVersionTest, VersionGates)
{
    struct ServerCase
    {
        int16_t major, minor, rev, build;
        std::vector<Gate> gates;
    };
    const ServerCase servers[] = {
        {4,
         0,
         5,
         0,
         {{4, 0, 4, 0, true},
          {4, 0, 5, 0, true},
          {4, 1, 0, 1, false},
          {5, 0, 0, 0, false},
          {4, 0, 4, 999, true},
          {3, 99, 99, 99, true}}},
        {5, 0, 0, 0, {{5, 0, 0, 1, false}, {5, 0, 0, 0, true}, {4, 0, 2, 100, true}, {7, 0, 0, 0, false}}},
        // Parts compare as signed numbers: a negative build is below every positive one.
        {4, 0, 2, -1, {{4, 0, 2, 100, false}, {4, 0, 2, -2, true}}},
    };
    for (const ServerCase& s : servers) {
        setServerVersion(s.major, s.minor, s.rev, s.build);
        for (const Gate& g : s.gates) {
            SCOPED_TRACE(testing::Message() << s.major << "." << s.minor << "(" << s.rev << "." << s.build << ") vs "
                                            << g.major << "," << g.minor << "," << g.rev << "," << g.build);
            EXPECT_EQ(bIsVersionGreaterThanOrEqualTo(g.major, g.minor, g.rev, g.build), g.passed);
        }
    }
}

TEST_F(OlvaneVersionTest, DominoBackEndIsRecognisedWithoutCase)
{
    struct Case
    {
        std::optional<std::string> progId;
        bool domino;
    };
    // The whole text has to match apart from case: the entry with a trailing blank is not Domino,
    // so the stored value is not trimmed.
    const Case cases[] = {
        {"KXDsDomino.KxIDCDomino.1", true},
        {"kxdsdomino.kxidcdomino.1", true},
        {"KXDsExchange.KxIDCExchange.1", false},
        {"KXDsDomino.KxIDCDomino.1 ", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progId.value_or("(missing)"));
        // Removes the value of the case before, without which the missing case would find the
        // empty text instead. The key is then created, so that case means a key without the value.
        deleteValue(kSystemParameters, "IDCProgID");
        CreateRegistryKey(HKEY_LOCAL_MACHINE, kSystemParameters);
        if (c.progId)
            writeText(kSystemParameters, "IDCProgID", *c.progId);
        EXPECT_EQ(bBackEndIsDomino(), c.domino);
    }
    EXPECT_TRUE(prompt::shown().empty());
}

TEST_F(OlvaneVersionTest, DominoBackEndIsReadOncePerRun)
{
    CreateRegistryKey(HKEY_LOCAL_MACHINE, kSystemParameters);
    writeText(kSystemParameters, "IDCProgID", "KXDsDomino.KxIDCDomino.1");
    {
        // The object needs a name: an unnamed temporary would end with its own statement, and the
        // calls below would fall outside the run.
        const OncePerRunSettings run;
        EXPECT_TRUE(bBackEndIsDomino());
        // Changing the registry in mid-run is what makes a remembered answer distinguishable from
        // a fresh one.
        writeText(kSystemParameters, "IDCProgID", "KXDsExchange.KxIDCExchange.1");
        EXPECT_TRUE(bBackEndIsDomino()) << "read again within the run";
    }
    // Outside a run every call reads the registry, and the next run reads it anew.
    EXPECT_FALSE(bBackEndIsDomino());
    writeText(kSystemParameters, "IDCProgID", "KXDsDomino.KxIDCDomino.1");
    const OncePerRunSettings next;
    EXPECT_TRUE(bBackEndIsDomino());
}

TEST_F(OlvaneVersionTest, PathsRefuseBeforeTheVersionIsRead)
{
    // With a usable root path in place, the empty results below can only come from the version
    // still being 0. Each call shows the message once, including the stream-files routine.
    writeText(kRootPathKey, "Root Path", "/srv/olvane/");
    EXPECT_EQ(strGetInstallPath(), "");
    EXPECT_EQ(strGetStreamFilesPath(), "");
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{kNotLoaded, kNotLoaded}));
    EXPECT_EQ(logBoxText(), "");
}

// Both folders come from one registry value. An empty or missing root gives an empty stream-files
// folder too, not the bare relative "Stream Files/", and shows nothing.
TEST_F(OlvaneVersionTest, OldLayoutPathsFollowRootPath)
{
    struct Case
    {
        std::optional<std::string> rootPath;
        const char* install;
        const char* streamFiles;
    };
    const Case cases[] = {
        {"/srv/olvane/", "/srv/olvane/", "/srv/olvane/Stream Files/"},
        // Kept as stored: the stored folder is expected to end in "/".
        {"/srv/olvane", "/srv/olvane", "/srv/olvaneStream Files/"},
        {"", "", ""},
        {std::nullopt, "", ""},
    };
    // Decodes to 4.0(2.100): a major part above 0 opens the path routines, and the old key selects
    // Root Path.
    writeNumber(kOldLayout, "Version Number", 0x00040000);
    writeNumber(kOldLayout, "Build Number", 0x00020064);
    getVersion();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rootPath.value_or("(missing)"));
        deleteValue(kRootPathKey, "Root Path");
        if (c.rootPath)
            writeText(kRootPathKey, "Root Path", *c.rootPath);
        EXPECT_EQ(strGetInstallPath(), c.install);
        EXPECT_EQ(strGetStreamFilesPath(), c.streamFiles);
    }
    EXPECT_TRUE(prompt::shown().empty());
}

// Only a folder that was found is remembered. The empty first answer is not kept, so a root path
// written later in the same run is still picked up; after that, changes go unseen until the run
// object is gone.
TEST_F(OlvaneVersionTest, TheStreamFilesFolderFoundIsKeptForTheRun)
{
    writeNumber(kOldLayout, "Version Number", 0x00040000);
    writeNumber(kOldLayout, "Build Number", 0x00020064);
    getVersion();
    {
        const OncePerRunSettings run;
        // Not found: asked again, and found the next time.
        EXPECT_EQ(strGetStreamFilesPath(), "");
        writeText(kRootPathKey, "Root Path", "/srv/olvane/");
        EXPECT_EQ(strGetStreamFilesPath(), "/srv/olvane/Stream Files/");
        writeText(kRootPathKey, "Root Path", "/srv/other/");
        EXPECT_EQ(strGetStreamFilesPath(), "/srv/olvane/Stream Files/") << "read again within the run";
    }
    EXPECT_EQ(strGetStreamFilesPath(), "/srv/other/Stream Files/");
}

TEST_F(OlvaneVersionTest, SuccessorEditionInstallFolderGetsASeparator)
{
    writeNumber(kNewLayout, "MajorVersion", 7);
    writeText(kNewLayout, "InstalledFolderPath", "/opt/olvane");
    getVersion();
    EXPECT_EQ(strGetInstallPath(), "/opt/olvane/");
}

// Here the folder comes from a database row, while the installed folder in the registry only has
// to be present. A separator is added when the row lacks one and not doubled when it has one.
TEST_F(OlvaneVersionTest, SuccessorEditionStreamFilesComeFromTheConfigurationView)
{
    writeNumber(kNewLayout, "MajorVersion", 7);
    writeText(kNewLayout, "InstalledFolderPath", "/opt/olvane");
    getVersion();

    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::optional<std::string>>> rows;
        const char* streamFiles;
    };
    // The missing-node case still holds another row, so it tests a name that does not match and
    // not an empty view. A missing row and a null value both give an empty folder without a
    // message.
    const Case cases[] = {
        {"node missing", {{"System.SystemSetup.DirectoryDatabase.DatabaseName", "OlvaneDb"}}, ""},
        {"node without separator", {{kStreamNode, "/srv/streams"}}, "/srv/streams/"},
        {"node with separator", {{kStreamNode, "/srv/streams/"}}, "/srv/streams/"},
        {"node null", {{kStreamNode, std::nullopt}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The helper creates its table without checking for an existing one, so the file of the
        // case before has to go first. On the first pass there is no file, which remove accepts.
        std::filesystem::remove(machineFolder + "/OlvaneDb");
        makeServerDatabase(c.rows);
        // The skip inside the helper ended only the helper; without this return the checks would
        // run with no database behind them.
        if (IsSkipped())
            return;
        EXPECT_EQ(strGetStreamFilesPath(), c.streamFiles);
    }
    EXPECT_TRUE(prompt::shown().empty());
}

// No version is read here: the lookup itself does not depend on the version globals, unlike the
// folder routines.
TEST_F(OlvaneVersionTest, ConfigurationNameMatchingTwoRowsIsReported)
{
    makeServerDatabase({{"Node.Twice", "a"}, {"Node.Twice", "b"}, {"Node.Once", " value "}});
    if (IsSkipped())
        return;
    EXPECT_EQ(strPullConfigurationString("Node.Twice"), "");
    EXPECT_EQ(shownTexts(),
              std::vector<std::string>{
                  "(error) more than one value found in vw_Configuration view for fullNodeName='Node.Twice'"});
    // Clears the expected message, so the last check of the test covers only the lookups that
    // follow.
    prompt::clearShown();

    // Not trimmed; the name is a bound parameter, so a quote in it is only a character.
    EXPECT_EQ(strPullConfigurationString("Node.Once"), " value ");
    EXPECT_EQ(strPullConfigurationString("Node.Once' OR '1'='1"), "");
    EXPECT_EQ(strPullConfigurationString(""), "");
    EXPECT_TRUE(prompt::shown().empty());
}

TEST_F(OlvaneVersionTest, ServerDatabaseThatCannotBeOpenedGivesEmptyWithOneMessage)
{
    // No ODBC configuration in the machine folder: no driver answers to "SQL Server".
    EXPECT_EQ(strPullConfigurationString(kStreamNode), "");
    // An ASSERT, because the next line takes the first element and must not run on an empty list.
    ASSERT_EQ(prompt::shown().size(), 1u);
    const std::string& text = prompt::shown()[0].text;
    // rfind from position 0 finds the prefix only at the very start. The head and the tail are
    // compared separately because the text between them comes from the ODBC layer and is not fixed
    // here.
    EXPECT_EQ(text.rfind("(error) ", 0), 0u) << text;
    const std::string tail = ") in procedure strPullConfigurationString of Module OlvaneVersion";
    // The sizes are unsigned: for a text shorter than the tail, the subtraction below would wrap
    // round and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

} // namespace
