#pragma once
// Fails the Nth database or file call of the process, for tests that sweep N = 1, 2, ...
// and check that a failure at any point is reported and loses nothing written before.
// Every I/O call of the database layer (open, update, append, execute, fetch) passes
// through checkFault(); it also counts as a database operation of the process's fault
// plan (platform/fs/FaultEnv.h), so a sweep over a whole run fails file and database
// operations alike.

#include <cstdint>

namespace db {

// From now on, the nth call to checkFault() throws VbError(errorNumber, ...); 0 disarms.
// With a systemError (ENOSPC, EFBIG) error 3043 is the one a write refused with that
// errno raises, the system's reason named in its text.
void armFault(int64_t nth, int32_t errorNumber = 3043, int systemError = 0);
void disarmFault();
// Calls counted since the last armFault() or resetFaultCount().
int64_t faultCallCount();
void resetFaultCount();

// Counts one call; throws when it is the armed one, or when the process's fault plan
// fails this database operation (3043 named by the plan's errno).
void checkFault();

} // namespace db
