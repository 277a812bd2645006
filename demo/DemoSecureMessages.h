#pragma once
// What the demo machine needs for secure messages: the session-key service's key store
// and settings, SecMsgServer registered from the program folder, and the sealing of a
// recording into a secure message (for the message store, when it holds messages).

#include <string>

namespace demo {

// Makes the session-key service's key store in the machine folder that VELKAR_MACHINE
// names (an existing store is kept, so that messages sealed with it stay readable) and
// writes the service's settings to its registry. Throws std::runtime_error with the cause
// (never a key) when either cannot be written.
void writeSessionKeyService();

// Seals the plain WAV at plainPath into a secure message at securePath, with a new
// session key from the service's store. Throws std::runtime_error with the cause.
void sealDemoWav(const std::string& plainPath, const std::string& securePath);

// As sealDemoWav, but leaves securePath as it is when it already holds a secure message
// that the service's store opens to exactly the plain WAV at plainPath: a rebuild keeps
// the secure messages of the build before it byte for byte (a new session key would
// change every byte). Anything else at securePath is replaced by a fresh seal.
void sealDemoWavUnlessSealed(const std::string& plainPath, const std::string& securePath);

} // namespace demo
