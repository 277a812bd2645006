// The message file writer in process: the body's lines for sizes around a line's 54
// bytes, header lines that must not break the header block, arrival dates on both sides
// of the 32-bit range, and files that are never left unfinished under their name.

#include "MailboxExtract/MimeHelper.h"
#include "Common/testing/KxThrownHresult.h"
#include "MailboxExtract/MimeHeaderValue.h"
#include "MailboxExtract/OperatorOutput.h"
#include "platform/text/Cp1252.h"
#include "tools/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path)
{
    // Binary mode keeps CR LF as it was written, which the line checks depend on.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The text split at CR LF; the part after the last CR LF is left out.
std::vector<std::string> crlfLines(const std::string& text)
{
    // "a\r\n\r\n" gives "a" and an empty line, so blank lines are counted as well.
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

struct BodyCase
{
    // The size of the audio, before encoding.
    size_t bytes;
    std::vector<size_t> lineLengths; // of the body lines
    const char* lastLineEnd;         // how the last line ends
};

// 56 bytes are one full line and 2 bytes, which encode to three characters and "=". 109 leave 1
// byte after two lines, hence "==". Sizes that are a multiple of 54, 0 included, end in an empty
// line.
const BodyCase kBodies[] = {
    {0, {0}, ""},
    {56, {72, 4}, "="},
    {108, {72, 72, 0}, ""},
    {109, {72, 72, 4}, "=="},
    // A whole block of lines, then the empty line.
    {54 * 1024,
     [] {
         // 54 * 1024 bytes fill the writer's read block exactly, so its next read returns nothing
         // and must still add the empty line.
         std::vector<size_t> lengths(1024, 72);
         lengths.push_back(0);
         return lengths;
     }(),
     ""},
};

// Runs the full call order for each size and reads the committed file back, so the name, the
// separator and the line layout are all checked on what is on the disk.
TEST(MimeHelperTest, TheBodyIsWrittenIn72CharacterLinesWithCrLf)
{
    tools::TempFolder folder;
    for (const BodyCase& c : kBodies) {
        SCOPED_TRACE(c.bytes);
        FILE* joined = std::tmpfile();
        // 37 is odd, so the pattern goes through all 256 byte values before it repeats. The stream
        // is left at its end, which makes the test depend on the writer rewinding it.
        for (size_t i = 0; i < c.bytes; ++i)
            std::fputc(static_cast<int>(i * 37 % 256), joined);
        CMimeHelper writer;
        ASSERT_EQ(writer.Initialize(CKxString(folder.path().c_str()), CKxString(u"a/b\\c")), S_OK);
        ASSERT_EQ(writer.WriteMIMEHeader(u"Subject", u"s"), S_OK);
        ASSERT_EQ(writer.WriteAudioStream(joined), S_OK);
        ASSERT_EQ(writer.Commit(), S_OK);
        std::fclose(joined);

        const std::string path = platform::utf16ToUtf8(writer.FileName().GetText());
        EXPECT_EQ(fs::path(path).parent_path(), folder.path());
        // rfind with position 0 tests for a prefix: the slash and the backslash of the alias have
        // both become "_".
        EXPECT_EQ(fs::path(path).filename().string().rfind("a_b_c_", 0), 0u) << path;
        const std::string text = readAll(path);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        std::vector<std::string> lines = crlfLines(text);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Subject: s");
        EXPECT_EQ(lines[1], "");
        EXPECT_EQ(lines[2], "");
        // Drops the header line and the two empty lines of the separator, leaving only body lines.
        lines.erase(lines.begin(), lines.begin() + 3);
        std::vector<size_t> lengths;
        for (const std::string& line : lines)
            lengths.push_back(line.size());
        EXPECT_EQ(lengths, c.lineLengths);
        const std::string end = c.lastLineEnd;
        EXPECT_EQ(lines.back().substr(lines.back().size() - end.size()), end);
        EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1); // no bare line feed
        fs::remove(path);
    }
}

TEST(MimeHelperTest, AFileNotCommittedLeavesNothingAndOneThatCannotBeMadeSetsTheExitCode)
{
    tools::TempFolder folder;
    {
        // The inner block ends the writer's life without a Commit, so its destructor has run
        // before the folder is checked.
        CMimeHelper writer;
        ASSERT_EQ(writer.Initialize(CKxString(folder.path().c_str()), CKxString(u"alias")), S_OK);
        ASSERT_EQ(writer.WriteMIMEHeader(u"From", u"x"), S_OK);
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));

    // The exit code is a global that other tests share: it is set to a known value first and put
    // back at the end.
    g_lExitCode = kExitDone;
    CMimeHelper writer;
    // The folder does not exist, so the temporary file cannot be created; the calls after it must
    // refuse to work without an open file.
    EXPECT_EQ(writer.Initialize(CKxString((folder.path() + "/missing").c_str()), CKxString(u"alias")), E_FAIL);
    EXPECT_EQ(g_lExitCode, kExitFileFailed);
    EXPECT_EQ(writer.WriteMIMEHeader(u"From", u"x"), E_FAIL);
    EXPECT_EQ(writer.Commit(), E_FAIL);
    g_lExitCode = kExitDone;
}

struct HeaderCase
{
    std::u16string value;
    bool encoded; // written as encoded words rather than as it is
};

// The value with a line break would start a header of its own if it were copied. 990 characters
// make a line of 999, one over the limit. 65536 characters need 1457 words: 1456 of 45 bytes and
// one of 16.
const HeaderCase kHeaders[] = {
    {u"Project update", false},
    {u"", false},
    {u"Hi\r\nBcc: someone@example.org", true},
    {u"tab\there", true},
    {u"caf\u00e9 \u65e5\u672c", true},
    {std::u16string(988, u'x'), false}, // "Subject: " and 988 characters: 997
    {std::u16string(990, u'x'), true},
    {std::u16string(65536, u'x'), true},
};

TEST(MimeHeaderValueTest, AValueThatWouldBreakTheHeaderBlockIsEncodedInFoldedWords)
{
    for (const HeaderCase& c : kHeaders) {
        SCOPED_TRACE(c.value.size());
        const std::string line = MimeHeaderLine(u"Subject", c.value);
        const std::vector<std::string> lines = crlfLines(line);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
        EXPECT_EQ(lines[0].rfind("Subject: ", 0), 0u);
        for (size_t i = 0; i < lines.size(); ++i) {
            for (const char ch : lines[i])
                EXPECT_TRUE(ch >= 0x20 && ch <= 0x7E) << "line " << i;
            if (c.encoded) {
                // Cuts off "Subject: ", 9 characters, on the first line and the single folding
                // space on the others.
                const std::string word = i == 0 ? lines[i].substr(9) : lines[i].substr(1);
                EXPECT_EQ(word.rfind("=?UTF-8?B?", 0), 0u);
                // 75 is the RFC 2047 limit; the writer's own words stay within 72.
                EXPECT_LE(word.size(), 75u);
                EXPECT_EQ(i == 0 ? ' ' : lines[i][0], ' ');
            }
        }
        if (!c.encoded) {
            // Comparing the whole list also proves that a plain value is never folded.
            EXPECT_EQ(lines, std::vector<std::string>{"Subject: " + std::string(c.value.begin(), c.value.end())});
        }
    }
}

TEST(MimeHeaderValueTest, Base64FollowsTheStandardPadding)
{
    // Covers each remainder of 3. The bytes above 0x7F would give wrong characters if they were
    // sign-extended.
    const std::pair<std::string, std::string> kCases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="},
    };
    for (const auto& [in, out] : kCases) {
        char text[16] = {};
        // The returned length sets the end of the text, as no terminator is written.
        const size_t n = Base64Encode(reinterpret_cast<const BYTE*>(in.data()), in.size(), text);
        EXPECT_EQ(std::string(text, n), out);
    }
}

TEST(MimeHeaderValueTest, ArrivalDatesArePrintedWithoutA32BitLimit)
{
    // 25569 is the OLE day number of 1 January 1970, so the two dates below it test the weekday of
    // negative day counts. The fraction is the time of day: 0.13 * 86400 = 11232 seconds,
    // 03:07:12, minutes before a signed 32-bit time runs out; the 2040 date lies beyond that.
    const std::pair<DATE, std::u16string> kDates[] = {
        {25569.0, u"Thu, 01 Jan 1970 00:00:00 GMT"}, {25568.5, u"Wed, 31 Dec 1969 12:00:00 GMT"},
        {0.0, u"Sat, 30 Dec 1899 00:00:00 GMT"},     {50424.13, u"Tue, 19 Jan 2038 03:07:12 GMT"},
        {51195.5, u"Wed, 29 Feb 2040 12:00:00 GMT"},
    };
    for (const auto& [date, text] : kDates)
        EXPECT_EQ(MimeDateText(date), text) << date;
    // Ten million days lie far past the year 9999, so there are no calendar fields to print.
    EXPECT_EQ(KxThrownHresult([] { MimeDateText(1e7); }), E_FAIL);
}

} // namespace
