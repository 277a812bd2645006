#include "export/services/modLanguage.h"

#include "export/base/App.h"
#include "export/base/ErrorHandling.h"
#include "export/base/FileSystem.h"
#include "export/base/LoadedForms.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/services/LanguageFile.h"
#include "export/services/StringTable.h"
#include "export/services/UserLanguage.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>

int32_t lCurrentLCID = 0;
int32_t hLanguageDLL = 0;
std::vector<std::string> strAvailableLanguages;

namespace {

constexpr int32_t kEnglishUnitedStates = 1033;
constexpr const char* kExtension = ".lng";

struct CodeRow
{
    const char* code;
    int32_t lcid;
};

const CodeRow kCodes[] = {
    {"ENU", 1033},  {"ENG", 2057},  {"ENA", 3081},  {"ENC", 4105},  {"ENZ", 5129}, {"ENI", 6153}, {"ITA", 1040},
    {"ITS", 2064},  {"JPN", 1041},  {"NLD", 1043},  {"NLB", 2067},  {"NOR", 1044}, {"NON", 2068}, {"DEU", 1031},
    {"DES", 2055},  {"DEA", 3079},  {"DEL", 4103},  {"DEC", 5127},  {"FRA", 1036}, {"FRB", 2060}, {"FRC", 3084},
    {"FRS", 4108},  {"FRL", 5132},  {"PTB", 1046},  {"PTG", 2070},  {"ESP", 1034}, {"ESM", 2058}, {"ESN", 3082},
    {"ESG", 4106},  {"ESC", 5130},  {"ESA", 6154},  {"ESD", 7178},  {"ESV", 8202}, {"ESO", 9226}, {"ESR", 10250},
    {"ESS", 11274}, {"ESH", 18442}, {"ESI", 19466}, {"ESU", 20490},
};

struct FontRow
{
    int32_t lcid;
    int32_t charset;
    const char* faceName;
};

const FontRow kFonts[] = {
    {1028, 136, "\u65B0\u7D30\u660E\u9AD4"},
    {1041, 128, "\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF"},
    {1042, 129, "\uAD74\uB9BC"},
    {2052, 134, "\u5B8B\u4F53"},
};

// The loaded language file's texts, and the language they belong to. The language in use
// is that of the last call of InitalizeLanguages that did not meet a damaged file.
std::shared_ptr<const std::map<int32_t, std::string>> g_texts;
int32_t g_settledLCID = 0;
int32_t g_lastHandle = 0;

// A text cut to kMaxLanguageText UTF-16 code units, without leaving half a surrogate pair.
std::string cutText(const std::string& text)
{
    QString s = QString::fromStdString(text);
    if (s.size() <= kMaxLanguageText)
        return text;
    s.truncate(kMaxLanguageText);
    if (s.back().isHighSurrogate())
        s.chop(1);
    return s.toStdString();
}

void useTexts(std::shared_ptr<const std::map<int32_t, std::string>> texts)
{
    g_texts = std::move(texts);
    if (!g_texts) {
        hLanguageDLL = 0;
        setLanguageLookup(nullptr);
        return;
    }
    hLanguageDLL = ++g_lastHandle;
    setLanguageLookup([texts = g_texts](int32_t id) -> std::optional<std::string> {
        const auto it = texts->find(id);
        if (it == texts->end())
            return std::nullopt;
        return it->second;
    });
}

// The file in the folder whose name equals `name` without regard to case, the exact
// spelling first, as the system's own file lookup finds it; empty when there is none.
std::string findFileNoCase(const std::string& folder, const std::string& name)
{
    std::string exact = folder + "/" + name;
    if (fso::FileExists(exact))
        return exact;
    std::vector<std::string> files;
    try {
        files = fso::FilesIn(folder);
    } catch (const VbError&) {
        return {}; // no folder, no file
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        if (vb::EqualsNoCase(fso::GetFileName(file), name))
            return file;
    return {};
}

// Loads the current language's file. The old texts stay until the new file has been read
// whole and found sound: a damaged file changes nothing but is reported (thrown).
void loadLanguageFile(const std::string& code)
{
    const std::string expected = App::EXEName() + "_" + code + kExtension;
    const std::string path = findFileNoCase(App::Path(), expected);
    if (path.empty()) {
        useTexts(nullptr);
        g_settledLCID = lCurrentLCID;
        return;
    }
    LanguageTable table;
    try {
        table = ReadLanguageFile(path);
        if (table.lcid != (lCurrentLCID & 0xFFFF))
            throw VbError(kBadLanguageFile, "The language file " + path + " is for language " +
                                                std::to_string(table.lcid) + ", not for " +
                                                std::to_string(lCurrentLCID));
    } catch (const VbError&) {
        // The language in use stays, with its texts. At start-up nothing is in use yet: the
        // language stays with the built-in texts, as for a missing file.
        if (g_settledLCID != 0)
            lCurrentLCID = g_settledLCID;
        else
            g_settledLCID = lCurrentLCID;
        throw;
    }
    auto texts = std::make_shared<std::map<int32_t, std::string>>();
    for (auto& [id, text] : table.texts)
        (*texts)[id] = cutText(text);
    useTexts(std::move(texts));
    g_settledLCID = lCurrentLCID;
}

// The language files of the program folder: names that begin with the program name and
// "_" and whose last three characters are "LNG", both without regard to case. The code
// is the three characters before the last four, as the name spells them.
void listLanguageFiles()
{
    strAvailableLanguages.clear();
    const std::string prefix = App::EXEName() + "_";
    const std::string suffix = std::string(kExtension).substr(1);
    std::vector<std::string> names;
    for (const std::string& file : fso::FilesIn(App::Path()))
        names.push_back(fso::GetFileName(file));
    // The system listed its folder in name order; the order here does not depend on the
    // file system.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.size() < 7 || !vb::StartsWithNoCase(name, prefix) || !vb::EndsWithNoCase(name, suffix))
            continue;
        strAvailableLanguages.push_back(name.substr(name.size() - 7, 3));
    }
    if (strAvailableLanguages.empty())
        strAvailableLanguages.push_back("");
}

int16_t toInteger16(int32_t n)
{
    if (n < INT16_MIN || n > INT16_MAX)
        throw VbError(6, "Overflow");
    return static_cast<int16_t>(n);
}

} // namespace

void InitalizeLanguages()
{
    StatementGuard guard(
        [](const VbError& e) { ShowErrorMessage("Error in InitalizeLanguages: " + e.description, false); });
    guard([] {
        if (lCurrentLCID == 0)
            lCurrentLCID = UserDefaultLangID();
    });
    std::string code;
    guard([&] { code = LanguageIDToCode(toInteger16(lCurrentLCID)); });
    guard([&] { loadLanguageFile(code); });
    guard([] { listLanguageFiles(); });
    guard([] {
        for (QWidget* form : LoadedForms())
            SetFormFontsForLanguage(*form);
    });
}

std::string LanguageFilePath(const std::string& code)
{
    return App::Path() + "/" + App::EXEName() + "_" + code + kExtension;
}

void SetFormFontsForLanguage(QWidget& form)
{
    try {
        for (QWidget* control : form.findChildren<QWidget*>())
            SetControlFontForLanguage(*control);
    } catch (...) {
    }
}

void SetControlFontForLanguage(QWidget& control)
{
    try {
        const LanguageFont row = LanguageFontFor(lCurrentLCID);
        control.setProperty("Charset", row.charset);
        QFont font = control.font();
        font.setFamily(row.faceName.empty() ? QApplication::font(&control).family()
                                            : QString::fromStdString(row.faceName));
        control.setFont(font);
    } catch (...) {
    }
}

LanguageFont LanguageFontFor(int32_t lcid)
{
    for (const FontRow& row : kFonts)
        if (row.lcid == lcid)
            return {row.charset, row.faceName};
    return {1, ""};
}

std::string LanguageIDToCode(int16_t lcid)
{
    if (lcid == 0)
        return "ENU";
    for (const CodeRow& row : kCodes)
        if (row.lcid == lcid)
            return row.code;
    return "ERROR";
}

int32_t LanguageCodeToID(const std::string& code)
{
    for (const CodeRow& row : kCodes)
        if (code == row.code)
            return row.lcid;
    return kEnglishUnitedStates;
}

std::string GetLanguageDisplayName(int32_t lcid)
{
    return LanguageName(lcid).value_or("(error)");
}

std::string LanguageCodeToDisplayName(const std::string& code)
{
    return GetLanguageDisplayName(LanguageCodeToID(code));
}

void resetLanguageForTesting()
{
    lCurrentLCID = 0;
    strAvailableLanguages.clear();
    g_settledLCID = 0;
    useTexts(nullptr);
}
