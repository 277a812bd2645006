#pragma once
// The procedures the export driver calls: the 22 export steps and the services of the
// message, membership and selection subsystems that the start-up and the driver use.
// They live in the step directories, which build on this one, so the program fills
// this table when it starts (export/ExportWiring.cpp); tests fill it with fakes. A
// step whose procedure is empty shows and logs its caption and calls nothing.

#include <functional>
#include <string>

struct ExportProcedures
{
    // Steps 1 to 20 and 22, in the order of the step table.
    std::function<void()> ExportRoutingRules;
    std::function<void()> ExportSwitchInfo;
    std::function<void()> ExportCOS;
    std::function<void()> ExportLocations;
    std::function<void()> ExportSchedules;
    std::function<void()> ExportPublicDLs;
    std::function<void()> ExportInterviewers;
    std::function<void()> ExportNameLookupHandlers;
    std::function<void()> ExportAlternateExtensions;
    std::function<void(bool& bPrimary)> ExportCallHandlers;
    std::function<void()> ExportSubscribers;
    std::function<void()> ExportNotificationDeviceInfo;
    std::function<void()> ExportMenuEntries;
    std::function<void()> ExportMessagingRules;
    std::function<void()> ExportContactRules;
    std::function<void()> ExportMWIDevices;
    std::function<void()> ExportRestrictionTables;
    std::function<void()> ExportMRU;
    std::function<void()> ExportPrivateDLs;
    std::function<void()> ExportSubscriberMessages_Olvane;
    std::function<void()> ExportSubscriberMessagesBasedOnFilterFile;

    // Step 21, by directory back end and list option.
    std::function<void()> ExportDLMembership_Domino;
    std::function<void()> ExportDLMembership_AD;
    std::function<void()> ExportPublicDLMembership_Domino_BasedOnFilterFile;
    std::function<void()> ExportPublicDLMembership_AD_BasedOnFilterFile;

    // Message store, directory and selection services of the preparation and start-up.
    // Without InitMessageExport the message store cannot be reached; without
    // bCanConnectToADForDLMembershipWalk the directory cannot be reached.
    std::function<bool(std::string& strMessageDBPath)> InitMessageExport;
    std::function<bool()> bCanConnectToADForDLMembershipWalk;
    std::function<void()> GatherDependencyInformation;
    std::function<void()> UpdateCountsonForm;
    // The limited-backup dialog, shown modal; true when subscribers were chosen into the
    // new backup database, false when there is nothing to back up.
    std::function<bool()> ShowLimitedBackupDialog;
    // The backup subscriber chooser the limited-backup dialog opens, modal: the number of
    // subscribers it wrote into ObjectsToBackup; 0 when it was closed or cancelled or failed.
    std::function<int()> ShowBackupSubscriberChooser;
    // The update-check hook started at the end of start-up.
    std::function<void(const std::string& url, const std::string& title)> StartBackgroundVersionCheck;
};

// The program's one table.
ExportProcedures& exportProcedures();
