#include "platform/db/Ado.h"

#include "platform/db/ConnectString.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FaultInjection.h"
#include "platform/db/OdbcConnection.h"
#include "platform/db/ResultTable.h"
#include "platform/db/SqliteConnection.h"
#include "platform/db/Statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace db::ado {

// The rows a filter lets through, in ascending order: every row without a list of them
// (a record set that is filtered and unfiltered for every row it adds stays cheap), or
// the chosen ones.
class RowView
{
public:
    size_t size() const { return m_all ? m_allCount : m_chosen.size(); }
    bool empty() const { return size() == 0; }
    size_t operator[](size_t position) const { return m_all ? position : m_chosen[position]; }
    // The first position from `from` on whose row is `row` or a later one.
    size_t lowerBound(size_t from, size_t row) const
    {
        if (m_all)
            return std::max(from, row);
        return static_cast<size_t>(
            std::lower_bound(m_chosen.begin() + static_cast<ptrdiff_t>(from), m_chosen.end(), row) - m_chosen.begin());
    }
    void showAll(size_t rows)
    {
        m_all = true;
        m_allCount = rows;
        m_chosen.clear();
    }
    void choose(std::vector<size_t> rows)
    {
        m_all = false;
        m_chosen = std::move(rows);
    }
    // A row added after the others.
    void add(size_t row)
    {
        if (m_all)
            ++m_allCount;
        else
            m_chosen.push_back(row);
    }

private:
    bool m_all = true;
    size_t m_allCount = 0;
    std::vector<size_t> m_chosen;
};

// The columns of the table rows are added to, as the schema has them.
struct TableColumns
{
    std::string table;
    std::vector<std::string> names;
    std::vector<ColumnHint> hints;
};

// The data, in a type of its own so that the helpers below may name it.
struct RecordsetData
{
    bool open = false;
    int lockType = adLockReadOnly;
    std::string source;                       // the SQL text that was run
    std::string table;                        // the table of a one-word source
    std::shared_ptr<SqliteConnection> sqlite; // set for Jet connection strings

    std::vector<std::string> names;
    // Column index by name in lower case, made at the first look-up by name.
    mutable ColumnsByName columnByName;
    ResultRows rows;
    RowView view;           // the rows the filter lets through
    ptrdiff_t position = 0; // index into view; -1 before the first, view.size() after the last

    bool adding = false;
    std::vector<Value> pending;
    // The table's columns, read at the first Update: a step adds row after row.
    std::optional<TableColumns> tableColumns;

    // Rows by the text of one column, without case, made at the first Find or Filter on
    // that column with a text and kept up to date as rows are added; a column that also
    // holds other kinds than text and Null has no index (its values compare by number).
    struct TextIndex
    {
        bool usable = false;
        std::unordered_map<std::string, std::vector<size_t>> rows; // ascending
    };
    std::unordered_map<size_t, TextIndex> textIndexes;
};

struct Recordset::State : RecordsetData
{
};

namespace {

using State = RecordsetData;

std::string trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool equalsNoCase(const std::string& a, const std::string& b)
{
    return sqlite3_stricmp(a.c_str(), b.c_str()) == 0;
}

State& opened(State* state)
{
    if (!state->open)
        throwAdoError(adoerr::kObjectClosed);
    return *state;
}

bool onRow(const State& st)
{
    return st.position >= 0 && st.position < static_cast<ptrdiff_t>(st.view.size());
}

int columnIndex(const State& st, std::string_view name)
{
    if (st.columnByName.empty()) {
        // The first of equal names wins, as a scan from the left would find it.
        for (size_t i = 0; i < st.names.size(); ++i)
            st.columnByName.emplace(st.names[i], static_cast<int>(i));
    }
    const auto it = st.columnByName.find(name);
    if (it == st.columnByName.end())
        throwAdoError(adoerr::kItemNotFound);
    return it->second;
}

ResultTable runSqlite(const SqliteConnection& connection, const std::string& sql, const std::vector<Value>& parameters)
{
    Statement statement(connection, sql);
    statement.bindAll(parameters);
    ResultTable result;
    const int count = sqlite3_column_count(statement.get());
    std::vector<ColumnHint> hints;
    for (int i = 0; i < count; ++i) {
        result.names.emplace_back(sqlite3_column_name(statement.get(), i));
        hints.push_back(hintForDeclaredType(sqlite3_column_decltype(statement.get(), i)));
    }
    result.hasColumns = count > 0;
    result.rows.setWidth(static_cast<size_t>(count));
    while (statement.step()) {
        for (int i = 0; i < count; ++i)
            result.rows.add(columnValue(statement.get(), i, hints[static_cast<size_t>(i)]));
    }
    return result;
}

// The table a simple "SELECT ... FROM <table> [WHERE ...|ORDER BY ...]" reads from.
std::optional<std::string> tableOfSelect(const std::string& sql)
{
    std::string upper = sql;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    if (upper.rfind("SELECT ", 0) != 0)
        return std::nullopt;
    const size_t from = upper.find(" FROM ");
    if (from == std::string::npos)
        return std::nullopt;
    size_t start = upper.find_first_not_of(' ', from + 6);
    if (start == std::string::npos)
        return std::nullopt;
    size_t end = upper.find(' ', start);
    if (end == std::string::npos)
        end = upper.size();
    std::string name;
    if (!isPlainIdentifier(sql.substr(start, end - start), &name))
        return std::nullopt;
    const size_t rest = upper.find_first_not_of(' ', end);
    if (rest != std::string::npos && upper.compare(rest, 6, "WHERE ") != 0 && upper.compare(rest, 6, "ORDER ") != 0)
        return std::nullopt;
    return name;
}

TableColumns describeTable(const SqliteConnection& connection, const std::string& name)
{
    TableColumns t;
    Statement find(connection, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
    find.bind(1, Value(name));
    if (!find.step())
        throwAdoError(adoerr::kNotUpdatable);
    t.table = reinterpret_cast<const char*>(sqlite3_column_text(find.get(), 0));
    Statement columns(connection, "SELECT name, type FROM pragma_table_info(?1)");
    columns.bind(1, Value(t.table));
    while (columns.step()) {
        t.names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 0)));
        t.hints.push_back(hintForDeclaredType(reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 1))));
    }
    return t;
}

int findName(const std::vector<std::string>& names, const std::string& name)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (equalsNoCase(names[i], name))
            return static_cast<int>(i);
    }
    return -1;
}

// Inserts the pending row and reads it back (defaults included) in the record set's
// column order.
std::vector<Value> insertPending(State& st)
{
    const SqliteConnection& connection = *st.sqlite;
    if (!st.tableColumns)
        st.tableColumns = describeTable(connection, st.table);
    const TableColumns& table = *st.tableColumns;
    std::string names, markers;
    std::vector<Value> values;
    for (size_t i = 0; i < st.names.size(); ++i) {
        if (st.pending[i].isEmpty())
            continue;
        const int column = findName(table.names, st.names[i]);
        if (column < 0)
            throwProviderError("Cannot update '" + st.names[i] + "'; field not updateable.");
        names += (values.empty() ? "" : ", ") + quoteIdentifier(table.names[static_cast<size_t>(column)]);
        markers += values.empty() ? "?" : ", ?";
        values.push_back(valueForColumn(st.pending[i], table.hints[static_cast<size_t>(column)]));
    }
    const std::string target = quoteIdentifier(table.table);
    const std::string sql = values.empty()
                                ? "INSERT INTO " + target + " DEFAULT VALUES RETURNING rowid"
                                : "INSERT INTO " + target + " (" + names + ") VALUES (" + markers + ") RETURNING rowid";
    int64_t rowid = 0;
    {
        Statement insert(connection, sql);
        insert.bindAll(values);
        insert.step();
        rowid = sqlite3_column_int64(insert.get(), 0);
        while (insert.step()) {
        }
    }
    std::vector<Value> row(st.names.size(), Value::null());
    std::string select;
    std::vector<size_t> present;
    for (size_t i = 0; i < st.names.size(); ++i) {
        const int column = findName(table.names, st.names[i]);
        if (column < 0)
            continue;
        select += (present.empty() ? "" : ", ") + quoteIdentifier(table.names[static_cast<size_t>(column)]);
        present.push_back(i);
    }
    if (!present.empty()) {
        Statement read(connection, "SELECT " + select + " FROM " + target + " WHERE rowid = ?1");
        read.bind(1, Value(rowid));
        if (read.step()) {
            for (size_t k = 0; k < present.size(); ++k) {
                const int column = findName(table.names, st.names[present[k]]);
                row[present[k]] =
                    columnValue(read.get(), static_cast<int>(k), table.hints[static_cast<size_t>(column)]);
            }
        }
    }
    return row;
}

std::string foldedAscii(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// The rows whose column holds the text, compared as sameValue compares two texts, in
// ascending order; nullptr when the column has no index.
const std::vector<size_t>* rowsWithText(State& st, size_t column, const Value& value)
{
    static const std::vector<size_t> kNone;
    if (!value.isText())
        return nullptr;
    auto [it, made] = st.textIndexes.try_emplace(column);
    State::TextIndex& index = it->second;
    if (made) {
        index.usable = true;
        for (size_t r = 0; r < st.rows.size(); ++r) {
            const Value cell = st.rows.at(r, column);
            if (cell.isNull())
                continue;
            if (!cell.isText()) {
                index.usable = false;
                index.rows.clear();
                break;
            }
            index.rows[foldedAscii(cell.toText())].push_back(r);
        }
    }
    if (!index.usable)
        return nullptr;
    const auto found = index.rows.find(foldedAscii(value.toText()));
    return found == index.rows.end() ? &kNone : &found->second;
}

// Enters a row just added into the indexes made so far.
void addToIndexes(State& st, size_t row)
{
    for (auto& [column, index] : st.textIndexes) {
        if (!index.usable)
            continue;
        const Value cell = st.rows.at(row, column);
        if (cell.isNull())
            continue;
        if (!cell.isText()) {
            index.usable = false;
            index.rows.clear();
            continue;
        }
        index.rows[foldedAscii(cell.toText())].push_back(row);
    }
}

// Equality as the server compares: text without case, numbers by value, Null never.
bool sameValue(const Value& a, const Value& b)
{
    if (a.isNull() || b.isNull())
        return false;
    if (a.isBytes() || b.isBytes())
        return a.isBytes() && b.isBytes() && a.bytes() == b.bytes();
    try {
        if (a.isText() && b.isText())
            return equalsNoCase(a.toText(), b.toText());
        if (a.kind() == Value::Kind::Date || b.kind() == Value::Kind::Date)
            return a.toDate() == b.toDate();
        if (a.isNumeric() || b.isNumeric())
            return a.toDouble() == b.toDouble();
        return equalsNoCase(a.toText(), b.toText());
    } catch (const VbError&) {
        return false; // a text that is no number is not equal to a number
    }
}

} // namespace

std::string jetConnectString(const std::string& databasePath)
{
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + databasePath;
}

void closeCachedConnections()
{
    OdbcConnection::closeAll();
}

Recordset::Recordset() : m_state(std::make_unique<State>()) {}

Recordset::~Recordset() = default;

void Recordset::Open(const std::string& source, const std::string& activeConnection, int /*cursorType*/, int lockType,
                     int /*options*/, const std::vector<Value>& parameters)
{
    if (m_state->open)
        throwAdoError(adoerr::kObjectOpen);
    const ConnectTarget target = parseConnectString(activeConnection);
    if (target.kind == ConnectTarget::Kind::Unknown)
        throw VbError(3706, "Provider cannot be found. It may not be properly installed.");

    auto next = std::make_unique<State>();
    next->lockType = lockType;
    std::string sql = trimmed(source);
    if (isPlainIdentifier(sql, &next->table))
        sql = "SELECT * FROM " + quoteIdentifier(next->table);
    next->source = sql;

    checkFault();
    ResultTable result;
    if (target.kind == ConnectTarget::Kind::Odbc) {
        result = OdbcConnection::forConnectString(activeConnection)->run(sql, parameters);
    } else {
        try {
            next->sqlite = SqliteConnection::forPathCounted(target.databasePath);
            result = runSqlite(*next->sqlite, sql, parameters);
        } catch (const VbError& e) {
            throwProviderError(e.description);
        }
        if (next->table.empty()) {
            if (auto table = tableOfSelect(sql))
                next->table = *table;
        }
    }
    if (!result.hasColumns)
        return; // a statement without rows leaves the record set closed, as ADO does
    next->names = std::move(result.names);
    next->rows = std::move(result.rows);
    next->view.showAll(next->rows.size());
    next->position = 0;
    next->open = true;
    m_state = std::move(next);
}

void Recordset::Close()
{
    opened(m_state.get());
    m_state = std::make_unique<State>();
}

bool Recordset::IsOpen() const
{
    return m_state->open;
}

int32_t Recordset::RecordCount() const
{
    return static_cast<int32_t>(opened(m_state.get()).view.size());
}

void Recordset::MoveFirst()
{
    auto& st = opened(m_state.get());
    if (st.adding)
        Update(); // leaving a new row saves it
    if (st.view.empty())
        throwAdoError(adoerr::kNoCurrentRecord);
    st.position = 0;
}

void Recordset::MoveNext()
{
    auto& st = opened(m_state.get());
    if (st.adding)
        Update();
    if (st.position >= static_cast<ptrdiff_t>(st.view.size()))
        throwAdoError(adoerr::kNoCurrentRecord);
    ++st.position;
}

bool Recordset::Eof() const
{
    const auto& st = opened(m_state.get());
    return st.position >= static_cast<ptrdiff_t>(st.view.size());
}

bool Recordset::Bof() const
{
    const auto& st = opened(m_state.get());
    return st.position < 0 || st.view.empty();
}

Field Recordset::Fields(std::string_view name)
{
    return Field(this, columnIndex(opened(m_state.get()), name));
}

Field Recordset::Fields(int index)
{
    const auto& st = opened(m_state.get());
    if (index < 0 || index >= static_cast<int>(st.names.size()))
        throwAdoError(adoerr::kItemNotFound);
    return Field(this, index);
}

int Recordset::FieldCount() const
{
    return static_cast<int>(opened(m_state.get()).names.size());
}

void Recordset::AddNew()
{
    auto& st = opened(m_state.get());
    if (!st.sqlite || st.lockType == adLockReadOnly || st.table.empty())
        throwAdoError(adoerr::kNotUpdatable);
    if (st.adding)
        Update();
    st.adding = true;
    st.pending.assign(st.names.size(), Value());
}

void Recordset::Update()
{
    auto& st = opened(m_state.get());
    if (!st.adding)
        return; // nothing changed
    checkFault();
    std::vector<Value> row;
    try {
        row = insertPending(st);
    } catch (const VbError& e) {
        st.tableColumns.reset(); // read again at the next try
        if (e.number == adoerr::kNotUpdatable || e.number == vberr::kAdoProviderError)
            throw;
        throwProviderError(e.description);
    }
    st.adding = false;
    st.pending.clear();
    st.rows.push_back(row);
    addToIndexes(st, st.rows.size() - 1);
    st.view.add(st.rows.size() - 1);
    st.position = static_cast<ptrdiff_t>(st.view.size()) - 1; // the new row is the current one
}

void Recordset::Filter(const std::string& column, const Value& value)
{
    auto& st = opened(m_state.get());
    if (column.empty()) {
        st.view.showAll(st.rows.size());
    } else {
        const size_t c = static_cast<size_t>(columnIndex(st, column));
        if (const std::vector<size_t>* rows = rowsWithText(st, c, value)) {
            st.view.choose(*rows);
        } else {
            std::vector<size_t> chosen;
            for (size_t i = 0; i < st.rows.size(); ++i) {
                if (sameValue(st.rows.at(i, c), value))
                    chosen.push_back(i);
            }
            st.view.choose(std::move(chosen));
        }
    }
    st.position = 0;
}

void Recordset::Find(const std::string& column, const Value& value)
{
    auto& st = opened(m_state.get());
    const size_t c = static_cast<size_t>(columnIndex(st, column));
    const size_t from = static_cast<size_t>(std::max<ptrdiff_t>(st.position, 0));
    const size_t end = st.view.size();
    if (const std::vector<size_t>* rows = rowsWithText(st, c, value)) {
        // The view holds rows in ascending order, as the index does: the first row of
        // the index at or after the current one that the view holds.
        size_t found = std::max(from, end);
        if (from < end) {
            for (auto r = std::lower_bound(rows->begin(), rows->end(), st.view[from]); r != rows->end(); ++r) {
                const size_t at = st.view.lowerBound(from, *r);
                if (at == end)
                    break;
                if (st.view[at] == *r) {
                    found = at;
                    break;
                }
            }
        }
        st.position = static_cast<ptrdiff_t>(found);
        return;
    }
    size_t i = from;
    for (; i < end; ++i) {
        if (sameValue(st.rows.at(st.view[i], c), value))
            break;
    }
    st.position = static_cast<ptrdiff_t>(i);
}

Value Field::Value() const
{
    const auto& st = opened(m_owner->m_state.get());
    if (st.adding)
        return st.pending[static_cast<size_t>(m_index)];
    if (!onRow(st))
        throwAdoError(adoerr::kNoCurrentRecord);
    return st.rows.at(st.view[static_cast<size_t>(st.position)], static_cast<size_t>(m_index));
}

Field& Field::operator=(const db::Value& v)
{
    auto& st = opened(m_owner->m_state.get());
    if (!st.adding)
        throwAdoError(adoerr::kNotUpdatable);
    st.pending[static_cast<size_t>(m_index)] = v;
    return *this;
}

const std::string& Field::Name() const
{
    return opened(m_owner->m_state.get()).names[static_cast<size_t>(m_index)];
}

} // namespace db::ado
