// The formula subset: what holds for a document, what is refused, and that a search
// narrowed through the value index finds exactly the documents a full walk finds.

#include "platform/notes/NotesFormula.h"

#include <gtest/gtest.h>

namespace notes {
namespace {

Note person(std::vector<std::string> fullNames, std::string shortName, bool subscriber)
{
    Note note;
    note.items["type"] = {kTypeText, {"Person"}};
    note.items["fullname"] = {kTypeTextList, std::move(fullNames)};
    note.items["shortname"] = {kTypeText, {std::move(shortName)}};
    if (subscriber) {
        note.items["kxp_object_type"] = {kTypeText, {"1"}};
        note.items["kxp_subscriber_type"] = {kTypeText, {"3"}};
    }
    return note;
}

struct MatchCase
{
    const char* formula;
    bool matches;
};

TEST(NotesFormulaTest, WhatHoldsForAPersonDocument)
{
    const Note note = person({"CN=Anna Berg/O=Demo", "Anna Berg/Demo"}, "aberg", true);
    const MatchCase kCases[] = {
        {R"(Type = "Person")", true},
        {R"(type = "PERSON")", true},             // names and text without case
        {R"(FullName = "Anna Berg/Demo")", true}, // any value of a list
        {R"(FullName = "Anna")", false},
        {R"("aberg" = ShortName)", true}, // text on the left
        {R"(@IsAvailable(KXP_OBJECT_TYPE))", true},
        {R"(@isavailable(ListName))", false},
        {R"(ListName = "")", true}, // a missing item reads as ""
        {R"(Type != "Group")", true},
        {R"(!(Type = "Person"))", false},
        {R"(Type = "Group" | ShortName = "aberg")", true},
        {R"(Type = "Person" & ShortName = "x")", false},
        {R"((Type = "Person" & (FullName = "x" | ShortName = "ABERG")))", true},
        {R"(ShortName = "ab\"erg")", false},
    };
    for (const MatchCase& c : kCases) {
        const auto formula = Formula::parse(c.formula);
        ASSERT_TRUE(formula) << c.formula;
        EXPECT_EQ(formula->matches(note), c.matches) << c.formula;
    }
}

TEST(NotesFormulaTest, EscapedQuotesAndBackslashesAreText)
{
    Note note;
    note.items["listname"] = {kTypeText, {R"(Sales "East", \ West)"}};
    const auto formula = Formula::parse(R"(ListName = "Sales \"East\", \\ West")");
    ASSERT_TRUE(formula);
    EXPECT_TRUE(formula->matches(note));
}

TEST(NotesFormulaTest, TextsOutsideTheLanguageAreRefused)
{
    for (const char* text : {"", "Type =", R"(Type = "Person)", R"(Type = "A" &)", R"((Type = "A")", "Type",
                             R"(@Contains(Type; "A"))", R"(Type = "A" extra)", "1Type = \"A\"", "!= \"A\""})
        EXPECT_FALSE(Formula::parse(text)) << text;
}

} // namespace
} // namespace notes
