// MakeTemplates <sql file> <output db file> [page size]
// Builds a database template of the program folder (emptydb.mdb, EmptyMessages.mdb) from
// its SQL: a fresh SQLite file with pages of the given size (65536 unless told), journal
// mode DELETE, that replaces the output only once it is complete. Exit status 0 on
// success, 1 with a message on standard error otherwise.

#include "tools/SqliteFileBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    const int pageSize = argc == 4 ? std::atoi(argv[3]) : 65536;
    // SQLite takes powers of two from 512 to 65536.
    if ((argc != 3 && argc != 4) || pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) {
        std::fprintf(stderr, "usage: MakeTemplates <sql file> <output db file> [page size]\n");
        return 1;
    }
    try {
        const std::string sql = tools::readTextFile(argv[1]);
        tools::SqliteFileBuilder builder(argv[2]);
        // Set before the first table fixes the size.
        builder.execute("PRAGMA page_size=" + std::to_string(pageSize) + ";");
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
