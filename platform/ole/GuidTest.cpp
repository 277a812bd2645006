// GUIDs: new ones differ, and the braced registry form reads back what was written.

#include "platform/ole/Guid.h"

#include <gtest/gtest.h>

namespace {

// The text of a new GUID must read back to the same value, whatever digits chance put in it.
TEST(GuidTest, NewGuidsRoundTripThroughTheirText)
{
    GUID a;
    GUID b;
    ASSERT_EQ(CoCreateGuid(&a), S_OK);
    ASSERT_EQ(CoCreateGuid(&b), S_OK);
    EXPECT_NE(a, b);
    OLECHAR text[39];
    ASSERT_EQ(StringFromGUID2(a, text, 39), 39);
    GUID back;
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, a);
    // 38 cells would hold the characters but not the NUL, so the answer is 0 and not a shortened
    // text.
    EXPECT_EQ(StringFromGUID2(a, text, 38), 0);
    EXPECT_EQ(CoCreateGuid(nullptr), E_POINTER);
}

TEST(GuidTest, TextFormsAreReadExactly)
{
    const GUID dispatch = IID_IDispatch;
    EXPECT_EQ(platform::guidToString(dispatch), "{00020400-0000-0000-C000-000000000046}");
    struct Case
    {
        const char16_t* text;
        HRESULT expected;
    };
    // The refused texts bend the valid one in a single respect: no braces, a G as the last digit,
    // one digit too many, a plus for a dash. Empty and null text follow.
    const Case cases[] = {
        {u"{00020400-0000-0000-C000-000000000046}", S_OK},
        {u"{00020400-0000-0000-c000-000000000046}", S_OK},
        {u"00020400-0000-0000-C000-000000000046", CO_E_CLASSSTRING},
        {u"{00020400-0000-0000-C000-00000000004G}", CO_E_CLASSSTRING},
        {u"{00020400-0000-0000-C000-0000000000460}", CO_E_CLASSSTRING},
        {u"{00020400+0000-0000-C000-000000000046}", CO_E_CLASSSTRING},
        {u"", CO_E_CLASSSTRING},
        {nullptr, CO_E_CLASSSTRING},
    };
    for (const Case& c : cases) {
        GUID read;
        EXPECT_EQ(CLSIDFromString(c.text, &read), c.expected);
        // After a refusal the result must be the null GUID, even when only the last digit was
        // wrong.
        EXPECT_EQ(read, c.expected == S_OK ? dispatch : GUID{});
    }
}

} // namespace
