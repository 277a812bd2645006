#include "export/ExportWiring.h"

#include "export/handlers/ExportCallHandlers.h"
#include "export/handlers/ExportRoutingRules.h"
#include "export/membership/PublicDLsDomino.h"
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
    p.ExportDLMembership_Domino = modPublicDLs_Domino::ExportDLMembership;
    p.ExportPublicDLMembership_Domino_BasedOnFilterFile =
        modPublicDLs_Domino::ExportPublicDLMembership_Domino_BasedOnFilterFile;
}
