#pragma once
// On which computer, in which domain and under which user the export program runs:
// the answers of the workstation queries (level 102), the workstation-user query
// (level 1) and the domain-controller query. The program holds one instance,
// objWorkStationInfo(), created on first use; the driver, the run-log header, the
// password key, the service-account check and the membership export read it.

#include <cstdint>
#include <string>

class WorkStationInfo
{
public:
    // Asks for the operating system's version; on the NT family it remembers that and
    // runs Refresh. On any other platform every property stays empty or 0.
    WorkStationInfo();

    // Workstation query, level 102. Empty / 0 until a query succeeded.
    std::string ComputerName() const { return m_ComputerName; }
    std::string Domain() const { return m_Domain; } // the LAN group: domain or workgroup
    std::string LanRoot() const { return m_LanRoot; }
    int32_t LoggedOnUsers() const { return m_LoggedOnUsers; }
    int32_t PlatformId() const { return m_PlatformId; }
    int32_t VerMajor() const { return m_VerMajor; }
    int32_t VerMinor() const { return m_VerMinor; }
    // Workstation-user query, level 1.
    std::string LogonDomain() const { return m_LogonDomain; }
    std::string LogonServer() const { return m_LogonServer; }
    std::string OtherDomains() const { return m_OtherDomains; }
    std::string UserName() const { return m_UserName; } // without the domain

    // Repeats both queries (only on the NT family). A query that fails keeps the values
    // of the earlier one.
    void Refresh();

    // The name of the domain's primary domain controller, without its leading "\\".
    // A name of blanks only is passed to the query as an empty name (the local computer,
    // its own domain); any other is passed untrimmed. A failed query returns "".
    std::string GetPDCName(const std::string& ComputerName, const std::string& DomainName) const;

private:
    bool m_bIsNT = false;
    int32_t m_PlatformId = 0;
    std::string m_ComputerName;
    std::string m_Domain;
    int32_t m_VerMajor = 0;
    int32_t m_VerMinor = 0;
    std::string m_LanRoot;
    int32_t m_LoggedOnUsers = 0;
    std::string m_UserName;
    std::string m_LogonDomain;
    std::string m_OtherDomains;
    std::string m_LogonServer;
};

// The program's one instance, created (and initialised) on its first use; lives until
// the process ends.
WorkStationInfo& objWorkStationInfo();
