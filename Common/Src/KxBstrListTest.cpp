/*
 * Exercises the list through its public methods: building, walking, pair lookup, copying to and
 * from variants, and the answers of a list without an array. Items are mostly read back through
 * the GetNext walk, which frees the previous BSTR on each call, so one variable serves a whole
 * walk and is freed once at the end. Variants that receive or hold arrays are cleared by the test
 * that made them.
 */
#include "Common/Src/KxBstrList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::u16string> itemsOf(CKxBstrList& list)
{
    std::vector<std::u16string> items;
    BSTR item = nullptr;
    // Called for its side effect: it puts the cursor back to the start.
    list.GetCount();
    while (SUCCEEDED(list.GetNext(&item)))
        items.emplace_back(item, SysStringLen(item));
    // The call that ended the loop has already freed the item and set it to null, so this frees
    // nothing.
    SysFreeString(item);
    return items;
}

TEST(KxBstrListTest, TextsComeBackInOrderAndTheWalkRestarts)
{
    // The cast gives the terminator pointer type, as a variadic call does not convert a plain 0 or
    // NULL.
    CKxBstrList list(u"one", u"two", u"three", static_cast<const OLECHAR*>(nullptr));
    EXPECT_EQ(list.GetCount(), 3);
    BSTR item = nullptr;
    for (const char16_t* expected : {u"one", u"two", u"three"}) {
        ASSERT_EQ(list.GetNext(&item), S_OK);
        EXPECT_EQ(std::u16string(item), expected);
    }
    EXPECT_EQ(list.GetNext(&item), E_FAIL);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(list.GetCount(), 3);
    ASSERT_EQ(list.GetNext(&item), S_OK);
    EXPECT_EQ(std::u16string(item), u"one");
    // A negative index is refused just like one past the end. With index 2 the last of three items
    // is read and the index moves to 3.
    LONG index = -1;
    EXPECT_EQ(list.GetNext(&item, &index), E_FAIL);
    index = 2;
    EXPECT_EQ(list.GetNext(&item, &index), S_OK);
    EXPECT_EQ(index, 3);
    SysFreeString(item);
}

TEST(KxBstrListTest, AppendsRefuseNullAndKeepTheList)
{
    CKxBstrList list;
    EXPECT_EQ(list.Append(static_cast<const OLECHAR*>(nullptr)), E_FAIL);
    EXPECT_EQ(list.Append(static_cast<const char*>(nullptr)), E_FAIL);
    EXPECT_EQ(list.Append("caf\xe9"), S_OK);
    EXPECT_EQ(list.Append(""), S_OK);
    EXPECT_EQ(list.Append(4294967295u), S_OK);
    // A lone low surrogate is not valid UTF-16, yet it must come back unchanged.
    const OLECHAR lone[] = {0xDC00, 0};
    EXPECT_EQ(list.Append(lone), S_OK); // kept as it is
    EXPECT_EQ(itemsOf(list), (std::vector<std::u16string>{u"café", u"", u"4294967295", lone}));
}

TEST(KxBstrListTest, LookupFindsValuesByExactName)
{
    // Two pairs and a last name without a value. The cases show that case matters, that the orphan
    // is not found and that a value such as 5060 does not match as a name.
    CKxBstrList list(u"Server", u"olvane1", u"Port", u"5060", u"Orphan", static_cast<const OLECHAR*>(nullptr));
    // Starts with a value, so that a lookup has something to free and replace.
    BSTR value = SysAllocString(u"stale");
    const struct
    {
        const OLECHAR* name;
        HRESULT hr;
        const char16_t* value;
    } cases[] = {{u"Port", S_OK, u"5060"},     {u"Server", S_OK, u"olvane1"}, {u"port", E_FAIL, nullptr},
                 {u"Orphan", E_FAIL, nullptr}, {u"5060", E_FAIL, nullptr},    {nullptr, E_FAIL, nullptr}};
    for (const auto& c : cases) {
        EXPECT_EQ(list.Lookup(c.name, &value), c.hr);
        if (c.value == nullptr)
            EXPECT_EQ(value, nullptr);
        else
            EXPECT_EQ(std::u16string(value), c.value);
    }
    SysFreeString(value);
}

TEST(KxBstrListTest, ArraysAppendOnlyFromLowerBoundZero)
{
    CKxBstrList list(u"a", static_cast<const OLECHAR*>(nullptr));
    VARIANT shifted{};
    shifted.vt = VT_ARRAY | VT_BSTR;
    // Two elements from lower bound 1: the element type fits, but the bound alone must make
    // AppendArray refuse it.
    shifted.parray = SafeArrayCreateVector(VT_BSTR, 1, 2);
    EXPECT_EQ(list.AppendArray(shifted), E_FAIL);
    VARIANT i4{};
    i4.vt = VT_I4;
    EXPECT_EQ(list.AppendArray(i4), E_FAIL);
    EXPECT_EQ(list.AppendArray(VARIANT{}), S_OK);
    EXPECT_EQ(list.GetCount(), 1);
    VariantClear(&shifted);

    CKxBstrList copy(list);
    // Appended after copying, so the assignment below has two texts to carry over.
    copy.Append(u"b");
    CKxBstrList assigned;
    assigned = copy;
    EXPECT_EQ(itemsOf(assigned), (std::vector<std::u16string>{u"a", u"b"}));

    VARIANT target{};
    EXPECT_EQ(assigned.CopyTo(&target), S_OK);
    // The first call gives the empty target an array and the second appends to it: 2 + 2 elements,
    // hence upper bound 3.
    EXPECT_EQ(assigned.CopyTo(&target), S_OK);
    EXPECT_EQ(SafeArrayGetDim(target.parray), 1u);
    LONG upper = 0;
    SafeArrayGetUBound(target.parray, 1, &upper);
    EXPECT_EQ(upper, 3);
    VariantClear(&target);
    EXPECT_EQ(assigned.CopyTo(&i4), E_FAIL);
    EXPECT_EQ(assigned.CopyTo(nullptr), E_FAIL);
}

TEST(KxBstrListTest, ClearMatchingEmptiesEqualTexts)
{
    CKxBstrList list(u"x", u"y", u"x", u"X", static_cast<const OLECHAR*>(nullptr));
    EXPECT_EQ(list.ClearMatching(u"x"), S_OK);
    EXPECT_EQ(itemsOf(list), (std::vector<std::u16string>{u"", u"y", u"", u"X"}));
    LONG index = 1;
    EXPECT_EQ(list.SetAt(u"z", &index), S_OK);
    // The list has four elements, so index 4 is the first one outside.
    index = 4;
    EXPECT_EQ(list.SetAt(u"z", &index), E_FAIL);
    EXPECT_EQ(list.SetAt(nullptr, &index), E_FAIL);
}

TEST(KxBstrListTest, AListWithoutArrayAnswersFail)
{
    CKxBstrList list(u"a", static_cast<const OLECHAR*>(nullptr));
    list.Release(0);
    EXPECT_EQ(list.GetCount(), 1);
    list.Release(1);
    BSTR item = nullptr;
    EXPECT_EQ(list.GetCount(), E_FAIL);
    EXPECT_EQ(list.Append(u"b"), E_FAIL);
    EXPECT_EQ(list.Append(7u), E_FAIL);
    EXPECT_EQ(list.GetNext(&item), E_FAIL);
    EXPECT_EQ(list.Lookup(u"a", &item), E_FAIL);
    // Even a VT_EMPTY argument fails here, although it succeeds on a list that has an array.
    EXPECT_EQ(list.AppendArray(VARIANT{}), E_FAIL);
    EXPECT_EQ(list.Create(), S_OK);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetVariant()->vt, VT_ARRAY | VT_BSTR);
}

} // namespace
