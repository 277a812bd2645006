// VELKARExport: backs up the configuration and the voice messages of an Olvane server.
// One export run per start; see export/windows/Startup.h for the order of start-up.
//
//   VELKARExport [Silent] [/HotModeTarget=<database>] [/LimitedBackup] [/DebugMode]
//                [/SkipVersionCheck] [/JustGetUsers] [/PauseAfterMessageExtraction]
//
// Without a display a silent run goes on Qt's offscreen platform, so a scheduled run needs
// none; an interactive start without one ends at once with status 1 and says so.

#include "export/ExportWiring.h"
#include "export/base/CommandLine.h"
#include "export/base/Prompt.h"
#include "export/base/QtEnvironment.h"
#include "export/base/RunStop.h"
#include "export/run/ExportData.h"
#include "export/selection/frmChooseLists.h"
#include "export/selection/frmChooseSubscribers.h"
#include "export/windows/Startup.h"
#include "export/windows/frmMain.h"
#include "export/windows/frmSettings.h"
#include "platform/files/MachineFolder.h"
#include "platform/process/CoreDumps.h"

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    // A VELKAR_MACHINE that names no machine folder is said at start-up; nothing is made in it.
    platform::useExistingMachineFolderOnly();
    // The program holds the secure-message password in clear while it zips messages.
    if (!platform::refuseCoreDumps()) {
        std::fprintf(stderr, "VELKARExport: cannot keep its memory out of core dumps: %s\n", std::strerror(errno));
        return 1;
    }
    // Backups and logs hold PIN hashes, names and addresses: everything the program
    // creates is private to the account that runs it.
    umask(077);
    SetCommandLine(argc, argv);
    if (!ChooseWindowPlatform(CommandLineContains("Silent"), argc, argv)) {
        std::fprintf(stderr, "%s: %s\n", prompt::kProgramTitle, kNoDisplayText);
        return 1;
    }
    ProvidePrivateRuntimeFolder();
    QApplication app(argc, argv);
    // Ctrl-C, kill and a system that shuts down stop a run at its next event pass, with
    // its report, instead of ending it where it stands.
    CatchStopSignals();
    // Read again: the application object takes its own arguments (-platform ...) out.
    SetCommandLine(argc, argv);
    wireExportProcedures();

    // The windows' controls hold the options: both windows are made before anything
    // reads them.
    frmMain& window = forms::frmMain();
    forms::frmSettings();
    window.onExport = [] { ExportData(); };
    window.onExit = [] { ConfirmExit(); };
    window.onActivate = [] { Form_Activate(); };
    window.onChooseSubscribers = ShowChooseSubscribers;
    window.onChooseLists = ShowChooseLists;

    Form_Load();
    window.show();
    // The process ends through ExitApplication, never by leaving the event loop.
    return app.exec();
}
