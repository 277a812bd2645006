#pragma once
// A transaction of one SQLite connection that ends itself: begun at construction,
// committed by commit(), rolled back when it goes out of scope uncommitted (an error
// return, an exception). Used by the platform's own stores for every change made of
// more than one statement, and for reads that must see one state of the file.

struct sqlite3;

namespace platform {

class SqliteTransaction
{
public:
    enum class Lock {
        Deferred,  // BEGIN: takes the locks at the first read or write
        Immediate, // BEGIN IMMEDIATE: takes the write lock now, waiting the busy timeout
    };

    SqliteTransaction(sqlite3* db, Lock lock);
    // Rolls back unless the transaction was committed or never began.
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    // The result code of BEGIN; nothing else is done when it failed.
    int began() const { return m_began; }
    // COMMIT; its result code. A failed commit is rolled back at the end of the scope.
    int commit();

private:
    sqlite3* m_db;
    int m_began;
    bool m_open;
};

} // namespace platform
