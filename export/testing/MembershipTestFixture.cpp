/*
 * Adds a running slapd directory to the subscriber world and ties it to the program through
 * strManualDC. A test fills the server and backup tables with the add methods, calls
 * startDirectory if it needs a directory, and reads the outcome with memberRows. The directory
 * lives until TearDown, which stops it before the base world is taken down.
 */
#include "export/testing/MembershipTestFixture.h"

#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "platform/db/Dao.h"

void MembershipTestFixture::SetUp()
{
    SubscriberTestFixture::SetUp();
    // The variable outlives a single test, so it is emptied at both ends to keep one test's
    // directory address out of the next.
    strManualDC.clear();
}

void MembershipTestFixture::TearDown()
{
    directory.reset();
    strManualDC.clear();
    SubscriberTestFixture::TearDown();
}

// The LDIF is written first because the server is started from that file. A failed ASSERT_TRUE
// leaves only this function: strManualDC then stays empty and the calling test runs on unless it
// checks for a fatal failure.
void MembershipTestFixture::startDirectory(const demo::DirectoryLdif& ldif, const demo::SlapdOptions& options)
{
    const std::string path = directoryFolder.path() + "/directory.ldif";
    ldif.write(path);
    directory = std::make_unique<demo::SlapdServer>(directoryFolder.path(), path, options);
    ASSERT_TRUE(directory->started()) << directory->error();
    strManualDC = directory->server();
}

void MembershipTestFixture::addSubscriber(const std::string& objectId, const std::string& alias,
                                          const std::string& directoryId) const
{
    addServerRow("vw_Subscriber_Global", {{"SubscriberObjectID", db::Value(objectId)},
                                          {"Alias", db::Value(alias)},
                                          {"DirectoryID", db::Value(directoryId)}});
}

// Directory id and name are taken as db::Value, so a test can also store Null in them.
void MembershipTestFixture::addBackupList(const std::string& objectId, const db::Value& directoryId,
                                          const db::Value& displayName) const
{
    dbBackup->Execute("INSERT INTO PublicDistributionLists (ObjectID, DirectoryID, DisplayName) VALUES (?, ?, ?)",
                      {db::Value(objectId), directoryId, displayName});
}

void MembershipTestFixture::addServerList(const std::string& objectId, const std::string& alias,
                                          const db::Value& directoryId, const std::string& displayName) const
{
    // All lists share the access id "9900", so it can't serve to tell them apart.
    addServerRow("vw_DistributionList", {{"SystemDListObjectID", db::Value(objectId)},
                                         {"Alias", db::Value(alias)},
                                         {"DisplayName", db::Value(displayName)},
                                         {"DirectoryID", directoryId},
                                         {"DTMFAccessID", db::Value(std::string("9900"))}});
}

std::vector<std::string> MembershipTestFixture::memberRows() const
{
    // Each row becomes list id, subscriber id and alias joined by "|", as in "L1|S1|jdoe" if
    // shown() leaves texts unchanged, so one comparison covers the whole row.
    std::vector<std::string> rows;
    for (const Row& row : backupRows("PublicDistributionListMembers"))
        rows.push_back(shown(valueOf(row, "DLObjectID")) + "|" + shown(valueOf(row, "SubscriberObjectID")) + "|" +
                       shown(valueOf(row, "SubscriberAlias")));
    return rows;
}
