#pragma once
// What the system knows about languages, as the export program's language module asks
// for it: the user's default language as a Windows language identifier (LCID), taken
// from the POSIX locale environment, and the system's English name of a language.
// The language module (modLanguage) is the only caller.

#include <cstdint>
#include <optional>
#include <string>

// The LCID of a POSIX locale name such as "de_DE.UTF-8", "fr_CA", "ja_JP.eucJP@x" or
// "de": the encoding and modifier are ignored; a name with a territory the table lacks
// falls back to its language alone ("de_BE" gives 1031). "C", "POSIX" (with or without an
// encoding) and an empty name give 1033; a language the table lacks gives nothing.
std::optional<int32_t> LanguageIdForLocale(const std::string& locale);

// The user's default language: the first non-empty variable of LC_ALL, LC_MESSAGES and
// LANG, as LanguageIdForLocale reads it; 1033 when none is set or the language is unknown.
int32_t UserDefaultLangID();

// The system's name of a language, e.g. "German (Germany)" for 1031; nothing for an LCID
// the system does not know.
std::optional<std::string> LanguageName(int32_t lcid);
