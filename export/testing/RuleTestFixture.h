#pragma once
// The world of a test of the call handlers' rule steps (menu entries, greetings, transfer
// rules): a HandlerTestFixture whose server database has the demo server's tables and
// views (demo/demo-server.sql), empty until a test adds handlers, subscribers and rows.

#include "export/testing/HandlerTestFixture.h"

#include <string>
#include <utility>
#include <vector>

// Columns beside SQL literals: {"Alias", "'Standard'"}, {"TimeExpires", "NULL"}.
using Literals = std::vector<std::pair<std::string, std::string>>;

class RuleTestFixture : public HandlerTestFixture
{
protected:
    void SetUp() override;

    // Adds one row to a table or view of the server: the columns of row, each replaced by
    // the literal changes gives it (a column only in changes is added).
    void addRow(const std::string& table, Literals row, const Literals& changes = {}) const;
    // A system call handler (IsPrimary 0) of the id.
    void addSystemHandler(const std::string& id) const;
    // A subscriber of the type with its primary call handler of the id; changes go to
    // the handler's row.
    void addSubscriber(const std::string& handlerId, int subscriberType, const Literals& changes = {}) const;

    // The backup table's rows as text, in storage order ("<null>" for Null, "<N bytes>"
    // for long binary), sorted when asked (a union returns its rows in no fixed order).
    std::vector<std::vector<std::string>> rowsOf(const std::string& table, const std::vector<std::string>& columns,
                                                 bool sorted = false) const;
};
