#pragma once
// The run-time errors of the database layer with the texts VB, DAO and ADO give them.
// One place for the texts, so that every face of the layer raises the same words.

#include "platform/db/VbError.h"

#include <cstdint>
#include <string>

namespace db {

// DAO and VB numbers used by the layer.
namespace daoerr {
constexpr int32_t kCommitWithoutBegin = 3034;
constexpr int32_t kTextAfterStatement = 3142;
constexpr int32_t kRecordDeleted = 3167;
constexpr int32_t kObjectInvalid = 3420;
} // namespace daoerr

// ADO numbers: the same value may mean other words than in DAO.
namespace adoerr {
constexpr int32_t kItemNotFound = 3265;
constexpr int32_t kNoCurrentRecord = 3021;
constexpr int32_t kNotAllowedInContext = 3219;
constexpr int32_t kNotUpdatable = 3251;
constexpr int32_t kObjectClosed = 3704;
constexpr int32_t kObjectOpen = 3705;
} // namespace adoerr

// The VB or DAO text of a number ("Overflow", "No current record.", ...); a general text
// for a number the layer does not name.
std::string daoErrorText(int32_t number);
[[noreturn]] void throwDaoError(int32_t number);

// The ADO text of a number ("Either BOF or EOF is True, ...").
std::string adoErrorText(int32_t number);
[[noreturn]] void throwAdoError(int32_t number);

// A provider or driver failure: -2147467259 with the given text.
[[noreturn]] void throwProviderError(const std::string& text);

} // namespace db
