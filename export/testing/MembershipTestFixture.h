#pragma once
// The world of a membership step test: the subscriber step world (server database,
// backup copied from the template, run log) with a directory of its own, served by a
// slapd on 127.0.0.1 from an LDIF that each test builds, chosen as the domain controller
// through strManualDC.

#include "demo/DirectoryLdif.h"
#include "demo/SlapdDirectory.h"
#include "demo/testing/LdifMembership.h"
#include "export/testing/SubscriberTestFixture.h"
#include "tools/testing/TempFolder.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class MembershipTestFixture : public SubscriberTestFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the test's directory from the LDIF and names it as the domain controller.
    void startDirectory(const demo::DirectoryLdif& ldif, const demo::SlapdOptions& options = {});

    // A subscriber of vw_Subscriber_Global.
    void addSubscriber(const std::string& objectId, const std::string& alias, const std::string& directoryId) const;
    // A public list of the backup (as step 6 writes it) and of the server's vw_DistributionList.
    void addBackupList(const std::string& objectId, const db::Value& directoryId, const db::Value& displayName) const;
    void addServerList(const std::string& objectId, const std::string& alias, const db::Value& directoryId,
                       const std::string& displayName) const;

    // The rows of PublicDistributionListMembers as "DLObjectID|SubscriberObjectID|SubscriberAlias".
    std::vector<std::string> memberRows() const;
    // The run log's lines that contain a text.
    std::vector<std::string> lines(const std::string& text) const { return logLinesWith(text); }

    tools::TempFolder directoryFolder;
    std::unique_ptr<demo::SlapdServer> directory;
};
