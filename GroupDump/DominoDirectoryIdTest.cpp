// Directory ids to universal note ids and back.

#include "GroupDump/DominoDirectoryId.h"

#include <gtest/gtest.h>

namespace {

TEST(DominoDirectoryIdTest, IdsOfEveryForm)
{
    struct Case
    {
        const char* id;
        bool converts;
        uint32_t last; // the last word afterwards: 0 when the form check failed (the id is zeroed first)
    };
    const Case kCases[] = {
        {"019F6B1B66403D242400806EAA88257281", true, 0x88257281},
        {"019f6b1b66403d242400806eaa88257281", true, 0x88257281}, // lower case
        {"019F6B1B66403D242400806EAA8825728", false, 0},          // 33 characters
        {"019F6B1B66403D242400806EAA882572810", false, 0},        // 35
        {"029F6B1B66403D242400806EAA88257281", false, 0},         // not "01"
        {"109F6B1B66403D242400806EAA88257281", false, 0},
        {"019F6B1B66403D242400806EAA8825728G", false, 0}, // not hexadecimal
        {"01 F6B1B66403D242400806EAA88257281", false, 0},
        {"0100000000403D242400806EAA88257281", false, 0x88257281}, // read, but the first word is zero
        {"", false, 0},
    };
    for (const Case& c : kCases) {
        LNUniversalNoteID unid;
        unid.Words[3] = 7;
        EXPECT_EQ(ConvertOlvaneDirectoryIdToUnId(c.id, unid), c.converts) << c.id;
        EXPECT_EQ(unid.Words[3], c.last) << c.id;
    }
}

TEST(DominoDirectoryIdTest, WordsInStoredOrderBackInUpperCase)
{
    LNUniversalNoteID unid;
    ASSERT_TRUE(ConvertOlvaneDirectoryIdToUnId("019f6b1b66403d242400806eaa88257281", unid));
    EXPECT_EQ(unid.Words[0], 0x9F6B1B66u);
    EXPECT_EQ(unid.Words[1], 0x403D2424u);
    EXPECT_EQ(unid.Words[2], 0x00806EAAu);
    EXPECT_EQ(ConvertUnidToOlvaneDirectoryId(unid), "019F6B1B66403D242400806EAA88257281");
    EXPECT_EQ(ConvertUnidToOlvaneDirectoryId(LNUniversalNoteID{{1, 0, 0xABC, 0}}), "0100000001000000000000"
                                                                                   "0ABC00000000");
}

} // namespace
