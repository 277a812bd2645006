// The members of the data-object layer's, the core-service manager's and the log
// manager's interfaces, and of the host object that holds a log manager, sit at the
// vtable slots their callers use.

#include "platform/olvane/KxLogMgr.h"
#include "platform/olvane/KxQmMgr.h"
#include "platform/olvane/KxTesk.h"
#include "platform/olvane/testing/VtableSlot.h"

#include <gtest/gtest.h>

namespace {

// Compares where each listed interface member sits in its vtable with a number written by hand. A
// row pairs a pointer to a member, turned into a slot by vtableSlot, with the slot that callers
// count on, and the single test builds the rows and then walks them. No object is created and no
// interface method is called, so the result depends only on how the interfaces are declared.
// Adding, removing or reordering a virtual member ahead of a listed one moves its slot and fails
// its row.
struct Slot
{
    // Printed when the row fails. Nothing ties this text to the member pointer beside it, so a
    // renamed member needs both changed by hand.
    const char* member;
    // Worked out from the declaration while the table is built, counted from zero with the
    // inherited members included.
    size_t slot;
    // The fixed side of the comparison: callers reach the member by this position, so a mismatch
    // calls for restoring the order of the declaration, not for changing the number.
    size_t expected;
};

// Rows are independent of each other, so their order has no meaning and a new member needs only a
// new row.
TEST(KxTeskSlotsTest, EachMemberSitsAtItsSlot)
{
    // IUnknown takes slots 0 to 2 and IDispatch 3 to 6, so the first member after them is at 7, as
    // get_Type is; IKxTeskQmComponent::Initialize at 3 comes straight after IUnknown. Members
    // without a row still count: Get at 8 and GetMany at 10 leave slot 9 between them, and one
    // more virtual there would push GetMany to 11. GetMany is expected at 10 through
    // IKxTeskMailUser too, which holds the derived interface to the property manager's layout.
    const Slot kSlots[] = {
        {"IKxTeskObject::get_Type", vtableSlot(&IKxTeskObject::get_Type), 7},
        {"IKxTeskPropertyManager::Get", vtableSlot(&IKxTeskPropertyManager::Get), 8},
        {"IKxTeskPropertyManager::GetMany", vtableSlot(&IKxTeskPropertyManager::GetMany), 10},
        {"IKxTeskPropertyManager::GetStream", vtableSlot(&IKxTeskPropertyManager::GetStream), 13},
        {"IKxTeskPropertyManager::DumpCacheToString", vtableSlot(&IKxTeskPropertyManager::DumpCacheToString), 21},
        {"IKxTeskManager::CreateTeskSession", vtableSlot(&IKxTeskManager::CreateTeskSession), 8},
        {"IKxTeskManager::Initialize", vtableSlot(&IKxTeskManager::Initialize), 15},
        {"IKxTeskQmComponent::Initialize", vtableSlot(&IKxTeskQmComponent::Initialize), 3},
        {"IKxTeskSession::get_Directory", vtableSlot(&IKxTeskSession::get_Directory), 8},
        {"IKxTeskSession::get_CurrentUser", vtableSlot(&IKxTeskSession::get_CurrentUser), 10},
        {"IKxTeskSession::Logon", vtableSlot(&IKxTeskSession::Logon), 14},
        {"IKxTeskSession::GetDirectory", vtableSlot(&IKxTeskSession::GetDirectory), 19},
        {"IKxTeskSession::LogonEx", vtableSlot(&IKxTeskSession::LogonEx), 20},
        {"IKxTeskDirectory::get_MailUsers", vtableSlot(&IKxTeskDirectory::get_MailUsers), 23},
        {"IKxTeskMailUsers::get_Subscribers", vtableSlot(&IKxTeskMailUsers::get_Subscribers), 11},
        {"IKxTeskMailUsers::FindByAlias", vtableSlot(&IKxTeskMailUsers::FindByAlias), 19},
        {"IKxTeskIterator::get_Count", vtableSlot(&IKxTeskIterator::get_Count), 9},
        {"IKxTeskIterator::First", vtableSlot(&IKxTeskIterator::First), 11},
        {"IKxTeskIterator::Next", vtableSlot(&IKxTeskIterator::Next), 12},
        {"IKxTeskIterator::SimpleFilter", vtableSlot(&IKxTeskIterator::SimpleFilter), 17},
        {"IKxTeskIterator::SetFilter", vtableSlot(&IKxTeskIterator::SetFilter), 18},
        {"IKxTeskMailUser::GetMany", vtableSlot(&IKxTeskMailUser::GetMany), 10},
        {"IKxTeskMailUser::get_Inbox", vtableSlot(&IKxTeskMailUser::get_Inbox), 23},
        {"IKxTeskMailUser::get_DisplayName", vtableSlot(&IKxTeskMailUser::get_DisplayName), 35},
        {"IKxTeskMailUser::CreateMessage", vtableSlot(&IKxTeskMailUser::CreateMessage), 43},
        {"IKxTeskInbox::get_Count", vtableSlot(&IKxTeskInbox::get_Count), 9},
        {"IKxTeskInbox::get_All", vtableSlot(&IKxTeskInbox::get_All), 10},
        {"IKxTeskMessage::get_Sender", vtableSlot(&IKxTeskMessage::get_Sender), 24},
        {"IKxTeskMessage::get_Attachments", vtableSlot(&IKxTeskMessage::get_Attachments), 26},
        {"IKxTeskMessage::get_Subject", vtableSlot(&IKxTeskMessage::get_Subject), 27},
        {"IKxTeskMessage::get_AllAudioStreams", vtableSlot(&IKxTeskMessage::get_AllAudioStreams), 33},
        {"IKxTeskAttachments::get_Enum", vtableSlot(&IKxTeskAttachments::get_Enum), 10},
        {"IKxTeskAudioList::get_Count", vtableSlot(&IKxTeskAudioList::get_Count), 9},
        {"IKxTeskAudioList::First", vtableSlot(&IKxTeskAudioList::First), 12},
        {"IKxTeskAudioList::Next", vtableSlot(&IKxTeskAudioList::Next), 13},
        {"IKxTeskAudioListEntry::get_Item", vtableSlot(&IKxTeskAudioListEntry::get_Item), 7},
        {"IKxTeskAudioListEntry::get_Key", vtableSlot(&IKxTeskAudioListEntry::get_Key), 9},
        {"IKxQmMgr::GetCorventState", vtableSlot(&IKxQmMgr::GetCorventState), 10},
        {"IKxQmMgr::FindQmComponentsEx", vtableSlot(&IKxQmMgr::FindQmComponentsEx), 11},
        {"IKxLogManager::IsLevelEnabled", vtableSlot(&IKxLogManager::IsLevelEnabled), 9},
        {"IKxLogManager::RegisterApplication", vtableSlot(&IKxLogManager::RegisterApplication), 13},
        {"IKxLogManager::WriteText", vtableSlot(&IKxLogManager::WriteText), 27},
        {"IKxLogManager::LogEventType0", vtableSlot(&IKxLogManager::LogEventType0), 14},
        {"IKxLogManager::LogEventType1", vtableSlot(&IKxLogManager::LogEventType1), 15},
        {"IKxLogManager::LogEventType2", vtableSlot(&IKxLogManager::LogEventType2), 16},
        {"IKxLogManager::LogSourceEvent", vtableSlot(&IKxLogManager::LogSourceEvent), 21},
        {"IKxLogManager::WriteTrace", vtableSlot(&IKxLogManager::WriteTrace), 25},
        {"IKxLogManager::Initialize", vtableSlot(&IKxLogManager::Initialize), 28},
        {"IKxLogManager::Operation29", vtableSlot(&IKxLogManager::Operation29), 29},
        {"IKxLogManager::Operation30", vtableSlot(&IKxLogManager::Operation30), 30},
        {"IKxLogManager::Operation31", vtableSlot(&IKxLogManager::Operation31), 31},
        {"IKxLogManager::Operation32", vtableSlot(&IKxLogManager::Operation32), 32},
        {"IKxLogManager::Operation35", vtableSlot(&IKxLogManager::Operation35), 35},
        {"IKxLogManager::Operation36", vtableSlot(&IKxLogManager::Operation36), 36},
        {"IKxLogManager::Operation37", vtableSlot(&IKxLogManager::Operation37), 37},
        {"IKxLogManager::Operation44", vtableSlot(&IKxLogManager::Operation44), 44},
        {"IKxLogManager::Operation45", vtableSlot(&IKxLogManager::Operation45), 45},
        {"IKxObjectHost::GetSubObject", vtableSlot(&IKxObjectHost::GetSubObject), 7},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run names every member that moved;
    // the first shifted row often explains those after it in the same interface.
    for (const Slot& s : kSlots)
        EXPECT_EQ(s.slot, s.expected) << s.member;
}

} // namespace
