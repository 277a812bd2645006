#pragma once
// Aliases read from outside the program (the server database, the message store, the
// directory) as the backup keeps them. An alias cannot hold a NUL character; one that
// does is kept only as far as that character, in the rows and in the log alike, and the
// cut is logged once as the warning it is. Used by the message step and the membership
// steps where they take an alias in.

#include <string>

// The alias up to its first NUL character, with one "(warning)" line naming the part kept
// and where the alias came from (where, e.g. "the subscriber list") when there was one;
// the alias unchanged and no line otherwise.
std::string AliasAsStored(const std::string& alias, const std::string& where);

// The "(warning)" line AliasAsStored writes for an alias cut to kept.
void LogAliasCutAtNul(const std::string& kept, const std::string& where);
