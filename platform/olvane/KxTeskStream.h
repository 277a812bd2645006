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
#include "platform/olvane/KxTeskStore.h"

#include <string>

namespace olvane {

inline constexpr const char* kKxTeskSwitchesKey = "Software\\Tavrel\\KxTesk\\Switches";

// GetStream of the part's audio file into *out. Read-only: the refusals of
// openAudioReadStream below; a new stream replaces the file on Commit.
HRESULT openAudioStream(const MessageStore& store, const StoreAudioPart& part, KxObjectAccessType access, VARIANT* out);

// The stream of the part's file for reading, with the read switches applied; for the
// audio lists, whose entries hand out their streams directly. The file is opened below
// the audio folder the store opened at log-on (MessageStore::openAudioPart, whose
// refusals it answers) and read only as far as its size at open.
HRESULT openAudioReadStream(const MessageStore& store, const StoreAudioPart& part, IUnknown** stream);

} // namespace olvane
