#pragma once
// The audio of one voice message as one WAV file: each audio part of the message is
// copied out of the store through StreamAid into the working file, an encrypted part is
// decrypted through SecMsgServer, and the parts are joined with the program wavcat of the
// program folder, the sound beep.wav between two parts. All files live in the folder
// TMP_Msg of the program folder, which the mailbox export empties before each message.

#include "Common/Src/KxComPtr.h"
#include "StreamAid/IKxStreamAider.h"
#include "platform/olvane/KxTesk.h"

#include <string>

// What the assembly shares with the mailbox export.
struct MessageAudio
{
    // The working file: the current part, at the end the whole message. Replaced by a
    // fresh name when a file under it cannot be deleted.
    std::string strWorkingFile;
    // Set when a part was encrypted on the server; never reset here.
    bool bIsSecure = false;
    // The parts joined into the working file.
    int iPartCount = 0;
    // How the lines of the assembly name the message ("MessageID=<id>, Subject=<subject>");
    // set by the mailbox export before the assembly.
    std::string strMessageName;
    // The parts of the message that are not in the working file: no audio came out of
    // the store (the store refused its file, say), the copy failed part-way, an encrypted
    // part could not be decrypted, its bytes are no whole WAV file, or the join failed.
    // Each is named in a line of its own; the other parts are joined all the same. Counted
    // here, never reset; the mailbox export resets it per message.
    int iPartsLeftOut = 0;
    // The stream-copy object, made on first use and kept for the mailbox.
    CKxComPtr<IKxStreamAider> objStreamAider;
    // The secure-message object (MigrateSecureMsg), reached by name; null when it could
    // not be created or the server is older than 5.0.
    CKxComPtr<IDispatch> objSecureMsg;
};

enum class AudioOutcome {
    Assembled,   // the working file holds the message (it is missing when no part could be read)
    EndMailbox,  // an attachment object is missing: the mailbox ends
    SkipMessage, // an encrypted part while secure messages are not included: no row
};

// The working file's first name, in MessageTempFolder() (export/services/Utilities.h).
std::string DefaultWorkingFile();

// How long one run of wavcat may take before it is ended and its part left out.
constexpr int kWavcatTimeLimitMs = 5000;

// Assembles the audio of the message into audio.strWorkingFile. Every failure of a part
// is logged (as the error line naming ExportSubscriberMessages and the message, or the
// lines of the assembly) and the assembly goes on with the next step; 0x8004010F passes
// silently. A join that does not end in time or fails is logged and its part left out;
// its output is never taken for a joined file. Only parts whose clear audio is a whole
// WAV file (platform/files/WavLayout.h) are joined; any other part is left out with a
// line that names the message, the part and why, and counted in audio.iPartsLeftOut.
// A part whose lengths are stale is taken whole with corrected lengths and a warning. A
// part found encrypted makes the message secure, whether or not it could be decrypted,
// so that the clear parts of a secure message are never stored as a clear one.
AudioOutcome AssembleMessageAudio(IKxTeskMessage* message, MessageAudio& audio);
