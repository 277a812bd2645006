/*
 * Stores the chosen subscribers as comma-separated lines and reads them back. The writer builds
 * the whole text in UTF-8 and converts it once; the reader loads all bytes, cuts them into lines,
 * converts each line and takes its third field as the subscriber. Values are written unquoted, so
 * a comma inside one shifts the fields behind it.
 */
#include "export/messages/SubscriberFilterFile.h"

#include "export/base/FileSystem.h"
#include "export/base/VbRuntime.h"
#include "platform/text/Cp1252.h"

#include <cerrno>
#include <cstdio>

namespace messages {

void WriteSubscriberFilterFile(const std::string& path, const std::vector<SubscriberFilterEntry>& entries)
{
    std::string text = std::string(kSubscriberFilterHeader) + "\r\n";
    for (const SubscriberFilterEntry& e : entries)
        text += e.Alias + ", " + e.Extension + ", " + e.ObjectID + "\r\n";
    fso::WriteWholeFile(path, platform::utf8ToCp1252(text));
}

std::optional<std::string> SubscriberObjectIDOfLine(const std::string& line)
{
    // Split at every comma; only the third field matters, so stop after it.
    const auto first = line.find(',');
    if (first == std::string::npos)
        return std::nullopt;
    const auto second = line.find(',', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    const auto third = line.find(',', second + 1);
    // In "ann, 2000, {A}" the commas are at 3 and 9, so the field starts at 10 and runs to the
    // end. A third field that is blank gives an empty string, not nullopt.
    return vb::Trim(line.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1));
}

std::vector<SubscriberFilterLine> ReadSubscriberFilterFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw errno == ENOENT ? VbError(vberr::kFileNotFound, "File not found") : fso::errorFromErrno(errno);
    std::string content;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, n);
    const bool failed = std::ferror(file);
    // Saved before fclose, which may change errno.
    const int err = errno;
    std::fclose(file);
    if (failed)
        throw fso::errorFromErrno(err);

    std::vector<SubscriberFilterLine> lines;
    int lineNumber = 0;
    for (size_t start = 0; start < content.size();) {
        auto end = content.find('\n', start);
        const size_t next = end == std::string::npos ? content.size() : end + 1;
        if (end == std::string::npos)
            end = content.size();
        // The end > start test keeps an empty line from looking at the byte before it.
        if (end > start && content[end - 1] == '\r')
            --end;
        // The header is counted but skipped without comparing its text; blank lines count and are
        // returned too.
        if (++lineNumber > 1) {
            SubscriberFilterLine line;
            line.lineNumber = lineNumber;
            line.text = platform::cp1252ToUtf8(content.substr(start, end - start));
            line.SubscriberObjectID = SubscriberObjectIDOfLine(line.text);
            lines.push_back(std::move(line));
        }
        start = next;
    }
    return lines;
}

} // namespace messages
