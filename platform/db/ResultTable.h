#pragma once
// The rows of one query, fetched whole: what a client-side record set holds.

#include "platform/db/Value.h"

#include <string>
#include <vector>

namespace db {

struct ResultTable
{
    // False for a statement that returns no rows at all (an INSERT, an UPDATE).
    bool hasColumns = false;
    std::vector<std::string> names;
    std::vector<std::vector<Value>> rows;
};

} // namespace db
