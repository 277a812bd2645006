/*
 * Holds the option table as constant data and answers two questions about it: all rows in saving
 * order, or the one row belonging to a control. Nothing here touches a control or the registry;
 * callers apply the member pointers to their own OptionControls.
 */
#include "export/services/OptionRows.h"

namespace {

using C = OptionControls;
constexpr OptionGroup kMain = OptionGroup::MainWindow;
constexpr OptionGroup kDialog = OptionGroup::Dialog;

// Table order and read step are independent: the subscriber message box is saved first but read
// tenth, after its two option buttons at 8 and 9. Of the speed ticks exactly one is on in each
// state: medium by design, low in hot mode. The last two numbers are given for number boxes only,
// such as 30 days within 5 to 90.
const OptionRow kOptionRows[] = {
    // registry name, control, group, design value, hot mode, read step
    {"IncludeSubscriberMessages", &C::chkIncludeSubscriberMessages, kMain, 0, HotMode::Off, 10},
    {"IncludeSubscriberMessagesALL", &C::optIncludeMessagesForAllSubscribers, kMain, 1, HotMode::Off, 8},
    {"IncludeSubscriberMessagesSELECTED", &C::optIncludeMessagesForSelectedSubscribers, kMain, 0, HotMode::Off, 9},
    {"IncludeSubscriberVoiceNames", &C::chkIncludeSubscriberVoiceNames, kMain, 1, HotMode::On, 1},
    {"IncludeSubscriberPrivateLists", &C::chkIncludeSubscriberPrivateDLs, kMain, 1, HotMode::On, 2},
    {"IncludeSubscriberGreetings", &C::chkIncludeSubscriberGreetings, kMain, 1, HotMode::On, 3},
    {"IncludeCallHandlerVoiceNames", &C::chkIncludeHandlerVoiceNames, kMain, 1, HotMode::On, 4},
    {"IncludeCallHandlerGreetings", &C::chkIncludeHandlerGreetings, kMain, 1, HotMode::On, 5},
    {"IncludeDistributionListVoiceNames", &C::chkIncludeDLVoiceName, kMain, 0, HotMode::On, 6},
    {"IncludeDistributionListMembers", &C::chkIncludeDLMembershipInfo, kMain, 0, HotMode::Off, 7},
    {"IncludeDLMembershipALL", &C::optIncludeMembershipForAllLists, kMain, 1, HotMode::Kept, 11},
    {"IncludeDLMembershipSELECTED", &C::optIncludeMembershipForSelectedLists, kMain, 0, HotMode::Kept, 12},

    {"LogFileDays", &C::txtLogFileDays, kDialog, 30, HotMode::Kept, 1, 5, 90},
    {"BackupsToSave", &C::txtBackupsToSave, kDialog, 5, HotMode::Kept, 2, 1, 30},
    {"RestartMessageMonitorAfterMessageBackup", &C::chkForceMessageMonitorRestart, kDialog, 0, HotMode::Kept, 3},
    {"ProcSpeedHigh", &C::mnuProcSpeedHigh, kDialog, 0, HotMode::Off, 4},
    {"ProcSpeedMed", &C::mnuProcSpeedMedium, kDialog, 1, HotMode::Off, 5},
    {"ProcSpeedLow", &C::mnuProcSpeedLow, kDialog, 0, HotMode::On, 6},
};

} // namespace

// The span views a static array, so it and pointers to its rows stay valid throughout the run.
std::span<const OptionRow> OptionRows()
{
    return kOptionRows;
}

// Variants are equal only when both the control type and the member agree.
const OptionRow* OptionRowOf(const OptionControl& control)
{
    for (const OptionRow& row : kOptionRows) {
        if (row.control == control)
            return &row;
    }
    return nullptr;
}
