#pragma once
// Export step 21 on a server whose directory is a Domino directory (module
// modPublicDLs_Domino): the flat membership of public distribution lists, every
// subscriber found anywhere below a list recorded once as a member of that list in
// PublicDistributionListMembers. Each group is read by running the program folder's
// GroupDump/GroupDump (by absolute path, with an argument vector, under a time limit);
// its rows (GroupDump/GroupMemberLine.h) name the group's subscribers and its nested
// groups, which are followed once per top list. Called by the export driver; nothing
// here stops the run.

#include <cstdint>
#include <string>

namespace modPublicDLs_Domino {

// Every list of the backup's table PublicDistributionLists. Refuses, with a message,
// a program folder without the "GroupDump" folder and a server whose DominoAddressBook
// does not hold exactly one row (both also logged as error lines: the backup lacks the
// membership); without lists or subscribers it only shows a message. A failure is
// logged as "(error) <n> (<description>) in procedure ExportDLMembership of Module
// modPublicDLs_Domino" and the step goes on.
void ExportDLMembership();

// The lists named in the list filter file (strDLFilterFile), looked up among the
// server's lists that have a directory id. Also refuses a missing GroupDump program; a
// missing filter file logs an error line and writes event 3; a silent run writes event
// 5 at the end.
void ExportPublicDLMembership_Domino_BasedOnFilterFile();

// Runs GroupDump for one group (its directory id trimmed; strName for log lines),
// records its subscribers under the current top list and follows its nested groups.
// A group already run under the current top list is logged and not run again. A group
// that GroupDump could not read completely, or that did not finish in time, is logged
// as an error line.
void ProcessPublicDLMembers(const std::string& strDirectoryID, const std::string& strName);

// Records the subscriber whose DirectoryID is strMemberDirectoryID as a member of the
// current top list, unless no subscriber has that id (passed over silently) or the
// pair is already recorded (logged as a duplicate with the subscriber's alias).
void AddSubscriberToDLMembershipTable(const std::string& strDLObjectID, const std::string& strMemberDirectoryID);

// True when rsDLMembers already holds the pair; false when it is not open (logged) or empty.
bool bSubscriberAlreadyAMemberofDL(const std::string& strDLObjectID, const std::string& strSubscriberObjectID);

// The longest a GroupDump run may take before it is stopped (10 minutes unless set).
void setGroupDumpTimeLimitForTesting(int32_t lMilliseconds);

} // namespace modPublicDLs_Domino
