#pragma once
// The rows of one query, fetched whole: what a client-side record set holds, so that its
// row count is exact before the first row is read. Each row is held as one packed record:
// a null map of one bit per column, then for every other cell a kind byte and its value
// (integers in as few bytes as they need, texts and binary values with their length).
// The records lie one after the other in large blocks that never move. A query of many
// rows thus costs little more memory than its data, and a cell becomes a Value only when
// it is read.

#include "platform/db/Value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace db {

class ResultRows
{
public:
    // One row, read cell by cell.
    class Row
    {
    public:
        Value operator[](size_t column) const { return m_rows->at(m_row, column); }
        size_t size() const { return m_rows->width(); }

    private:
        friend class ResultRows;
        Row(const ResultRows* rows, size_t row) : m_rows(rows), m_row(row) {}
        const ResultRows* m_rows;
        size_t m_row;
    };

    // The number of cells per row; set before the first cell is added.
    void setWidth(size_t columns);
    size_t width() const { return m_width; }
    // The rows complete so far.
    size_t size() const { return m_rowAt.size(); }
    bool empty() const { return size() == 0; }

    // Appends the next cell; a row is complete after width() cells. A text or binary
    // value of 4 GB or more throws 7 "Out of memory".
    void add(const Value& v);
    void addNull();
    void addBoolean(bool b);
    // An integer: Long within 32 bits, LongLong beyond.
    void addInteger(int64_t i);
    void addDouble(double d);
    void addDate(double oleDate);
    void addText(std::string_view text) { addPiece(Tag::Text, text); }
    void addBytes(std::string_view bytes) { addPiece(Tag::Bytes, bytes); }
    // Appends a whole row of width() values.
    void push_back(const std::vector<Value>& row);

    // The cell of a complete row. Reading the cells of one row after another costs one
    // pass over each row's record.
    Value at(size_t row, size_t column) const;
    Row operator[](size_t row) const { return Row(this, row); }

    bool operator==(const ResultRows& other) const;

    // Bytes held for the records (for the memory figures of tests and benchmarks).
    size_t heldBytes() const;

private:
    // The kind byte of a cell that is not Null.
    enum class Tag : uint8_t { Empty, False, True, Integer, Long, LongLong, Double, Date, Text, Bytes };

    void beginCell(bool null);
    void putTag(Tag tag) { m_record.push_back(static_cast<char>(tag)); }
    void putVarint(uint64_t v);
    void putInteger(Tag tag, int64_t i);
    void putNumber(Tag tag, double d);
    void addPiece(Tag tag, std::string_view bytes);
    void endCell();
    void storeRecord();
    const char* record(size_t row) const;
    // The offsets of the row's cells within its record (kNullCell for a Null), found once
    // for the row last read.
    const std::vector<uint32_t>& cellOffsets(size_t row) const;

    static constexpr uint32_t kNullCell = UINT32_MAX;

    size_t m_width = 0;
    size_t m_nullMapBytes = 0;
    // Where each complete row's record starts: block index in the high 32 bits, offset in
    // the low 32.
    std::vector<uint64_t> m_rowAt;
    // Each block is filled within the capacity it was given, so its bytes never move; a
    // large record is a block of its own.
    std::vector<std::string> m_blocks;
    size_t m_shared = SIZE_MAX; // index of the block records go to, once there is one
    // The record of the row being added, and how many of its cells are in.
    std::string m_record;
    size_t m_cellsInRecord = 0;

    mutable size_t m_decodedRow = SIZE_MAX;
    mutable std::vector<uint32_t> m_decoded;
};

struct ResultTable
{
    // False for a statement that returns no rows at all (an INSERT, an UPDATE).
    bool hasColumns = false;
    std::vector<std::string> names;
    ResultRows rows;
};

} // namespace db
