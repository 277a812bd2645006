// Reading the list filter file: the header is skipped, CR LF ends are taken off, ANSI
// text becomes UTF-8, and the object id is the trimmed second field.

#include "export/membership/ListFilterFile.h"

#include "platform/db/VbError.h"
#include "tools/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(ListFilterFileTest, LinesAfterTheHeader)
{
    tools::TempFolder folder;
    const std::string path = folder.path() + "/filter.txt";
    std::ofstream(path, std::ios::binary)
        << "ALIAS, SYSTEMDLISTOBJECTID\r\nsales, L-1\r\ncaf\xe9, L-2\r\n\r\nlast, L-3";
    EXPECT_EQ(ReadListFilterLines(path), (std::vector<std::string>{"sales, L-1", "caf\xc3\xa9, L-2", "", "last, L-3"}));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "";
    EXPECT_TRUE(ReadListFilterLines(path).empty());
    try {
        ReadListFilterLines(folder.path() + "/missing.txt");
        ADD_FAILURE() << "a missing file reads";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number, 53);
    }
}

TEST(ListFilterFileTest, ObjectIdIsTheTrimmedSecondField)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"sales, L-1", "L-1"},   {", L-2", "L-2"},   {"a,  L-3  ,more", "L-3"}, {"a,b,c", "b"}, {"a,", ""},
        {"short", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [line, id] : cases)
        EXPECT_EQ(ListFilterObjectID(line), id) << line;
}

} // namespace
