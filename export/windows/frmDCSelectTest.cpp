// The domain controller dialog, driven by its controls' object names on the offscreen
// platform: the first controller by default, asking the system, an empty view, a domain
// without a controller, and closing without a choice.

#include "export/windows/frmDCSelect.h"

#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/testing/CoreTestFixture.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>

namespace {

// strManualDC is global, so each test starts it at "EARLIER", which makes an untouched value
// visible, and clears it afterwards for the tests that follow.
class frmDCSelectTest : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        // A plain table takes the place of the server view; the dialog's query needs only its name
        // and the two columns.
        makeServerDatabase("CREATE TABLE vw_ADDomain (DomainName TEXT COLLATE NOCASE, CurrentDC TEXT COLLATE NOCASE);");
        strManualDC = "EARLIER";
    }
    void TearDown() override
    {
        strManualDC.clear();
        CoreTestFixture::TearDown();
    }

    // EXPECT is used because ASSERT cannot stand in a function that returns a value. A wrong name
    // therefore still returns null, and the callers use the pointer directly.
    template <class T> static T* child(QWidget& dialog, const char* name)
    {
        T* found = dialog.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static void clickOK(QWidget& dialog) { child<QPushButton>(dialog, "cmdOK")->click(); }
};

TEST_F(frmDCSelectTest, OKChoosesTheSelectedControllerOrAsksTheSystem)
{
    // The blanks around DC01 test the trimming, and the NULL tests a domain without a controller.
    runOnServerDatabase("INSERT INTO vw_ADDomain VALUES ('corp.example', ' DC01.corp.example '), "
                        "('lab.example', 'DC02.lab.example'), ('nodc.example', NULL)");
    struct Case
    {
        int row; // -1: left as shown
        bool askWindows;
        std::string chosen;
    };
    // Row -1 relies on the default selection and gives "DC01.corp.example". Row 0 with the box
    // ticked gives "", and so does row 2, whose controller is NULL.
    for (const Case& c : {Case{-1, false, "DC01.corp.example"}, Case{1, false, "DC02.lab.example"}, Case{0, true, ""},
                          Case{2, false, ""}}) {
        // Reset for each case, so that an empty result proves that OK wrote it.
        strManualDC = "EARLIER";
        frmDCSelect dialog;
        dialog.show();
        QTableWidget* grid = child<QTableWidget>(dialog, "myGrid");
        ASSERT_EQ(grid->rowCount(), 3);
        EXPECT_EQ(grid->item(0, frmDCSelect::ColIndex("Domain"))->text(), "corp.example");
        EXPECT_EQ(grid->item(2, frmDCSelect::ColIndex("DomainController"))->text(), "");
        if (c.row >= 0)
            grid->selectRow(c.row);
        if (c.askWindows) {
            child<QCheckBox>(dialog, "chkGetDomainControllerFromWindows")->click();
            EXPECT_FALSE(grid->isEnabled());
        }
        clickOK(dialog);
        EXPECT_EQ(strManualDC, c.chosen) << c.row;
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(prompt::shown().empty());
    }
}

TEST_F(frmDCSelectTest, AnEmptyViewLeavesOnlyAskingTheSystem)
{
    frmDCSelect dialog;
    dialog.show();
    // The message comes from the constructor, before OK is clicked.
    ASSERT_EQ(prompt::shown().size(), 1u);
    EXPECT_EQ(prompt::shown()[0].text, "No domain information found in the vw_ADDomain view - the local system is not "
                                       "configured/functioning properly.");
    clickOK(dialog);
    ASSERT_EQ(prompt::shown().size(), 2u);
    EXPECT_EQ(prompt::shown()[1].text, "You must select a domain controller first");
    EXPECT_EQ(strManualDC, "EARLIER");
    EXPECT_TRUE(dialog.isVisible());
    // Ticking the box makes OK valid even without rows.
    child<QCheckBox>(dialog, "chkGetDomainControllerFromWindows")->click();
    clickOK(dialog);
    EXPECT_EQ(strManualDC, "");
}

TEST_F(frmDCSelectTest, ClosingThroughTheFrameKeepsTheEarlierChoice)
{
    runOnServerDatabase("INSERT INTO vw_ADDomain VALUES ('corp.example', 'DC01')");
    frmDCSelect dialog;
    dialog.show();
    // Closing this way does not go through cmdOK_Click, the only place where the dialog writes the
    // choice.
    dialog.close();
    EXPECT_EQ(strManualDC, "EARLIER");
}

TEST_F(frmDCSelectTest, AFailingViewIsShown)
{
    // Without the table the query itself fails.
    runOnServerDatabase("DROP TABLE vw_ADDomain");
    frmDCSelect dialog;
    ASSERT_FALSE(prompt::shown().empty());
    // Finding the text at position 0 checks only the beginning, since the rest is the database's
    // own description.
    EXPECT_EQ(prompt::shown()[0].text.rfind("Error in GetServers on frmDCSelect:", 0), 0u) << prompt::shown()[0].text;
}

} // namespace
