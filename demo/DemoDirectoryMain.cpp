// DemoDirectory start <machine folder> [<program folder>]
// DemoDirectory stop <machine folder>
// Starts the demo machine's directory: a slapd on 127.0.0.1 serving
// <machine>/directory/directory.ldif (written by MakeDemoServer), left running until
// "stop"; names it as the domain's controller in the machine's registry, turns on the
// membership backup for the lists chosen and, with a program folder, chooses every
// public list of the demo in its list filter file. "stop" ends that slapd by its pid.
// Exit status 0 on success, 1 with a message otherwise.

#include "demo/MachineValue.h"
#include "demo/SlapdDirectory.h"

#include "platform/text/Cp1252.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The list filter file as the list chooser writes it when every public list of the
// server that has a directory id is ticked.
bool writeListFilter(const std::string& programFolder, const std::string& machine)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::string content = "ALIAS, SYSTEMDLISTOBJECTID\r\n";
    bool ok = sqlite3_open_v2((machine + "/OlvaneDb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "SELECT Alias, SystemDListObjectID FROM vw_DistributionList WHERE DirectoryID IS NOT "
                                 "NULL ORDER BY rowid",
                                 -1, &statement, nullptr) == SQLITE_OK;
    while (ok && sqlite3_step(statement) == SQLITE_ROW)
        content += std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) + ", " +
                   reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)) + "\r\n";
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (!ok)
        return false;
    std::ofstream out(programFolder + "/DistributionListMembershipFilterTable.velkar.txt",
                      std::ios::binary | std::ios::trunc);
    out << platform::utf8ToCp1252(content);
    return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
        std::fprintf(stderr, "usage: DemoDirectory start <machine folder> [<program folder>]\n"
                             "       DemoDirectory stop <machine folder>\n");
        return 1;
    }
    const std::string machine = argv[2];
    const std::string folder = machine + "/directory";
    if (std::strcmp(argv[1], "stop") == 0) {
        if (!demo::stopSlapd(folder)) {
            std::fprintf(stderr, "DemoDirectory: the directory in %s did not stop\n", folder.c_str());
            return 1;
        }
        std::printf("DemoDirectory: stopped\n");
        return 0;
    }
    setenv("VELKAR_MACHINE", machine.c_str(), 1);
    int port = 0;
    std::string error;
    if (!demo::startSlapd(folder, folder + "/directory.ldif", {.suffix = "DC=zorvademo,DC=local"}, port, error)) {
        std::fprintf(stderr, "DemoDirectory: %s\n", error.c_str());
        return 1;
    }
    const std::string dc = "\\\\127.0.0.1:" + std::to_string(port);
    const char* settings = "Software\\Zorva Systems\\VELKAR_Backup\\Settings";
    bool ok = setMachineValue("SYSTEM\\CurrentControlSet\\Services\\Netlogon\\Parameters", "DCName", &dc, 0) &&
              setMachineValue(settings, "IncludeDistributionListMembers", nullptr, 1);
    if (ok && argc > 3)
        ok = setMachineValue(settings, "IncludeDLMembershipALL", nullptr, 0) &&
             setMachineValue(settings, "IncludeDLMembershipSELECTED", nullptr, 1) && writeListFilter(argv[3], machine);
    if (!ok) {
        demo::stopSlapd(folder);
        std::fprintf(stderr, "DemoDirectory: cannot write the machine's settings\n");
        return 1;
    }
    std::printf("DemoDirectory: the directory listens on 127.0.0.1:%d\n", port);
    return 0;
}
