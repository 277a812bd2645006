#pragma once
// The fixture of the language, about-box and language-switch tests: a program folder
// without language files, the locale environment set to a known language, and
// afterwards the program back at its start (no language loaded, the main window's
// captions and fonts built-in, the about box unloaded).

#include "export/base/LoadedForms.h"
#include "export/services/LanguageFile.h"
#include "export/services/StringTable.h"
#include "export/services/modLanguage.h"
#include "export/testing/CoreTestFixture.h"
#include "export/windows/frmAbout.h"
#include "export/windows/frmMain.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

class LanguageTestFixture : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        for (int i = 0; i < 3; ++i)
            if (const char* v = std::getenv(kLocaleVariables[i]))
                m_savedLocale[i] = v;
        setUserLocale("en_US.UTF-8");
        resetLanguage();
    }

    void TearDown() override
    {
        if (forms::frmAboutLoaded())
            forms::frmAbout().close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        resetLanguage();
        for (int i = 0; i < 3; ++i) {
            if (m_savedLocale[i])
                setenv(kLocaleVariables[i], m_savedLocale[i]->c_str(), 1);
            else
                unsetenv(kLocaleVariables[i]);
        }
        CoreTestFixture::TearDown();
    }

    // The user's default language, as the environment tells it.
    static void setUserLocale(const char* locale) { setenv("LC_ALL", locale, 1); }

    // Writes VELKARExport_<code>.lng into the program folder.
    void writeLanguageFile(const std::string& code, int32_t lcid, const std::map<int32_t, std::string>& texts) const
    {
        writeProgramFile("VELKARExport_" + code + ".lng", FormatLanguageFile({lcid, texts}));
    }

    void writeProgramFile(const std::string& name, const std::string& content) const
    {
        std::ofstream(programFolder + "/" + name, std::ios::binary) << content;
    }

    // Copies a shipped language file into the program folder.
    void copyShippedLanguage(const std::string& code) const
    {
        const std::string name = "VELKARExport_" + code + ".lng";
        std::filesystem::copy_file(std::string(VELKAR_SOURCE_DIR) + "/export/services/languages/" + name,
                                   programFolder + "/" + name, std::filesystem::copy_options::overwrite_existing);
    }

    // No language loaded, and the windows with the built-in captions and fonts.
    static void resetLanguage()
    {
        lCurrentLCID = 1033;
        for (QWidget* form : LoadedForms())
            SetFormFontsForLanguage(*form);
        resetLanguageForTesting();
        forms::frmMain().frmMain_Auto_Init();
    }

private:
    static constexpr const char* kLocaleVariables[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> m_savedLocale[3];
};
