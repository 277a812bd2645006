#include "platform/db/OdbcResultReader.h"

#include "platform/ole/OleDateText.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace db {

namespace {

// How a result column becomes a Value.
enum class Kind { Boolean, Integer, Double, Text, Bytes, Date };

Kind kindFor(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_BIT:
        return Kind::Boolean;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        return Kind::Integer;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return Kind::Double;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return Kind::Bytes;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
        return Kind::Date;
    default:
        return Kind::Text; // char, varchar, text, wide kinds, GUIDs and whatever else
    }
}

// The largest buffer a column is bound to: what the column's values mostly fit in. A
// longer value is read again whole.
constexpr SQLLEN kMostBound = 4096;
// A column whose size the driver does not tell.
constexpr SQLLEN kUnknownSizeBound = 256;
// Dates as text: "yyyy-mm-dd hh:mm:ss.fffffffff" and a terminator, with room to spare.
constexpr SQLLEN kDateBound = 64;
// Bytes of UTF-8 per character the driver counts in a column's size.
constexpr SQLULEN kUtf8PerCharacter = 4;

struct Column
{
    Kind kind = Kind::Text;
    SQLSMALLINT cType = SQL_C_CHAR;
    bool bound = false;
    size_t offset = 0; // into the row buffer
    SQLLEN width = 0;  // bytes of buffer given to the driver
};

// Reads a character or binary value whole with SQLGetData, starting with a piece of
// firstRead bytes; false for NULL.
class PieceReader
{
public:
    PieceReader(SQLHSTMT stmt, const std::function<void()>& fail) : m_stmt(stmt), m_fail(fail) {}

    bool read(SQLUSMALLINT column, SQLSMALLINT cType, size_t firstRead, std::string* out)
    {
        // A driver may pad the whole buffer it is given on every call, so the first read
        // is no larger than it needs to be; when the driver tells the length that is left,
        // one more call reads it, and large pieces follow when it does not.
        constexpr size_t kLaterReads = size_t{64} * 1024;
        const size_t terminator = cType == SQL_C_CHAR ? 1 : 0;
        out->clear();
        size_t size = std::max(firstRead, terminator + 1);
        for (;;) {
            if (m_piece.size() < size)
                m_piece.resize(size);
            SQLLEN indicator = 0;
            const SQLRETURN r =
                SQLGetData(m_stmt, column, cType, m_piece.data(), static_cast<SQLLEN>(size), &indicator);
            if (r == SQL_NO_DATA)
                return true;
            if (!SQL_SUCCEEDED(r))
                m_fail();
            if (indicator == SQL_NULL_DATA)
                return false;
            const size_t room = size - terminator;
            const bool whole = indicator != SQL_NO_TOTAL && static_cast<size_t>(indicator) <= room;
            out->append(m_piece.data(), whole ? static_cast<size_t>(indicator) : room);
            if (r == SQL_SUCCESS || whole)
                return true;
            // The indicator tells what was left before this call.
            size = indicator != SQL_NO_TOTAL ? static_cast<size_t>(indicator) - room + terminator : kLaterReads;
            size = std::max(size, terminator + 1);
        }
    }

private:
    SQLHSTMT m_stmt;
    const std::function<void()>& m_fail;
    std::vector<char> m_piece;
};

// The buffer a character or binary column is bound to, from the driver's size of it:
// the whole value of a column of modest size, the start of a long one.
SQLLEN widthFor(const Column& c, SQLULEN size)
{
    if (c.kind == Kind::Date)
        return kDateBound;
    const SQLULEN perUnit = c.cType == SQL_C_CHAR ? kUtf8PerCharacter : 1;
    const SQLULEN terminator = c.cType == SQL_C_CHAR ? 1 : 0;
    if (size == 0)
        return kUnknownSizeBound;
    if (size > (static_cast<SQLULEN>(kMostBound) - terminator) / perUnit)
        return kMostBound;
    return static_cast<SQLLEN>(size * perUnit + terminator);
}

// Adds the cell of a character, binary or date column whose bytes are text.
void addCell(ResultRows& rows, Kind kind, std::string_view text)
{
    if (kind == Kind::Bytes) {
        rows.addBytes(text);
        return;
    }
    if (kind == Kind::Date) {
        double date = 0;
        if (platform::isoTextToOleDate(std::string(text), &date)) {
            rows.addDate(date);
            return;
        }
    }
    rows.addText(text);
}

} // namespace

ResultTable readOdbcResult(void* statement, uint32_t getDataExtensions, const std::function<void()>& fail)
{
    const SQLHSTMT stmt = statement;
    ResultTable result;
    SQLSMALLINT columnCount = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &columnCount)))
        fail();
    if (columnCount <= 0)
        return result;
    result.hasColumns = true;
    result.rows.setWidth(static_cast<size_t>(columnCount));

    // SQLGetData on a column that is also bound lets a long value be read again whole;
    // without it, such columns are not bound at all. Without SQLGetData on any column,
    // the columns read that way must all come after the last bound one.
    const bool getDataBound = (getDataExtensions & SQL_GD_BOUND) != 0;
    const bool getDataAnyColumn = (getDataExtensions & SQL_GD_ANY_COLUMN) != 0;
    std::vector<Column> columns(static_cast<size_t>(columnCount));
    size_t rowBytes = 0;
    bool unboundSeen = false;
    for (SQLUSMALLINT n = 1; n <= static_cast<SQLUSMALLINT>(columnCount); ++n) {
        SQLCHAR name[512] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(SQLDescribeCol(stmt, n, name, sizeof name, &nameLength, &type, &size, &digits, &nullable)))
            fail();
        result.names.emplace_back(reinterpret_cast<const char*>(name));
        Column& c = columns[n - 1u];
        c.kind = kindFor(type);
        switch (c.kind) {
        case Kind::Boolean:
            c.cType = SQL_C_BIT;
            c.width = sizeof(unsigned char);
            break;
        case Kind::Integer:
            c.cType = SQL_C_SBIGINT;
            c.width = sizeof(SQLBIGINT);
            break;
        case Kind::Double:
            c.cType = SQL_C_DOUBLE;
            c.width = sizeof(double);
            break;
        case Kind::Bytes:
            c.cType = SQL_C_BINARY;
            c.width = widthFor(c, size);
            break;
        case Kind::Text:
        case Kind::Date: // as text ("yyyy-mm-dd hh:mm:ss[.f]" in every driver), then read as a date
            c.cType = SQL_C_CHAR;
            c.width = widthFor(c, size);
            break;
        }
        // Whatever the driver says of a column's size, a value may be longer (SQLite keeps
        // any length in any column): a character or binary column is bound only where a
        // value that overflows its buffer can be read again.
        const bool fixedSize = c.cType != SQL_C_CHAR && c.cType != SQL_C_BINARY;
        c.bound = !(unboundSeen && !getDataAnyColumn) && (fixedSize || getDataBound);
        if (!c.bound) {
            unboundSeen = true;
            continue;
        }
        rowBytes = (rowBytes + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
        c.offset = rowBytes;
        rowBytes += static_cast<size_t>(c.width);
    }

    std::vector<std::max_align_t> buffer(rowBytes / sizeof(std::max_align_t) + 1);
    char* const row0 = reinterpret_cast<char*>(buffer.data());
    std::vector<SQLLEN> indicators(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        if (c.bound && !SQL_SUCCEEDED(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), c.cType, row0 + c.offset,
                                                 c.width, &indicators[i])))
            fail();
    }

    constexpr size_t kFirstRead = 256;
    PieceReader pieces(stmt, fail);
    SQLRETURN fetched;
    while ((fetched = SQLFetch(stmt)) != SQL_NO_DATA) {
        if (!SQL_SUCCEEDED(fetched))
            fail();
        ResultRows& cells = result.rows;
        for (size_t i = 0; i < columns.size(); ++i) {
            const Column& c = columns[i];
            // cppcheck-suppress invalidLifetime ; data is set anew here for every column, never left pointing at fixed
            const char* data = row0 + c.offset;
            const SQLLEN indicator = indicators[i];
            const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
            if (c.bound && indicator == SQL_NULL_DATA) {
                cells.addNull();
                continue;
            }
            switch (c.kind) {
            case Kind::Boolean:
            case Kind::Integer:
            case Kind::Double: {
                SQLLEN fixedIndicator = indicator;
                alignas(8) unsigned char fixed[8] = {};
                if (!c.bound) {
                    if (!SQL_SUCCEEDED(SQLGetData(stmt, number, c.cType, fixed, c.width, &fixedIndicator)))
                        fail();
                    if (fixedIndicator == SQL_NULL_DATA) {
                        cells.addNull();
                        break;
                    }
                    data = reinterpret_cast<const char*>(fixed);
                }
                if (c.kind == Kind::Boolean) {
                    cells.addBoolean(*reinterpret_cast<const unsigned char*>(data) != 0);
                } else if (c.kind == Kind::Double) {
                    double value;
                    std::memcpy(&value, data, sizeof value);
                    cells.addDouble(value);
                } else {
                    SQLBIGINT value;
                    std::memcpy(&value, data, sizeof value);
                    cells.addInteger(static_cast<int64_t>(value));
                }
                break;
            }
            case Kind::Text:
            case Kind::Bytes:
            case Kind::Date: {
                const SQLLEN room = c.cType == SQL_C_CHAR ? c.width - 1 : c.width;
                if (c.bound && indicator != SQL_NO_TOTAL && indicator <= room) {
                    addCell(cells, c.kind, std::string_view(data, static_cast<size_t>(indicator)));
                    break;
                }
                // Longer than its buffer, or not bound: read whole, in one piece when the
                // length is known.
                const size_t first = c.bound && indicator != SQL_NO_TOTAL
                                         ? static_cast<size_t>(indicator) + (c.cType == SQL_C_CHAR ? 1 : 0)
                                         : kFirstRead;
                std::string text;
                if (pieces.read(number, c.cType, first, &text))
                    addCell(cells, c.kind, text);
                else
                    cells.addNull();
                break;
            }
            }
        }
    }
    return result;
}

} // namespace db
