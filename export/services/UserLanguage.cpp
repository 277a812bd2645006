/*
 * Maps POSIX locale names to numeric language identifiers, and those identifiers to English names,
 * from one constant table searched from the top. UserDefaultLangID picks an environment variable
 * and hands its value to LanguageIdForLocale, which tries the full name before the bare language
 * code. The first matching row wins, so the order of the rows is part of the behaviour. Nothing is
 * cached: a changed environment shows at the next call.
 */
#include "export/services/UserLanguage.h"

#include <cstdlib>

namespace {

constexpr int32_t kEnglishUnitedStates = 1033;

struct LanguageRow
{
    // Not unique: 1044 stands in two rows, so that both "nb_NO" and "no_NO" lead to it.
    int32_t lcid;
    // The POSIX locale name that stands for the language ("" when none does); the first
    // row of a language is the one its bare language code ("de") stands for.
    const char* locale;
    const char* name;
};

// The languages of the program's code table, the four East Asian languages of its font
// table and a few more that users commonly run with.
const LanguageRow kLanguages[] = {
    {1033, "en_US", "English (United States)"},
    {2057, "en_GB", "English (United Kingdom)"},
    {3081, "en_AU", "English (Australia)"},
    {4105, "en_CA", "English (Canada)"},
    {5129, "en_NZ", "English (New Zealand)"},
    {6153, "en_IE", "English (Ireland)"},
    {1031, "de_DE", "German (Germany)"},
    {2055, "de_CH", "German (Switzerland)"},
    {3079, "de_AT", "German (Austria)"},
    {4103, "de_LU", "German (Luxembourg)"},
    {5127, "de_LI", "German (Liechtenstein)"},
    {1036, "fr_FR", "French (France)"},
    {2060, "fr_BE", "French (Belgium)"},
    {3084, "fr_CA", "French (Canada)"},
    {4108, "fr_CH", "French (Switzerland)"},
    {5132, "fr_LU", "French (Luxembourg)"},
    {1040, "it_IT", "Italian (Italy)"},
    {2064, "it_CH", "Italian (Switzerland)"},
    {1041, "ja_JP", "Japanese (Japan)"},
    {1043, "nl_NL", "Dutch (Netherlands)"},
    {2067, "nl_BE", "Dutch (Belgium)"},
    {1044, "nb_NO", "Norwegian, Bokmål (Norway)"},
    {1044, "no_NO", "Norwegian, Bokmål (Norway)"},
    {2068, "nn_NO", "Norwegian, Nynorsk (Norway)"},
    {1046, "pt_BR", "Portuguese (Brazil)"},
    {2070, "pt_PT", "Portuguese (Portugal)"},
    {3082, "es_ES", "Spanish (Spain, International Sort)"},
    {1034, "", "Spanish (Spain, Traditional Sort)"},
    {2058, "es_MX", "Spanish (Mexico)"},
    {4106, "es_GT", "Spanish (Guatemala)"},
    {5130, "es_CR", "Spanish (Costa Rica)"},
    {6154, "es_PA", "Spanish (Panama)"},
    {7178, "es_DO", "Spanish (Dominican Republic)"},
    {8202, "es_VE", "Spanish (Venezuela)"},
    {9226, "es_CO", "Spanish (Colombia)"},
    {10250, "es_PE", "Spanish (Peru)"},
    {11274, "es_AR", "Spanish (Argentina)"},
    {18442, "es_HN", "Spanish (Honduras)"},
    {19466, "es_NI", "Spanish (Nicaragua)"},
    {20490, "es_PR", "Spanish (Puerto Rico)"},
    {2052, "zh_CN", "Chinese (Simplified, China)"},
    {1028, "zh_TW", "Chinese (Traditional, Taiwan)"},
    {1042, "ko_KR", "Korean (Korea)"},
    {1030, "da_DK", "Danish (Denmark)"},
    {1035, "fi_FI", "Finnish (Finland)"},
    {1053, "sv_SE", "Swedish (Sweden)"},
    {1045, "pl_PL", "Polish (Poland)"},
    {1029, "cs_CZ", "Czech (Czech Republic)"},
    {1049, "ru_RU", "Russian (Russia)"},
};

// The language part of a locale name: up to "_" (or the whole name).
std::string languageOf(const std::string& name)
{
    return name.substr(0, name.find('_'));
}

} // namespace

std::optional<int32_t> LanguageIdForLocale(const std::string& locale)
{
    // Cuts at whichever of "." and "@" comes first: "ja_JP.eucJP@x" becomes "ja_JP". Without
    // either, find_first_of gives npos and substr keeps the whole name.
    const std::string name = locale.substr(0, locale.find_first_of(".@"));
    // Tested after the cut, so "C.UTF-8" counts as "C" and a bare ".UTF-8" as empty.
    if (name.empty() || name == "C" || name == "POSIX")
        return kEnglishUnitedStates;
    // The full name goes first; otherwise "de_CH" would stop at the first German row and give 1031
    // instead of 2055.
    for (const LanguageRow& row : kLanguages)
        if (name == row.locale)
            return row.lcid;
    const std::string language = languageOf(name);
    // A row without a locale is skipped because its language part is empty too, and would match a
    // name such as "_DE".
    for (const LanguageRow& row : kLanguages)
        if (*row.locale != '\0' && language == languageOf(row.locale))
            return row.lcid;
    return std::nullopt;
}

int32_t UserDefaultLangID()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // An empty variable counts as unset. The first non-empty one ends the search even when its
        // language is unknown: LC_ALL "xx_YY" gives 1033, whatever LANG holds.
        if (value != nullptr && *value != '\0')
            return LanguageIdForLocale(value).value_or(kEnglishUnitedStates);
    }
    return kEnglishUnitedStates;
}

std::optional<std::string> LanguageName(int32_t lcid)
{
    for (const LanguageRow& row : kLanguages)
        if (row.lcid == lcid)
            return std::string(row.name);
    return std::nullopt;
}
