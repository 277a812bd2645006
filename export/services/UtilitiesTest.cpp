/*
 * Exercises the helpers on real files below the fixture's programFolder and checks what is left on
 * disk, in the log text and in the recorded boxes. Tests that read the log open a log file first,
 * and those that expect a box read prompt::shown(). Where links are involved, a file outside the
 * temporary folder is the witness that nothing was followed.
 */
#include "export/services/Utilities.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/testing/CoreTestFixture.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

namespace fs = std::filesystem;

namespace {

class UtilitiesTest : public CoreTestFixture
{
};

TEST_F(UtilitiesTest, SlashesInAliasesBecomeUnderscores)
{
    EXPECT_EQ(strReplaceSlashes("a/b/c"), "a_b_c");
    EXPECT_EQ(strReplaceSlashes(""), "");
    // A backslash is left alone; just "/" is replaced.
    EXPECT_EQ(strReplaceSlashes("no slash\\here"), "no slash\\here");
}

TEST_F(UtilitiesTest, GuidHasItsBracedForm)
{
    const std::string a = strGenerateGUID();
    EXPECT_EQ(a.size(), 38u);
    EXPECT_TRUE(std::regex_match(a, std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")))
        << a;
    EXPECT_NE(a, strGenerateGUID());
}

TEST_F(UtilitiesTest, TempFolderIsMadeAndEmptiedOfFilesOnly)
{
    const std::string folder = programFolder + "/TMP_Msg";
    // The first call has to create the folder; the second one below finds it filled and has to
    // empty it.
    SetupTempFolder("TMP_Msg");
    ASSERT_TRUE(fs::is_directory(folder));
    std::ofstream(folder + "/a.wav") << "a";
    std::ofstream(folder + "/b.wav") << "b";
    // On POSIX, deleting depends on the rights of the folder and not on those of the file, so this
    // must not save b.wav.
    fs::permissions(folder + "/b.wav", fs::perms::owner_read);
    fs::create_directories(folder + "/sub");
    SetupTempFolder("TMP_Msg");
    EXPECT_FALSE(fs::exists(folder + "/a.wav"));
    EXPECT_FALSE(fs::exists(folder + "/b.wav")) << "read-only files go too";
    EXPECT_TRUE(fs::is_directory(folder + "/sub"));
}

TEST_F(UtilitiesTest, AKilledRunsTempFilesAreRemovedWithoutFollowingLinks)
{
    const std::string folder = MessageTempFolder();
    const std::string outside = programFolder + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/kept.txt") << "not the run's";
    // The name is the entry in the temporary folder, and make builds it at the full path it is
    // given: a file, a folder tree or a link.
    struct Case
    {
        const char* name;
        std::function<void(const std::string& path)> make;
    };
    // The third entry is a folder despite its .zip name, so the removal has to descend into it.
    // The two link entries point to the folder outside, which is why their lambdas capture by
    // reference.
    const Case cases[] = {
        {"VELKAR_temp_Message.WAV", [](const std::string& p) { std::ofstream(p) << "clear audio"; }},
        {"read-only.wav",
         [](const std::string& p) {
             std::ofstream(p) << "clear audio";
             fs::permissions(p, fs::perms::owner_read);
         }},
        {"VELKAR_temp_Message.WAV_secure.zip",
         [](const std::string& p) {
             fs::create_directories(p + "/sub");
             std::ofstream(p + "/sub/part.wav") << "clear audio";
         }},
        {"link-to-file", [&](const std::string& p) { fs::create_symlink(outside + "/kept.txt", p); }},
        {"link-to-folder", [&](const std::string& p) { fs::create_directory_symlink(outside, p); }},
    };
    OpenLogFile(GenerateNewLogFileName());
    fs::create_directories(folder);
    for (const Case& c : cases)
        c.make(folder + "/" + c.name);
    RemoveMessageTempFiles();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(outside + "/kept.txt")) << "a link is removed, not followed";
    // Each entry must have its own log line, the links under their own path and not that of their
    // target.
    const std::string log = logBoxText();
    for (const Case& c : cases)
        EXPECT_NE(log.find("    Removing a file an earlier run left in the temporary folder:" + folder + "/" + c.name),
                  std::string::npos)
            << c.name;

    // A temporary folder that is a link leads nowhere the program would clear.
    fs::remove(folder);
    // Now the folder itself is the link; following it would delete kept.txt.
    fs::create_directory_symlink(outside, folder);
    RemoveMessageTempFiles();
    EXPECT_TRUE(fs::exists(outside + "/kept.txt"));
    // Removes the link and not its target, which leaves no temporary folder for the last call.
    fs::remove(folder);
    RemoveMessageTempFiles(); // and no folder at all is nothing to do
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(UtilitiesTest, TempFolderThatCannotBeMadeIsLogged)
{
    OpenLogFile(GenerateNewLogFileName());
    // The parent "missing" does not exist and is not made on the way, which provokes the error.
    SetupTempFolder("missing/parent");
    EXPECT_NE(logBoxText().find("(error) creating temp folder:" + programFolder +
                                "/missing/parent in SetupTempFolder on Module1:Path not found"),
              std::string::npos);
}

TEST_F(UtilitiesTest, WritableFolderTestLeavesNothingBehind)
{
    EXPECT_TRUE(bFolderIsWritable(programFolder));
    EXPECT_FALSE(fs::exists(programFolder + "/temp.test.txt"));
    EXPECT_FALSE(bFolderIsWritable(programFolder + "/does-not-exist"));
}

TEST_F(UtilitiesTest, HelpWithoutItsFileNamesThePathLookedFor)
{
    LaunchHelp(nullptr);
    ASSERT_EQ(prompt::shown().size(), 1u);
    EXPECT_EQ(prompt::shown()[0].text, "Could not find help file at:" + programFolder + "/Help/VELKAR.htm");
}

TEST_F(UtilitiesTest, HelpNoViewerCanOpenIsNamedInABox)
{
    // The offscreen platform has no desktop launcher, as a box without a browser.
    const std::string helpFile = programFolder + "/Help/VELKAR.htm";
    fs::create_directories(programFolder + "/Help");
    std::ofstream(helpFile) << "<html></html>";
    LaunchHelp(nullptr);
    // Exactly one box: LaunchHelp must not add its own to that of OpenWithDesktop.
    ASSERT_EQ(prompt::shown().size(), 1u);
    EXPECT_EQ(prompt::shown()[0].text, "No browser or desktop launcher could be started to open " + helpFile +
                                           ". Open it with a program of your choice.");
}

} // namespace
