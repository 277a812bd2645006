/*
 * Fills the shared table of export procedures with the functions that do the work. Code that calls
 * through the table needs only its declaration, while this one place includes the headers of the
 * implementing modules. Nothing is exported here: the assignments only store functions, so their
 * order has no effect, but they have to be made before the first call through the table.
 */
#include "export/ExportWiring.h"

#include "export/handlers/ExportCallHandlers.h"
#include "export/handlers/ExportContactRules.h"
#include "export/handlers/ExportMenuEntries.h"
#include "export/handlers/ExportMessagingRules.h"
#include "export/handlers/ExportRoutingRules.h"
#include "export/membership/PublicDLsDomino.h"
#include "export/membership/modPublicDLs_AD.h"
#include "export/messages/ExportSubscriberMessages_Olvane.h"
#include "export/messages/MessageStoreLogon.h"
#include "export/run/ExportSteps.h"
#include "export/selection/frmChooseSubscribersToBackup.h"
#include "export/selection/frmLimitedBackup.h"
#include "export/selection/modHotMode.h"
#include "export/services/modUpdateCheck.h"
#include "export/subscribers/ExportMWIDevices.h"
#include "export/subscribers/ExportNotificationDeviceInfo.h"
#include "export/subscribers/ExportPrivateDLs.h"
#include "export/subscribers/ExportSubscribers.h"
#include "export/system/ExportAlternateExtensions.h"
#include "export/system/ExportCOS.h"
#include "export/system/ExportInterviewers.h"
#include "export/system/ExportLocations.h"
#include "export/system/ExportMRU.h"
#include "export/system/ExportNameLookupHandlers.h"
#include "export/system/ExportPublicDLs.h"
#include "export/system/ExportRestrictionTables.h"
#include "export/system/ExportSchedules.h"
#include "export/system/ExportSwitchInfo.h"

void wireExportProcedures()
{
    // Must stay a reference: with a copy, the assignments would fill a local object and the shared
    // table would remain as it was. Calling the function again just stores the same functions once
    // more.
    [[maybe_unused]] ExportProcedures& p = exportProcedures();
    p.StartBackgroundVersionCheck = StartBackgroundVersionCheck;
    p.ExportRoutingRules = ExportRoutingRules;
    p.ExportCallHandlers = ExportCallHandlers;
    p.ExportMenuEntries = ExportMenuEntries;
    p.ExportMessagingRules = ExportMessagingRules;
    p.ExportContactRules = ExportContactRules;
    p.ExportSubscribers = ExportSubscribers;
    p.ExportNotificationDeviceInfo = ExportNotificationDeviceInfo;
    p.ExportMWIDevices = ExportMWIDevices;
    p.ExportPrivateDLs = ExportPrivateDLs;
    p.ExportSwitchInfo = ExportSwitchInfo;
    p.ExportCOS = ExportCOS;
    p.ExportLocations = ExportLocations;
    p.ExportSchedules = ExportSchedules;
    p.ExportRestrictionTables = ExportRestrictionTables;
    p.ExportPublicDLs = ExportPublicDLs;
    p.ExportInterviewers = ExportInterviewers;
    p.ExportNameLookupHandlers = ExportNameLookupHandlers;
    p.ExportAlternateExtensions = ExportAlternateExtensions;
    p.ExportMRU = ExportMRU;
    // Step 21 from Active Directory, or through GroupDump from a Domino directory.
    p.ExportDLMembership_AD = modPublicDLs_AD::ExportDLMembership;
    // The filter file variants sit in slots of their own beside the full membership export, so the
    // caller chooses between them; nothing here decides which one runs.
    p.ExportPublicDLMembership_AD_BasedOnFilterFile = modPublicDLs_AD::ExportPublicDLMembership_AD_BasedOnFilterFile;
    p.bCanConnectToADForDLMembershipWalk = modPublicDLs_AD::bCanConnectToADForDLMembershipWalk;
    // The Active Directory and Domino modules both have a function named ExportDLMembership. The
    // qualifier picks the right one, and the suffix of the slot must match it: with the two
    // swapped, a caller asking for one directory would get the other's export.
    p.ExportDLMembership_Domino = modPublicDLs_Domino::ExportDLMembership;
    p.ExportPublicDLMembership_Domino_BasedOnFilterFile =
        modPublicDLs_Domino::ExportPublicDLMembership_Domino_BasedOnFilterFile;
    // The message store and the first message database, then step 22.
    p.InitMessageExport = InitMessageExport;
    p.ExportSubscriberMessages_Olvane = ExportSubscriberMessages_Olvane;
    // Message export follows the same pattern as membership: one slot for the general procedure
    // and one for the variant driven by a filter file.
    p.ExportSubscriberMessagesBasedOnFilterFile = ExportSubscriberMessagesBasedOnFilterFile;
    // Hot mode and the limited backup: the chosen objects' dependencies, the counts, the dialog.
    p.GatherDependencyInformation = GatherDependencyInformation;
    p.UpdateCountsonForm = UpdateCountsonForm;
    // Putting the dialogs behind slots as well lets the calling code open them without including
    // the form headers.
    p.ShowLimitedBackupDialog = ShowLimitedBackupDialog;
    // Here the slot and the function have different names, so a search for one does not find the
    // callers of the other.
    p.ShowBackupSubscriberChooser = ShowChooseSubscribersToBackup;
}
