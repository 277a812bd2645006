#include "platform/db/ResultTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using db::Bytes;
using db::ResultRows;
using db::Value;

TEST(ResultRowsTest, EveryCellComesBackAsTheValueThatWentIn)
{
    const std::string large(300 * 1024, 'x'); // a piece with a block of its own
    const std::vector<Value> kCells = {
        Value(),
        Value::null(),
        Value(true),
        Value(false),
        Value(int16_t{-7}),
        Value(int32_t{-2147483647 - 1}),
        Value(int64_t{1} << 40),
        Value(int64_t{5}), // a LongLong that fits 32 bits stays a LongLong
        Value(2.5),
        Value::date(45000.25),
        Value(""),
        Value("Ålesund"),
        Value(large),
        Value(Bytes{}),
        Value(Bytes{0, 1, 255}),
    };
    ResultRows rows;
    rows.setWidth(3);
    // Many rows, so the small pieces fill more than one shared block.
    for (int r = 0; r < 2000; ++r)
        rows.push_back(kCells);
    ASSERT_EQ(rows.size(), 2000u * kCells.size() / 3);
    for (size_t i = 0; i < 2000 * kCells.size(); i += 997) {
        SCOPED_TRACE(i);
        const Value v = rows.at(i / 3, i % 3);
        EXPECT_EQ(v.kind(), kCells[i % kCells.size()].kind());
        EXPECT_TRUE(v == kCells[i % kCells.size()]);
    }
    ResultRows copy = rows;
    EXPECT_TRUE(copy == rows);
    copy.push_back({Value(1), Value(2), Value(3)});
    EXPECT_FALSE(copy == rows);
}

TEST(ResultRowsTest, ReaderAddsCellsOfTheServerKinds)
{
    struct AddCase
    {
        void (*add)(ResultRows&);
        Value expected;
    };
    const AddCase kCases[] = {
        {[](ResultRows& r) { r.addInteger(2147483647); }, Value(int32_t{2147483647})},
        {[](ResultRows& r) { r.addInteger(2147483648LL); }, Value(int64_t{2147483648LL})},
        {[](ResultRows& r) { r.addText("abc"); }, Value("abc")},
        {[](ResultRows& r) { r.addBytes(std::string_view("\0a", 2)); }, Value(Bytes{0, 'a'})},
        {[](ResultRows& r) { r.addDate(1.5); }, Value::date(1.5)},
        {[](ResultRows& r) { r.addNull(); }, Value::null()},
    };
    for (const AddCase& c : kCases) {
        ResultRows rows;
        rows.setWidth(1);
        c.add(rows);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(rows[0][0] == c.expected);
    }
}

} // namespace
