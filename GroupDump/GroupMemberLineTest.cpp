// The row format both GroupDump and the export program use: rows written are read back
// as written, whatever the name holds, and lines of another form are refused.

#include "GroupDump/GroupMemberLine.h"

#include <gtest/gtest.h>

namespace {

TEST(GroupMemberLineTest, RowsAreReadBackAsWritten)
{
    struct Case
    {
        const char* name;
        const char* line;
    };
    const Case kCases[] = {
        {"Support Desk/Branch", "\"MAILUSER\", \"Support Desk/Branch\", \"01AB\"\r\n"},
        {"", "\"MAILUSER\", \"\", \"01AB\"\r\n"},
        {"Kohl, Boris/Demo", "\"MAILUSER\", \"Kohl, Boris/Demo\", \"01AB\"\r\n"},
        {"Carla \"CJ\" Jones", "\"MAILUSER\", \"Carla \"\"CJ\"\" Jones\", \"01AB\"\r\n"},
        {"\"", "\"MAILUSER\", \"\"\"\", \"01AB\"\r\n"},
        {"a, \"b\", c", "\"MAILUSER\", \"a, \"\"b\"\", c\", \"01AB\"\r\n"},
    };
    for (const Case& c : kCases) {
        const std::string line = FormatGroupMemberLine("MAILUSER", c.name, "01AB");
        EXPECT_EQ(line, c.line);
        const auto fields = ParseGroupMemberLine(line.substr(0, line.size() - 1)); // a line reader keeps the CR
        ASSERT_TRUE(fields) << c.line;
        EXPECT_EQ((*fields)[0], "MAILUSER");
        EXPECT_EQ((*fields)[1], c.name);
        EXPECT_EQ((*fields)[2], "01AB");
    }
}

TEST(GroupMemberLineTest, LinesOfAnotherFormAreRefused)
{
    for (const char* line :
         {"", "\"A\", \"B\"", "\"A\", \"B\", \"C\", \"D\"", "A, B, C", "\"A\", \"B\", \"C", "\"A\" \"B\", \"C\"",
          "\"A\", \"B\"x, \"C\"", "\"A\", \"B\", \"C\",", "\"A\", \"Carla \"CJ\" Jones\", \"C\""})
        EXPECT_FALSE(ParseGroupMemberLine(line)) << line;
    EXPECT_TRUE(ParseGroupMemberLine("  \"A\" ,\"B\",   \"C\"  "));
}

} // namespace
