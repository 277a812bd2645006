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
    const std::string large(300 * 1024, 'x'); // a record with a block of its own
    const std::string medium(200, 'm');       // enough of them fill more than one shared block
    const auto cells = [&](int r) {
        return std::vector<Value>{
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
            Value(r % 500 == 0 ? large : medium),
            Value(Bytes{}),
            Value(Bytes{0, 1, 255}),
        };
    };
    constexpr int kRounds = 6000;
    const size_t width = cells(0).size();
    ResultRows rows;
    rows.setWidth(3);
    for (int r = 0; r < kRounds; ++r)
        rows.push_back(cells(r));
    ASSERT_EQ(rows.size(), kRounds * width / 3);
    EXPECT_GT(rows.heldBytes(), size_t{2} << 20) << "the rows span more than one shared block";
    // Read in an order that goes back and forth between rows, the large ones among them.
    for (size_t i = 0; i < kRounds * width; i += 997) {
        for (const size_t at : {i, size_t{12}, i / 2}) {
            SCOPED_TRACE(at);
            const Value expected = cells(static_cast<int>(at / width))[at % width];
            const Value v = rows.at(at / 3, at % 3);
            EXPECT_EQ(v.kind(), expected.kind());
            EXPECT_TRUE(v == expected);
        }
    }
    ResultRows copy = rows;
    EXPECT_TRUE(copy == rows);
    copy.push_back({Value(1), Value(2), Value(3)});
    EXPECT_FALSE(copy == rows);
}

TEST(ResultRowsTest, WideRowsOfShortTextsAndNullsHoldLittleMoreThanTheirText)
{
    // A server row: 90 columns, half of them Null, the rest short texts and numbers.
    constexpr size_t kColumns = 90;
    constexpr size_t kRows = 2000;
    ResultRows rows;
    rows.setWidth(kColumns);
    size_t textBytes = 0;
    for (size_t r = 0; r < kRows; ++r) {
        for (size_t c = 0; c < kColumns; ++c) {
            if (c % 2 == 0) {
                rows.addNull();
            } else if (c % 3 == 0) {
                rows.addInteger(static_cast<int64_t>(r * c));
            } else {
                const std::string text = "v" + std::to_string(r) + "-" + std::to_string(c);
                textBytes += text.size();
                rows.addText(text);
            }
        }
    }
    ASSERT_EQ(rows.size(), kRows);
    // Sixteen bytes a cell would be 2.9 MB; the records hold the text and a few bytes a cell.
    EXPECT_LT(rows.heldBytes(), textBytes + kRows * kColumns * 2 + (1u << 20));
    // Read back in any order, every cell is what went in.
    for (size_t r : {kRows - 1, size_t{0}, kRows / 2, size_t{0}}) {
        EXPECT_TRUE(rows.at(r, 0) == Value::null());
        EXPECT_TRUE(rows.at(r, 3) == Value(static_cast<int32_t>(r * 3)));
        EXPECT_TRUE(rows.at(r, 89) == Value("v" + std::to_string(r) + "-89"));
    }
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
