#pragma once
// A directory server of our own for the tests and the demo: OpenLDAP's slapd serving an
// LDIF file on 127.0.0.1, with the project's schema of directory classes
// (directory/ad-classes.schema). Everything it needs lives in one folder: its
// configuration (slapd.conf), its database (db/), its pid file (slapd.pid) and the port it
// listens on (port). It runs detached, so the demo script can start it with one program
// and stop it with another; tests stop it at their end (SlapdServer).

#include <string>

namespace demo {

struct SlapdOptions
{
    std::string suffix = "DC=velkar,DC=test"; // the naming context; the LDIF's entries lie below it
    bool refuseAnonymous = false;             // anonymous binds are refused
};

// Makes the folder's configuration and database from the LDIF and starts slapd on a free
// loopback port: true with the port, false with a reason. The folder must exist.
bool startSlapd(const std::string& folder, const std::string& ldifPath, const SlapdOptions& options, int& port,
                std::string& error);

// Stops the slapd whose pid file the folder holds (a polite signal, then a forced one
// after 10 seconds) and waits until it is gone. True when none is running afterwards.
bool stopSlapd(const std::string& folder);

// A port of 127.0.0.1 that nothing listens on at the moment of asking.
int freeLoopbackPort();

// Starts a slapd in the folder for the life of the object; false from started() with a
// reason in error() when it could not.
class SlapdServer
{
public:
    SlapdServer(std::string folder, const std::string& ldifPath, const SlapdOptions& options = {});
    ~SlapdServer();
    SlapdServer(const SlapdServer&) = delete;
    SlapdServer& operator=(const SlapdServer&) = delete;

    bool started() const { return m_started; }
    const std::string& error() const { return m_error; }
    int port() const { return m_port; }
    // "127.0.0.1:<port>", as a domain controller's name.
    std::string server() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    std::string m_folder;
    bool m_started = false;
    int m_port = 0;
    std::string m_error;
};

} // namespace demo
