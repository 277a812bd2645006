#pragma once
// Writes an LDIF file of a small Active Directory domain for the test and demo directory
// (SlapdDirectory.h): the domain's root, its "Users" container, and users, contacts,
// computers and groups with their objectGUID and, for groups, their members' DNs. A value
// that LDIF cannot carry as plain text (a leading blank or colon, octets outside printable
// ASCII) is written in base64.

#include <string>
#include <vector>

namespace demo {

class DirectoryLdif
{
public:
    // suffix: the domain's DN, e.g. "DC=velkar,DC=test".
    explicit DirectoryLdif(std::string suffix);

    // The DN of an object named cn in the Users container, with the name escaped.
    std::string dnOf(const std::string& cn) const;

    // Adds an object of a class ("user", "contact", "computer", "group"), named cn, with
    // the GUID given as 32 hexadecimal digits ("" for none) and, for a group, its members'
    // DNs (any DN, also one that names no object). Returns its DN.
    std::string add(const std::string& objectClass, const std::string& cn, const std::string& guid,
                    const std::vector<std::string>& members = {});

    const std::string& text() const { return m_text; }
    // Writes the text to a file; throws std::runtime_error when it cannot.
    void write(const std::string& path) const;

private:
    std::string m_suffix;
    std::string m_text;
};

// An LDIF value written safely: "name: value", or "name:: <base64>".
std::string ldifLine(const std::string& name, const std::string& value);

} // namespace demo
