#pragma once
// The rows of one query, fetched whole: what a client-side record set holds, so that its
// row count is exact before the first row is read. The cells are held compactly: sixteen
// bytes each, numbers in place, the bytes of texts and binary values in large shared
// blocks. A query of many rows thus costs little more memory than its data, and a cell
// becomes a Value only when it is read.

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
    void setWidth(size_t columns) { m_width = columns; }
    size_t width() const { return m_width; }
    size_t size() const { return m_width == 0 ? 0 : m_count / m_width; }
    bool empty() const { return size() == 0; }

    // Appends the next cell; a row is complete after width() cells. A text or binary
    // value of 4 GB or more throws 7 "Out of memory".
    void add(const Value& v);
    void addNull() { pushCell(Cell{Value::Kind::Null, 0, {}}); }
    void addBoolean(bool b);
    // An integer: Long within 32 bits, LongLong beyond.
    void addInteger(int64_t i);
    void addDouble(double d);
    void addDate(double oleDate);
    void addText(std::string_view text) { addPiece(Value::Kind::Text, text); }
    void addBytes(std::string_view bytes) { addPiece(Value::Kind::Bytes, bytes); }
    // Appends a whole row of width() values.
    void push_back(const std::vector<Value>& row);

    Value at(size_t row, size_t column) const;
    Row operator[](size_t row) const { return Row(this, row); }

    bool operator==(const ResultRows& other) const;

private:
    struct Cell
    {
        Value::Kind kind;
        uint32_t length; // of a text or binary value
        union {
            int64_t integer;
            double number;
            struct
            {
                uint32_t block;
                uint32_t offset;
            } at;
        };
    };
    static_assert(sizeof(Cell) == 16);

    void pushCell(const Cell& c);
    const Cell& cell(size_t index) const { return m_cells[index / kCellsPerChunk][index % kCellsPerChunk]; }
    void addPiece(Value::Kind kind, std::string_view bytes);
    std::string_view piece(const Cell& c) const { return {m_blocks[c.at.block].data() + c.at.offset, c.length}; }

    // The cells lie in chunks of kCellsPerChunk; after the first, each is filled within
    // the capacity it was given: many rows grow without copying the cells they hold, and
    // hold at most one chunk of cells more than they need.
    static constexpr size_t kCellsPerChunk = 4096;

    size_t m_width = 0;
    std::vector<std::vector<Cell>> m_cells;
    size_t m_count = 0;
    // Each block is filled within the capacity it was given, so its bytes never move.
    std::vector<std::vector<char>> m_blocks;
    size_t m_shared = SIZE_MAX; // index of the block small pieces go to, once there is one
};

struct ResultTable
{
    // False for a statement that returns no rows at all (an INSERT, an UPDATE).
    bool hasColumns = false;
    std::vector<std::string> names;
    ResultRows rows;
};

} // namespace db
