#pragma once
// The property streams of the stand-in data-object layer: an attachment's audio file as
// a COM stream, read-only from its start or, for a new stream, written to a temporary
// file beside it that replaces the audio file on Commit (a stream released without
// Commit leaves the audio file as it was).
//
// Tests make the streams misbehave through DWORD switches under kKxTeskSwitchesKey
// (HKEY_LOCAL_MACHINE), read once per GetStream and only by the build the tests run
// (VELKAR_TEST_SWITCHES): "GetStreamFails" (an HRESULT: GetStream fails with it),
// "NoStream" (GetStream answers S_OK with an empty VARIANT), "NotAStream" (it answers an
// object that does not answer IStream), "ShortWrites" (each Write accepts one byte less
// than offered) and "ReadFailsAfter" (a Read that reaches past that many bytes delivers
// the bytes up to it and fails with STG_E_READFAULT).

#include "platform/olvane/KxTesk.h"

#include <string>

namespace olvane {

inline constexpr const char* kKxTeskSwitchesKey = "Software\\Tavrel\\KxTesk\\Switches";

// GetStream of the audio file at path (absolute; empty: none) into *out.
// Read-only, the refusals of openAudioReadStream below.
HRESULT openAudioStream(const std::string& path, KxObjectAccessType access, VARIANT* out);

// The stream of the file at path for reading, with the read switches applied; for the
// audio lists, whose entries hand out their streams directly. Only a regular file inside
// the store's audio folder is read, and only as far as its size at open:
// HRESULT_FROM_WIN32 of ERROR_FILE_NOT_FOUND (missing), ERROR_STOPPED_ON_SYMLINK (a link),
// ERROR_BAD_FILE_TYPE (a FIFO, device or directory) or ERROR_ACCESS_DENIED (outside the
// folder, or not readable).
HRESULT openAudioReadStream(const std::string& path, IUnknown** stream);

} // namespace olvane
