/*
 * Carries each operator text along one path: OperatorOutputF formats it, and OperatorOutput logs
 * it, prints it and writes it to the log file. The exit code and error flag are shared state that
 * FinalExitCode merges.
 */
#include "MailboxExtract/OperatorOutput.h"

#include "platform/text/Cp1252.h"
#include "platform/text/WideFormat.h"

#include <cstdio>
#include <string>

CFileLogClient g_LogClient;
LONG g_lExitCode = kExitDone;
BOOL g_bErrorFlag = FALSE;

LONG FinalExitCode()
{
    // The flag counts only while the code is 0: with -2 and the flag set, the result stays -2.
    if (g_lExitCode == kExitDone && g_bErrorFlag)
        return kExitMessagesMissing;
    return g_lExitCode;
}

void ConsoleOutput(const OLECHAR* pszText)
{
    if (pszText == nullptr)
        return;
    const std::string text = platform::utf16ToUtf8(pszText);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void OperatorOutput(LONG lLevel, const OLECHAR* pszText)
{
    const OLECHAR* text = pszText != nullptr ? pszText : u"";
    // The text is an argument, never the format: a "%" in it is printed as it is.
    g_LogClient.Log(lLevel, u"%s", text);
    const std::u16string line = std::u16string(text) + u"\n";
    ConsoleOutput(line.c_str());
    g_LogClient.WriteLogFile(line.c_str(), true);
}

void OperatorOutputF(LONG lLevel, const OLECHAR* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    const std::u16string text = platform::vformatWide(pszFormat, args);
    va_end(args);
    OperatorOutput(lLevel, text.c_str());
}
