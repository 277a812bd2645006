// Directory ids: only 32 hexadecimal digits name an object, and the search filter
// carries every octet escaped.

#include "platform/ldap/DirectoryId.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::ldap {
namespace {

TEST(DirectoryIdTest, OnlyThirtyTwoHexDigitsParse)
{
    const auto guid = parseDirectoryId("A1b2C3d4E5f60718293a4B5c6D7e8F90");
    ASSERT_TRUE(guid);
    EXPECT_EQ((*guid)[0], 0xA1);
    EXPECT_EQ((*guid)[15], 0x90);
    for (const std::string& bad :
         std::vector<std::string>{"", "a1b2c3d4e5f60718293a4b5c6d7e8f9", "a1b2c3d4e5f60718293a4b5c6d7e8f901",
                                  " a1b2c3d4e5f60718293a4b5c6d7e8f90", "a1b2c3d4e5f60718293a4b5c6d7e8f90 ",
                                  "{a1b2c3d4-e5f6-0718-293a-4b5c6d7e}", "g1b2c3d4e5f60718293a4b5c6d7e8f90",
                                  "a1b2c3d4e5f60718293a4b5c6d7e8f9*", std::string(4096, 'a')})
        EXPECT_FALSE(parseDirectoryId(bad)) << bad;
}

TEST(DirectoryIdTest, TextAndFilterRoundTrip)
{
    const auto guid = parseDirectoryId("002a28295c00ff0102030405060708ff");
    ASSERT_TRUE(guid);
    // "*", "(", ")", "\" and NUL octets cannot break out of the filter value.
    EXPECT_EQ(guidFilterValue(*guid), "\\00\\2a\\28\\29\\5c\\00\\ff\\01\\02\\03\\04\\05\\06\\07\\08\\ff");
    EXPECT_EQ(directoryIdText(std::string(reinterpret_cast<const char*>(guid->data()), guid->size())),
              "002a28295c00ff0102030405060708ff");
}

} // namespace
} // namespace platform::ldap
