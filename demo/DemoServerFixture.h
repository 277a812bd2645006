#pragma once
// The demo server's database: the file OlvaneDb of the machine folder, an SQLite
// database whose tables carry the names and columns of the server's views (see
// demo/demo-server.sql), filled with a realistic server of a chosen size.

#include <string>

namespace demo {

struct DemoServerSize
{
    int subscribers = 50;
    // A Domino back end: directory ids are Domino ones, DominoAddressBook names the
    // directory, and the machine folder gets its Notes directory file.
    bool dominoDirectory = false;
};

// Builds the database at path in one transaction and puts it in place only when it is
// complete (replacing an earlier one). machineFolder (absolute, no trailing "/") goes
// into the configuration nodes that name folders. Every StreamPath names a file that
// writeStreamFiles() puts in the stream-files folder, except kDeletedGreeting (and
// kTruncatedGreeting is no valid recording). Throws std::runtime_error with the cause
// when the database cannot be built; an earlier database then stays.
void buildServerFixture(const std::string& path, const std::string& machineFolder, const DemoServerSize& size);

} // namespace demo
