/*
 * Composes a fixed set of demo messages and writes them, with one mailbox per subscriber, into a
 * freshly created store folder. demoMessages builds the list in memory only; writeDemoMessageStore
 * turns such a list into manifest entries and WAV files. Mailboxes are added before messages,
 * because a message refers to its recipient and sender by the ids that addMailbox returned. The
 * writer's commit comes last, once the clear audio files are on disk.
 */
#include "tools/DemoMessageStore.h"

#include "platform/olvane/KxTesk.h"
#include "platform/olvane/KxTeskStore.h"
#include "tools/DemoObjectIds.h"
#include "tools/DemoPeople.h"
#include "tools/DemoStreamFiles.h"
#include "tools/DemoSubscriberData.h"
#include "tools/SpeechTones.h"
#include "tools/WavWriter.h"

#include <array>
#include <ctime>
#include <filesystem>

namespace tools {
namespace {

// OLE date of the build day's midnight (UTC), less the given days, plus a time of day.
double arrival(int ageDays, int minuteOfDay)
{
    const std::time_t now = std::time(nullptr);
    // The integer division drops the time of day, and 25569 is the OLE date of 1 January 1970. Day
    // 20000 since then gives 45569.0; three days earlier at minute 720 gives 45566.5.
    const double today = static_cast<double>(now / 86400) + 25569.0;
    return today - ageDays + minuteOfDay / 1440.0;
}

std::string partName(int message, int part)
{
    return "msg" + std::to_string(message) + "-part" + std::to_string(part) + ".wav";
}

} // namespace

std::vector<DemoMessage> demoMessages(int subscribers)
{
    std::vector<DemoMessage> messages;
    int number = 0;
    // Captures number by reference, so number must be raised before parts is called, or the file
    // names repeat those of the message before.
    auto parts = [&number](int count) {
        std::vector<DemoAudioPart> list;
        for (int p = 1; p <= count; ++p)
            list.push_back({partName(number, p)});
        return list;
    };
    // Subscribers 1 to 6 and 12 (a type 3) receive messages, as far as the server has them.
    for (int recipient : {1, 2, 3, 4, 5, 6, 12}) {
        // Subscribers are numbered from 0, so a server of 5 gives messages to 1, 2, 3 and 4 only.
        if (recipient >= subscribers)
            continue;
        // Wraps round to subscriber 0 after the last one: with 7 subscribers, recipient 6 hears
        // from 0. The recipient is at least 1 and below the count, so nobody writes to himself.
        const int colleague = (recipient + 1) % subscribers;
        ++number;
        messages.push_back({recipient, colleague, "Quick question", true, false, true, false, 1, parts(1)});
        ++number;
        messages.push_back({recipient, std::nullopt, std::nullopt, true, true, false, true, 400, parts(3)});
        ++number;
        messages.push_back(
            {recipient, colleague, "Project update", true, recipient % 2 == 0, false, false, recipient * 9, parts(2)});
        // The two extra messages have no files but still use up numbers 4 and 5, so the files of
        // recipient 2 begin with msg6-part1.wav.
        if (recipient == 1) {
            ++number;
            messages.push_back({recipient, colleague, "Fax", false, false, false, false, 3, {}});
            ++number;
            messages.push_back({recipient, colleague, "Nothing said", true, false, false, false, 2, {}});
        }
    }
    return messages;
}

void writeDemoMessageStore(const std::string& machineFolder, int subscribers, const std::vector<DemoMessage>& messages)
{
    namespace fs = std::filesystem;
    const std::string store = machineFolder + "/MessageStore";
    const std::string audio = machineFolder + "/" + olvane::kMessageStoreAudioFolder;
    std::error_code ec;
    fs::remove_all(store, ec);
    fs::create_directories(audio, ec);
    if (ec)
        throw std::runtime_error("cannot create " + audio + ": " + ec.message());

    olvane::MessageStoreWriter writer(machineFolder + "/" + olvane::kMessageStoreManifest);
    std::vector<int64_t> mailboxes;
    for (int n = 0; n < subscribers; ++n) {
        const DemoPerson person = demoPerson(n);
        const int type = static_cast<int>(demoSubscriberType(n));
        // Added in subscriber order, so the position in mailboxes is the subscriber number. Type
        // 10 goes without a directory id.
        mailboxes.push_back(writer.addMailbox(
            {0, person.alias, type == 10 ? std::nullopt : std::optional<std::string>(demoDirectoryId("Directory", n)),
             person.displayName, type}));
    }

    int minute = 0;
    int number = 0;
    for (const DemoMessage& m : messages) {
        ++number;
        // Spreads the arrivals over the day: 01:37, 03:14 and so on; the fifteenth wraps to 00:15.
        // 97 and 1440 share no factor, so a time of day repeats only after 1440 messages.
        minute = (minute + 97) % 1440;
        std::vector<olvane::StoreProperty> properties = {
            {KXP_MEDIA_TYPE, int64_t{m.voice ? KX_MEDIA_TYPE_VOICE : 1}},
            {KXP_MESSAGE_TYPE, int64_t{KX_MESSAGE_TYPE_VOICE_MAIL}},
            {KXP_ARRIVAL_TIME, arrival(m.ageDays, minute)},
            {KXP_READ, int64_t{m.read ? 1 : 0}},
            {KXP_PRIORITY, int64_t{m.urgent ? 2 : 1}},
            {KXP_SENSITIVITY, int64_t{m.isPrivate ? 1 : 0}},
            {KXP_MESSAGE_ID, "DEMO-MSG-" + std::to_string(number)},
            {KXP_HAS_UNKNOWN_SENDER, int64_t{m.sender ? 0 : 1}},
        };
        if (m.sender) {
            properties.push_back({KXP_SENDER_ADDRESS_TYPE, int64_t{1}});
            properties.push_back(
                {KXP_SENDER_EMAIL_ADDRESS, "/O=Zorva/OU=Demo/CN=Recipients/CN=" + demoPerson(*m.sender).alias});
        } else {
            properties.push_back({KXP_SENDER_ADDRESS_TYPE, int64_t{7}});
            properties.push_back({KXP_SENDER_EMAIL_ADDRESS, std::string("4085551234@vpim.example.com")});
            properties.push_back({KXP_CALLER_ANI, std::string("4085551234")});
        }
        std::vector<olvane::StoreAudioPart> parts;
        // Message 2 starts at 5020 and its three clear parts take 5020 to 5022. More than ten
        // clear parts would run into the next message's seeds.
        uint32_t seed = 5000 + static_cast<uint32_t>(number) * 10;
        for (const DemoAudioPart& part : m.parts) {
            parts.push_back({part.file, part.encrypted});
            if (!part.encrypted)
                writeWavFile(audio + "/" + part.file, speechLikeSamples(seed++, kStreamFileSampleRate),
                             kStreamFileSampleRate);
        }
        // at() throws std::out_of_range when a message names a subscriber without a mailbox, which
        // ends the build before the commit.
        writer.addMessage(mailboxes.at(static_cast<size_t>(m.recipient)),
                          m.sender ? std::optional<int64_t>(mailboxes.at(static_cast<size_t>(*m.sender)))
                                   : std::nullopt,
                          m.subject, properties, parts);
    }
    writer.commit();
}

} // namespace tools
