#pragma once
// The sender-alias rule of the message export: the alias of the subscriber who left a
// voice message, taken from the message's sender address as the store gives it (a
// Domino name "CN=Ann Lee/O=Acme", or an Exchange address ending "/CN=annl"). The
// mailbox export stores it as the row's FromAlias; an outside caller or the messaging
// system itself has none.

#include <string>

// The sender's alias: for "CN=..." (any case) the rest with every "/O=" (any case) made
// "/"; empty for an address shorter than 4 characters, for "Olvane Messaging System"
// (any case), and for one without a "/CN=" after its first character; otherwise what
// follows the last "/CN=" (any case). The two cases of an outside caller write a
// "[debug]" line. Never fails: a failure is logged as the error line naming
// strFetchAliasFromSenderAddress, and the result is what was set before it.
std::string strFetchAliasFromSenderAddress(const std::string& address);
