#pragma once
// The demo server's message store: a mailbox for every subscriber of the server
// database (its alias, directory id, display name and type), and voice messages in a
// few of them, of one and of several audio parts, new and saved, urgent and private,
// from subscribers and from outside callers, recent and old, with a fax and a voice
// message without audio among them. The audio parts are WAV files in the store's audio
// folder; a part may be marked encrypted, naming a file that whoever adds such parts has
// put into that folder first (the builder generates only the clear ones).

#include <optional>
#include <string>
#include <vector>

namespace tools {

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

// Writes the store into the machine folder (absolute, no trailing "/"), replacing an
// earlier one: the manifest with a mailbox per subscriber and the messages given, and a
// generated WAV file for every part that is not encrypted. Arrival times count back from
// the build day (UTC). Throws std::runtime_error naming what fails.
void writeDemoMessageStore(const std::string& machineFolder, int subscribers, const std::vector<DemoMessage>& messages);

} // namespace tools
