/*
 * Serves numbered interface texts from two sources: a replaceable lookup function kept in one
 * process-wide variable, and a constant array searched by id. myLoadResString asks the lookup
 * first and turns to the array when that yields nothing, an empty text or an error. Both steps run
 * under one StatementGuard, so an error is shown and control moves on to the next step. The shared
 * lookup is read and replaced without a lock, so a change must not overlap a running lookup.
 */
#include "export/services/StringTable.h"

#include "export/base/ErrorHandling.h"
#include "export/base/StatementGuard.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// The text points at a string literal, which lives as long as the program, so rows own nothing.
struct ResString
{
    int32_t id;
    const char* text;
};

// The built-in table (English), sorted by id. Some texts carry double blanks or begin
// or end with blanks: the callers join them to other texts as they are.
const ResString kBuiltIn[] = {
    {1001, "Exit"},
    {1002, "Browse"},
    {1003, "Export Data"},
    {1004, "Help"},
    {1005, "About"},
    {1006, "VELKAR  Export"},
    {1007, "Database Counts"},
    {1008, "Store database at:"},
    {1009, "Log diagnostic data to:"},
    {1010, "Progress"},
    {1011, "Voice Mail Users:"},
    {1012, "Call Handlers:"},
    {1013, "Templates:"},
    {1014, "Interviewers:"},
    {1015, "Distribution Lists:"},
    {1016, "COS:"},
    {1017, "Locations:"},
    {1018, "Restriction Tables:"},
    {1019, "Total:"},
    {1020, "Working on Object #"},
    {1021, "Current Object Name:"},
    {1022, "Connecting to directory, please wait..."},
    {1023, "Database Export Utility"},
    {1024, "Zorva Systems"},
    {1025, "Options"},
    {1026, "Subscribers"},
    {1027, "Include Greetings"},
    {1028, "Include Voice Names"},
    {1029, "Include Private Distribution Lists"},
    {2000, "Olvane must be running for a full export.  Click cancel to exit and start Olvane or OK to "
           "proceed with a partial export."},
    {2001, "Switch and Language infromation will be skipped."},
    {2002, "Error in load routine"},
    {2003, "Exiting application..."},
    {2004, "Could not connect with Access Database.  OLEDB drivers for JET are not installed or are not "
           "the right version."},
    {2005, "You should install the latest version of MDAC.  See the README file for more information."},
    {2006, "Done!  "},
    {2007, "  error(s) encountered in export process.  See log for details."},
    {2008, "Click OK to view the output log"},
    {2009, "Error!  Repeated database record locking errors have been encountered!  Exiting export process."},
    {2010, "Error!  Database could not be updated or reset!  Exiting application..."},
    {2011, "Are you sure you want to terminate the export process and exit?"},
    {2012, "This version of Export only runs with Olvane 2.3.4 through 2.4.6, version 3.0 is detected on "
           "this system.  Exiting application..."},
    {2013, "Warning, this will shut Olvane down!  Do you want to continue?"},
    {2014, "Shutting Olvane Down..."},
    {2015, "Warning!"},
    {2016, "Alternate"},
    {2017, "Call Handlers"},
    {2018, "Change Language"},
    {2019, "Copyright (C) Zorva Systems. All rights reserved."},
    {2020, "This program is protected by copyright law."},
    {2021, "Error!  Could not open the version information table in the EmptyDB.MDB file!  Make sure you "
           "haven't replaced this file with an older version.  Reinstall the export utility and try "
           "again..."},
    {2022, "Log Diagnostic Data To:"},
    {2023, "OK"},
    {2024, "Zorva Systems, Tools Group"},
    {2025, "Select Database Location"},
    {2026, "Select Language"},
    {2027, "Select Location of Log File"},
    {2028, "Store Database at:"},
    {2029, "Product support: see the tools web site."},
    {2030, "Unauthorized copying or distribution of this program is prohibited."},
    {2031, "Version:"},
    {2032, "no languages loaded"},
    {2033, "Check for updated version"},
};

// VB's "Resource with identifier ... not found".
constexpr int32_t kResourceNotFound = 326;

// Returns a reference so that setLanguageLookup can assign through it. The static is built on the
// first call and starts as an empty function, which tests false.
LanguageLookup& languageLookup()
{
    static LanguageLookup lookup;
    return lookup;
}

} // namespace

std::optional<std::string> builtInResString(int32_t id)
{
    // The binary search finds the first row whose id is not below the key, so a row added out of
    // order could make ids unreachable.
    const auto it = std::lower_bound(std::begin(kBuiltIn), std::end(kBuiltIn), id,
                                     [](const ResString& r, int32_t key) { return r.id < key; });
    // The end test must come first, since the end cannot be dereferenced: 2034 lands there, while
    // 1030 lands on the row of 2000 and fails the id comparison.
    if (it == std::end(kBuiltIn) || it->id != id)
        return std::nullopt;
    return std::string(it->text);
}

std::vector<int32_t> builtInResIds()
{
    std::vector<int32_t> ids;
    for (const ResString& r : kBuiltIn)
        ids.push_back(r.id);
    return ids;
}

std::string myLoadResString(int32_t id)
{
    StatementGuard guard(
        [](const VbError& e) { ShowErrorMessage("error in myLoadResString: " + e.description, false); });
    // Declared outside the guarded steps so that it is still empty, and usable, after a step that
    // failed.
    std::string text;
    guard([&] {
        // Calling an empty std::function would throw, hence the test. A missing text becomes "",
        // so missing and empty take the same way to the built-in table.
        if (const LanguageLookup& lookup = languageLookup())
            text = lookup(id).value_or("");
    });
    if (!text.empty())
        return text;
    // The throw stays inside the guard so that it ends in the handler. Id 1030, for example, shows
    // "error in myLoadResString: Resource with identifier '1030' not found" and the method returns
    // "".
    guard([&] {
        const std::optional<std::string> builtIn = builtInResString(id);
        if (!builtIn)
            throw VbError(kResourceNotFound, "Resource with identifier '" + std::to_string(id) + "' not found");
        text = *builtIn;
    });
    return text;
}

void setLanguageLookup(LanguageLookup lookup)
{
    // Assigning destroys the previous function together with what it captured; nullptr arrives
    // here as an empty function.
    languageLookup() = std::move(lookup);
}
