#pragma once
// The demo server's stream files: the recorded voice names and greetings that the
// server database points to with relative paths (StreamPath). A fixed pool of distinct
// recordings is shared by all objects, so that a server of 100,000 subscribers stays
// small on disk.

#include "tools/WavWriter.h"

#include <cstdint>
#include <string>

namespace demo {

constexpr int kVoiceNameRecordings = 20;
constexpr int kGreetingRecordings = 12;
constexpr uint32_t kStreamFileSampleRate = tools::kRecordingSampleRate;

// The path, relative to the stream-files folder, of voice name n (any n; the pool wraps).
std::string voiceNameStreamPath(int n);
// The path, relative to the stream-files folder, of greeting n (any n; the pool wraps).
std::string greetingStreamPath(int n);

// The path, relative to the stream-files folder, of a recording too short to be audio
// (a WAV header and a few samples, under 100 bytes).
std::string tinyRecordingStreamPath();

// Replaces the folder's content with the whole pool of recordings, creating the folder
// when needed. Throws std::runtime_error naming the file or folder that fails.
// Two greetings the server database names that are no good recording: one whose file is
// gone from the folder, and one cut short to a few bytes.
inline constexpr const char* kDeletedGreeting = "Greeting_Deleted.wav";
inline constexpr const char* kTruncatedGreeting = "Greeting_Truncated.wav";
constexpr int kTruncatedGreetingBytes = 60;

// Replaces the folder's content with the whole pool of recordings and the truncated
// greeting, creating the folder when needed. Throws std::runtime_error naming the file or folder that fails.
void writeStreamFiles(const std::string& streamFilesFolder);

} // namespace demo
