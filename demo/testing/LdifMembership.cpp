/*
 * Works out group membership from LDIF text in two passes. The first collects the entries by
 * lower-cased DN, decoding base64 values on the way; the second walks down from each group through
 * those entries. The walk has to wait for the whole text, since a group may name members that
 * appear after it.
 */
#include "demo/testing/LdifMembership.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace demo {

namespace {

// Collects six bits per character and emits a byte whenever eight are there: "QUI=" gives 16, 20
// and 8, hence "AB", and the two bits left over are dropped.
std::string decodeBase64(const std::string& text)
{
    std::string out;
    int bits = 0;
    unsigned value = 0;
    for (char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        // Skips the "=" padding and other characters outside the alphabet.
        if (v < 0)
            continue;
        value = value << 6 | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

std::string lower(std::string s)
{
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // bytes of UTF-8 text can be.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct LdifEntry
{
    std::string objectClass; // the last objectClass
    std::string guid;        // hexadecimal
    std::vector<std::string> members;
};

} // namespace

std::map<std::string, std::set<std::string>> flattenedMembership(const std::string& ldif)
{
    // Entries by lower-cased DN.
    std::map<std::string, LdifEntry> entries;
    std::istringstream in(ldif);
    std::string line, dn;
    LdifEntry entry;
    const auto finish = [&] {
        // An empty dn means that no entry was begun, as after repeated blank lines.
        if (!dn.empty())
            entries[lower(dn)] = entry;
        dn.clear();
        entry = LdifEntry{};
    };
    while (std::getline(in, line)) {
        if (line.empty()) {
            finish();
            continue;
        }
        const size_t colon = line.find(':');
        const std::string name = line.substr(0, colon);
        const bool encoded = line.compare(colon, 2, "::") == 0;
        // Skips the separator and one space: two characters for "name: value", three for "name::
        // base64".
        std::string value = line.substr(colon + (encoded ? 3 : 2));
        if (encoded)
            value = decodeBase64(value);
        if (name == "dn")
            dn = value;
        else if (name == "objectClass")
            entry.objectClass = value;
        else if (name == "member")
            entry.members.push_back(value);
        else if (name == "objectGUID") {
            static const char kDigits[] = "0123456789abcdef";
            // Each byte becomes two digits, high half first: 0x4F gives "4f".
            for (unsigned char c : value)
                entry.guid += {kDigits[c >> 4], kDigits[c & 15]};
        }
    }
    // The last entry may have no blank line after it.
    finish();

    std::map<std::string, std::set<std::string>> flat;
    for (const auto& [topDn, top] : entries) {
        if (top.objectClass != "group")
            continue;
        // Taking the reference creates the set, so a group that reaches nobody still appears, with
        // an empty set.
        std::set<std::string>& reached = flat[top.guid];
        // Starting with the group itself stops a cycle that leads back to it.
        std::set<std::string> seen = {topDn};
        std::vector<std::string> pending = top.members;
        while (!pending.empty()) {
            const std::string member = lower(pending.back());
            pending.pop_back();
            const auto found = entries.find(member);
            // A member without an entry in this text has no directory id to report and is passed
            // over.
            if (found == entries.end())
                continue;
            const LdifEntry& e = found->second;
            if (e.objectClass == "user" || e.objectClass == "contact")
                reached.insert(e.guid);
            else if (e.objectClass == "group" && seen.insert(member).second)
                pending.insert(pending.end(), e.members.begin(), e.members.end());
        }
    }
    return flat;
}

} // namespace demo
