/*
 * Collects a directory as LDIF text in memory and writes it to disk at the end. The constructor
 * puts in the suffix and the Users container first, so parents precede the entries that add
 * appends. add returns each entry's DN, which can be passed on as a group member.
 */
#include "demo/DirectoryLdif.h"

#include <fstream>
#include <stdexcept>

namespace demo {

namespace {

std::string base64(const std::string& octets)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Three octets become four characters. The unsigned casts stop octets above 0x7F from
    // spreading sign bits into the others.
    for (; i + 2 < octets.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(octets[i]) << 16 |
                           static_cast<unsigned char>(octets[i + 1]) << 8 | static_cast<unsigned char>(octets[i + 2]);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    }
    // One octet left over gives two characters and two "=": "M" becomes "TQ==".
    if (i + 1 == octets.size()) {
        const unsigned v = static_cast<unsigned char>(octets[i]) << 16;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == octets.size()) {
        const unsigned v = static_cast<unsigned char>(octets[i]) << 16 | static_cast<unsigned char>(octets[i + 1]) << 8;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}

bool plainSafe(const std::string& value)
{
    // Must come first, as front and back need a character.
    if (value.empty())
        return true;
    if (value.front() == ' ' || value.front() == ':' || value.front() == '<' || value.back() == ' ')
        return false;
    for (unsigned char c : value)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

// Expects plain hexadecimal pairs without dashes; an odd last digit is dropped.
std::string octetsOf(const std::string& hex)
{
    std::string octets;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        octets += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return octets;
}

// An attribute value of a relative name with the characters a DN reserves escaped.
std::string escapedRdnValue(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const bool reserved = std::string(",+\"\\<>;=").find(c) != std::string::npos;
        // A blank needs escaping only at either end, and "#" only at the start.
        const bool edge = (i == 0 && (c == ' ' || c == '#')) || (i + 1 == value.size() && c == ' ');
        if (reserved || edge)
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::string ldifLine(const std::string& name, const std::string& value)
{
    // The double colon tells an LDIF reader that the value is base64.
    return plainSafe(value) ? name + ": " + value + "\n" : name + ":: " + base64(value) + "\n";
}

DirectoryLdif::DirectoryLdif(std::string suffix) : m_suffix(std::move(suffix))
{
    // Takes the text between the first "=" and the first comma: "DC=demo,DC=example" gives "demo".
    const std::string first = m_suffix.substr(m_suffix.find('=') + 1, m_suffix.find(',') - m_suffix.find('=') - 1);
    m_text = ldifLine("dn", m_suffix) + "objectClass: dcObject\nobjectClass: organization\n" + ldifLine("dc", first) +
             ldifLine("o", first) + "\n" + ldifLine("dn", "CN=Users," + m_suffix) +
             "objectClass: container\ncn: Users\n\n";
}

std::string DirectoryLdif::dnOf(const std::string& cn) const
{
    return "CN=" + escapedRdnValue(cn) + ",CN=Users," + m_suffix;
}

std::string DirectoryLdif::add(const std::string& objectClass, const std::string& cn, const std::string& guid,
                               const std::vector<std::string>& members)
{
    std::string dn = dnOf(cn);
    m_text += ldifLine("dn", dn) + "objectClass: top\n";
    // Classes run from general to specific; a computer also passes through user, and a group skips
    // the person classes.
    if (objectClass != "group")
        m_text += "objectClass: person\nobjectClass: organizationalPerson\n";
    if (objectClass == "computer")
        m_text += "objectClass: user\n";
    m_text += "objectClass: " + objectClass + "\n" + ldifLine("cn", cn);
    // The person class requires a surname, so the common name serves as one.
    if (objectClass != "group")
        m_text += ldifLine("sn", cn);
    if (!guid.empty())
        m_text += ldifLine("objectGUID", octetsOf(guid));
    for (const std::string& member : members)
        m_text += ldifLine("member", member);
    // The blank line ends the record; without it the next entry would run into this one.
    m_text += "\n";
    return dn;
}

void DirectoryLdif::write(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << m_text;
    // Flushing before the test brings out errors still held in the buffer, and a failed open is
    // caught here too.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

} // namespace demo
