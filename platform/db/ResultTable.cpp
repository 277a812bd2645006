/*
 * Packs cells into byte records and turns them back into Values on demand. Each add function
 * appends one cell to m_record between beginCell and endCell, and the cell that fills the row
 * makes storeRecord move the record into a block and note its place in m_rowAt. Reading goes from
 * at through cellOffsets, which walks a record once and remembers the offsets of the last row
 * read. That memory changes even in const calls, so threads reading the same object need a lock of
 * their own.
 */
#include "platform/db/ResultTable.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace db {

namespace {

// Records share blocks of this size; a record of more than a quarter of it gets a block
// of its own, so little of a block is ever left unused.
constexpr size_t kBlockSize = 1 << 20;

// Maps small numbers of either sign to small unsigned ones, so that both take few varint bytes: 0,
// -1, 1 and -7 become 0, 1, 2 and 13.
uint64_t zigzag(int64_t i)
{
    const auto u = static_cast<uint64_t>(i);
    return (u << 1) ^ (0 - (u >> 63));
}

int64_t unzigzag(uint64_t u)
{
    return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
}

// Seven bits per byte, lowest group first, the top bit set while more follow: AC 02 (hex) is 0x2C
// + (2 << 7) = 300. There is no bounds check; it relies on putVarint having written the bytes.
uint64_t readVarint(const char* data, size_t* pos)
{
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(data[(*pos)++]);
        v |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return v;
    }
}

double readNumber(const char* data, size_t pos)
{
    double d;
    // Numbers lie at any offset in a record, so they are copied out rather than read through a
    // double pointer, which needs alignment.
    std::memcpy(&d, data + pos, sizeof d);
    return d;
}

} // namespace

// Records carry no width of their own: changing it once rows are stored would make them be read
// wrongly. 90 columns take a null map of 12 bytes.
void ResultRows::setWidth(size_t columns)
{
    m_width = columns;
    m_nullMapBytes = (columns + 7) / 8;
}

void ResultRows::beginCell(bool null)
{
    // The first cell of a row replaces what m_record still holds of the row before with a cleared
    // null map, keeping its capacity.
    if (m_cellsInRecord == 0)
        m_record.assign(m_nullMapBytes, '\0');
    if (null)
        m_record[m_cellsInRecord / 8] = static_cast<char>(m_record[m_cellsInRecord / 8] | (1 << (m_cellsInRecord % 8)));
}

void ResultRows::endCell()
{
    if (++m_cellsInRecord == m_width)
        storeRecord();
}

void ResultRows::putVarint(uint64_t v)
{
    while (v >= 0x80) {
        m_record.push_back(static_cast<char>(v | 0x80));
        v >>= 7;
    }
    m_record.push_back(static_cast<char>(v));
}

void ResultRows::putInteger(Tag tag, int64_t i)
{
    beginCell(false);
    putTag(tag);
    putVarint(zigzag(i));
    endCell();
}

void ResultRows::putNumber(Tag tag, double d)
{
    beginCell(false);
    putTag(tag);
    char bytes[sizeof d];
    std::memcpy(bytes, &d, sizeof d);
    m_record.append(bytes, sizeof bytes);
    endCell();
}

void ResultRows::addNull()
{
    beginCell(true);
    endCell();
}

void ResultRows::addBoolean(bool b)
{
    beginCell(false);
    putTag(b ? Tag::True : Tag::False);
    endCell();
}

// The range picks the kind here, while add passes the tag of the Value itself, so a LongLong of 5
// added that way stays a LongLong.
void ResultRows::addInteger(int64_t i)
{
    const bool narrow = i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max();
    putInteger(narrow ? Tag::Long : Tag::LongLong, i);
}

void ResultRows::addDouble(double d)
{
    putNumber(Tag::Double, d);
}

void ResultRows::addDate(double oleDate)
{
    putNumber(Tag::Date, oleDate);
}

// The size is checked before beginCell, so a refused value leaves the row as it was. The 32 bytes
// kept free cover the kind byte and the length.
void ResultRows::addPiece(Tag tag, std::string_view bytes)
{
    // Offsets within a record are 32-bit.
    if (bytes.size() > std::numeric_limits<uint32_t>::max() - 32 ||
        m_record.size() + bytes.size() > std::numeric_limits<uint32_t>::max() - 32)
        throw VbError(7, "Out of memory");
    beginCell(false);
    putTag(tag);
    putVarint(bytes.size());
    m_record.append(bytes.data(), bytes.size());
    endCell();
}

void ResultRows::storeRecord()
{
    m_cellsInRecord = 0;
    const size_t size = m_record.size();
    if (size > kBlockSize / 4) {
        // A large record becomes a block of its own as it is, without a copy, and leaves
        // no buffer of its size behind.
        m_rowAt.push_back(static_cast<uint64_t>(m_blocks.size()) << 32);
        m_blocks.push_back(std::move(m_record));
        m_record = std::string();
        return;
    }
    // The free room is measured by capacity, since appending beyond it would move the block. A
    // copied ResultRows may have blocks without spare room; its next record then starts a new one.
    if (m_shared == SIZE_MAX || m_blocks[m_shared].capacity() - m_blocks[m_shared].size() < size) {
        m_shared = m_blocks.size();
        m_blocks.emplace_back().reserve(kBlockSize);
    }
    std::string& to = m_blocks[m_shared];
    // The offset must be taken before the append, while the block's size is still where this
    // record will start.
    m_rowAt.push_back(static_cast<uint64_t>(m_shared) << 32 | to.size());
    to.append(m_record);
}

void ResultRows::add(const Value& v)
{
    switch (v.kind()) {
    case Value::Kind::Empty:
        beginCell(false);
        putTag(Tag::Empty);
        endCell();
        break;
    case Value::Kind::Null:
        addNull();
        break;
    case Value::Kind::Boolean:
        addBoolean(v.toBool());
        break;
    case Value::Kind::Integer:
        putInteger(Tag::Integer, v.toLongLong());
        break;
    case Value::Kind::Long:
        putInteger(Tag::Long, v.toLongLong());
        break;
    case Value::Kind::LongLong:
        putInteger(Tag::LongLong, v.toLongLong());
        break;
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

// Nothing ties one call to one row: 15 values at width 3 make five rows, and too few leave a row
// open for the next cells.
void ResultRows::push_back(const std::vector<Value>& row)
{
    for (const Value& v : row)
        add(v);
}

const char* ResultRows::record(size_t row) const
{
    const uint64_t at = m_rowAt[row];
    return m_blocks[at >> 32].data() + (at & 0xFFFFFFFFu);
}

const std::vector<uint32_t>& ResultRows::cellOffsets(size_t row) const
{
    // Stored records do not change, so the offsets stay valid while rows are added. The returned
    // reference shows another row's offsets after the next call for that row.
    if (m_decodedRow == row)
        return m_decoded;
    const char* data = record(row);
    m_decoded.resize(m_width);
    size_t pos = m_nullMapBytes;
    for (size_t column = 0; column < m_width; ++column) {
        if ((static_cast<unsigned char>(data[column / 8]) >> (column % 8)) & 1) {
            // A Null has only its bit in the map and no bytes in the record, so pos stays.
            m_decoded[column] = kNullCell;
            continue;
        }
        m_decoded[column] = static_cast<uint32_t>(pos);
        switch (static_cast<Tag>(data[pos++])) {
        case Tag::Empty:
        case Tag::False:
        case Tag::True:
            break;
        case Tag::Integer:
        case Tag::Long:
        case Tag::LongLong:
            readVarint(data, &pos);
            break;
        case Tag::Double:
        case Tag::Date:
            pos += sizeof(double);
            break;
        case Tag::Text:
        case Tag::Bytes:
            // The right side runs first and moves pos past the length bytes; the length is then
            // added to the moved pos. C++17 guarantees this order.
            pos += readVarint(data, &pos);
            break;
        }
    }
    m_decodedRow = row;
    return m_decoded;
}

// Expects a complete row and a column below the width; neither is checked.
Value ResultRows::at(size_t row, size_t column) const
{
    const uint32_t offset = cellOffsets(row)[column];
    if (offset == kNullCell)
        return Value::null();
    const char* data = record(row);
    size_t pos = offset + 1;
    switch (static_cast<Tag>(data[offset])) {
    case Tag::Empty:
        return Value();
    case Tag::False:
        return Value(false);
    case Tag::True:
        return Value(true);
    case Tag::Integer:
        // The cast restores the kind that went in; without it the cell would come back as a
        // LongLong.
        return Value(static_cast<int16_t>(unzigzag(readVarint(data, &pos))));
    case Tag::Long:
        return Value(static_cast<int32_t>(unzigzag(readVarint(data, &pos))));
    case Tag::LongLong:
        return Value(unzigzag(readVarint(data, &pos)));
    case Tag::Double:
        return Value(readNumber(data, pos));
    case Tag::Date:
        return Value::date(readNumber(data, pos));
    case Tag::Text: {
        const size_t length = readVarint(data, &pos);
        return Value(std::string(data + pos, length));
    }
    case Tag::Bytes: {
        const size_t length = readVarint(data, &pos);
        const auto* bytes = reinterpret_cast<const unsigned char*>(data + pos);
        return Value(Bytes(bytes, bytes + length));
    }
    }
    return Value();
}

// Compares cell values rather than bytes, so how records are spread over blocks does not matter. A
// row still being added is left out.
bool ResultRows::operator==(const ResultRows& other) const
{
    if (m_width != other.m_width || size() != other.size())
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

// Counts capacity, including the unused end of shared blocks, but not m_record or the remembered
// offsets.
size_t ResultRows::heldBytes() const
{
    size_t bytes = m_rowAt.capacity() * sizeof(uint64_t);
    for (const std::string& block : m_blocks)
        bytes += block.capacity();
    return bytes;
}

} // namespace db
