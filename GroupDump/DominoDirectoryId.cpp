#include "GroupDump/DominoDirectoryId.h"

#include "GroupDump/GroupDumpTrace.h"

#include <cctype>
#include <cstdio>

namespace {

uint32_t hexWord(const std::string& text, size_t at)
{
    uint32_t word = 0;
    for (size_t i = at; i < at + 8; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const uint32_t digit = std::isdigit(c) ? c - '0' : static_cast<uint32_t>(std::toupper(c) - 'A' + 10);
        word = (word << 4) | digit;
    }
    return word;
}

} // namespace

bool VerifyOlvaneDirIdFormat(const std::string& strDirId)
{
    TraceEntry("VerifyOlvaneDirIdFormat");
    if (strDirId.size() != 34 || strDirId[0] != '0' || strDirId[1] != '1')
        return false;
    for (char c : strDirId) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool ConvertOlvaneDirectoryIdToUnId(const std::string& strDirId, LNUniversalNoteID& unid)
{
    TraceEntry("ConvertOlvaneDirectoryIdToUnId");
    unid = LNUniversalNoteID();
    if (!VerifyOlvaneDirIdFormat(strDirId))
        return false;
    // The leading "01" is read as a number that nothing uses; the four words follow.
    for (size_t word = 0; word < 4; ++word)
        unid.Words[word] = hexWord(strDirId, 2 + word * 8);
    return unid.Words[0] != 0;
}

std::string ConvertUnidToOlvaneDirectoryId(const LNUniversalNoteID& unid)
{
    TraceEntry("ConvertUnidToOlvaneDirectoryId");
    char text[35];
    std::snprintf(text, sizeof text, "01%08X%08X%08X%08X", unid.Words[0], unid.Words[1], unid.Words[2], unid.Words[3]);
    return text;
}
