/*
 * Turns the argument vector into ExtractOptions and then tests the result against the file system.
 * ReadOptions classifies an argument by the text it contains and consumes the next one as its
 * value, storing it or, for the log file, acting on it at once through g_LogClient. CheckOptions
 * runs on the filled structure: it trims the folder name in place, so later users see the name
 * that was tested.
 */
#include "MailboxExtract/ExtractOptions.h"

#include "MailboxExtract/OperatorOutput.h"
#include "platform/text/Cp1252.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

enum class Option { None, Dir, Log, Dom };

// The first option text the argument holds, in the order -dir, /dir, -log, /log, -dom, /dom.
Option optionOf(const CKxString& strArg)
{
    // The order of the tests decides when an argument holds several option texts: "/log/dir"
    // contains both "/log" and "/dir" and counts as Dir.
    if (strArg.Find(u"-dir") >= 0 || strArg.Find(u"/dir") >= 0)
        return Option::Dir;
    if (strArg.Find(u"-log") >= 0 || strArg.Find(u"/log") >= 0)
        return Option::Log;
    if (strArg.Find(u"-dom") >= 0 || strArg.Find(u"/dom") >= 0)
        return Option::Dom;
    return Option::None;
}

// Arguments arrive as the system passes them (UTF-8 here).
CKxString argumentText(const char* arg)
{
    return CKxString(platform::utf8ToUtf16(arg != nullptr ? arg : "").c_str());
}

} // namespace

HRESULT ReadOptions(int argc, const char* const* argv, ExtractOptions& options)
{
    // The value is consumed together with its option, so it is never classified itself: in "-dir
    // /logs -dom example.com" the text "/logs" is taken at i = 2 and the loop goes on with "-dom"
    // at i = 3. An option text in the last place has no value and is skipped. When -dir or -dom is
    // repeated, the later value wins.
    for (int i = 1; i < argc; ++i) {
        const Option option = optionOf(argumentText(argv[i]));
        if (option == Option::None || i + 1 >= argc)
            continue;
        const CKxString strValue = argumentText(argv[++i]);
        switch (option) {
        case Option::Dir:
            options.strOutputFolder = strValue;
            break;
        case Option::Dom:
            options.strSmtpDomain = strValue;
            break;
        case Option::Log:
            if (!g_LogClient.OpenLogFile(strValue)) {
                // OpenLogFile keeps errno as the failed open left it, so it must be read here
                // before another call can change it.
                g_LogClient.Log(kLevelError, u"Failed to open log file %s. GetLastError():%X", strValue.GetText(),
                                errno);
                g_lExitCode = kExitFileFailed;
                ConsoleOutput(u"Failed to Open LogFile\n");
                return E_FAIL;
            }
            ConsoleOutput((u"LogFile Set to " + std::u16string(strValue.GetText()) + u"\n").c_str());
            break;
        case Option::None:
            break;
        }
    }
    return S_OK;
}

HRESULT CheckOptions(ExtractOptions& options)
{
    if (options.strOutputFolder.IsEmpty()) {
        OperatorOutput(kLevelError,
                       u"No output folder specified.\nExample: MailboxExtract -dir c:\\data\\OlvaneMsgs -domain "
                       u"example.com");
        return E_FAIL;
    }
    if (options.strSmtpDomain.IsEmpty())
        OperatorOutput(kLevelInfo, u"No SMTP domain specified");

    // One trailing "\" or "/" is removed, once; a lone "/" names the root folder and keeps
    // its one character, while a lone "\" becomes no name and fails the test below.
    const int nChars = options.strOutputFolder.GetLength();
    const OLECHAR last = nChars > 0 ? options.strOutputFolder.GetText()[nChars - 1] : u'\0';
    if (last == u'\\' || (last == u'/' && nChars > 1))
        options.strOutputFolder = options.strOutputFolder.Left(nChars - 1);

    struct stat status
    {
    };
    const std::string path = platform::utf16ToUtf8(options.strOutputFolder.GetText());
    // stat follows symbolic links, so a link to a directory is accepted. Any failure of stat, a
    // folder that may not be searched included, is reported as "Not found".
    if (::stat(path.c_str(), &status) != 0) {
        OperatorOutputF(kLevelError, u"Directory %s Not found", options.strOutputFolder.GetText());
        return E_FAIL;
    }
    if (!S_ISDIR(status.st_mode)) {
        OperatorOutputF(kLevelError, u"%s is not a directory", options.strOutputFolder.GetText());
        return E_FAIL;
    }
    OperatorOutputF(kLevelInfo, u"Output Directory set to %s, SMTP domain is set to %s",
                    options.strOutputFolder.GetText(), options.strSmtpDomain.GetText());
    return S_OK;
}
