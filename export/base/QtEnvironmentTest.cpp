// The platform and runtime folder the program's main settles before Qt starts.

#include "export/base/QtEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sets the given variables (nothing = unset) for the life of the object and restores them.
class ScopedEnvironment
{
public:
    // The function under test writes variables itself, so a variable is restored afterwards only
    // if it is named in values, even when the test just wants it unset.
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // The value is copied into a string because a later setenv or unsetenv may invalidate
            // the pointer getenv returned.
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    // A nullopt entry was unset before and is unset again; an entry holding an empty string is set
    // back to empty.
    std::map<std::string, std::optional<std::string>> m_saved;
};

// The marker keeps an unset variable apart from one set to an empty string.
std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
}

struct PlatformCase
{
    const char* name;
    const char* display;  // nullptr: unset
    const char* wayland;  // nullptr: unset
    const char* platform; // QT_QPA_PLATFORM; nullptr: unset
    bool platformArgument;
    bool silent;
    // The expected return value of ChooseWindowPlatform.
    bool starts;
    // QT_QPA_PLATFORM expected after the call, as variable() reports it. A platform given by
    // argument leaves it "<unset>", since argv is only read.
    const char* platformAfter;
};

const PlatformCase kPlatforms[] = {
    {"interactive without a display", nullptr, nullptr, nullptr, false, false, false, "<unset>"},
    {"an empty DISPLAY is no display", "", "", nullptr, false, false, false, "<unset>"},
    {"silent without a display", nullptr, nullptr, nullptr, false, true, true, "offscreen"},
    {"interactive on X", ":0", nullptr, nullptr, false, false, true, "<unset>"},
    {"interactive on Wayland", nullptr, "wayland-0", nullptr, false, false, true, "<unset>"},
    {"silent on X keeps the display", ":0", nullptr, nullptr, false, true, true, "<unset>"},
    {"a platform chosen by variable", nullptr, nullptr, "offscreen", false, false, true, "offscreen"},
    {"a platform chosen by argument", nullptr, nullptr, nullptr, true, false, true, "<unset>"},
};

TEST(QtEnvironmentTest, AnInteractiveStartWithoutADisplayIsRefusedUnlessAPlatformWasChosen)
{
    for (const PlatformCase& c : kPlatforms) {
        SCOPED_TRACE(c.name);
        auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
        // All three variables are fixed for every row, so the display or platform of the machine
        // running the tests cannot decide the result. The object ends with the iteration, so the
        // "offscreen" a silent row sets does not reach the next row.
        ScopedEnvironment env({{"DISPLAY", value(c.display)},
                               {"WAYLAND_DISPLAY", value(c.wayland)},
                               {"QT_QPA_PLATFORM", value(c.platform)}});
        // argv takes writable char pointers, so these strings own the storage the arrays below
        // point into. The closing nullptr is not counted: argc is 3 with the option and 1 without.
        std::string program = "VELKARExport", option = "-platform", name = "offscreen";
        char* withArgument[] = {program.data(), option.data(), name.data(), nullptr};
        char* plain[] = {program.data(), nullptr};
        const bool starts = c.platformArgument ? ChooseWindowPlatform(c.silent, 3, withArgument)
                                               : ChooseWindowPlatform(c.silent, 1, plain);
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(variable("QT_QPA_PLATFORM"), c.platformAfter);
    }
}

class RuntimeFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "velkar-runtime-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern then holds the real folder name.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        parent = pattern;
        // Must match the name ProvidePrivateRuntimeFolder forms from parent and the effective user
        // id.
        stable = parent + "/velkar-runtime-" + std::to_string(geteuid());
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(parent, ignored);
    }

    static bool isPrivate(const std::string& path)
    {
        struct stat st = {};
        // lstat reports a link as a link, so one pointing to a good folder fails S_ISDIR. The mask
        // also covers the set-id and sticky bits, so only exactly 0700 passes.
        return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
               (st.st_mode & 07777) == 0700;
    }

    std::string parent;
    std::string stable;
};

TEST_F(RuntimeFolderTest, ASetVariableIsLeftAlone)
{
    ScopedEnvironment env({{"XDG_RUNTIME_DIR", parent}});
    ProvidePrivateRuntimeFolder(parent);
    EXPECT_EQ(variable("XDG_RUNTIME_DIR"), parent);
    EXPECT_FALSE(fs::exists(stable));
}

TEST_F(RuntimeFolderTest, WithoutOneTheProcessGetsAPrivateFolder)
{
    ScopedEnvironment env({{"XDG_RUNTIME_DIR", std::nullopt}});
    ProvidePrivateRuntimeFolder(parent);
    EXPECT_EQ(variable("XDG_RUNTIME_DIR"), stable);
    EXPECT_TRUE(isPrivate(stable));

    // The next process takes the same folder.
    unsetenv("XDG_RUNTIME_DIR");
    // This time mkdir fails with EEXIST, and the existing folder is accepted because it passes the
    // privacy check.
    ProvidePrivateRuntimeFolder(parent);
    EXPECT_EQ(variable("XDG_RUNTIME_DIR"), stable);
}

TEST_F(RuntimeFolderTest, ANameTakenByWhatIsNotPrivateIsNeverUsed)
{
    const struct
    {
        const char* name;
        void (*take)(const std::string& stable, const std::string& parent);
    } cases[] = {
        {"a folder others may enter",
         [](const std::string& s, const std::string&) {
             fs::create_directory(s);
             // Gives mode 0755, which fails only the comparison with 0700.
             fs::permissions(s, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
         }},
        {"a link to a private folder",
         [](const std::string& s, const std::string& p) {
             fs::create_directory(p + "/elsewhere");
             // The target itself is private, so only the link at the stable name can be the reason
             // for refusal.
             fs::permissions(p + "/elsewhere", fs::perms::owner_all);
             fs::create_directory_symlink(p + "/elsewhere", s);
         }},
        {"a file", [](const std::string& s, const std::string&) { fclose(fopen(s.c_str(), "w")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new, empty parent, because the previous case left its entry at the
        // stable name.
        TearDown();
        SetUp();
        c.take(stable, parent);
        ScopedEnvironment env({{"XDG_RUNTIME_DIR", std::nullopt}});
        ProvidePrivateRuntimeFolder(parent);
        const std::string chosen = variable("XDG_RUNTIME_DIR");
        EXPECT_NE(chosen, stable);
        // rfind from position 0 can match only at the start, so 0 means the chosen path begins
        // with the stable name and a dash, the form of the mkdtemp fallback.
        EXPECT_EQ(chosen.rfind(stable + "-", 0), 0u) << chosen;
        EXPECT_TRUE(isPrivate(chosen));
    }
}

} // namespace
