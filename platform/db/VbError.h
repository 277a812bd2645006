#pragma once
// A VB run-time error: what a failing operation of the export program throws, with the
// number and description VB, DAO or ADO would give. The statement guard of the export
// program traps it, exactly where the system traps errors.

#include <cstdint>
#include <stdexcept>
#include <string>

struct VbError : std::runtime_error
{
    int32_t number;
    std::string description;

    VbError(int32_t number_, std::string description_)
        : std::runtime_error(description_), number(number_), description(std::move(description_))
    {
    }
};

// The numbers the suite raises or tests for.
namespace vberr {
constexpr int32_t kSubscriptOutOfRange = 9; // "Subscript out of range"
constexpr int32_t kTypeMismatch = 13;       // "Type mismatch"
constexpr int32_t kOverflow = 6;            // "Overflow"
constexpr int32_t kFileNotFound = 53;       // "File not found"
constexpr int32_t kPermissionDenied = 70;   // "Permission denied"
constexpr int32_t kPathNotFound = 76;       // "Path not found"
constexpr int32_t kInvalidUseOfNull = 94;   // "Invalid use of Null"
constexpr int32_t kObjectRequired = 424;    // "Object required"
constexpr int32_t kNoCurrentRecord = 3021;
constexpr int32_t kUpdateWithoutAddNew = 3020;
constexpr int32_t kCouldNotFindFile = 3024;
constexpr int32_t kDiskOrNetworkError = 3043;
constexpr int32_t kItemNotFound = 3265;
constexpr int32_t kUnrecognizedFormat = 3343;
constexpr int32_t kAdoProviderError = static_cast<int32_t>(0x80004005);
} // namespace vberr
