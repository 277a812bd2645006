#pragma once
// Export step 21 on a server whose directory is Active Directory: which subscribers
// belong to which public distribution list, flattened through nested groups to any
// depth, into the backup table PublicDistributionListMembers (DLObjectID,
// SubscriberObjectID, SubscriberAlias). The lists come from the backup's table
// PublicDistributionLists (all lists) or from the list filter file (selected lists); each
// list's group is bound in the directory by its GUID through the domain controller chosen
// by hand (strManualDC) or else the one the workstation's domain reports, and every
// subscriber (vw_Subscriber_Global, matched by DirectoryID) found anywhere below it is
// recorded once for it. The driver calls the check before the run and the step; none of
// these procedures counts its failures against the run's error budget, and none ends the
// process.

#include <string>

namespace modPublicDLs_AD {

// Step 21 for every list of PublicDistributionLists, in table order. Without lists:
// the message "No public distribution lists backed up, skipping membership extraction.";
// without subscribers: "No subscribers found on the local installation.  Skipping Public
// DL membership export." (a box unless the run is silent, never logged). Failures are
// logged as "(error) <number> (<description>) in procedure ExportDLMembership of Module
// modPublicDLs_AD" and the step goes on.
void ExportDLMembership();

// Step 21 for the lists named in the list filter file. A missing file is logged as an
// error and recorded as event 3; a line with fewer than two fields, or naming a list the
// server no longer has, is logged and passed over. A silent run records event 5 at the
// end of the file.
void ExportPublicDLMembership_AD_BasedOnFilterFile();

// Walks one group under the current top list: binds to it, records each user or contact
// that is a subscriber (once per top list; a second arrival logs "        **Duplicate: "
// with the member's name), and walks each nested group in turn. A group already walked
// under this top list logs "            List referenced earlier in processing" and is not
// walked again; a group that cannot be bound logs its failure and "        Group could
// not be found bound to with that LDAP string", and is tried again if met again. A member
// that cannot be read is logged and the walk goes on with the next.
void ExportPublicDLMembers(const std::string& strDirectoryID);

// The duplicate check: true when the step already recorded the subscriber for the list.
// False, after the line "(error) rsDLMembers recordset is not open in
// bSubscriberAlreadyAMemberofDL routine in modPublicDLs", when the step's table is not open.
bool bSubscriberAlreadyAMemberofDL(const std::string& strDLObjectID, const std::string& strSubscriberObjectID);

// The driver's check before a run: true when the first list to walk can be bound in the
// directory. False after the first-list lookup's own message, or after showing (and
// logging) why the bind failed, a text also put on the clipboard when there is a display.
bool bCanConnectToADForDLMembershipWalk();

// The first list the step would walk, for the check before the run: true with its
// display name, alias, DTMF access id and directory id. False when membership is not
// chosen, when no list has a directory id, when the filter file is missing (no message)
// or names no such list (a message).
bool bFetchFirstDLDirectoryID(std::string& strDisplayName, std::string& strAlias, std::string& strDTMFAccessID,
                              std::string& strDirectoryID);

// The LDAP path of a group: "LDAP://", the domain controller, "/<GUID=", the id and ">".
std::string GroupLDAPPath(const std::string& strDirectoryID);

} // namespace modPublicDLs_AD
