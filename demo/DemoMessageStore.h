#pragma once
// The demo server's message store: a mailbox for every subscriber of the server
// database (its alias, directory id, display name and type), and voice messages in a
// few of them, of one and of several audio parts, new and saved, urgent and private,
// from subscribers and from outside callers, recent and old (two of them 60 and 61 days
// old), with a fax and a voice message without audio among them, and secure messages: a
// few messages of a few mailboxes whose audio, in all or some of their parts, the server
// stored encrypted. The audio parts are WAV files in the store's audio folder; an
// encrypted part's file is the generated recording sealed with the session-key
// service's keys.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace demo {

struct DemoAudioPart
{
    std::string file; // in the audio folder
    bool encrypted = false;
};

struct DemoMessage
{
    int recipient = 0;         // subscriber number
    std::optional<int> sender; // subscriber number; none: an outside caller
    std::optional<std::string> subject;
    bool voice = true; // false: a fax
    bool read = false; // a saved message; otherwise a new one
    bool urgent = false;
    bool isPrivate = false;
    int ageDays = 0; // how long before the build day it arrived
    std::vector<DemoAudioPart> parts;
};

// The demo's messages for a server of that many subscribers.
std::vector<DemoMessage> demoMessages(int subscribers);

// The recording of a part: the samples (at kStreamFileSampleRate) of part `part` (from 0)
// of message `message` (from 0) of the list written, in clear; an encrypted part holds
// them sealed.
std::vector<int16_t> demoPartSamples(size_t message, size_t part);

// Writes the store into the machine folder (absolute, no trailing "/"), replacing an
// earlier one: the manifest with a mailbox per subscriber and the messages given, and a
// WAV file for every part, sealed for the encrypted ones. A part sealed by an earlier
// build that still opens to the same recording is kept as it was, so a rebuild gives the
// same files. The session-key service's key store must exist before (it seals the
// encrypted parts). Arrival times count back from the build day (UTC). Throws
// std::runtime_error naming what fails.
void writeDemoMessageStore(const std::string& machineFolder, int subscribers, const std::vector<DemoMessage>& messages);

} // namespace demo
