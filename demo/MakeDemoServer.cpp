// MakeDemoServer <machine folder> [--subscribers N] [--version A.B.C.D] [--domino]
// MakeDemoServer --list <machine folder>
// Builds a demo machine folder: the registry of a voice-messaging server (version
// 7.0(1.0) unless told, in the registry layout of that version) with an Exchange
// directory, the ODBC configuration that answers the program's connection string, the
// server database OlvaneDb with N subscribers (50 unless told), the stream files its
// voice names and greetings point to, the message store with a mailbox per subscriber
// (some of its messages secure), the session-key service's keys and settings, the LDIF
// of its directory, and the COM servers of the program folder registered. --domino makes
// the directory a Domino one: the Domino connector in the registry, Domino directory ids,
// the DominoAddressBook row and the Notes directory file NotesDirectory.db. A rebuild
// into the same folder replaces everything the builder wrote before and gives the same
// result (the key store and the secure messages sealed with it are kept, so they stay
// readable and unchanged). --list prints what a machine folder holds. Exit status 0 on
// success, 1 with a message otherwise.

#include "demo/DemoDirectory.h"
#include "demo/DemoListing.h"
#include "demo/DemoMessageStore.h"
#include "demo/DemoOdbc.h"
#include "demo/DemoRegistry.h"
#include "demo/DemoSecureMessages.h"
#include "demo/DemoServerFixture.h"
#include "demo/DemoServers.h"
#include "demo/DemoStreamFiles.h"
#include "platform/notes/NotesDirectoryFile.h"
#include "platform/process/CoreDumps.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kMaxSubscribers = 1000000;

int usage()
{
    std::fprintf(stderr, "usage: MakeDemoServer <machine folder> [--subscribers N] [--version A.B.C.D] [--domino]\n"
                         "       MakeDemoServer --list <machine folder>\n");
    return 1;
}

// The folder as an absolute path without a trailing "/", as the machine folder is named.
std::string machineFolderPath(const std::string& argument)
{
    std::string folder = fs::absolute(argument).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void useMachineFolder(const std::string& folder)
{
    // Set before the first registry call: the registry store lives in this folder.
    if (setenv("VELKAR_MACHINE", folder.c_str(), 1) != 0)
        throw std::runtime_error("cannot set VELKAR_MACHINE");
}

void build(const std::string& folder, const demo::DemoServerSize& size, const demo::DemoServerVersion& version)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder))
        throw std::runtime_error("cannot create the machine folder " + folder);
    useMachineFolder(folder);

    demo::writeDemoRegistry(demo::demoRegistryValues(folder, demo::currentLoginName(), version, size.dominoDirectory));
    // Before the message store: its secure messages are sealed with the service's keys.
    demo::writeSessionKeyService();
    demo::writeOdbcConfiguration(folder, VELKAR_SQLITE_ODBC_DRIVER);
    demo::writeStreamFiles(folder + "/Olvane/Stream Files");
    // An Exchange rebuild of a former Domino machine leaves no Notes directory behind.
    fs::remove(folder + "/" + notes::kDirectoryFileName);
    demo::buildServerFixture(folder + "/OlvaneDb", folder, size);
    demo::writeDemoMessageStore(folder, size.subscribers, demo::demoMessages(size.subscribers));
    demo::registerDemoServers(VELKAR_PROGRAM_DIR);
    fs::create_directories(folder + "/directory");
    demo::writeDemoDirectory(folder + "/directory/directory.ldif", size.subscribers);
    std::printf("MakeDemoServer: built %s with %d subscribers%s, server version %d.%d(%d.%d)\n", folder.c_str(),
                size.subscribers, size.dominoDirectory ? " on a Domino directory" : "", version.major, version.minor,
                version.release, version.build);
}

} // namespace

int main(int argc, char** argv)
{
    // The machine's master key is made or loaded here to seal the secure demo messages.
    if (!platform::refuseCoreDumps()) {
        std::fprintf(stderr, "MakeDemoServer: cannot keep its memory out of core dumps: %s\n", std::strerror(errno));
        return 1;
    }
    try {
        if (argc == 3 && std::strcmp(argv[1], "--list") == 0) {
            const std::string folder = machineFolderPath(argv[2]);
            if (!fs::is_directory(folder))
                throw std::runtime_error("no machine folder at " + folder);
            useMachineFolder(folder);
            demo::listDemoMachine(folder, std::cout);
            return 0;
        }
        if (argc < 2 || argv[1][0] == '-')
            return usage();
        demo::DemoServerSize size;
        demo::DemoServerVersion version;
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--domino") == 0 && !size.dominoDirectory) {
                size.dominoDirectory = true;
                continue;
            }
            if (i + 1 >= argc)
                return usage();
            const char* text = argv[i + 1];
            if (std::strcmp(argv[i], "--subscribers") == 0) {
                const char* end = text + std::strlen(text);
                const auto [rest, error] = std::from_chars(text, end, size.subscribers);
                if (error != std::errc() || rest != end || size.subscribers < 1 || size.subscribers > kMaxSubscribers) {
                    std::fprintf(stderr, "MakeDemoServer: --subscribers needs a number from 1 to %d, not \"%s\"\n",
                                 kMaxSubscribers, text);
                    return 1;
                }
            } else if (std::strcmp(argv[i], "--version") == 0) {
                const auto parsed = demo::parseDemoServerVersion(text);
                if (!parsed) {
                    std::fprintf(stderr,
                                 "MakeDemoServer: --version needs four numbers separated by \".\" (major, minor and "
                                 "release 0 to 9999, build 0 to 32767), not \"%s\"\n",
                                 text);
                    return 1;
                }
                version = *parsed;
            } else {
                return usage();
            }
            ++i;
        }
        build(machineFolderPath(argv[1]), size, version);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "MakeDemoServer: %s\n", e.what());
        return 1;
    }
    return 0;
}
