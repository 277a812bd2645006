/*
 * Builds the demo's voice messages and writes them out as a message store. demoMessages makes a
 * list that depends only on the subscriber count, and writeDemoMessageStore turns such a list into
 * a manifest and one WAV file per audio part. A message's place in the list drives its file names,
 * recordings, message id and time of day, so inserting one in the middle changes these for the
 * messages after it. Mailboxes are added before messages, which refer to them by id.
 */
#include "demo/DemoMessageStore.h"

#include "demo/DemoObjectIds.h"
#include "demo/DemoPeople.h"
#include "demo/DemoSecureMessages.h"
#include "demo/DemoStreamFiles.h"
#include "demo/DemoSubscriberData.h"
#include "demo/MessageStoreWriter.h"
#include "demo/SpeechTones.h"
#include "platform/olvane/KxTesk.h"
#include "platform/olvane/KxTeskStore.h"
#include "tools/WavWriter.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>

namespace demo {
namespace {

// OLE date of the build day's midnight (UTC), less the given days, plus a time of day.
double arrival(int ageDays, int minuteOfDay)
{
    // Integer division drops the time of day. 25569 is the OLE date of 1970-01-01, so adding it
    // turns Unix days into OLE days; minute 720 then adds 0.5, which is noon.
    const std::time_t wholeDays = std::time(nullptr) / 86400;
    const double today = static_cast<double>(wholeDays) + 25569.0;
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
    // Counts messages from 1. The parts lambda reads it by reference for the file names, so it
    // must be raised before each call, or two messages would share files.
    int number = 0;
    // encrypted: the parts (from 1) that the server stored encrypted.
    auto parts = [&number](int count, const std::vector<int>& encrypted) {
        std::vector<DemoAudioPart> list;
        for (int p = 1; p <= count; ++p)
            list.push_back({partName(number, p), std::find(encrypted.begin(), encrypted.end(), p) != encrypted.end()});
        return list;
    };
    const std::vector<int> clear;
    // Subscribers 1 to 6 and 12 (a type 3) receive messages, as far as the server has them.
    // Secure messages: in mailbox 1 one encrypted part between clear ones, in mailbox 3 a
    // message of two encrypted parts, in mailbox 5 a message of one.
    for (int recipient : {1, 2, 3, 4, 5, 6, 12}) {
        // Subscriber numbers start at 0, so a server of 6 has no recipient 6.
        if (recipient >= subscribers)
            continue;
        // Wraps round at the end: with 13 subscribers, recipient 12 hears from subscriber 0.
        const int colleague = (recipient + 1) % subscribers;
        ++number;
        messages.push_back({recipient, colleague, "Quick question", true, false, true, false, 1,
                            parts(1, recipient == 5 ? std::vector<int>{1} : clear)});
        ++number;
        messages.push_back({recipient, std::nullopt, std::nullopt, true, true, false, true, 400,
                            parts(3, recipient == 1 ? std::vector<int>{2} : clear)});
        ++number;
        // Read state and age vary by mailbox: mailbox 2 has a saved message 18 days old, mailbox 3
        // a new one of 27 days.
        messages.push_back({recipient, colleague, "Project update", true, recipient % 2 == 0, false, false,
                            recipient * 9, parts(2, recipient == 3 ? std::vector<int>{1, 2} : clear)});
        if (recipient == 1) {
            ++number;
            messages.push_back({recipient, colleague, "Fax", false, false, false, false, 3, {}});
            ++number;
            messages.push_back({recipient, colleague, "Nothing said", true, false, false, false, 2, {}});
        }
    }
    // Two messages on either side of a 60-day age limit, in mailbox 2.
    if (subscribers > 2) {
        for (int age : {60, 61}) {
            ++number;
            messages.push_back({2, 3 % subscribers, "Sent " + std::to_string(age) + " days ago", true, false, false,
                                false, age, parts(1, clear)});
        }
    }
    return messages;
}

std::vector<int16_t> demoPartSamples(size_t message, size_t part)
{
    // The first argument differs for each part while a message has at most ten: message 0 gives
    // 5010, 5011 and so on, message 1 starts at 5020. The same indexes give the same argument in
    // every build, which lets an earlier seal be matched.
    return speechLikeSamples(5000 + static_cast<uint32_t>(message + 1) * 10 + static_cast<uint32_t>(part),
                             kStreamFileSampleRate);
}

void writeDemoMessageStore(const std::string& machineFolder, int subscribers, const std::vector<DemoMessage>& messages)
{
    namespace fs = std::filesystem;
    const std::string store = machineFolder + "/MessageStore";
    const std::string audio = machineFolder + "/" + olvane::kMessageStoreAudioFolder;
    // The earlier store stays aside until the new one is written, so that its sealed
    // parts can be kept.
    const std::string earlier = store + ".earlier";
    std::error_code ec;
    // A leftover folder would block the rename below. On a first build there is nothing to rename,
    // and that error is dropped: only the result of create_directories is checked.
    fs::remove_all(earlier, ec);
    fs::rename(store, earlier, ec);
    fs::remove_all(store, ec);
    fs::create_directories(audio, ec);
    if (ec)
        throw std::runtime_error("cannot create " + audio + ": " + ec.message());

    demo::MessageStoreWriter writer(machineFolder + "/" + olvane::kMessageStoreManifest);
    std::vector<int64_t> mailboxes;
    // Mailbox ids are stored in subscriber order, so a subscriber number indexes them directly. A
    // message naming a number outside this range makes at() throw std::out_of_range.
    for (int n = 0; n < subscribers; ++n) {
        const DemoPerson person = demoPerson(n);
        const int type = static_cast<int>(demoSubscriberType(n));
        mailboxes.push_back(writer.addMailbox(
            {0, person.alias, type == 10 ? std::nullopt : std::optional<std::string>(demoDirectoryId("Directory", n)),
             person.displayName, type}));
    }

    int minute = 0;
    int number = 0;
    for (const DemoMessage& m : messages) {
        ++number;
        // Spreads arrivals over the day: 01:37, 03:14 and so on, with the 15th at 00:15. As 97 and
        // 1440 share no factor, no time repeats within 1440 messages.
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
        // Both branches must agree with KXP_HAS_UNKNOWN_SENDER above and with the sender mailbox
        // passed to addMessage, which is none for an outside caller.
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
        for (size_t p = 0; p < m.parts.size(); ++p) {
            const DemoAudioPart& part = m.parts[p];
            parts.push_back({part.file, part.encrypted});
            // number counts from 1, while demoPartSamples counts messages from 0.
            const std::vector<int16_t> samples = demoPartSamples(static_cast<size_t>(number - 1), p);
            const std::string path = audio + "/" + part.file;
            if (!part.encrypted) {
                tools::writeWavFile(path, samples, kStreamFileSampleRate);
                continue;
            }
            // The clear recording sits outside the audio folder and is removed once its part is
            // sealed. If no earlier file was moved into place, the part is sealed anew.
            const std::string plain = store + "/sealing.wav";
            tools::writeWavFile(plain, samples, kStreamFileSampleRate);
            // An earlier build's seal of the part, kept only when it still opens to this recording.
            fs::rename(earlier + "/Audio/" + part.file, path, ec);
            sealDemoWavUnlessSealed(plain, path);
            fs::remove(plain, ec);
        }
        writer.addMessage(mailboxes.at(static_cast<size_t>(m.recipient)),
                          m.sender ? std::optional<int64_t>(mailboxes.at(static_cast<size_t>(*m.sender)))
                                   : std::nullopt,
                          m.subject, properties, parts);
    }
    writer.commit();
    // Removed last, because any encrypted part may still be taken from it until the loop ends.
    fs::remove_all(earlier, ec);
}

} // namespace demo
