#pragma once
// The world of a chooser test: a server database with the demo server's views and a few
// subscribers, classes of service, access ids and lists that show the choosers' cases;
// the filter files' paths in the temporary program folder; helpers that drive a chooser
// through its controls' object names.

#include "export/base/LoadedForms.h"
#include "export/selection/ChooserWindow.h"
#include "export/testing/CoreTestFixture.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <string>
#include <vector>

class ChooserTestFixture : public CoreTestFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    template <class T> static T* child(QWidget& window, const char* name)
    {
        T* found = window.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The loaded chooser of a kind, or nullptr.
    template <class Form> static Form* loadedForm()
    {
        Form* found = nullptr;
        for (QWidget* w : LoadedForms())
            if (auto* form = qobject_cast<Form*>(w))
                found = form;
        return found;
    }

    // Clicks a main-window "Choose" button: the chooser appears modeless; filled and
    // clicked again, the same window shows with its rows; closed and clicked again, a new
    // one with an empty grid. Closes it at the end.
    template <class Form> static void checkChooseButton(QPushButton* button, int rowsOfModeOne)
    {
        button->click();
        Form* first = loadedForm<Form>();
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->isVisible());
        EXPECT_FALSE(first->isModal());
        fill(*first, 1);
        button->click();
        EXPECT_EQ(loadedForm<Form>(), first);
        EXPECT_EQ(first->myGrid->rowCount(), rowsOfModeOne) << "grid and ticks unchanged";
        first->close();
        EXPECT_EQ(loadedForm<Form>(), nullptr);
        button->click();
        Form* second = loadedForm<Form>();
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, first);
        EXPECT_EQ(second->myGrid->rowCount(), 0);
        second->close();
        QApplication::processEvents();
    }

    // The texts of one column of the grid, top to bottom.
    static std::vector<std::string> column(chooser::ChooserWindow& window, const char* key);
    // The texts of the boxes shown so far, and then forgets them.
    static std::vector<std::string> takeShown();

    // Chooses a mode by its number, types the inputs a mode reads into the boxes named,
    // and presses the fill button.
    struct Inputs
    {
        std::string low, high; // the range boxes
        std::string csvPath;   // txtCSVPath
        std::string subString; // txtDisplayNameSubString
        std::string cos;       // the class of service's name in ComSubscribersCOS
    };
    static Inputs withRange(const std::string& low, const std::string& high) { return {low, high, "", "", ""}; }
    static Inputs withSubString(const std::string& text) { return {"", "", "", text, ""}; }
    static Inputs withCos(const std::string& name) { return {"", "", "", "", name}; }
    static Inputs withCsv(const std::string& path) { return {"", "", path, "", ""}; }
    static void fill(chooser::ChooserWindow& window, int mode, const Inputs& inputs = {"", "", "", "", ""});

    // A fill and what it must give: the grid's aliases and the boxes shown.
    struct FillCase
    {
        const char* name;
        int mode;
        Inputs inputs;
        std::vector<std::string> aliases;
        std::vector<std::string> shown;
    };
    // Runs each case after a fill of mode 1 (so every fill must empty the grid first) and
    // compares the aliases, the boxes and the count box (countBox); saves a picture of
    // the window after each case as <picture>_mode<n>.
    static void checkFills(chooser::ChooserWindow& window, const std::vector<FillCase>& cases, const char* countBox,
                           const std::string& picture);

    // Writes a file in the program folder and returns its path.
    std::string writeProgramFile(const std::string& name, const std::string& bytes) const;
};
