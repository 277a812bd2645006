#pragma once
// How a database file is written during a run (SqliteConnection.h tells the whole write
// path): ManySmallRows through a write-ahead log for the configuration backup,
// TrueFileSize through a rollback journal for a file whose size is read after each
// commit (the message database).

namespace db {

enum class WriteMode { ManySmallRows, TrueFileSize };

} // namespace db
