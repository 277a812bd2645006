#pragma once
// The about box: the program's version, the maker's lines and logos, and the only place
// where the user changes the interface language. The main window's About command shows
// it modally. A pick from its language menu makes that language current for the rest of
// the run: the language file is reloaded (modLanguage.h), every loaded window gets the
// new language's fonts, and every loaded window that offers a relabelling operation
// (LoadedForms.h) sets its captions again.
//
// The box is loaded on first use (created, then Form_Load), hidden by cmdOK and reused
// by the next About command, which shows it as it was (version and language menu are
// not rebuilt). Its close box unloads it; the next About command loads it anew.

#include <QDialog>

#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

// The version as the about box shows it: the major number with its leading blank, ".",
// the minor number, " Build" and the revision with its leading blank (" 7.0 Build 128").
std::string AboutVersionText(int major, int minor, int revision);

class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    QLabel* picLogo;
    QLabel* picProductLogo;
    QLabel* lblVersionTitle;
    QLabel* lblVersion;
    QLabel* lblCopyright; // the legal line naming the maker
    QLabel* lblLegal1;
    QLabel* lblLegal2;
    QLabel* lblAddress1;
    QLabel* lblAddress2;
    QLabel* lblChangeLanguage; // acts as a link: a click opens mnuSelectLanguage
    QPushButton* cmdOK;
    // The pop-up language menu (in no menu bar) and its entries, indexed from 0; entry 0
    // exists from the start. Each entry carries its language id as decimal text in its
    // "Tag" property.
    QMenu* mnuSelectLanguage;
    std::vector<QAction*> mnuLanguageList;

    // Sets the captions from myLoadResString: the window (1006), cmdOK (2023), the address
    // lines (2024, 2029), lblChangeLanguage (2018), the legal lines (2030, 2020), the
    // maker's line (2019), lblVersionTitle (2031), mnuSelectLanguage (2026). A caption
    // that fails is passed over silently.
    void frmAbout_Auto_Init();

    // The load: captions, the version text, InitalizeLanguages, then the language menu
    // from strAvailableLanguages (one entry per language file, captioned with the
    // language's name; without any, entry 0 with string 2032 standing for 1033). A failing
    // step is shown (not logged) as "Error in FormLoad routine:" + its description, and
    // the next step runs. Called once per load by forms::frmAbout().
    void Form_Load();

    // Hides the box; it stays loaded.
    void cmdOK_Click();
    // Opens the language menu as a pop-up at the mouse position.
    void lblChangeLanguage_Click();
    // Makes entry Index's language current: the hourglass, lCurrentLCID from the entry's
    // tag, InitalizeLanguages, then for every loaded window its fonts, its relabelling
    // operation and a repaint of its controls; the normal pointer. Every failure is passed
    // over silently.
    void mnuLanguageList_Click(int Index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The close box unloads the box.
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* addLanguageEntry();
};

namespace forms {
// The about box, loaded on first use and after each unload.
::frmAbout& frmAbout();
// True while the about box is loaded.
bool frmAboutLoaded();
} // namespace forms
