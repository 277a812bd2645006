// What the machine folder check says about the folder VELKAR_MACHINE names.

#include "platform/files/MachineFolder.h"

#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace platform {
namespace {

TEST(MachineFolderTest, TheFolderTriedIsNamedWithWhatIsWrongWithIt)
{
    TempMachineFolder temp;
    const std::string named = "The machine folder " + temp.path() + "/x named by VELKAR_MACHINE";
    const struct
    {
        const char* name;
        // The makers capture nothing, so they convert to this plain function pointer and get the
        // path as an argument.
        void (*make)(const std::string& x);
        std::string problem;
    } cases[] = {
        {"missing", [](const std::string&) {}, named + " does not exist."},
        {"a file", [](const std::string& x) { std::ofstream(x) << "not a folder"; }, named + " is not a folder."},
        {"an empty folder", [](const std::string& x) { fs::create_directory(x); },
         named + " is not a machine folder: it holds no registry store (registry.db)."},
        {"a machine folder",
         [](const std::string& x) {
             fs::create_directory(x);
             // Opening the stream creates an empty file, which is enough: the check asks only
             // whether stat() finds the name.
             std::ofstream(x + "/registry.db");
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string x = temp.file("x");
        // The cases share one path, so what the last one made goes first; create_directory could
        // not turn the file left by "a file" into a folder.
        fs::remove_all(x);
        c.make(x);
        // A trailing "/" names the same folder.
        setenv(kMachineFolderVariable, (x + "/").c_str(), 1);
        EXPECT_EQ(machineFolderProblem(), c.problem);
    }

    unsetenv(kMachineFolderVariable);
    // The outcome is known only where the default folder is absent; on a machine that has one,
    // this part is passed over.
    if (!fs::exists(kDefaultMachineFolder)) {
        EXPECT_EQ(machineFolderProblem(), std::string("The machine folder ") + kDefaultMachineFolder +
                                              " (the default: VELKAR_MACHINE is not set) does not exist.");
    }
}

} // namespace
} // namespace platform
