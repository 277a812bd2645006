#pragma once
// What the demo server keeps beside its lists and handlers: the questions of its
// interview handlers with their recorded prompts, its name lookup (directory) handlers
// and the scope lists they search, the subscribers' DTMF access ids (primary and
// alternate extensions) and their addressing history. Written after the subscribers,
// call handlers, public lists and interview handlers, which it refers to. Every value
// is deterministic in the server's size, and the awkward cases an export must survive
// are there: Nulls, a question without an alias, a prompt too short to be audio and one
// whose file is gone, a scope list that matches no public list, alternate extensions
// made before the server kept their alias, description and type, an addressing history
// entry of unknown type.

struct sqlite3;

namespace demo {

// Writes vw_InterviewQuestion, vw_NameLookupHandler, vw_ScopeDList, vw_DTMFAccessID and
// PersonalAddressMember. Reads back the subscribers of vw_Subscriber (their ids,
// extensions and types) so that every access id and history entry names a real one.
// Throws std::runtime_error with SQLite's message when a row is refused.
void writeListsAndHandlers(sqlite3* db);

} // namespace demo
