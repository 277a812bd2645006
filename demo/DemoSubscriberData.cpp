/*
 * Turns a subscriber's number into repeatable rows by modular arithmetic, so the same number gives
 * the same data on each run. The free functions supply the id, type and settings for a
 * subscriber's own row, while SubscriberDataWriter writes what hangs off that row: devices with
 * rules, an indicator, and lists with members. Many special cases depend on the slot, the number
 * modulo 20, and a slot means the same subscriber in each function, so a case moved in one place
 * may need moving in another. Row ids are computed from a kind and a number, which lets rows refer
 * to each other without any lookup.
 */
#include "demo/DemoSubscriberData.h"

#include "demo/DemoObjectIds.h"
#include "demo/DemoObjectTypes.h"
#include "demo/DemoStreamFiles.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace demo {

namespace {

// Device kinds as the server numbers them.
constexpr int64_t kPhoneDevice = 1;
constexpr int64_t kTextPagerDevice = 4;

// A North American number of the demo's exchange: "+1 425 555 0123".
std::string phoneNumber(int line)
{
    // The modulo keeps a non-negative line to four digits, so the text is 15 characters and fits
    // the buffer. Larger lines wrap: 2000 + 8000 and 9000 + 1000 both end in "0000".
    char text[32];
    std::snprintf(text, sizeof text, "+1 425 555 %04d", line % 10000);
    return text;
}

// The phone password as the server keeps it: a one-way hash, 32 hexadecimal digits.
std::string storedPhonePassword(int n)
{
    // The digits come from an object id with its dashes taken out; no password is hashed. Two
    // subscribers differ here as far as their generated ids do.
    std::string id = demoObjectId("PhonePassword", n);
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    return id;
}

// Gives a braced list a type, so that it can stand as one branch of a conditional expression, as
// the pager's criteria need.
std::vector<uint8_t> byteList(std::initializer_list<uint8_t> bytes)
{
    return std::vector<uint8_t>(bytes);
}

} // namespace

// Needs n to be zero or more, because a negative remainder would index outside the table.
// Subscriber 34 falls in slot 14 and gets type 10; slot 7 is the archived type 0 that writeLists
// refers to.
int64_t demoSubscriberType(int n)
{
    static constexpr std::array<int64_t, 20> kTypes = {1, 1, 1, 3, 1, 1, 1, 0, 1, 1, 1, 1, 3, 1, 10, 1, 1, 1, 2, 1};
    return kTypes[static_cast<size_t>(n % 20)];
}

// The administrator's id is of its own kind, so number 0 of the kind "Subscriber" is not used
// here. List members get their ids through this function too, which keeps them equal to the
// subscribers' own.
std::string demoSubscriberId(int n)
{
    return n == 0 ? demoObjectId("Subscriber.Administrator", 0) : demoObjectId("Subscriber", n);
}

// The slot cases repeat every twenty subscribers, but values taken from n modulo 3, 37 or 50 run
// out of step with them: subscriber 0 has speed 100 and subscriber 20, in the same slot, has 75.
// The remote address and business number follow the type passed in, so it must be the type stored
// in the same row.
std::vector<Field> demoSubscriberSettings(int n, int64_t type, const std::string& exitObjectId)
{
    const int slot = n % 20;
    const bool administrator = n == 0;
    const bool newUser = slot == 9;
    // Speed and volume use the same remainder of n, so they move as pairs: 100 with 50, 125 with
    // 60, 75 with 40.
    const std::array<int64_t, 3> kSpeeds = {100, 125, 75};
    const std::array<int64_t, 3> kVolumes = {50, 60, 40};
    // The referral extension is set, blank, or not set at all.
    const FixtureValue referral = slot % 7 == 3   ? FixtureValue(std::string("0"))
                                  : slot % 7 == 4 ? FixtureValue(std::string(" "))
                                                  : kNull;
    // Slots 2, 8 and 14 have a fax number, and both fax columns get the same one. Subscriber 22
    // gets "+1 425 555 9022".
    const FixtureValue fax = slot % 6 == 2 ? FixtureValue(phoneNumber(9000 + n)) : kNull;

    // Slot 9 is a new user whose password must also be changed at once, and slot 15 has neither
    // menu retries nor a repeat count. The second switch turns up once in fifty subscribers, first
    // at number 49.
    return {
        {"DirectoryHandlerObjectID", slot % 4 == 0 ? FixtureValue(demoObjectId("DirectoryHandler", 0)) : kNull},
        {"SwitchID", int64_t{n % 50 == 49 ? 1 : 0}},
        {"RemoteAddress", type == 10 ? FixtureValue("SMTP:remote" + std::to_string(n) + "@partner.example") : kNull},
        {"BillingID", slot % 5 == 0 ? FixtureValue("CC-" + std::to_string(4000 + n % 37)) : kNull},
        {"BusinessTelephoneNumber", type == 2 ? kNull : FixtureValue(phoneNumber(2000 + n))},
        {"PrimaryFaxNumber", fax},
        {"FaxSendNumber", fax},
        {"ReferralExtension", referral},
        {"ConversationName", slot == 12 ? "SubMenuAlternate" : "SubMenu"},
        {"AllowedConversations", int64_t{3}},
        {"AllowVUI", yesNo(n % 3 == 0)},
        {"CollectDigitsViaSpeech", int64_t{n % 4 == 0 ? 1 : 0}},
        {"Speed", kSpeeds[static_cast<size_t>(n) % kSpeeds.size()]},
        {"Volume", kVolumes[static_cast<size_t>(n) % kVolumes.size()]},
        {"PromptSpeed", int64_t{slot == 4 ? 150 : 100}},
        {"AddressMode", int64_t{n % 2}},
        {"StackOrder", int64_t{n % 3}},
        {"UseBriefPrompts", yesNo(n % 2 == 1)},
        {"GreetByName", yesNo(n % 3 != 1)},
        {"NewMailUser", yesNo(newUser)},
        {"ExitAction", int64_t{2}},
        {"ExitConversation", "PHGreeting"},
        {"ExitObjectID", exitObjectId},
        {"ExitObjectIDType", kTypeCallHandler},
        {"PWDTMF", storedPhonePassword(n)},
        {"PWCantChange", yesNo(administrator)},
        {"PWDoesntExpire", yesNo(administrator || slot == 1)},
        {"PWLocked", yesNo(slot == 17)},
        {"PWMustChange", yesNo(newUser)},
        {"SkipPWForKnownDevice", yesNo(n % 4 == 1)},
        {"EncryptMessages", int64_t{n % 3}},
        {"DCRReviewEnabled", yesNo(n % 2 == 0)},
        {"DCRReviewTimeout", int64_t{n % 2 == 0 ? 10 : 5}},
        {"DCRSendEnabled", yesNo(n % 5 != 0)},
        {"DCRSendTimeout", int64_t{3}},
        {"SkipAheadTime", int64_t{5000}},
        {"SkipBackTime", int64_t{slot == 6 ? 3000 : 5000}},
        // Left unset by an older server's upgrade for some subscribers.
        {"CommandInterdigitDelay", slot == 8 ? kNull : FixtureValue(int64_t{1500})},
        {"ContinuousAdd", yesNo(n % 3 == 2)},
        {"MsgConfBeforeDelete", yesNo(n % 4 != 3)},
        {"MsgStatusOnHangup", yesNo(n % 2 == 0)},
        {"NameConfWhenAddressing", yesNo(true)},
        {"SendConv", int64_t{n % 2}},
        {"JumpToMessagesOnLogin", yesNo(n % 5 == 1)},
        {"MenuRetries", slot == 15 ? kNull : FixtureValue(int64_t{3})},
        {"RepeatMenu", slot == 15 ? kNull : FixtureValue(int64_t{1})},
        {"FirstDigitTimeout", int64_t{5000}},
        {"InterDigitDelay", int64_t{3000}},
        {"EnableMsgLocator", yesNo(n % 3 == 0)},
        {"SendBroadcastMsg", yesNo(administrator)},
        {"SendBroadcastMsgMultiSvr", yesNo(administrator)},
        {"UpdateBroadcastMsg", yesNo(administrator)},
        {"VoiceNameRequired", yesNo(n % 2 == 0)},
        {"EnAltGreetDontRingPhone", yesNo(slot == 2)},
        {"EnAltGreetPreventMsg", yesNo(false)},
        {"EnAltGreetPreventSkip", yesNo(slot == 2 || slot == 14)},
        {"SayAltGreetWarning", yesNo(true)},
        {"SayANI", yesNo(n % 2 == 1)},
        {"SayCopiedNames", yesNo(true)},
        {"SayDistributionList", yesNo(true)},
        {"SayMsgNumber", yesNo(n % 3 == 0)},
        {"SaySender", yesNo(true)},
        {"SaySenderExtension", yesNo(n % 4 == 0)},
        {"SayTimestampAfter", yesNo(n % 2 == 0)},
        {"SayTimestampBefore", yesNo(n % 2 == 1)},
        {"SayTotalNew", yesNo(true)},
        {"SayTotalNewEmail", yesNo(n % 3 == 1)},
        {"SayTotalNewFax", yesNo(false)},
        {"SayTotalNewVoice", yesNo(true)},
        {"SayTotalReceipts", yesNo(n % 5 == 2)},
        {"SayTotalSaved", yesNo(true)},
    };
}

// Stands apart from SubscriberDataWriter because these rows belong to no subscriber. Each call
// inserts all six, so one call per database is enough.
void writeSetupParameters(sqlite3* db)
{
    TableInserter parameters(db, "vw_OlvaneSetupParameters");
    // Values are held as text even where they are numbers, since one column serves all parameters.
    struct Parameter
    {
        const char* name;
        const char* value;
        const char* description;
    };
    const std::array<Parameter, 6> kParameters = {{
        {"@Use24hourClock", "0", "Subscribers hear times in the 24-hour form (1) or with AM and PM (0)"},
        {"@DefaultLanguage", "1033", "Language of new subscribers"},
        {"@MinPasswordLength", "4", "Fewest digits of a phone password"},
        {"@MaxLoginAttempts", "5", "Failed sign-ins before the mailbox is locked"},
        {"@PasswordExpiryDays", "180", "Days before a phone password must be changed"},
        {"@UseSecureMessaging", "1", "Messages may be marked secure"},
    }};
    for (const Parameter& p : kParameters)
        parameters.insert({{"Name", p.name}, {"Value", p.value}, {"Description", p.description}});
}

// The inserters are members so that they serve all subscribers instead of being set up again for
// each. The count must be above zero, because writeLists divides by it.
SubscriberDataWriter::SubscriberDataWriter(sqlite3* db, std::string streamFilesFolder, int count)
    : m_streamFiles(std::move(streamFilesFolder)), m_count(count), m_devices(db, "vw_NotificationDevice"),
      m_rules(db, "vw_NotificationRule"), m_indicators(db, "vw_NotificationMWI"), m_lists(db, "vw_PersonalDList"),
      m_members(db, "vw_PersonalDListMember")
{
}

// Each number may be passed once only, as the ids of all rows written here derive from s.n. The
// rows name s.objectId as their parent, so it must be the id in the subscriber's own row.
void SubscriberDataWriter::write(const DemoSubscriber& s)
{
    writeDevices(s);
    writeIndicator(s);
    writeLists(s);
}

// Writes three device rows and two or three rule rows. A rule has no column for its device's id;
// the two share a parent and an alias, "Home Phone" and "Home Phone Rule", so a renamed device
// changes its rule's name as well.
void SubscriberDataWriter::writeDevices(const DemoSubscriber& s)
{
    const int n = s.n;
    // An active home phone has a number, because the active slots 0 and 10 are both multiples of
    // 5. The pager is active in slots 0, 6, 12 and 18, where it takes the person's mail address if
    // there is one, and in 7 and 17, where it has none.
    const int slot = n % 20;
    struct Device
    {
        const char* alias;
        int64_t type;
        bool active;
        FixtureValue phone;
        FixtureValue smtp;
        bool hasRule;
        std::vector<uint8_t> criteria; // empty: Null
        std::vector<uint8_t> events;
    };
    // Every subscriber has the same three devices; few are switched on. Slot 7 has an
    // active pager without any address, slot 19 a work phone of one digit and an empty
    // mail address (the export passes it over), slot 17 an active pager whose rule is
    // missing.
    const std::array<Device, 3> kDevices = {{
        {"Home Phone", kPhoneDevice, slot % 10 == 0, slot % 5 == 0 ? FixtureValue(phoneNumber(100 + n)) : kNull, kNull,
         true, byteList({2, 0, 0, 0}), byteList({1, 0, 0, 0})},
        {"Work Phone", kPhoneDevice, slot % 4 == 2,
         slot == 19 ? FixtureValue(std::string("9")) : (s.extension ? FixtureValue(*s.extension) : kNull),
         slot == 19 ? FixtureValue(std::string()) : kNull, true, byteList({1, 0, 0, 0}), byteList({1, 0, 0, 0})},
        {"Text Pager", kTextPagerDevice, slot % 6 == 0 || slot == 7 || slot == 17, kNull,
         slot % 3 == 0 ? orNull(s.person.smtpAddress) : kNull, slot != 17,
         slot == 12 ? std::vector<uint8_t>() : byteList({1, 0, 0, 0}), byteList({3, 0, 0, 0, 255, 16})},
    }};
    // The position in the array, which also selects the cases below: 0 is the home phone, 1 the
    // work phone and 2 the pager. Reordering the devices would move those cases.
    int d = 0;
    for (const Device& device : kDevices) {
        // Each subscriber owns three consecutive numbers: subscriber 7 has 21 to 23 and subscriber
        // 8 starts at 24. A fourth device would need a factor of 4, or its id would equal the next
        // subscriber's first. The cast comes before the multiplication so that the product is
        // 64-bit.
        const int64_t number = static_cast<int64_t>(n) * 3 + d;
        m_devices.insert({
            {"NotificationDeviceObjectID", demoObjectId("NotificationDevice", number)},
            {"ParentObjectID", s.objectId},
            {"Alias", device.alias},
            {"DlvDeviceActive", yesNo(device.active)},
            {"DlvDeviceType", device.type},
            {"DlvDevicePhoneNumber", device.phone},
            {"DlvDeviceSMTPAddress", device.smtp},
            {"DlvDeviceAfterDialDigits", slot == 5 && d == 1 ? FixtureValue(std::string("#")) : kNull},
            {"DlvDeviceDialDelay", int64_t{0}},
            {"DlvDeviceRingsToWait", int64_t{4}},
            {"DlvDeviceWaitConnect", yesNo(device.type == kPhoneDevice)},
            {"DlvDeviceRetriesOnBusy", int64_t{4}},
            {"DlvDeviceBusyRetryInterval", int64_t{5}},
            {"DlvDeviceRetriesOnRNA", int64_t{4}},
            {"DlvDeviceRNARetryInterval", int64_t{15}},
            {"DlvDeviceConversation", device.type == kPhoneDevice ? "SubNotify" : "SubNotifyText"},
            {"DlvDeviceSendCallerInfo", yesNo(n % 2 == 0)},
            {"DlvDeviceSendCount", int64_t{1}},
            {"DlvDeviceStaticText",
             device.type == kTextPagerDevice ? FixtureValue("New voice message for " + s.person.alias) : kNull},
            {"SwitchID", int64_t{0}},
        });
        // The rule takes its device's number, so a missing rule leaves a gap and shifts no other
        // id: subscriber 17 has no rule 53. The pager's rule names the home phone's rule as its
        // fallback by alias, so that text must match the alias built here.
        if (device.hasRule)
            m_rules.insert({
                {"NotificationRuleObjectID", demoObjectId("NotificationRule", number)},
                {"ParentObjectID", s.objectId},
                {"Alias", std::string(device.alias) + " Rule"},
                {"DlvRuleCriteriaID", device.criteria.empty() ? kNull : FixtureValue(device.criteria)},
                {"DlvRuleEvent", device.events},
                {"DlvRuleFailRule", d == 2 ? FixtureValue(std::string("Home Phone Rule")) : kNull},
                {"DlvRuleInitialDelay", int64_t{d == 0 ? 15 : 0}},
                {"DlvRuleRepeatInterval", int64_t{15}},
                {"DlvRuleRepeatNotify", yesNo(d == 2)},
                {"DlvRuleSchedule", int64_t{d == 1 ? 1 : 0}},
            });
        ++d;
    }
}

// Writes at most one row for a subscriber, which is why s.n alone can number it.
void SubscriberDataWriter::writeIndicator(const DemoSubscriber& s)
{
    // Only a subscriber with a phone of its own has a lamp to light.
    if (!s.extension)
        return;
    // Slot 13 leaves the media types, message types and port Null together, while the extension
    // and lamp state stay filled in.
    const int slot = s.n % 20;
    m_indicators.insert({
        {"NotificationMWIObjectID", demoObjectId("NotificationMWI", s.n)},
        {"ParentObjectID", s.objectId},
        {"Alias", s.person.alias + " MWI"},
        {"MWIExtension", *s.extension},
        {"MWIMediaTypes", slot == 13 ? kNull : FixtureValue(int64_t{s.n % 2 == 0 ? 1 : 7})},
        {"MWIMessageTypes", slot == 13 ? kNull : FixtureValue(int64_t{1})},
        {"MWIOn", yesNo(s.n % 3 == 0)},
        {"MWIPortNumber", slot == 13 ? kNull : FixtureValue(int64_t{0})},
        {"MWIUpdateDisplay", yesNo(s.n % 2 == 1)},
        {"SwitchID", int64_t{0}},
    });
}

// Only slots 1, 6, 7 and 10 own lists; for the others the switch returns before anything is
// inserted.
void SubscriberDataWriter::writeLists(const DemoSubscriber& s)
{
    const int slot = s.n % 20;
    struct List
    {
        const char* alias;
        std::optional<std::string> displayName;
        const char* extension;
        FixtureValue streamPath;
        std::vector<int> members; // offsets from the owner's number
    };
    std::vector<List> lists;
    switch (slot) {
    case 1:
        // Subscriber 21 gets members 22, 23 and 24 and asks for recording 28, which the pool
        // wraps.
        lists.push_back({"myteam", "My Team", "1", voiceNameStreamPath(s.n + 7), {1, 2, 3}});
        break;
    case 6: // named by its full path, with blanks around it as an old import left it
        lists.push_back({"project/alpha",
                         "Project Alpha",
                         "1",
                         " " + m_streamFiles + "/" + voiceNameStreamPath(s.n + 9) + " ",
                         {-1, 1}});
        // A second list of the same owner, so it has an access digit of its own.
        lists.push_back({"lunch", "Lunch Group", "2", kNull, {4}});
        break;
    case 7: // an archived mailbox keeps its list
        lists.push_back({"oldcontacts", "Old Contacts", "1", voiceNameStreamPath(s.n), {2}});
        break;
    case 10:
        // Has no display name, recording or members, so only the list row is written.
        lists.push_back({"unnamed", std::nullopt, "1", kNull, {}});
        break;
    default:
        return;
    }
    int l = 0;
    for (const List& list : lists) {
        // Two numbers are set aside for each subscriber: subscriber 6 uses 12 and 13, and
        // subscriber 7 starts at 14. A third list for one owner would collide with the next
        // owner's first.
        const std::string listId = demoObjectId("PersonalDList", static_cast<int64_t>(s.n) * 2 + l);
        m_lists.insert({
            {"PersonalDListObjectID", listId},
            {"ParentObjectID", s.objectId},
            {"ParentAlias", s.person.alias},
            {"Alias", list.alias},
            {"DisplayName", orNull(list.displayName)},
            {"DTMFAccessID", list.extension},
            {"StreamPath", list.streamPath},
        });
        for (int offset : list.members) {
            // The remainder of a negative number is negative in C++, so the count is added and the
            // remainder taken again: with a count of 10, -1 becomes 9. Members differ from the
            // owner as long as the count is larger than the greatest offset, 4.
            const int m = ((s.n + offset) % m_count + m_count) % m_count;
            // The person is worked out again from the number, so a member may be a subscriber who
            // has not been written yet.
            const DemoPerson member = demoPerson(m);
            m_members.insert({
                {"ParentObjectID", listId},
                {"ObjectID", demoSubscriberId(m)},
                {"ObjectType", kTypeSubscriber},
                {"Alias", member.alias},
                {"DisplayName", orNull(member.displayName)},
            });
        }
        ++l;
    }
}

} // namespace demo
