// MembershipBench [subscribers, default 2000]
//
// Benchmark, run by hand (not a test): step 21 from Active Directory over a demo server
// of N subscribers (at least 1,901), in one process, twice against a slapd of its own:
//   - the demo's directory and its public lists, as MakeDemoServer makes them;
//   - a generated directory of the same users with two lists: one group of 1,500
//     members, and a chain of 400 groups nested one in the next, each with one member.
// Each run starts from a fresh copy of emptydb.mdb without the processing-speed pause and
// is measured as CPU time (user and system) and wall time per member visited (a member
// row written, or a nested group entered, as the run log tells). The
// demo's lists are the floor: the last line gives the generated directory's cost per
// member against theirs, which stays flat when the step's work per member does not grow
// with the size of a group or the depth of a chain.
//
// Exit status 0 when both runs wrote the members they should, 1 otherwise.

#include "demo/DemoDirectory.h"
#include "demo/DirectoryLdif.h"
#include "demo/SlapdDirectory.h"
#include "export/base/App.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/membership/modPublicDLs_AD.h"
#include "export/services/OlvaneVersion.h"
#include "export/windows/frmMain.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"
#include "platform/testing/DbTestSupport.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kLargeGroup = 1500;
constexpr int kChainDepth = 400;

struct Cost
{
    double cpu = 0;
    double wall = 0;
    int64_t members = 0;  // member rows written
    int64_t subLists = 0; // nested groups entered
    int64_t visited() const { return members + subLists; }
};

// How often the run log (UTF-16LE) holds the text so far.
int64_t logCount(const std::string& text)
{
    std::ifstream in(strLogFilePath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string pattern;
    for (const char c : text)
        pattern += std::string{c, '\0'};
    int64_t n = 0;
    for (size_t at = bytes.find(pattern); at != std::string::npos; at = bytes.find(pattern, at + pattern.size()))
        ++n;
    return n;
}

double processCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A generated group's directory id: 32 hexadecimal digits.
std::string benchGroupId(int n)
{
    char id[33];
    std::snprintf(id, sizeof id, "be0c%028x", n);
    return id;
}

struct BenchList
{
    std::string objectId;
    std::string directoryId;
    std::string displayName;
};

// Runs step 21 over the lists against the directory of the LDIF file, into a fresh
// backup database; its cost.
Cost runStep(const std::string& program, const std::string& ldif, const std::vector<BenchList>& lists)
{
    const std::string backup = program + "/backup-" + std::to_string(std::rand()) + ".mdb";
    fs::copy_file(std::string(VELKAR_PROGRAM_DIR) + "/emptydb.mdb", backup);
    dbBackup = db::dao::Database::OpenDatabase(backup);
    strBackupDBPath = backup;
    strBackupConnectString = db::ado::jetConnectString(backup);
    for (const BenchList& list : lists)
        dbBackup->Execute("INSERT INTO PublicDistributionLists (ObjectID, DirectoryID, DisplayName) VALUES (?, ?, ?)",
                          {db::Value(list.objectId), db::Value(list.directoryId), db::Value(list.displayName)});

    const std::string folder = program + "/directory-" + std::to_string(std::rand());
    fs::create_directories(folder);
    Cost cost;
    {
        demo::SlapdServer directory(folder, ldif, {.suffix = demo::kDemoDirectorySuffix});
        if (directory.started()) {
            strManualDC = directory.server();
            const int64_t subListsBefore = logCount("Sub List: ");
            const double cpuBefore = processCpu();
            const auto wallBefore = std::chrono::steady_clock::now();
            modPublicDLs_AD::ExportDLMembership();
            FlushLogScreen();
            cost.cpu = processCpu() - cpuBefore;
            cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
            cost.subLists = logCount("Sub List: ") - subListsBefore;
        } else {
            std::fprintf(stderr, "MembershipBench: %s\n", directory.error().c_str());
        }
    }
    dbBackup->Close();
    dbBackup.reset();
    const auto counted = db::test::queryTexts(backup, "SELECT COUNT(*) FROM PublicDistributionListMembers");
    cost.members = counted.empty() ? 0 : std::atoll(counted[0][0].c_str());
    return cost;
}

void print(const char* what, const Cost& c)
{
    const double visited = static_cast<double>(std::max<int64_t>(c.visited(), 1));
    std::printf("%-28s %5lld member rows + %4lld nested groups visited, CPU %7.3f s, %7.1f us per member; "
                "wall %7.3f s, %7.1f us per member\n",
                what, static_cast<long long>(c.members), static_cast<long long>(c.subLists), c.cpu,
                c.cpu / visited * 1e6, c.wall, c.wall / visited * 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    const int subscribers = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (subscribers < kLargeGroup + kChainDepth + 1) {
        std::fprintf(stderr, "usage: MembershipBench [subscribers, at least %d]\n", kLargeGroup + kChainDepth + 1);
        return 1;
    }
    char pattern[] = "/tmp/velkar-membership-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string root = pattern;
    const std::string machine = root + "/machine";
    const std::string program = root + "/program";
    fs::create_directories(machine);
    fs::create_directories(program);
    setenv("VELKAR_MACHINE", machine.c_str(), 1);
    unsetenv("ODBCSYSINI");
    unsetenv("ODBCINI");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    {
        std::string demo = MAKE_DEMO_SERVER, folder = machine, count = std::to_string(subscribers),
                    flag = "--subscribers";
        char* args[] = {demo.data(), folder.data(), flag.data(), count.data(), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, args[0], nullptr, nullptr, args, environ) != 0 || waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "MembershipBench: MakeDemoServer failed\n");
            return 1;
        }
    }

    QApplication app(argc, argv);
    App::overridePathForTesting(program);
    getVersion();
    lThrottleMs = 0;
    forms::frmMain();
    OpenLogFile(GenerateNewLogFileName());

    // The demo's public lists, as step 6 would have written them.
    std::vector<BenchList> demoLists;
    for (const auto& row :
         db::test::queryTexts(machine + "/OlvaneDb", "SELECT SystemDListObjectID, DirectoryID, DisplayName FROM "
                                                     "vw_DistributionList WHERE DirectoryID IS NOT NULL"))
        demoLists.push_back({row[0], row[1], row[2]});
    const Cost demo = runStep(program, machine + "/directory/directory.ldif", demoLists);

    // The same users in a generated directory: a large group and a deep chain.
    demo::DirectoryLdif ldif(demo::kDemoDirectorySuffix);
    std::vector<std::string> users;
    for (const auto& row :
         db::test::queryTexts(machine + "/OlvaneDb", "SELECT Alias, DirectoryID FROM vw_Subscriber_Global WHERE "
                                                     "length(DirectoryID) = 32 ORDER BY rowid"))
        users.push_back(ldif.add("user", "User " + row[0], row[1]));
    if (users.size() < static_cast<size_t>(kLargeGroup) + static_cast<size_t>(kChainDepth)) {
        std::fprintf(stderr, "MembershipBench: too few subscribers with a directory id\n");
        return 1;
    }
    ldif.add("group", "Large Group", benchGroupId(0),
             std::vector<std::string>(users.begin(), users.begin() + kLargeGroup));
    // From the deepest up, so that each group names the one below it.
    std::string below;
    for (int depth = kChainDepth - 1; depth >= 0; --depth) {
        std::vector<std::string> members = {users[static_cast<size_t>(kLargeGroup) + static_cast<size_t>(depth)]};
        if (!below.empty())
            members.push_back(below);
        below = ldif.add("group", "Chain " + std::to_string(depth), benchGroupId(1 + depth), members);
    }
    const std::string generated = root + "/generated.ldif";
    ldif.write(generated);
    const Cost large =
        runStep(program, generated,
                {{"BenchLargeList", benchGroupId(0), "Large Group"}, {"BenchChainList", benchGroupId(1), "Chain 0"}});
    CloseLogFile();

    print("demo's lists:", demo);
    print("large group and deep chain:", large);
    const bool ok = demo.members > 0 && large.members == kLargeGroup + kChainDepth;
    if (ok)
        std::printf(
            "per member visited, generated / demo: CPU %.2f, wall %.2f\n",
            (large.cpu / static_cast<double>(large.visited())) / (demo.cpu / static_cast<double>(demo.visited())),
            (large.wall / static_cast<double>(large.visited())) / (demo.wall / static_cast<double>(demo.visited())));
    else
        std::fprintf(stderr, "MembershipBench: expected %d members from the generated lists\n",
                     kLargeGroup + kChainDepth);
    fs::remove_all(root);
    return ok ? 0 : 1;
}
