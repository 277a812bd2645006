// wavcat: joins WAV files of one audio format into one.
//
//     wavcat <input> [<input> ...] <output>
//
// Writes the audio of the inputs, in the order given, into output. The message export
// runs it with three inputs, a part, the separator sound "beep.wav" and another part,
// to join the audio parts of a voice message.
//
// Exit status: 0 the output is written; 1 wrong arguments; 2 an input is missing, not a
// WAV file, truncated or of another format than the first (nothing written); 3 the
// output could not be written (an earlier output file stays as it was).

#include "tools/WavJoin.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: wavcat <input.wav> [<input.wav> ...] <output.wav>\n");
        return 1;
    }
    const std::vector<std::string> inputs(argv + 1, argv + argc - 1);
    try {
        tools::joinWavFiles(inputs, argv[argc - 1]);
    } catch (const tools::WavJoinError& e) {
        std::fprintf(stderr, "wavcat: %s\n", e.what());
        return e.kind() == tools::WavJoinError::Kind::Input ? 2 : 3;
    }
    return 0;
}
