// DemoMessageSettings <machine folder> <password file>
// Sets the demo machine's export program for a run with voice messages: every
// subscriber's messages, the secure ones included, protected with the password on the
// first line of the password file. The password is kept the way the program keeps it
// after its password dialog: encrypted in the settings, never in the clear. Run by
// scripts/demo. Exit status 0 on success, 1 with a message otherwise (never the password).

#include "demo/MachineValue.h"
#include "export/services/Settings.h"
#include "platform/process/CoreDumps.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    // The password is in memory in clear before it is encrypted.
    if (!platform::refuseCoreDumps()) {
        std::fprintf(stderr, "DemoMessageSettings: cannot keep its memory out of core dumps: %s\n",
                     std::strerror(errno));
        return 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: DemoMessageSettings <machine folder> <password file>\n");
        return 1;
    }
    setenv("VELKAR_MACHINE", argv[1], 1);
    std::string password;
    std::ifstream file(argv[2]);
    if (!file || !std::getline(file, password) || password.size() < 8) {
        std::fprintf(stderr, "DemoMessageSettings: %s holds no password of 8 characters or more\n", argv[2]);
        return 1;
    }
    const std::string encrypted = strEncryptSecurePassword(password);
    const char* settings = "Software\\Zorva Systems\\VELKAR_Backup\\Settings";
    const bool ok = !encrypted.empty() && setMachineValue(settings, "IncludeSubscriberMessages", nullptr, 1) &&
                    setMachineValue(settings, "IncludeSubscriberMessagesALL", nullptr, 1) &&
                    setMachineValue(settings, "IncludeSubscriberMessagesSELECTED", nullptr, 0) &&
                    setMachineValue(settings, "ResourceFileIdentifier", &encrypted, 0);
    if (!ok) {
        std::fprintf(stderr, "DemoMessageSettings: cannot write the machine's settings\n");
        return 1;
    }
    std::printf("DemoMessageSettings: voice messages of every subscriber, secure ones included\n");
    return 0;
}
