// The visited groups: trimmed ids without case, never a part of another id, never an
// empty id.

#include "export/membership/VisitedLists.h"

#include <gtest/gtest.h>

namespace {

TEST(VisitedListsTest, WholeTrimmedIdsWithoutCase)
{
    VisitedLists visited;
    visited.add(" a1b2c3d4e5f60718293a4b5c6d7e8f90 ");
    visited.add("");
    visited.add("   ");
    EXPECT_TRUE(visited.contains("A1B2C3D4E5F60718293A4B5C6D7E8F90"));
    EXPECT_TRUE(visited.contains("a1b2c3d4e5f60718293a4b5c6d7e8f90"));
    // Neither a part of a remembered id, nor a text containing one, nor an empty id.
    for (const char* other : {"a1b2c3d4", "3d4e5f6", "a1b2c3d4e5f60718293a4b5c6d7e8f9000", "::a1b2", "", "  ", ":"})
        EXPECT_FALSE(visited.contains(other)) << other;
    visited.clear();
    EXPECT_FALSE(visited.contains("a1b2c3d4e5f60718293a4b5c6d7e8f90"));
}

} // namespace
