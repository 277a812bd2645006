// Step 6: the public lists that have a directory id, with their owners and recorded
// names, in every kind of run.

#include "export/system/ExportPublicDLs.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/RunLog.h"
#include "export/testing/ListsAndHandlersTestFixture.h"
#include "platform/db/Dao.h"

#include <QCheckBox>

#include <fstream>

namespace {

// Each test writes rows to vw_DistributionList, and recordings to disk where it needs them, runs
// ExportPublicDLs and compares PublicDistributionLists and the log with what the rows should give.
// SetUp ticks the voice name option, so a recording is looked for unless a test unticks it. The
// helper list only builds a row; the test must add it to the server itself. The log is cumulative
// within a test, so the looped test cuts off what was there before its run.
class ExportPublicDLsTest : public ListsAndHandlersTestFixture
{
protected:
    void SetUp() override
    {
        ListsAndHandlersTestFixture::SetUp();
        optionControls().chkIncludeDLVoiceName->setChecked(true);
    }

    // The display name and directory id are parameters because a Null in either changes the
    // outcome: the first costs a log line, the second keeps the list out of the backup. By default
    // the list has an owner and no recording. A name in changes that the row lacks is ignored.
    Row list(const std::string& id, const db::Value& displayName, const db::Value& directoryId,
             const Row& changes = {}) const
    {
        Row row = {{"SystemDListObjectID", db::Value(id)},
                   {"Alias", db::Value("list/" + id)},
                   {"DisplayName", displayName},
                   {"DirectoryID", directoryId},
                   {"DTMFAccessID", db::Value("99" + id)},
                   {"HiddenInDirectory", db::Value(int32_t{0})},
                   {"AdministratorObjectID", db::Value(subscriberId(0))},
                   {"AdministratorObjectIDType", db::Value(int32_t{1})},
                   {"StreamPath", db::Value::null()}};
        for (const auto& [name, value] : changes)
            for (auto& entry : row)
                if (entry.first == name)
                    entry.second = value;
        return row;
    }
};

TEST_F(ExportPublicDLsTest, ListsWithADirectoryIdAreStoredWithTheirOwnersAndNames)
{
    writeStreamFile("Lists/Sales.wav", 3000);
    // The blanks around the path must be trimmed before it is joined to the stream-files folder,
    // or the file would not be found. The slash in the alias "list/1" becomes "list_1".
    addServerRow("vw_DistributionList",
                 list("1", db::Value("Sales"), db::Value("DIR-1"),
                      {{"HiddenInDirectory", db::Value(int32_t{1})}, {"StreamPath", db::Value(" Lists/Sales.wav ")}}));
    // The step's query leaves out a Null DirectoryID, so this list is neither stored nor counted
    // in the progress.
    addServerRow("vw_DistributionList", list("2", db::Value("Server only"), db::Value::null()));
    // An owner's type without the owner is not stored; a Null alias and display name cost
    // their own field and line, not the row.
    addServerRow("vw_DistributionList", list("3", db::Value::null(), db::Value("DIR-3"),
                                             {{"Alias", db::Value::null()},
                                              {"AdministratorObjectID", db::Value::null()},
                                              {"DTMFAccessID", db::Value::null()}}));

    // The recorder has to exist before the step runs in order to see its label texts.
    ProgressRecorder progress;
    ExportPublicDLs();

    EXPECT_EQ(column("PublicDistributionLists", "ObjectID"), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(column("PublicDistributionLists", "DisplayName"), (std::vector<std::string>{"Sales", "<null>"}));
    EXPECT_EQ(column("PublicDistributionLists", "Alias"), (std::vector<std::string>{"list_1", "<null>"}));
    EXPECT_EQ(column("PublicDistributionLists", "DTMFAccessID"), (std::vector<std::string>{"991", "<null>"}));
    EXPECT_EQ(column("PublicDistributionLists", "DirectoryID"), (std::vector<std::string>{"DIR-1", "DIR-3"}));
    EXPECT_EQ(column("PublicDistributionLists", "HiddenInDirectory"), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(column("PublicDistributionLists", "AdministratorObjectID"),
              (std::vector<std::string>{subscriberId(0), "<null>"}));
    // The server row of list 3 still has owner type 1; it is dropped because the owner itself is
    // Null.
    EXPECT_EQ(column("PublicDistributionLists", "AdministratorObjectIDType"),
              (std::vector<std::string>{"1", "<null>"}));
    EXPECT_EQ(column("PublicDistributionLists", "VoiceName"), (std::vector<std::string>{"<3000 bytes>", "<null>"}));

    // The first error line stands where the name of list 3 would be logged, the second comes from
    // making its Null alias a text. Its Null DTMFAccessID is copied as it is and costs no line.
    // Searching for one block also proves the order and that no line comes between.
    const std::string expected = "    Sales\r\n"
                                 "         voice name exported to blob:" +
                                 streamFiles +
                                 "Lists/Sales.wav\r\n"
                                 "(error)  94 (Invalid use of Null) in procedure ExportPublicDLs of Form frmMain\r\n"
                                 "(error)  94 (Invalid use of Null) in procedure ExportPublicDLs of Form frmMain\r\n"
                                 "         No voice name recorded for this distribution list\r\n";
    const std::string log = logText();
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    // Empty label texts are dropped so that only the percentages are compared. They run over the
    // two lists the query returned: 1 of 2 is 50, 2 of 2 is 100.
    std::vector<std::string> labels = progress.texts();
    std::erase(labels, "");
    EXPECT_EQ(labels, (std::vector<std::string>{"[ 50% complete]", "[ 100% complete]"}));
    // One failure for the name's log line and one for the alias; unlike a failed scope list
    // lookup, these do count here.
    EXPECT_EQ(lRuntimeErrorCount, 2);
}

// The lines are those expected directly after the line with the list's name, in this order;
// voiceName is the stored blob as its size, or "<null>" when nothing was packed.
struct ListVoiceNameCase
{
    const char* label;
    bool included;
    db::Value streamPath;
    std::string voiceName;
    std::vector<std::string> lines;
};

TEST_F(ExportPublicDLsTest, VoiceNamesFollowTheOptionAndComeOnlyFromTheStreamFilesFolder)
{
    writeStreamFile("Name.wav", 4000);
    // 99 bytes is one below the 100 that a recording needs.
    writeStreamFile("Tiny.wav", 99);
    // At 4000 bytes this file is large enough to be packed, so only its place outside the folder
    // can keep it out.
    std::ofstream(programFolder + "/outside.wav") << std::string(4000, 'x');
    const std::string storedAs = "(debug) StreamPath property in Olvane database=";
    const std::string notFound = "(warning) voice name for distribution list not found at path=";
    // A relative path and the full path inside the folder give the same result and the same line.
    // A missing or outside file adds the path as the database holds it, trimmed; one that was
    // found but is too small gets the "not exported" line instead. The path that climbs out with
    // ".." is reported as not found.
    const std::vector<ListVoiceNameCase> cases = {
        {"not included", false, db::Value("Name.wav"), "<null>", {"          Skipping voice name"}},
        {"relative",
         true,
         db::Value("Name.wav"),
         "<4000 bytes>",
         {"         voice name exported to blob:" + streamFiles + "Name.wav"}},
        {"full path",
         true,
         db::Value(streamFiles + "Name.wav"),
         "<4000 bytes>",
         {"         voice name exported to blob:" + streamFiles + "Name.wav"}},
        {"none recorded",
         true,
         db::Value::null(),
         "<null>",
         {"         No voice name recorded for this distribution list"}},
        {"missing",
         true,
         db::Value("Gone.wav  "),
         "<null>",
         {notFound + streamFiles + "Gone.wav" + kTallyscanAdvice, storedAs + "Gone.wav"}},
        {"too small to be audio",
         true,
         db::Value("Tiny.wav"),
         "<null>",
         {"(warning) WAV file referenced in PackWAV file is less than 100 bytes long which cannot be a valid "
          "message.  Skipping pack.",
          "         voice name not exported to blob:" + streamFiles + "Tiny.wav"}},
        {"outside the folder",
         true,
         db::Value(programFolder + "/outside.wav"),
         "<null>",
         {"(warning) recording lies outside the stream-files folder " + streamFiles +
              " and was not packed: path=" + programFolder + "/outside.wav",
          storedAs + programFolder + "/outside.wav"}},
        {"climbing out",
         true,
         db::Value("../../program/outside.wav"),
         "<null>",
         {notFound + streamFiles + "../../program/outside.wav" + kTallyscanAdvice,
          storedAs + "../../program/outside.wav"}},
    };
    for (const ListVoiceNameCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Both tables are emptied so that the single list of this case is the only one exported
        // and read back.
        runOnServerDatabase("DELETE FROM vw_DistributionList");
        dbBackup->Execute("DELETE FROM PublicDistributionLists");
        optionControls().chkIncludeDLVoiceName->setChecked(c.included);
        addServerRow("vw_DistributionList",
                     list("1", db::Value("Sales"), db::Value("DIR-1"), {{"StreamPath", c.streamPath}}));
        // Each case logs the same "    Sales" line, so the search must start where this run's
        // output begins or an earlier case could satisfy it.
        const size_t before = logText().size();

        ExportPublicDLs();

        EXPECT_EQ(column("PublicDistributionLists", "VoiceName"), std::vector<std::string>{c.voiceName});
        std::string expected = "    Sales\r\n";
        for (const std::string& line : c.lines)
            expected += line + "\r\n";
        const std::string written = logText().substr(before);
        EXPECT_NE(written.find(expected), std::string::npos) << written;
    }
    // Skipped, missing and refused recordings are reported without counting as runtime errors in
    // any of the cases.
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

TEST_F(ExportPublicDLsTest, NoListWithADirectoryIdEndsTheStepWithItsLine)
{
    // The server does have a list, but without a directory id, so the query comes back empty and
    // the step ends as if there were none.
    addServerRow("vw_DistributionList", list("1", db::Value("Server only"), db::Value::null()));
    ExportPublicDLs();
    EXPECT_TRUE(backupRows("PublicDistributionLists").empty());
    EXPECT_EQ(logLinesWith("public distribution lists"),
              std::vector<std::string>{"No public distribution lists found referenced by call handlers in the system"});
    EXPECT_EQ(lErrorCount, 0);
}

TEST_F(ExportPublicDLsTest, HotModeAndLimitedBackupStillStoreEveryList)
{
    // The step has no selection of its own: whatever ObjectsToBackup lists, every list
    // of the server is stored (the driver leaves the step out of a limited backup).
    bHotMode = true;
    // The selection holds a subscriber and no list at all; were the step to follow it, nothing
    // would be stored.
    listSubscriber(db::Value(subscriberId(1)), true);
    addServerRow("vw_DistributionList", list("1", db::Value("Sales"), db::Value("DIR-1")));
    addServerRow("vw_DistributionList", list("2", db::Value("Support"), db::Value("DIR-2")));

    ExportPublicDLs();

    EXPECT_EQ(column("PublicDistributionLists", "ObjectID"), (std::vector<std::string>{"1", "2"}));
}

// Lengths of 5000, 3000 and 400 characters must come back in full: a cut value would be shorter,
// and a refused one would leave the field unset and raise the error count. The alias is all
// slashes, so each one has to be replaced without changing the length.
TEST_F(ExportPublicDLsTest, OverLongValuesAreStoredWhole)
{
    const std::string longName(5000, 'n');
    const std::string longAlias(3000, '/');
    addServerRow("vw_DistributionList",
                 list("1", db::Value(longName), db::Value(std::string(400, 'd')), {{"Alias", db::Value(longAlias)}}));

    ExportPublicDLs();

    EXPECT_EQ(column("PublicDistributionLists", "DisplayName"), std::vector<std::string>{longName});
    EXPECT_EQ(column("PublicDistributionLists", "Alias"), std::vector<std::string>{std::string(3000, '_')});
    EXPECT_EQ(column("PublicDistributionLists", "DirectoryID"), std::vector<std::string>{std::string(400, 'd')});
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

} // namespace
