#pragma once
// Makes a secure message's audio the way the server records one: a fresh session key
// with its key header from the session-key service's store, and the WAV sealed with it by
// AudioSeal. Used by the tool sealwav and the demo-server builder.

#include <string>

namespace olvane {

// Seals the plain WAV at inPath into an encrypted WAV at outPath (mode 0600, put in
// place only when complete) with the key store of the current machine folder. False,
// with the reason in *error (never a key), when the store cannot be read, the input is
// no plain WAV, or the output cannot be written; no output is left then.
bool sealWavFile(const std::string& inPath, const std::string& outPath, std::string* error);

} // namespace olvane
