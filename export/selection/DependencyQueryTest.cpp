// The one query of what a chosen object references directly, run on the demo server
// through the program's ODBC connection and compared with the same references found by
// walking the server's rows in plain C++.

#include "export/selection/DependencyQuery.h"

#include "demo/DemoServerFixture.h"
#include "export/testing/CoreTestFixture.h"
#include "export/testing/DemoServerWalk.h"
#include "platform/db/Ado.h"
#include "platform/db/VbError.h"

#include <set>

namespace {

// Builds a fresh demo database for each test. The query reads it through ReadDependencies, while
// DemoServerWalk reads the same folder's rows directly, which gives an independent answer to
// compare with.
class DependencyQueryTest : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, as in any override that extends a fixture; the server
        // database must exist before the demo rows are built into it.
        CoreTestFixture::SetUp();
        makeServerDatabase("");
        db::ado::closeCachedConnections();
        demo::buildServerFixture(machineFolder + "/OlvaneDb", machineFolder, demo::DemoServerSize{12});
    }

    static std::set<DependencyTuple> queried(DependencySource source, const std::string& objectId,
                                             const std::string& subscriberObjectId)
    {
        const std::vector<DependencyRow> rows = ReadDependencies(source, objectId, subscriberObjectId);
        std::set<DependencyTuple> out;
        // A missing id is compared as an empty text, since the tuples hold plain strings.
        for (const DependencyRow& r : rows)
            out.emplace(r.objectType, r.objectId.value_or(""), r.alias);
        // A set would silently swallow a repeated row, so the sizes are compared to show that
        // UNION left none.
        EXPECT_EQ(out.size(), rows.size()) << "a row the union returned twice";
        return out;
    }
};

TEST_F(DependencyQueryTest, EveryObjectOfTheDemoServerReferencesWhatItsRowsSay)
{
    // Runs every object of the four kinds through both readers and compares the results as sets,
    // so the server's row order does not matter.
    const DemoServerWalk walk(machineFolder + "/OlvaneDb");
    size_t withDependencies = 0;
    const auto check = [&](DependencySource source, const std::string& objectId, const std::string& subscriberId) {
        const std::set<DependencyTuple> expected = walk.dependenciesOf(source, objectId, subscriberId);
        EXPECT_EQ(queried(source, objectId, subscriberId), expected) << objectId;
        withDependencies += expected.empty() ? 0 : 1;
    };
    for (const auto& [callHandlerId, subscriberId] : walk.subscribers())
        check(DependencySource::Subscriber, callHandlerId, subscriberId);
    // The second id is left empty from here on because only the subscriber list has a branch that
    // binds it.
    for (const std::string& id : walk.idsOf("vw_CallHandler", "CallHandlerObjectID"))
        check(DependencySource::CallHandler, id, "");
    for (const std::string& id : walk.idsOf("vw_NameLookupHandler", "NameLookupHandlerObjectID"))
        check(DependencySource::NameLookupHandler, id, "");
    for (const std::string& id : walk.idsOf("vw_InterviewHandler", "InterviewHandlerObjectID"))
        check(DependencySource::InterviewHandler, id, "");
    // Two empty sets also compare equal, so without this count the test would pass on a server
    // with no references.
    EXPECT_GT(withDependencies, 20u) << "the demo server's objects reference one another";
}

TEST_F(DependencyQueryTest, IdsAreValuesNeverPartOfTheQuery)
{
    const DemoServerWalk walk(machineFolder + "/OlvaneDb");
    const auto [callHandlerId, subscriberId] = walk.subscribers().front();
    // Proves that this subscriber has references, so the empty results below come from the altered
    // ids and not from missing data.
    ASSERT_FALSE(queried(DependencySource::Subscriber, callHandlerId, subscriberId).empty());
    // The third text starts with the real id. Pasted into the SQL it would close the quote and
    // find rows; as a bound value it equals no id.
    for (const std::string& hostile :
         {std::string("' OR '1'='1"), std::string("x') OR 1=1 --"), callHandlerId + "' --"})
        EXPECT_TRUE(queried(DependencySource::Subscriber, hostile, hostile).empty()) << hostile;
}

TEST_F(DependencyQueryTest, AServerWithoutTheHandlerViewFailsTheQuery)
{
    // Each of the subscriber's branches joins vw_Handler, so dropping it makes the whole query
    // fail, whichever ids are bound. The empty second id therefore plays no part.
    runOnServerDatabase("DROP VIEW vw_Handler");
    const DemoServerWalk walk(machineFolder + "/OlvaneDb");
    EXPECT_THROW(ReadDependencies(DependencySource::Subscriber, walk.subscribers().front().first, ""), VbError);
}

} // namespace
