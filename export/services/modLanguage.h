#pragma once
// The interface language: which language is current, its language file (a translated
// string table beside the program, see LanguageFile.h), the list of languages the
// program folder offers, the code table between language ids (LCIDs) and three-letter
// codes, and the per-language fonts of every loaded window.
//
// The start-up calls InitalizeLanguages once, right after the main window has set its
// captions from the built-in table; the about box calls it when it loads and after each
// language pick. The choice is never stored: every start begins with the user's default
// language. While a language file is loaded, myLoadResString (StringTable.h) reads its
// texts first. Everything here runs on the window thread.

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

// The current interface language; 0 until the first InitalizeLanguages, which replaces
// 0 by the user's default language. Set by a pick in the about box; never saved.
extern int32_t lCurrentLCID;
// The loaded language file's handle; 0 when none is loaded. Greater than 0 means loaded.
extern int32_t hLanguageDLL;
// The codes of the language files in the program folder, in name order, as the file
// names spell them; exactly one empty element when there is none.
extern std::vector<std::string> strAvailableLanguages;

// Settles the current language (the user's default when none is), loads its language
// file, lists the available ones and re-fonts every loaded window. A missing file is no
// failure: the built-in texts are used. A damaged or truncated file is reported, and the
// language in use before the call stays in use with its texts (lCurrentLCID returns to
// it). Each failing step is shown (not logged) as "Error in InitalizeLanguages: " + the
// error's description, and the next step runs. Never throws.
void InitalizeLanguages();

// The path of a language's file: program folder, "/", program name, "_", code, ".lng".
std::string LanguageFilePath(const std::string& code);

// Applies SetControlFontForLanguage to every control of the window (not the window
// itself). Ignores every failure.
void SetFormFontsForLanguage(QWidget& form);

// Sets one control's character set (its "Charset" property) and font face from the font
// table row of lCurrentLCID; an empty face name gives the toolkit's default face for the
// control. Ignores every failure.
void SetControlFontForLanguage(QWidget& control);

// A row of the font table.
struct LanguageFont
{
    int32_t charset;
    std::string faceName; // UTF-8; empty for every language but the four East Asian ones
};
// The font table: 1028, 1041, 1042 and 2052 have their own row; every other LCID gets
// character set 1 and an empty face name.
LanguageFont LanguageFontFor(int32_t lcid);

// The three-letter code of an LCID: "ENU" for 1033 and for 0, "ERROR" for an LCID the
// code table lacks.
std::string LanguageIDToCode(int16_t lcid);

// The LCID of a code, compared exactly (case-sensitive); 1033 for a code the table lacks.
int32_t LanguageCodeToID(const std::string& code);

// The system's name of a language, or "(error)" when it has none.
std::string GetLanguageDisplayName(int32_t lcid);

// GetLanguageDisplayName of LanguageCodeToID of the code.
std::string LanguageCodeToDisplayName(const std::string& code);

// The longest text a language file gives myLoadResString, in UTF-16 code units (a text
// buffer of 1,200 characters with its terminating NUL); longer texts are cut.
inline constexpr int kMaxLanguageText = 1199;

// --- for tests: back to the state at program start (no language, nothing listed) ---
void resetLanguageForTesting();
