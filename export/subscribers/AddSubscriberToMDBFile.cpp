/*
 * Copies one subscriber from the server's recordset into a new row of the backup database. Three
 * rule tables cover the columns that need no decision here, and WriteFields goes through them in
 * order; the clock mode and the time zone, which need a substitute when the source has none, are
 * written between the tables. The voice name comes last, if the option is ticked, and then the row
 * is saved. Each step runs under one shared guard, so a column that fails is reported and the
 * remaining ones are still written.
 */
#include "export/subscribers/AddSubscriberToMDBFile.h"

#include "export/base/OptionControls.h"
#include "export/base/RunLog.h"
#include "export/run/ExportStepFrame.h"
#include "export/run/FieldReaders.h"
#include "export/services/TimeZones.h"
#include "export/subscribers/ExportSubscribers.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <QCheckBox>

namespace {

using enum FieldKind;

// The server versions that gate the rules below, each as four numbers from the most significant
// down. A rule names the gate of the block it belongs to; a rule without one, such as AddressMode,
// is not tied to a version by this table.
constexpr VersionGate k5001 = {5, 0, 0, 1};
constexpr VersionGate k4201 = {4, 2, 0, 1};
constexpr VersionGate k4101 = {4, 1, 0, 1};
constexpr VersionGate k4050 = {4, 0, 5, 0};
constexpr VersionGate k4040 = {4, 0, 4, 0};

// The settings of newer servers, block by block from the newest down, then the columns
// up to the clock pair.
const FieldRule kFieldsBeforeClockMode[] = {
    {"AllowedConversations", "AllowedConversations", NullSafeInt, k5001},
    {"AllowVUI", "AllowVUI", Copy, k5001},
    {"CollectDigitsViaSpeech", "CollectDigitsViaSpeech", NullSafeInt, k5001},
    {"DCRReviewEnabled", "DCRReviewEnabled", Copy, k5001},
    {"DCRReviewTimeout", "DCRReviewTimeout", NullSafeInt, k5001},
    {"DCRSendEnabled", "DCRSendEnabled", Copy, k5001},
    {"DCRSendTimeout", "DCRSendTimeout", NullSafeInt, k5001},
    {"DirectoryHandlerObjectID", "DirectoryHandlerObjectID", NullSafeText, k5001},
    {"EncryptMessages", "EncryptMessages", NullSafeInt, k5001},
    {"SkipAheadTime", "SkipAheadTime", Copy, k5001},
    {"SkipBackTime", "SkipBackTime", Copy, k5001},
    {"SkipPasswordForKnownDevice", "SkipPWForKnownDevice", Copy, k5001},

    {"CommandInterDigitDelay", "CommandInterdigitDelay", NullSafeInt, k4201},
    {"ContinuousAdd", "ContinuousAdd", Copy, k4201},
    {"MsgConfBeforeDelete", "MsgConfBeforeDelete", Copy, k4201},
    {"MsgStatusOnHangup", "MsgStatusOnHangup", Copy, k4201},
    {"NameConfWhenAddressing", "NameConfWhenAddressing", Copy, k4201},
    {"SendConv", "SendConv", Copy, k4201},

    {"JumptoMessagesOnLogin", "JumpToMessagesOnLogin", Copy, k4101},

    {"MenuRetries", "MenuRetries", Copy, k4050},
    {"RepeatMenu", "RepeatMenu", NullSafeInt, k4050},
    {"FirstDigitTimeout", "FirstDigitTimeout", NullSafeInt, k4050},
    {"InterDigitDelay", "InterDigitDelay", NullSafeInt, k4050},
    {"EnableMsgLocator", "EnableMsgLocator", Copy, k4050},
    {"PromptSpeed", "PromptSpeed", Copy, k4050},
    {"SendBroadcastMsg", "SendBroadcastMsg", Copy, k4050},
    {"SendBroadcastMsgMultiSvr", "SendBroadcastMsgMultiSvr", Copy, k4050},
    {"UpdateBroadcastMsg", "UpdateBroadcastMsg", Copy, k4050},
    {"VoiceNameRequired", "VoiceNameRequired", Copy, k4050},

    {"EnAltGreetDontRingPhone", "EnAltGreetDontRingPhone", Copy, k4040},
    {"EnAltGreetPreventMsg", "EnAltGreetPreventMsg", Copy, k4040},
    {"EnAltGreetPreventSkip", "EnAltGreetPreventSkip", Copy, k4040},

    {"AddressMode", "AddressMode"},
    // A Null alias cannot be converted: the column stays unset after an error line.
    {"Alias", "Alias", ConvertedAliasText},
    {"AudioSpeed", "Speed"},
    {"AudioVolume", "Volume"},
    {"BillingID", "BillingID"},
    {"BusinessTelephoneNumber", "BusinessTelephoneNumber"},
    {"CallHandlerObjectID", "CallHandlerObjectID"},
};

// These rules name no gate, so none of the columns is tied to a server version here. The two names
// of a rule can differ, as in ObjectID with SubscriberObjectID, and both have to be kept as they
// stand. DisplayName, ReferralExtension and SMTPAddress ask for NullSafeText; the other rules
// leave the kind to FieldRule's default.
const FieldRule kFieldsBeforeTimezone[] = {
    {"ConversationName", "ConversationName"},
    {"COSObjectID", "COSObjectID"},
    {"DisplayName", "DisplayName", NullSafeText},
    {"DTMFAccessID", "DTMFAccessID"},
    {"ExitAction", "ExitAction"},
    {"ExitConversation", "ExitConversation"},
    {"ExitObjectID", "ExitObjectID"},
    {"ExitObjectIDType", "ExitObjectIDType"},
    {"FaxSendNumber", "FaxSendNumber"},
    {"FirstName", "FirstName"},
    {"GreetByName", "GreetByName"},
    {"HiddenInDirectory", "HiddenInDirectory"},
    {"Language", "Language"},
    {"LastName", "LastName"},
    {"ListInDirectory", "ListInDirectory"},
    {"LocationObjectID", "LocationObjectID"},
    {"ObjectID", "SubscriberObjectID"},
    {"NewMailUser", "NewMailUser"},
    {"PrimaryFaxNumber", "PrimaryFaxNumber"},
    {"PWCantChange", "PWCantChange"},
    {"PWDoesntExpire", "PWDoesntExpire"},
    // The server's own stored form of the phone password, copied as it is.
    {"PWDTMF", "PWDTMF"},
    {"PWLocked", "PWLocked"},
    {"PWMustChange", "PWMustChange"},
    {"ReferralExtension", "ReferralExtension", NullSafeText},
    {"RemoteAddress", "RemoteAddress"},
    {"SayAltGreetWarning", "SayAltGreetWarning"},
    {"SayANI", "SayANI"},
    {"SayCopiedNames", "SayCopiedNames"},
    {"SayDistributionList", "SayDistributionList"},
    {"SayMsgNumber", "SayMsgNumber"},
    {"SaySender", "SaySender"},
    {"SaySenderExtension", "SaySenderExtension"},
    {"SayTimestampAfter", "SayTimestampAfter"},
    {"SayTimeStampBefore", "SayTimestampBefore"},
    {"SayTotalNew", "SayTotalNew"},
    {"SayTotalNewEmail", "SayTotalNewEmail"},
    {"SayTotalNewFax", "SayTotalNewFax"},
    {"SayTotalNewVoice", "SayTotalNewVoice"},
    {"SayTotalReceipts", "SayTotalReceipts"},
    {"SayTotalSaved", "SayTotalSaved"},
    {"SMTPAddress", "SMTPAddress", NullSafeText},
    {"Speed", "Speed"},
    {"StackOrder", "StackOrder"},
    {"SubscriberType", "SubscriberType"},
    {"SwitchID", "SwitchID"},
};

// Kept apart from the table above only so that the time zone can be written between the two; the
// rules are of the same plain form.
const FieldRule kFieldsAfterTimezone[] = {
    {"Undeletable", "Undeletable"},
    {"UseBriefPrompts", "UseBriefPrompts"},
    {"Volume", "Volume"},
};

// Log texts for PackRecording, which serves recordings by field name and takes the wording from
// its caller. The six leading blanks match the "Skipping voice name" line below. Designated
// initialisers must keep the order in which the members are declared, or the code does not
// compile.
const RecordingLines kVoiceNameLines = {
    .missing = "      No voice name recorded for this subscriber",
    .exported = "      voice name exported to blob:",
    .notFound = "(warning) voice name for subscriber not found at path=",
    .storedAs = "(debug) StreamPath property in the Olvane database=:",
    .notFoundTail = ".  It's best to run Tallyscan with the optional WAV file cleanup option prior to exporting data "
                    "with VELKAR, however this will not cause any problems with the backup.",
};

} // namespace

// Both recordsets belong to the caller: rsSource must stand on the subscriber to copy, and this
// function does not move it. Nothing is returned, so problems are reported only through the guard
// and the log.
void AddSubscriberToMDBFile(db::ado::Recordset& rsSource, db::dao::Recordset& rsSubscribers)
{
    StatementGuard guard = StepGuard("AddSubscriberToMDBFile", ErrorForm::RowWriter);

    // A new record has to be open before any field is set, since the assignments below fill that
    // record until Update saves it.
    guard([&] { rsSubscribers.AddNew(); });
    WriteFields(rsSource, rsSubscribers, kFieldsBeforeClockMode, guard);

    // A Null clock mode is stored as -1, and the 24-hour column takes the program's default.
    // Otherwise both columns get the source value unchanged: a ClockMode of 1 is written as 1 to
    // each.
    if (guard.test([&] { return rsSource.Fields("ClockMode").Value().isNull(); })) {
        guard([&] { rsSubscribers.Fields("ClockMode") = db::Value(int16_t{-1}); });
        guard([&] { rsSubscribers.Fields("IsClockMode24Hour") = db::Value(Use24HourDefault); });
    } else {
        guard([&] { rsSubscribers.Fields("ClockMode") = rsSource.Fields("ClockMode").Value(); });
        guard([&] { rsSubscribers.Fields("IsClockMode24Hour") = rsSource.Fields("ClockMode").Value(); });
    }

    WriteFields(rsSource, rsSubscribers, kFieldsBeforeTimezone, guard);

    // The source value is copied only when its text is not empty; otherwise the row gets the hash
    // of the local time zone, so the column is not left without a zone.
    if (guard.test([&] { return strAvoidNull(rsSource, "TimezoneID") != ""; }))
        guard([&] { rsSubscribers.Fields("TimezoneID") = rsSource.Fields("TimeZoneID").Value(); });
    else
        guard([&] { rsSubscribers.Fields("TimezoneID") = db::Value(lLocalTimeZoneHash); });

    WriteFields(rsSource, rsSubscribers, kFieldsAfterTimezone, guard);

    // The recording goes into the same open record, so it has to be packed before Update. With the
    // option off, a log line notes that the name was left out.
    if (guard.test([] { return optionControls().chkIncludeSubscriberVoiceNames->isChecked(); }))
        PackRecording(rsSource, rsSubscribers, "VoiceName", kVoiceNameLines, guard);
    else
        guard([] { LogLine("      Skipping voice name"); });

    // Saves the row. It is a guarded step of its own, so it is still tried after a column has
    // failed, and the row then lacks only what could not be written.
    guard([&] { rsSubscribers.Update(); });
}
