#pragma once
// What the demo server keeps about each subscriber beyond its name and mailbox: the
// conversation, password and playback settings of vw_Subscriber, the notification
// devices with their rules, the message-waiting indicator, the private distribution
// lists with their members, and the system-wide setup parameters. Every value is
// deterministic in the subscriber's number, and every twentieth subscriber repeats the
// same mix of ordinary and awkward cases (Nulls, empty texts, a device without a rule,
// a list without members or display name).

#include "demo/DemoPeople.h"
#include "demo/TableInserter.h"

#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace demo {

// The object id of subscriber n; subscriber 0 is the administrator.
std::string demoSubscriberId(int n);

// The type of subscriber n, by its position in each run of twenty: mostly 1, some 3, one
// archived mailbox (0), one of type 10 (no directory id) and one of type 2 without a call
// handler.
int64_t demoSubscriberType(int n);

// The settings columns of vw_Subscriber for subscriber n of the given type, in the
// table's order after its identity columns. exitObjectId is the call handler a caller
// reaches on leaving the subscriber's conversation.
std::vector<Field> demoSubscriberSettings(int n, int64_t type, const std::string& exitObjectId);

// Writes vw_OlvaneSetupParameters: the clock default "@Use24hourClock" and its kin.
void writeSetupParameters(sqlite3* db);

// The subscriber as the devices and lists refer to it.
struct DemoSubscriber
{
    int n = 0;
    std::string objectId;
    DemoPerson person;
    std::optional<std::string> extension;
};

// Writes each subscriber's notification devices and rules, its message-waiting
// indicator and its private lists with their members (members are other subscribers
// of the same server, numbered modulo count). streamFilesFolder is the absolute folder
// of the recordings (no trailing "/"); one kind of list names its recording by its full
// path there, the others relative to it.
class SubscriberDataWriter
{
public:
    SubscriberDataWriter(sqlite3* db, std::string streamFilesFolder, int count);

    void write(const DemoSubscriber& s);

private:
    void writeDevices(const DemoSubscriber& s);
    void writeIndicator(const DemoSubscriber& s);
    void writeLists(const DemoSubscriber& s);

    std::string m_streamFiles;
    int m_count;
    TableInserter m_devices;
    TableInserter m_rules;
    TableInserter m_indicators;
    TableInserter m_lists;
    TableInserter m_members;
};

} // namespace demo
