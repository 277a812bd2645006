#include "platform/db/ResultTable.h"

#include <cstdint>
#include <limits>

namespace db {

namespace {

// Small pieces share blocks of this size; a piece of more than a quarter of it gets a
// block of its own, so little of a block is ever left unused.
constexpr size_t kBlockSize = 1 << 20;

} // namespace

void ResultRows::pushCell(const Cell& c)
{
    // The first chunk grows as its cells come, so a small result stays small.
    if (m_count % kCellsPerChunk == 0) {
        m_cells.emplace_back();
        if (m_count > 0)
            m_cells.back().reserve(kCellsPerChunk);
    }
    m_cells.back().push_back(c);
    ++m_count;
}

void ResultRows::addBoolean(bool b)
{
    Cell c{Value::Kind::Boolean, 0, {}};
    c.integer = b ? 1 : 0;
    pushCell(c);
}

void ResultRows::addInteger(int64_t i)
{
    const bool narrow = i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max();
    Cell c{narrow ? Value::Kind::Long : Value::Kind::LongLong, 0, {}};
    c.integer = i;
    pushCell(c);
}

void ResultRows::addDouble(double d)
{
    Cell c{Value::Kind::Double, 0, {}};
    c.number = d;
    pushCell(c);
}

void ResultRows::addDate(double oleDate)
{
    Cell c{Value::Kind::Date, 0, {}};
    c.number = oleDate;
    pushCell(c);
}

void ResultRows::addPiece(Value::Kind kind, std::string_view bytes)
{
    if (bytes.size() > std::numeric_limits<uint32_t>::max())
        throw VbError(7, "Out of memory");
    Cell c{kind, static_cast<uint32_t>(bytes.size()), {}};
    c.at = {0, 0};
    if (!bytes.empty()) {
        size_t block = m_shared;
        if (bytes.size() > kBlockSize / 4) {
            block = m_blocks.size();
            m_blocks.emplace_back().reserve(bytes.size());
        } else if (m_shared == SIZE_MAX || m_blocks[m_shared].capacity() - m_blocks[m_shared].size() < bytes.size()) {
            block = m_shared = m_blocks.size();
            m_blocks.emplace_back().reserve(kBlockSize);
        }
        std::vector<char>& to = m_blocks[block];
        c.at.block = static_cast<uint32_t>(block);
        c.at.offset = static_cast<uint32_t>(to.size());
        to.insert(to.end(), bytes.begin(), bytes.end());
    }
    pushCell(c);
}

void ResultRows::add(const Value& v)
{
    switch (v.kind()) {
    case Value::Kind::Empty:
        pushCell(Cell{Value::Kind::Empty, 0, {}});
        break;
    case Value::Kind::Null:
        addNull();
        break;
    case Value::Kind::Boolean:
        addBoolean(v.toBool());
        break;
    case Value::Kind::Integer:
    case Value::Kind::Long:
    case Value::Kind::LongLong: {
        Cell c{v.kind(), 0, {}};
        c.integer = v.toLongLong();
        pushCell(c);
        break;
    }
    case Value::Kind::Double:
        addDouble(v.toDouble());
        break;
    case Value::Kind::Date:
        addDate(v.toDate());
        break;
    case Value::Kind::Text: {
        const std::string text = v.toText();
        addText(text);
        break;
    }
    case Value::Kind::Bytes:
        addBytes(std::string_view(reinterpret_cast<const char*>(v.bytes().data()), v.bytes().size()));
        break;
    }
}

void ResultRows::push_back(const std::vector<Value>& row)
{
    for (const Value& v : row)
        add(v);
}

Value ResultRows::at(size_t row, size_t column) const
{
    const Cell& c = cell(row * m_width + column);
    switch (c.kind) {
    case Value::Kind::Empty:
        return Value();
    case Value::Kind::Null:
        return Value::null();
    case Value::Kind::Boolean:
        return Value(c.integer != 0);
    case Value::Kind::Integer:
        return Value(static_cast<int16_t>(c.integer));
    case Value::Kind::Long:
        return Value(static_cast<int32_t>(c.integer));
    case Value::Kind::LongLong:
        return Value(static_cast<int64_t>(c.integer));
    case Value::Kind::Double:
        return Value(c.number);
    case Value::Kind::Date:
        return Value::date(c.number);
    case Value::Kind::Text:
        return c.length == 0 ? Value(std::string()) : Value(std::string(piece(c)));
    case Value::Kind::Bytes: {
        if (c.length == 0)
            return Value(Bytes());
        const std::string_view bytes = piece(c);
        return Value(Bytes(bytes.begin(), bytes.end()));
    }
    }
    return Value();
}

bool ResultRows::operator==(const ResultRows& other) const
{
    if (m_width != other.m_width || m_count != other.m_count)
        return false;
    const size_t rows = size();
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < m_width; ++c) {
            if (!(at(r, c) == other.at(r, c)))
                return false;
        }
    }
    return true;
}

} // namespace db
