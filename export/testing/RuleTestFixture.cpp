/*
 * Fills the server database with rows for the rule tests. The handler and subscriber helpers hand
 * default rows and the caller's changes to addRow, which merges them and runs a single INSERT;
 * rowsOf reads the results back from the backup.
 */
#include "export/testing/RuleTestFixture.h"

#include "demo/DemoServerSql.h"

#include <algorithm>

void RuleTestFixture::SetUp()
{
    HandlerTestFixture::SetUp();
    makeServerDatabase(demo::demoServerSql());
}

void RuleTestFixture::addRow(const std::string& table, Literals row, const Literals& changes) const
{
    // A change to a column already in the row replaces its literal in place. Names are compared
    // exactly, so "alias" beside "Alias" would be appended as a second column.
    for (const auto& [column, literal] : changes) {
        const auto it = std::find_if(row.begin(), row.end(), [&](const auto& entry) { return entry.first == column; });
        if (it != row.end())
            it->second = literal;
        else
            row.emplace_back(column, literal);
    }
    std::string columns, literals;
    for (const auto& [column, literal] : row) {
        columns += (columns.empty() ? "" : ", ") + column;
        literals += (literals.empty() ? "" : ", ") + literal;
    }
    // The literals go into the SQL as they stand, so a text must bring its own quotes.
    runOnServerDatabase("INSERT INTO " + table + " (" + columns + ") VALUES (" + literals + ")");
}

void RuleTestFixture::addSystemHandler(const std::string& id) const
{
    addRow("vw_CallHandler",
           {{"CallHandlerObjectID", sqlText(id)}, {"Alias", sqlText("alias-" + id)}, {"IsPrimary", "0"}});
}

void RuleTestFixture::addSubscriber(const std::string& handlerId, int subscriberType, const Literals& changes) const
{
    addRow("vw_CallHandler",
           {{"CallHandlerObjectID", sqlText(handlerId)}, {"Alias", sqlText("alias-" + handlerId)}, {"IsPrimary", "1"}},
           changes);
    // For handler H1 this adds subscriber SUB-H1 with the alias sub-H1, tied to the handler by
    // CallHandlerObjectID.
    addRow("vw_Subscriber", {{"SubscriberObjectID", sqlText("SUB-" + handlerId)},
                             {"Alias", sqlText("sub-" + handlerId)},
                             {"SubscriberType", std::to_string(subscriberType)},
                             {"CallHandlerObjectID", sqlText(handlerId)}});
}

std::vector<std::vector<std::string>>
RuleTestFixture::rowsOf(const std::string& table, const std::vector<std::string>& columns, bool sorted) const
{
    auto rows = backupRows(table, columns);
    if (sorted)
        std::sort(rows.begin(), rows.end());
    return rows;
}
