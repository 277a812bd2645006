// sealwav <plain.wav> <secure.wav>
// Makes a secure message the way the voice-messaging server records one: seals a plain
// WAV with a new session key from the session-key service's key store in the machine
// folder (VELKAR_MACHINE). Exit status 0 when the secure file is written, 1 with the
// reason on standard error otherwise (no output is left then).

#include "platform/olvane/SealWav.h"
#include "platform/process/CoreDumps.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // The master key and the new session key are in memory while the file is sealed.
    if (!platform::refuseCoreDumps()) {
        std::fprintf(stderr, "sealwav: cannot keep its memory out of core dumps: %s\n", std::strerror(errno));
        return 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: sealwav <plain.wav> <secure.wav>\n");
        return 1;
    }
    std::string error;
    if (!olvane::sealWavFile(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "sealwav: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
