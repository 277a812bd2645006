/*
 * Prepares the database and filter file paths for chooser tests and drives a chooser window as a
 * user would, through its named boxes and its view button. SetUp adds the rows below to the demo
 * database. checkFills then runs each case through fill, and reads the outcome back from the grid,
 * the recorded message boxes and the count box. The recorded boxes are shared state, so they are
 * taken and cleared between fills.
 */
#include "export/testing/ChooserTestFixture.h"

#include "demo/DemoServerSql.h"
#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/selection/ChooserGrid.h"
#include "export/testing/TestScreenshot.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>

namespace {

// Subscribers: ann and bob share extension 100 as a number (bob's is written 0100, and he
// has the alternate ids 120 and 130); o'brien has an empty extension and dan none; carl's
// primary extension is 500 with the alternate 150; "smith, j" holds a comma; arch is an
// archived mailbox; nocos names a class of service the server lacks; josé needs more
// than ASCII.
const char* const kServerRows = R"SQL(
INSERT INTO vw_COS (COSObjectID, TextName) VALUES ('{COS-1}', 'Staff'), ('{COS-2}', 'Managers');
INSERT INTO vw_Subscriber (SubscriberObjectID, Alias, FirstName, LastName, DisplayName, DTMFAccessID,
                           SubscriberType, CallHandlerObjectID, COSObjectID) VALUES
  ('{S1}', 'ann', 'Ann', 'Lee', 'Ann Lee', '100', 1, '{CH-1}', '{COS-1}'),
  ('{S2}', 'bob', 'Bob', 'Smith', 'Bob Smith', '0100', 1, '{CH-2}', '{COS-1}'),
  ('{S3}', 'o''brien', 'Pat', 'O''Brien', 'Pat O''Brien', '', 3, '{CH-3}', '{COS-2}'),
  ('{S4}', 'carl', 'Carl', 'Jones', 'Carl Jones', '500', 1, '{CH-4}', '{COS-2}'),
  ('{S5}', 'arch', 'Archie', 'Ved', 'Archived Annie', '300', 0, '{CH-5}', '{COS-1}'),
  ('{S6}', 'nocos', 'No', 'Cos', 'No Cos', '600', 1, '{CH-6}', '{COS-GONE}'),
  ('{S7}', 'dan', 'Dan', NULL, 'Dan', NULL, 1, '{CH-7}', '{COS-1}'),
  ('{S8}', 'smith, j', 'Jo', 'Smith', 'Jo Smith', '700', 1, '{CH-8}', '{COS-1}'),
  ('{S9}', 'josé', 'José', 'Ruiz', 'José Ruiz', '900', 1, '{CH-9}', '{COS-1}');
INSERT INTO vw_DTMFAccessID (DTMFAccessID, ParentObjectID) VALUES
  ('100', '{S1}'), ('0100', '{S2}'), ('120', '{S2}'), ('130', '{S2}'), ('500', '{S4}'), ('150', '{S4}'),
  ('300', '{S5}'), ('600', '{S6}'), ('700', '{S8}'), ('900', '{S9}');
INSERT INTO vw_DistributionList (SystemDListObjectID, Alias, DisplayName, DirectoryID, DTMFAccessID) VALUES
  ('{L1}', 'sales', ' Sales Team ', 'D1', '200'),
  ('{L2}', 'support', 'Support Desk', 'D2', '0201'),
  ('{L3}', 'nodir', 'No Directory', NULL, '202'),
  ('{L4}', 'o''neil', 'O''Neil Group', 'D4', NULL),
  ('{L5}', 'blank', 'Blank Extension', 'D5', ''),
  ('{L6}', 'a,b', 'Comma Group', 'D6', '206');
)SQL";

} // namespace

// The base comes first because it creates the folders that the database file and the filter paths
// lie in.
void ChooserTestFixture::SetUp()
{
    CoreTestFixture::SetUp();
    makeServerDatabase(demo::demoServerSql());
    // Needs the tables of the demo SQL run just above, since these statements insert rows and
    // create nothing.
    runOnServerDatabase(kServerRows);
    strSubscriberFilterFile = programFolder + "/SubscriberMessageBackupFilterTable.velkar.txt";
    strDLFilterFile = programFolder + "/DistributionListMembershipFilterTable.velkar.txt";
}

// Both paths are globals that the base does not reset. Left set, they would point a later test
// into a folder that the base deletes here.
void ChooserTestFixture::TearDown()
{
    strSubscriberFilterFile.clear();
    strDLFilterFile.clear();
    CoreTestFixture::TearDown();
}

std::vector<std::string> ChooserTestFixture::column(chooser::ChooserWindow& window, const char* key)
{
    std::vector<std::string> texts;
    for (int row = 0; row < window.myGrid->rowCount(); ++row)
        texts.push_back(window.myGrid->Text(row, key));
    return texts;
}

// Copies the texts before clearing the record, so a second call returns just the boxes shown since
// this one.
std::vector<std::string> ChooserTestFixture::takeShown()
{
    std::vector<std::string> texts;
    for (const prompt::Shown& s : prompt::shown())
        texts.push_back(s.text);
    prompt::clearShown();
    return texts;
}

// Writes the same limits into each box whose name ends in RangeLow or RangeHigh, so a caller need
// not know which pair a mode reads. Inputs left blank clear their text boxes, which keeps values
// of an earlier fill from leaking in.
void ChooserTestFixture::fill(chooser::ChooserWindow& window, int mode, const Inputs& inputs)
{
    // A failure here leaves fill alone; the calling function carries on with its next statement.
    ASSERT_TRUE(window.ChooseMode(mode)) << mode;
    auto lineEdits = window.findChildren<QLineEdit*>();
    for (QLineEdit* box : lineEdits) {
        const QString name = box->objectName();
        if (name.endsWith("RangeLow"))
            box->setText(QString::fromStdString(inputs.low));
        else if (name.endsWith("RangeHigh"))
            box->setText(QString::fromStdString(inputs.high));
    }
    child<QLineEdit>(window, "txtCSVPath")->setText(QString::fromStdString(inputs.csvPath));
    child<QLineEdit>(window, "txtDisplayNameSubString")->setText(QString::fromStdString(inputs.subString));
    // A chooser may have no class of service list. A blank name leaves the list at its present
    // choice, unlike the text boxes above.
    if (window.ComSubscribersCOS && !inputs.cos.empty())
        window.ComSubscribersCOS->setCurrentText(QString::fromStdString(inputs.cos));
    // Comes last, so that the click finds the mode and all inputs in place.
    child<QPushButton>(window, "cmdView")->click();
}

void ChooserTestFixture::checkFills(chooser::ChooserWindow& window, const std::vector<FillCase>& cases,
                                    const char* countBox, const std::string& picture)
{
    window.show();
    for (const FillCase& c : cases) {
        fill(window, 1);
        // Drops the boxes of the mode 1 fill, so that c.shown is compared with those of the case
        // alone.
        takeShown();
        fill(window, c.mode, c.inputs);
        EXPECT_EQ(column(window, "Alias"), c.aliases) << c.name;
        EXPECT_EQ(takeShown(), c.shown) << c.name;
        // The count must agree with the expected aliases: a case with two aliases expects the text
        // "2".
        EXPECT_EQ(child<QLineEdit>(window, countBox)->text().toStdString(), std::to_string(c.aliases.size())) << c.name;
        // Cases with the same mode share one picture name.
        saveScreenshot(window, picture + "_mode" + std::to_string(c.mode));
    }
}

// Binary mode keeps line ends and encoding exactly as given. The stream is a temporary, closed at
// the end of its statement, so the file is complete when the path is returned.
std::string ChooserTestFixture::writeProgramFile(const std::string& name, const std::string& bytes) const
{
    const std::string path = programFolder + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}
