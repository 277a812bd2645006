#pragma once
// The export of one subscriber's mailbox (module modOlvaneMessages): the subscriber's
// mail user is found in the message store through the session of the log-on
// (MessageStoreLogon.h), its inbox is walked, and every voice mail that passes the age
// limit gets its audio assembled (MessageAudio.h) and is written as one row of table
// Messages of the current message database (MessageDatabase.h), each row in its own
// transaction, with the roll-over check after it. The message step calls it once per
// subscriber.

#include <string>

// Exports the voice messages of the subscriber's mailbox (DirectoryID, Alias and
// SubscriberObjectID as vw_Subscriber gives them). Never fails outwards: a guard that
// refuses the arguments, a mail user that cannot be found and an empty inbox end the
// mailbox with their log lines; any other failure is logged as the error line naming
// ExportSubscriberMessages (the store's 0x8004010F, a property it does not have, passes
// silently and leaves its field empty) and the walk goes on. A voice mail that the run
// was asked for but that is not stored whole (no audio, a part left out, a row that could
// not be saved) is counted with CountObjectLeftOut (RunLog.h). A message store that cannot
// be read (any failure of its reads but 0x8004010F) is never taken for a missing mail
// user, an empty inbox or the end of the messages: its error line, then the line
// "(error) message store could not be read - messages of user=<alias> left out", and the
// mailbox counted once with CountObjectLeftOut. The temporary folder TMP_Msg is emptied
// after each message, so no decrypted audio stays behind it.
void ExportSubscriberMessages(const std::string& DirectoryID, const std::string& Alias,
                              const std::string& SubscriberObjectID);
