/*
 * Creates the folder of recordings that the database's stream paths name. The path functions map
 * any number onto a fixed pool of files, so many rows share a few recordings, and writeStreamFiles
 * uses the same functions to name what it writes.
 */
#include "demo/DemoStreamFiles.h"

#include "demo/SpeechTones.h"
#include "tools/WavWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace demo {

namespace {

// The double remainder also brings negative numbers into the pool. With a pool of 10, 0 gives 01,
// 10 gives 01 again and -1 gives 10.
std::string numbered(const char* prefix, int n, int poolSize)
{
    const int index = ((n % poolSize) + poolSize) % poolSize + 1;
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d.wav", prefix, index);
    return name;
}

} // namespace

std::string voiceNameStreamPath(int n)
{
    return numbered("VoiceName_", n, kVoiceNameRecordings);
}

std::string greetingStreamPath(int n)
{
    return numbered("Greeting_", n, kGreetingRecordings);
}

std::string tinyRecordingStreamPath()
{
    return "Prompt_Tiny.wav";
}

void writeStreamFiles(const std::string& streamFilesFolder)
{
    std::error_code ec;
    // A folder that does not exist is no error here; an existing one goes with all its contents.
    fs::remove_all(streamFilesFolder, ec);
    if (ec)
        throw std::runtime_error("cannot clear " + streamFilesFolder + ": " + ec.message());
    fs::create_directories(streamFilesFolder, ec);
    if (ec)
        throw std::runtime_error("cannot create " + streamFilesFolder + ": " + ec.message());

    // Voice names and greetings take different seeds, so no two recordings sound alike.
    for (int n = 0; n < kVoiceNameRecordings; ++n)
        tools::writeWavFile(streamFilesFolder + "/" + voiceNameStreamPath(n),
                            speechLikeSamples(static_cast<uint32_t>(n), kStreamFileSampleRate), kStreamFileSampleRate);
    for (int n = 0; n < kGreetingRecordings; ++n)
        tools::writeWavFile(streamFilesFolder + "/" + greetingStreamPath(n),
                            speechLikeSamples(static_cast<uint32_t>(1000 + n), kStreamFileSampleRate),
                            kStreamFileSampleRate);
    tools::writeWavFile(streamFilesFolder + "/" + tinyRecordingStreamPath(), std::vector<int16_t>(20, 0),
                        kStreamFileSampleRate);

    // The start of a WAV header and nothing more, as a recording cut off by a full disk.
    const std::string truncated = streamFilesFolder + "/" + kTruncatedGreeting;
    std::ofstream out(truncated, std::ios::binary);
    // The length is given because the text holds zero bytes; without it the string would end at
    // the first one.
    const std::string header("RIFF\x24\x7d\x00\x00WAVEfmt ", 16);
    // kTruncatedGreetingBytes must be at least 16, or the subtraction wraps round.
    out << header << std::string(kTruncatedGreetingBytes - header.size(), '\0');
    // Also catches a file that could not be opened.
    if (!out.flush())
        throw std::runtime_error("cannot write " + truncated);
}

} // namespace demo
