#pragma once
// Keeps the memory of a program that holds a password or key material out of core
// dumps: a core file would carry the secret in clear to whoever can read it. Every such
// program (the export program, the session-key service and the tools that seal, decrypt
// or hold the secure-message password) calls refuseCoreDumps() first thing in main().

namespace platform {

// Makes the process non-dumpable (no core file, whatever the system's core pattern, and
// no reading of its memory through /proc or ptrace by other processes of the account)
// and sets its core-file limit, soft and hard, to 0. Programs it starts are not
// affected by the first (an exec makes a process dumpable again) but keep the limit.
// False when either setting is refused; errno tells why.
bool refuseCoreDumps();

} // namespace platform
