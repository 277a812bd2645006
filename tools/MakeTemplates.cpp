// MakeTemplates <sql file> <output db file>
// Builds a database template of the program folder (emptydb.mdb, EmptyMessages.mdb) from
// its SQL: a fresh SQLite file, journal mode DELETE, that replaces the output only once
// it is complete. Exit status 0 on success, 1 with a message on standard error otherwise.

#include "tools/SqliteFileBuilder.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: MakeTemplates <sql file> <output db file>\n");
        return 1;
    }
    try {
        const std::string sql = tools::readTextFile(argv[1]);
        tools::SqliteFileBuilder builder(argv[2]);
        // Large pages: the databases made from these templates hold audio in long-binary
        // columns, and a value is written page by page, so 64 KB pages pack it about
        // twice as fast as the default 4 KB. Set before the first table fixes the size.
        builder.execute("PRAGMA page_size=65536;");
        builder.execute("BEGIN;");
        builder.execute(sql);
        builder.execute("COMMIT;");
        builder.finish();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "MakeTemplates: %s\n", e.what());
        return 1;
    }
    return 0;
}
