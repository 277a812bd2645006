#pragma once
// The tables of the demo server's database, the text of demo/demo-server.sql built
// into the program so that MakeDemoServer runs from anywhere.

namespace demo {

// The CREATE TABLE statements of the server-database fixture.
const char* demoServerSql();

} // namespace demo
