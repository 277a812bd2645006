// MailboxExtract -dir <output folder> [-dom <SMTP domain>] [-log <log file>]
//
// Writes every new and every saved voice message of every subscriber mailbox of the
// message store as one MIME file ("<alias>_<guid>.msg", audio/wav in base64) into the
// output folder, for import into another mail system. Reports on the console, to the
// log manager and to the -log file.
//
// Exit status: 0 every message was written; 255 (-1) the start-up, the output folder,
// the walk or an unexpected exception failed; 254 (-2) the message store's log-on or its
// list of subscribers failed; 253 (-3) the -log file or a message file could not be
// written; 252 (-4) the run ended, but some messages were not written.

#include "Common/Src/KxAssert.h"
#include "MailboxExtract/ExtractOptions.h"
#include "MailboxExtract/MsgHelper.h"
#include "MailboxExtract/OperatorOutput.h"
#include "platform/com/ComRuntime.h"
#include "platform/files/MachineFolder.h"
#include "platform/process/CoreDumps.h"
#include "platform/text/Cp1252.h"
#include "platform/text/WideFormat.h"

#include <csignal>
#include <memory>
#include <new>

namespace {

HRESULT RunExtraction(int argc, char** argv)
{
    HRESULT hr = g_LogClient.Initialize(nullptr, u"MsgExtractor", nullptr);
    if (FAILED(hr)) {
        ConsoleOutput(platform::formatWide(u"Failed to Initialized LogManager, 0x%08X\n", hr).c_str());
        // Without a machine folder no log manager is registered anywhere: say which
        // folder was looked for, rather than leave the operator with a class code.
        if (const std::string problem = platform::machineFolderProblem(); !problem.empty())
            ConsoleOutput((platform::utf8ToUtf16(problem) + u"\n").c_str());
        return hr;
    }
    OperatorOutput(kLevelInfo, u"Initialized Log Manager");

    ExtractOptions options;
    hr = ReadOptions(argc, argv, options);
    if (FAILED(hr))
        return hr;
    hr = CheckOptions(options);
    if (FAILED(hr))
        return hr;

    std::unique_ptr<CMsgHelper> pautoMsgHelper(
        new (std::nothrow) CMsgHelper(options.strOutputFolder.GetText(), options.strSmtpDomain.GetText()));
    if (pautoMsgHelper == nullptr)
        hr = E_OUTOFMEMORY;
    else
        hr = pautoMsgHelper->Run();
    if (FAILED(hr)) {
        LogFailedCall(u"pautoMsgHelper->Run()", hr);
        OperatorOutput(kLevelError, u"Failed extracting messages, See logs for details");
        return hr;
    }
    if (g_bErrorFlag)
        OperatorOutput(kLevelInfo, u"Message extraction complete. Error were encountered extracting some messages");
    else
        OperatorOutput(kLevelInfo, u"Message extraction sucessfull");
    return hr;
}

} // namespace

int main(int argc, char** argv)
{
    // A folder that is no machine folder gets no registry store or event log of ours.
    platform::useExistingMachineFolderOnly();
    // Secure messages are decrypted in this process: session keys and clear audio.
    if (!platform::refuseCoreDumps()) {
        ConsoleOutput(u"Cannot keep the process out of core dumps\n");
        return kExitFailed & 0xFF;
    }
    // A file that reaches the size limit fails its write, which is reported, instead of
    // ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // The tool's build of the common library makes no assertion reports.
    KxSetAssertReportForm(KxAssertReportForm::None);

    ConsoleOutput(u"Application started\n");
    const HRESULT hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hrCom)) {
        ConsoleOutput(
            platform::formatWide(u"Failed to Initialized COM, CoInitializeEx returned 0x%08X\n", hrCom).c_str());
        return kExitFailed & 0xFF;
    }
    ConsoleOutput(u"Initialized COM\n");

    try {
        const HRESULT hr = RunExtraction(argc, argv);
        if (FAILED(hr) && g_lExitCode == kExitDone)
            g_lExitCode = kExitFailed;
    } catch (HRESULT) {
        if (g_lExitCode == kExitDone)
            g_lExitCode = kExitFailed;
    } catch (...) {
        ConsoleOutput(u"Unknown Exception\n");
        g_lExitCode = kExitFailed;
    }

    ConsoleOutput(u"Exiting Message Extraction Utility\n");
    // The log manager goes before COM does, so that its library is still loaded.
    g_LogClient.Uninitialize();
    CoUninitialize();
    return static_cast<int>(FinalExitCode()) & 0xFF;
}
