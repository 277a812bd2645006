/*
 * Maps run-time error numbers to their message texts and throws them as VbError, so a number and
 * its words stay paired. The DAO table also covers the general VB numbers and ends in a catch-all
 * text. The ADO table is consulted first on the ADO path and hands whatever it does not list to
 * the DAO one. Provider failures skip both tables, because their text comes from the caller.
 */
#include "platform/db/DbErrors.h"

namespace db {

std::string daoErrorText(int32_t number)
{
    switch (number) {
    case vberr::kOverflow:
        return "Overflow";
    case vberr::kTypeMismatch:
        return "Type mismatch";
    case vberr::kInvalidUseOfNull:
        return "Invalid use of Null";
    case vberr::kUpdateWithoutAddNew:
        return "Update or CancelUpdate without AddNew or Edit.";
    case vberr::kNoCurrentRecord:
        return "No current record.";
    case daoerr::kCommitWithoutBegin:
        return "You tried to commit or rollback a transaction without first beginning a transaction.";
    case vberr::kDiskOrNetworkError:
        return "Disk or network error.";
    case daoerr::kTextAfterStatement:
        return "Characters found after end of SQL statement.";
    case daoerr::kRecordDeleted:
        return "Record is deleted.";
    case vberr::kItemNotFound:
        return "Item not found in this collection.";
    case daoerr::kObjectInvalid:
        return "Object invalid or no longer set.";
    default:
        return "Application-defined or object-defined error";
    }
}

void throwDaoError(int32_t number)
{
    throw VbError(number, daoErrorText(number));
}

// An entry here takes precedence over any DAO wording for the same number, which is why the two
// tables are separate switches. For example 3704 gets its text here, while 3034 has no case here
// and comes back from daoErrorText as the commit-without-begin text.
std::string adoErrorText(int32_t number)
{
    switch (number) {
    case adoerr::kItemNotFound:
        return "Item cannot be found in the collection corresponding to the requested name or ordinal.";
    case adoerr::kNoCurrentRecord:
        return "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a "
               "current record.";
    case adoerr::kNotAllowedInContext:
        return "Operation is not allowed in this context.";
    case adoerr::kNotUpdatable:
        return "Current Recordset does not support updating. This may be a limitation of the provider, or of the "
               "selected locktype.";
    case adoerr::kObjectClosed:
        return "Operation is not allowed when the object is closed.";
    case adoerr::kObjectOpen:
        return "Operation is not allowed when the object is open.";
    default:
        return daoErrorText(number);
    }
}

void throwAdoError(int32_t number)
{
    throw VbError(number, adoErrorText(number));
}

// The number is fixed and the text goes out unchanged.
void throwProviderError(const std::string& text)
{
    throw VbError(vberr::kAdoProviderError, text);
}

} // namespace db
