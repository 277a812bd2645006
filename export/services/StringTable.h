#pragma once
// The export program's interface texts by number: the built-in (English) string table
// and myLoadResString, which the windows ask for their captions and the start-up, the
// export driver and the exit confirmation ask for their messages.
//
// A language library plugs in through setLanguageLookup: while a lookup is set, its
// text for an id wins; an id it lacks, or holds empty, falls back to the built-in text.
// Without a lookup every text is the built-in one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The id's text in the current interface language, else the built-in text. An id that
// the built-in table lacks is reported through ShowErrorMessage (not logged) as
// "error in myLoadResString: " + the error's description and gives "". Never throws.
std::string myLoadResString(int32_t id);

// The built-in text of an id: ids 1001 to 1029 and 2000 to 2033 exist; nothing for any
// other id.
std::optional<std::string> builtInResString(int32_t id);

// Every id of the built-in table, ascending: the ids a language file is expected to carry.
std::vector<int32_t> builtInResIds();

// The loaded language's texts: the id's text, or nothing when the language lacks it.
using LanguageLookup = std::function<std::optional<std::string>(int32_t id)>;

// Sets the lookup that myLoadResString asks first; an empty function removes it.
void setLanguageLookup(LanguageLookup lookup);
