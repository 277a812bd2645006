/*
 * Checks FindResourceW against small tables installed under made-up module handles, which serve
 * only as map keys and are never dereferenced. The tables outlive a test, so each test uses its
 * own handle and removes its table at the end.
 */
#include "platform/text/StringResource.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

HMODULE moduleAt(uintptr_t value)
{
    return reinterpret_cast<HMODULE>(value);
}

const WCHAR* idName(uintptr_t id)
{
    return reinterpret_cast<const WCHAR*>(id);
}

struct BlockCase
{
    uintptr_t block;
    bool found;
};

TEST(StringResourceTest, FindResourceFindsTheBlocksThatHoldStrings)
{
    const HMODULE module = moduleAt(0x5100);
    // Strings 0 and 15 share block 1, 16 opens block 2, 47 is alone in block 3, 65535
    // is in the last block.
    platform::setModuleStrings(module, {{0, u"zero"}, {15, u"fifteen"}, {16, u"sixteen"}, {47, u"x"}, {65535, u"y"}});
    // Covers both sides of each edge: block 0 does not exist, 4 and 4095 lie in the gap before
    // string 65535, and 4097 starts beyond the last id.
    const BlockCase cases[] = {
        {0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {4095, false}, {4096, true}, {4097, false},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.block);
        const HRSRC found = FindResourceW(module, idName(c.block), RT_STRING);
        EXPECT_EQ(found != nullptr, c.found);
    }
    platform::setModuleStrings(module, {});
}

TEST(StringResourceTest, FindResourceRefusesOtherTypesNamesAndModules)
{
    const HMODULE module = moduleAt(0x5200);
    platform::setModuleStrings(module, {{1, u"one"}});
    // The first lookup succeeds, so the refusals below can come only from the one argument each of
    // them changes.
    EXPECT_NE(FindResourceW(module, idName(1), RT_STRING), nullptr);
    EXPECT_EQ(FindResourceW(module, idName(1), idName(5)), nullptr);           // a dialog, not strings
    EXPECT_EQ(FindResourceW(module, u"STRINGS", RT_STRING), nullptr);          // a name, not an id
    EXPECT_EQ(FindResourceW(moduleAt(0x5300), idName(1), RT_STRING), nullptr); // no table
    platform::setModuleStrings(module, {});
    EXPECT_EQ(FindResourceW(module, idName(1), RT_STRING), nullptr); // table removed
}

} // namespace
