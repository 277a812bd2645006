/*
 * Turns a text file of numbered messages into an in-memory map and formats messages from it.
 * LoadMessageModule checks the path and parses the file line by line; the look-ups then use the
 * map alone, so later changes to the file go unseen until the next load. The caller owns the
 * module and must free it once, after its last look-up.
 */
#include "platform/eventlog/MessageModule.h"

#include "platform/eventlog/EventLog.h"
#include "platform/text/Cp1252.h"

#include <climits>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <vector>

namespace platform {

struct MessageModule
{
    std::map<DWORD, std::string> messages;
};

namespace {

constexpr off_t kMaxMessageFileSize = off_t{4} * 1024 * 1024;

// "number<TAB>message"; false for any other line (comments, blank lines, numbers that
// do not fit 32 bits).
bool parseLine(const std::string& line, DWORD* id, std::string* message)
{
    const size_t tab = line.find('\t');
    // Ten digits are enough for the largest 32-bit number, 4294967295, and keep the 64-bit sum
    // below from overflowing. 9999999999 gets through the loop and is refused by the range check
    // after it.
    if (tab == 0 || tab == std::string::npos || tab > 10)
        return false;
    uint64_t number = 0;
    for (size_t i = 0; i < tab; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        number = number * 10 + static_cast<uint64_t>(line[i] - '0');
    }
    if (number > UINT32_MAX)
        return false;
    *id = static_cast<DWORD>(number);
    *message = line.substr(tab + 1);
    // getline removes only the line feed, so a file with CRLF line ends would otherwise leave a
    // carriage return on each message.
    if (!message->empty() && message->back() == '\r')
        message->pop_back();
    return true;
}

} // namespace

HMESSAGEMODULE LoadMessageModule(const std::u16string& path)
{
    // An embedded zero would end the C string early, and a shorter path than the one given would
    // be opened.
    if (path.empty() || path.front() != u'/' || path.size() >= PATH_MAX || path.find(u'\0') != std::u16string::npos)
        return nullptr;
    const std::string file = utf16ToUtf8(path);
    struct stat st = {};
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxMessageFileSize)
        return nullptr;
    std::ifstream in(file);
    if (!in)
        return nullptr;
    auto* module = new MessageModule;
    std::string line;
    DWORD id = 0;
    std::string message;
    while (std::getline(in, line)) {
        // The first line of a number counts, as a look-up from the top would find it.
        if (parseLine(line, &id, &message))
            module->messages.emplace(id, message);
    }
    return module;
}

void FreeMessageModule(HMESSAGEMODULE module)
{
    delete module;
}

bool findMessage(HMESSAGEMODULE module, DWORD id, std::string* pattern)
{
    if (module == nullptr)
        return false;
    const auto found = module->messages.find(id);
    if (found == module->messages.end())
        return false;
    *pattern = found->second;
    return true;
}

std::string messageTemplate(const std::string& messageFile, DWORD eventId)
{
    HMESSAGEMODULE module = LoadMessageModule(utf8ToUtf16(messageFile));
    std::string pattern;
    // A failed load gives a null module, which the look-up answers with false and the free
    // accepts, so the pattern simply stays empty.
    findMessage(module, eventId, &pattern);
    FreeMessageModule(module);
    return pattern;
}

LONG FormatMessageFromModule(HMESSAGEMODULE module, DWORD id, const WCHAR* const* args, DWORD argCount, WCHAR* buffer,
                             DWORD size, DWORD* written)
{
    *written = 0;
    if (module == nullptr)
        return ERROR_INVALID_HANDLE;
    std::string pattern;
    if (!findMessage(module, id, &pattern))
        return ERROR_MR_MID_NOT_FOUND;
    std::string text = pattern;
    if (args != nullptr) {
        std::vector<std::string> strings;
        for (DWORD i = 0; i < argCount; ++i)
            strings.push_back(args[i] == nullptr ? std::string() : utf16ToUtf8(args[i]));
        text = formatEventMessage(pattern, strings);
    }
    const std::u16string wide = utf8ToUtf16(text);
    // The extra one is for the closing zero: a text of 3 characters needs a size of at least 4.
    if (buffer == nullptr || wide.size() + 1 > size)
        return ERROR_INSUFFICIENT_BUFFER;
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = u'\0';
    *written = static_cast<DWORD>(wide.size());
    return ERROR_SUCCESS;
}

} // namespace platform
