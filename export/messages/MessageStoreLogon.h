#pragma once
// The attachment of the export program to the message store: the data-object layer's
// manager (through TeskBridge on a Domino back end, the server's own manager class on an
// Exchange one), the logged-on session that the message step reads mailboxes through,
// and the first message database of the run. Both objects live until the process ends.

#include "Common/Src/KxComPtr.h"
#include "platform/olvane/KxTesk.h"

#include <string>

// The message store's manager; set by InitMessageExport.
extern CKxComPtr<IKxTeskManager> objTeskManager;
// The logged-on session; null until InitMessageExport has created it.
extern CKxComPtr<IKxTeskSession> objTeskSession;

// Attaches to the message store, logs on, checks that the session's own mail user can
// create a message (nothing is saved), and makes the message database at path from the
// template (MessageDatabase.h), setting strMessageDBPath to path. True on success. A
// failure of the attachment, the log-on, the check, or the deletion or copy of the file is
// logged as the line "(error) attaching to TESK message store " with the error number and
// description, and gives false; a missing template shows its box and gives false; a copy
// that cannot be opened ends the process.
bool InitMessageExport(std::string& path);
