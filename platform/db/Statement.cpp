/*
 * Prepares, binds and steps SQLite statements, and converts between Value and what SQLite stores.
 * Reading goes from hintForDeclaredType to columnValue, which needs the ColumnHint because SQLite
 * has no storage class for Booleans or dates; writing goes from valueForColumn to bind. A
 * Statement holds its sqlite3_stmt until the destructor gives it back to the connection, so the
 * connection must outlive it. Parameters are bound before the first step, and reset has to come
 * before binding again.
 */
#include "platform/db/Statement.h"

#include "platform/db/DbErrors.h"
#include "platform/ole/OleDateText.h"

#include <sqlite3.h>

#include <limits>

namespace db {

namespace {

std::string upper(const char* s)
{
    std::string u(s ? s : "");
    for (char& c : u) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return u;
}

bool isIdentifierStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isIdentifierChar(char c)
{
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

} // namespace

// A null type, as SQLite reports for an expression, becomes "" and gives None. The yes/no words
// and DATE match anywhere in the upper-cased type, so "datetime" gives Date, while TIMESTAMP and
// TIME must be the whole type.
ColumnHint hintForDeclaredType(const char* declaredType)
{
    const std::string t = upper(declaredType);
    if (t.find("BIT") != std::string::npos || t.find("BOOL") != std::string::npos ||
        t.find("YESNO") != std::string::npos)
        return ColumnHint::Boolean;
    if (t.find("DATE") != std::string::npos || t == "TIMESTAMP" || t == "TIME")
        return ColumnHint::Date;
    return ColumnHint::None;
}

Value columnValue(sqlite3_stmt* stmt, int i, ColumnHint hint)
{
    // The switch goes by the storage class of this one value, since SQLite lets the rows of a
    // column differ.
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: {
        const int64_t v = sqlite3_column_int64(stmt, i);
        if (hint == ColumnHint::Boolean)
            return Value(v != 0);
        if (hint == ColumnHint::Date)
            return Value::date(static_cast<double>(v));
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
            return Value(static_cast<int32_t>(v));
        return Value(v);
    }
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(stmt, i);
        if (hint == ColumnHint::Boolean)
            return Value(d != 0);
        if (hint == ColumnHint::Date)
            return Value::date(d);
        return Value(d);
    }
    case SQLITE_TEXT: {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        // The length is asked for after sqlite3_column_text, so it counts the UTF-8 bytes just
        // fetched, and text with a zero byte inside is not cut short.
        std::string s(text, static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
        double date = 0;
        // Text that isoTextToOleDate rejects is returned as Text instead of failing the read.
        if (hint == ColumnHint::Date && platform::isoTextToOleDate(s, &date))
            return Value::date(date);
        return Value(std::move(s));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, i));
        const int n = sqlite3_column_bytes(stmt, i);
        return Value(Bytes(data, data + n));
    }
    default:
        return Value::null();
    }
}

Value valueForColumn(const Value& v, ColumnHint hint)
{
    // Makes a number a Boolean so that bind writes 1 or 0: a Long of -1 becomes True and is stored
    // as 1, not as -1.
    if (hint == ColumnHint::Boolean && v.kind() != Value::Kind::Boolean && (v.isNumeric() || v.isText())) {
        try {
            return Value(v.toBool());
        } catch (const VbError&) {
            return v; // text that is no yes/no value is stored as given
        }
    }
    // isNumeric counts Boolean too, so it is excluded here; otherwise True would become the date
    // with serial number -1.
    if (hint == ColumnHint::Date && v.isNumeric() && v.kind() != Value::Kind::Boolean)
        return Value::date(v.toDouble());
    return v;
}

std::string quoteIdentifier(std::string_view name)
{
    std::string q = "\"";
    for (char c : name) {
        if (c == '"')
            q += '"';
        q += c;
    }
    q += '"';
    return q;
}

bool isPlainIdentifier(std::string_view text, std::string* name)
{
    // "[Order]" is checked as Order, while "[]" leaves an empty text and fails below. *name is
    // written only on success.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    if (text.empty() || !isIdentifierStart(text.front()))
        return false;
    for (char c : text) {
        if (!isIdentifierChar(c))
            return false;
    }
    if (name)
        *name = std::string(text);
    return true;
}

Statement::Statement(const SqliteConnection& connection, const std::string& sql) : m_connection(connection), m_sql(sql)
{
    const char* tail = nullptr;
    m_stmt = connection.statementFor(m_sql, &tail);
    for (const char* p = tail; p && *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ';') {
            // The destructor does not run when a constructor throws, so the statement has to be
            // released here.
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throwDaoError(daoerr::kTextAfterStatement);
        }
    }
    if (!m_stmt) // only blanks or a comment: nothing to run
        throwDaoError(3001);
}

Statement::~Statement()
{
    m_connection.giveBack(m_sql, m_stmt);
}

void Statement::bind(int index, const Value& v)
{
    int rc = SQLITE_OK;
    switch (v.kind()) {
    case Value::Kind::Empty:
    case Value::Kind::Null:
        rc = sqlite3_bind_null(m_stmt, index);
        break;
    case Value::Kind::Boolean:
        rc = sqlite3_bind_int(m_stmt, index, v.toBool() ? 1 : 0);
        break;
    case Value::Kind::Integer:
    case Value::Kind::Long:
    case Value::Kind::LongLong:
        rc = sqlite3_bind_int64(m_stmt, index, v.toLongLong());
        break;
    case Value::Kind::Double:
        rc = sqlite3_bind_double(m_stmt, index, v.toDouble());
        break;
    case Value::Kind::Text: {
        const std::string s = v.toText();
        // s dies at the end of this block, so SQLITE_TRANSIENT makes SQLite take its own copy.
        rc = sqlite3_bind_text64(m_stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    case Value::Kind::Date: {
        const std::string s = platform::oleDateToIsoText(v.toDate());
        rc = sqlite3_bind_text64(m_stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    case Value::Kind::Bytes: {
        const Bytes& b = v.bytes();
        // A null pointer would bind NULL; an empty array stays an empty BLOB.
        rc = b.empty() ? sqlite3_bind_zeroblob(m_stmt, index, 0)
                       : sqlite3_bind_blob64(m_stmt, index, b.data(), b.size(), SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc != SQLITE_OK)
        m_connection.raise(rc);
}

void Statement::bindAll(const std::vector<Value>& values)
{
    for (size_t i = 0; i < values.size(); ++i)
        bind(static_cast<int>(i + 1), values[i]);
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        m_connection.raise(rc);
    return false;
}

void Statement::reset()
{
    // Bindings survive a reset. The result is ignored because sqlite3_reset repeats the error of
    // the last step, which step() has already raised.
    sqlite3_reset(m_stmt);
}

void execute(const SqliteConnection& connection, const std::string& sql)
{
    Statement statement(connection, sql);
    // Rows are dropped, but stepping goes on until done so that the statement runs to its end.
    while (statement.step()) {
    }
}

} // namespace db
