/*
 * Sends each kind of row through writeRow, so the format and the handling of a failed write are
 * the same for all. The writers return nothing: a failed write is known only by the failure mark,
 * and the caller goes on with its next row.
 */
#include "GroupDump/MemberOutput.h"

#include "GroupDump/GroupDumpTrace.h"
#include "GroupDump/GroupMemberLine.h"

#include <cerrno>
#include <cstring>

namespace {

void writeRow(FILE* out, const std::string& type, const std::string& name, const std::string& dirId)
{
    const std::string row = FormatGroupMemberLine(type, name, dirId);
    if (std::fwrite(row.data(), 1, row.size(), out) != row.size())
        ReportError(std::string("ERROR: Unable to write to output file - ") + std::strerror(errno));
}

} // namespace

const char* OlvaneObjectTypeToSz(int type)
{
    TraceEntry("OlvaneObjectTypeToSz");
    switch (type) {
    case kObjectMailUser:
        return kRowMailUser;
    case kObjectGroup:
        return kRowGroup;
    // kObjectUnknown ends here too. A found document of another type therefore gives an UNKNOWN
    // row with an id, while an entry that matched nothing gives UNKNOWN with an empty id.
    default:
        return kRowUnknown;
    }
}

void OutputFoundLine(FILE* out, int type, const std::string& strMember, const std::string& strDirId)
{
    TraceEntry("OutputFoundLine");
    writeRow(out, OlvaneObjectTypeToSz(type), strMember, strDirId);
}

void OutputNotFoundLine(FILE* out, const std::string& strMember)
{
    TraceEntry("OutputNotFoundLine");
    writeRow(out, kRowUnknown, strMember, "");
}

void OutputTopListNotFoundLine(FILE* out, const std::string& strDirId)
{
    TraceEntry("OutputTopListNotFoundLine");
    writeRow(out, kRowListNotFound, "", strDirId);
}

void OutputTopListEmptyLine(FILE* out, const std::string& strDirId)
{
    TraceEntry("OutputTopListEmptyLine");
    writeRow(out, kRowListEmpty, "", strDirId);
}
