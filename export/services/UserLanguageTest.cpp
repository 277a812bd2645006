/*
 * Checks the locale lookup, the choice among the environment variables and the language names
 * against fixed expected values. The environment test rewrites variables of the whole process, so
 * it holds a LocaleEnvironment that saves them on construction and restores them on destruction.
 */
#include "export/services/UserLanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

struct LocaleCase
{
    const char* locale;
    std::optional<int32_t> lcid;
};

// "es" and "pt" depend on the row order of the language table: 3082 stands before the other
// Spanish rows, and 1046 (Brazil) before 2070 (Portugal).
const LocaleCase kLocales[] = {
    {"de_DE.UTF-8", 1031},
    {"de_AT", 3079},
    {"de_BE.UTF-8", 1031}, // territory unknown: the language's own row
    {"de", 1031},
    {"fr_CA.ISO-8859-1", 3084},
    {"fr_FR@euro", 1036},
    {"es_ES.UTF-8", 3082},
    {"es", 3082},
    {"pt", 1046},
    {"nb_NO.UTF-8", 1044},
    {"ja_JP.eucJP", 1041},
    {"zh_TW.Big5", 1028},
    {"ko_KR.UTF-8", 1042},
    {"zh_CN.GB18030", 2052},
    {"en_GB.UTF-8", 2057},
    {"C", 1033},
    {"C.UTF-8", 1033},
    {"POSIX", 1033},
    {"", 1033},
    {"xx_YY.UTF-8", std::nullopt},
};

TEST(UserLanguageTest, LocaleNamesGiveTheirLanguageIds)
{
    for (const LocaleCase& c : kLocales) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(LanguageIdForLocale(c.locale), c.lcid);
    }
}

// Keeps the locale variables of the process and puts them back.
class LocaleEnvironment
{
public:
    LocaleEnvironment()
    {
        // Copies the text, since a later setenv may overwrite what getenv points to; an unset
        // variable leaves its slot empty.
        for (int i = 0; i < 3; ++i)
            if (const char* v = std::getenv(kNames[i]))
                m_saved[i] = v;
    }
    ~LocaleEnvironment()
    {
        // An empty slot becomes a null pointer, so a variable that was unset is removed again
        // rather than set to "".
        for (int i = 0; i < 3; ++i)
            set(kNames[i], m_saved[i] ? m_saved[i]->c_str() : nullptr);
    }
    static void set(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};

private:
    std::optional<std::string> m_saved[3];
};

TEST(UserLanguageTest, TheFirstSetVariableOfLcAllLcMessagesAndLangDecides)
{
    const LocaleEnvironment keep;
    // A null pointer unsets the variable and "" sets it empty; both must let the next variable
    // decide. "C" and "xx_YY" in LC_ALL must not: they give 1033 although LANG is German.
    const struct
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        int32_t lcid;
    } cases[] = {
        {"fr_FR.UTF-8", "de_DE.UTF-8", "it_IT.UTF-8", 1036},
        {"", "de_DE.UTF-8", "it_IT.UTF-8", 1031},
        {nullptr, nullptr, "it_IT.UTF-8", 1040},
        {nullptr, nullptr, nullptr, 1033},
        {"C", nullptr, "de_DE.UTF-8", 1033},
        {"xx_YY", nullptr, "de_DE.UTF-8", 1033},
    };
    for (const auto& c : cases) {
        LocaleEnvironment::set("LC_ALL", c.lcAll);
        LocaleEnvironment::set("LC_MESSAGES", c.lcMessages);
        LocaleEnvironment::set("LANG", c.lang);
        EXPECT_EQ(UserDefaultLangID(), c.lcid) << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST(UserLanguageTest, LanguageNames)
{
    EXPECT_EQ(LanguageName(1033), "English (United States)");
    EXPECT_EQ(LanguageName(1031), "German (Germany)");
    EXPECT_EQ(LanguageName(1036), "French (France)");
    EXPECT_EQ(LanguageName(1034), "Spanish (Spain, Traditional Sort)");
    EXPECT_EQ(LanguageName(1028), "Chinese (Traditional, Taiwan)");
    EXPECT_EQ(LanguageName(0), std::nullopt);
    EXPECT_EQ(LanguageName(12345), std::nullopt);
}

} // namespace
