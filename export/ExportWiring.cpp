#include "export/ExportWiring.h"

#include "export/handlers/ExportCallHandlers.h"
#include "export/handlers/ExportRoutingRules.h"
#include "export/membership/modPublicDLs_AD.h"
#include "export/run/ExportSteps.h"
#include "export/services/modUpdateCheck.h"
#include "export/subscribers/ExportMWIDevices.h"
#include "export/subscribers/ExportNotificationDeviceInfo.h"
#include "export/subscribers/ExportPrivateDLs.h"
#include "export/subscribers/ExportSubscribers.h"

void wireExportProcedures()
{
    [[maybe_unused]] ExportProcedures& p = exportProcedures();
    p.StartBackgroundVersionCheck = StartBackgroundVersionCheck;
    p.ExportRoutingRules = ExportRoutingRules;
    p.ExportCallHandlers = ExportCallHandlers;
    p.ExportSubscribers = ExportSubscribers;
    p.ExportNotificationDeviceInfo = ExportNotificationDeviceInfo;
    p.ExportMWIDevices = ExportMWIDevices;
    p.ExportPrivateDLs = ExportPrivateDLs;
    // Step 21 from Active Directory; a Domino back end finds its two slots empty.
    p.ExportDLMembership_AD = modPublicDLs_AD::ExportDLMembership;
    p.ExportPublicDLMembership_AD_BasedOnFilterFile = modPublicDLs_AD::ExportPublicDLMembership_AD_BasedOnFilterFile;
    p.bCanConnectToADForDLMembershipWalk = modPublicDLs_AD::bCanConnectToADForDLMembershipWalk;
}
