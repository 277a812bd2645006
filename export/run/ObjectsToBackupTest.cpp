// The table ObjectsToBackup: the rows its two writers add, the rows they refuse to add
// twice, and the counts by type.

#include "export/run/ObjectsToBackup.h"

#include "export/base/Globals.h"
#include "export/testing/CoreTestFixture.h"
#include "platform/db/Dao.h"

#include <string>
#include <vector>

namespace {

// The functions under test reach the database through their own ADO connection, while the fixture
// reads the rows back through the DAO handle dbBackup. A row therefore has to be really stored,
// not just pending, before a test can see it.
class ObjectsToBackupTest : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        openBackupFromTemplate();
    }

    // Every row as "ObjectID|SubscriberObjectID|DisplayName|ObjectType|Selected", "<null>" for Null.
    static std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        auto table = dbBackup->OpenRecordset("ObjectsToBackup");
        // Rows are collected in the order the table yields them, and the expectations list them in
        // the order they were added.
        for (table->MoveFirst(); !table->Eof(); table->MoveNext()) {
            std::string row;
            for (const char* f : {"ObjectID", "SubscriberObjectID", "DisplayName", "ObjectType", "Selected"}) {
                const db::Value v = table->Fields(f).Value();
                // A row string that is still empty marks the first column, which gets no
                // separator. This holds because ObjectID has text in these tests, and a Null would
                // still add its own word.
                row += (row.empty() ? "" : "|") + (v.isNull() ? std::string("<null>") : v.toText());
            }
            out.push_back(row);
        }
        return out;
    }
};

TEST_F(ObjectsToBackupTest, AChosenSubscriberCarriesItsCallHandlerAndItsOwnIdAndIsAddedOnce)
{
    EXPECT_TRUE(AddChosenSubscriberForBackup("{CH-ANN-0001}", "{SUB-ANN-01}", "ann"));
    // Handler and alias differ from the first call and the subscriber id differs only in case, so
    // the refusal shows that this id alone decides.
    EXPECT_FALSE(AddChosenSubscriberForBackup("{CH-OTHER-01}", "{sub-ann-01}", "ann again")) << "case-blind";
    EXPECT_TRUE(AddChosenSubscriberForBackup("{CH-BOB-0001}", "{SUB-BOB-01}", "bob"));

    EXPECT_EQ(rows(), (std::vector<std::string>{"{CH-ANN-0001}|{SUB-ANN-01}|ann|1|True",
                                                "{CH-BOB-0001}|{SUB-BOB-01}|bob|1|True"}));
    EXPECT_TRUE(bSubscriberIsListedForBackup("{SUB-ANN-01}"));
    EXPECT_FALSE(bSubscriberIsListedForBackup("{CH-ANN-0001}")) << "found by its own id, not its handler's";
    EXPECT_TRUE(bObjectIsListedForBackup("{CH-ANN-0001}"));
}

struct DependencyCase
{
    const char* name;
    std::string objectId;
    BackupObjectType type;
    bool added;
};

TEST_F(ObjectsToBackupTest, ADependencyIsAddedUnselectedOnlyForANewIdOfTenCharactersOrMore)
{
    ASSERT_TRUE(AddChosenSubscriberForBackup("{CH-ANN-0001}", "{SUB-ANN-01}", "ann"));
    // The cases share one table and depend on their order: the first stores {CH-SYS-0001}, which
    // is why the second and fourth are refused, and the third meets the handler id of the
    // subscriber chosen above. Nine characters padded with blanks to fifteen still count as nine.
    const DependencyCase cases[] = {
        {"a new call handler", "{CH-SYS-0001}", BackupObjectType::CallHandler, true},
        {"the same again", "{CH-SYS-0001}", BackupObjectType::CallHandler, false},
        {"an id a chosen subscriber row holds", "{ch-ann-0001}", BackupObjectType::CallHandler, false},
        {"the same id as another type", "{CH-SYS-0001}", BackupObjectType::InterviewHandler, false},
        {"ten characters", "0123456789", BackupObjectType::NameLookupHandler, true},
        {"nine characters", "012345678", BackupObjectType::InterviewHandler, false},
        {"nine characters in blanks", "   012345678   ", BackupObjectType::InterviewHandler, false},
        {"empty", "", BackupObjectType::CallHandler, false},
    };
    for (const DependencyCase& c : cases)
        EXPECT_EQ(AddDependencyForBackup(c.objectId, "handler", c.type), c.added) << c.name;

    // Of the eight cases only two left a row, behind the chosen subscriber; the refused ones
    // changed nothing.
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"{CH-ANN-0001}|{SUB-ANN-01}|ann|1|True", "{CH-SYS-0001}|<null>|handler|3|False",
                                        "0123456789|<null>|handler|6|False"}));
}

TEST_F(ObjectsToBackupTest, ASubscriberDependencyKeepsItsOwnIdAndCountsGoByTypeWhateverTheSelection)
{
    ASSERT_TRUE(AddChosenSubscriberForBackup("{CH-ANN-0001}", "{SUB-ANN-01}", "ann"));
    // Passing the subscriber's own id fills SubscriberObjectID, the column the lookup below
    // searches.
    ASSERT_TRUE(AddDependencyForBackup("{CH-BOB-0001}", "bob", BackupObjectType::Subscriber, "{SUB-BOB-01}"));
    ASSERT_TRUE(AddDependencyForBackup("{IH-0000001}", "interview", BackupObjectType::InterviewHandler));

    EXPECT_TRUE(bSubscriberIsListedForBackup("{SUB-BOB-01}"));
    // The lookup ignores Selected, so a subscriber listed as a dependency also blocks a chosen
    // row.
    EXPECT_FALSE(AddChosenSubscriberForBackup("{CH-BOB-0001}", "{SUB-BOB-01}", "bob")) << "already listed";
    // One chosen row and one dependency row make 2.
    EXPECT_EQ(CountObjectsListedForBackup(BackupObjectType::Subscriber), 2);
    EXPECT_EQ(CountObjectsListedForBackup(BackupObjectType::InterviewHandler), 1);
    EXPECT_EQ(CountObjectsListedForBackup(BackupObjectType::CallHandler), 0);
}

} // namespace
