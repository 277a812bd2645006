/*
 * Decides from a connect string which kind of database it names. The string is split into key and
 * value pairs with lower-case keys, and a driver or dsn key settles it as ODBC before the provider
 * is looked at. A Jet OLEDB provider with a data source gives SQLite and the path; anything else
 * returns the target with its defaults.
 */
#include "platform/db/ConnectString.h"

#include <map>

namespace db {

namespace {

std::string trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string lower(std::string s)
{
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::map<std::string, std::string> splitPairs(const std::string& s)
{
    std::map<std::string, std::string> pairs;
    size_t i = 0;
    while (i < s.size()) {
        const size_t eq = s.find('=', i);
        const size_t semi = s.find(';', i);
        // A part without its own '=' is skipped, so it cannot swallow the next key: in "a;b=1" the
        // ';' at 1 comes before the '=' at 3, and reading resumes at 2 with "b".
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
            i = semi == std::string::npos ? s.size() : semi + 1;
            continue;
        }
        const std::string key = lower(trim(s.substr(i, eq - i)));
        size_t v = eq + 1;
        while (v < s.size() && (s[v] == ' ' || s[v] == '\t'))
            ++v;
        std::string value;
        // Braces let a value hold semicolons: "{a;b}" gives "a;b". A missing '}' takes the rest of
        // the string, and text between '}' and the next ';' is dropped.
        if (v < s.size() && s[v] == '{') {
            const size_t close = s.find('}', v + 1);
            const size_t stop = close == std::string::npos ? s.size() : close;
            value = s.substr(v + 1, stop - v - 1);
            const size_t next = s.find(';', stop);
            i = next == std::string::npos ? s.size() : next + 1;
        } else {
            const size_t next = s.find(';', v);
            const size_t stop = next == std::string::npos ? s.size() : next;
            value = trim(s.substr(v, stop - v));
            i = stop == s.size() ? s.size() : stop + 1;
        }
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // emplace keeps an existing entry, so the first of two equal keys wins.
        pairs.emplace(key, value);
    }
    return pairs;
}

} // namespace

ConnectTarget parseConnectString(const std::string& connectString)
{
    const auto pairs = splitPairs(connectString);
    ConnectTarget target;
    if (pairs.count("driver") || pairs.count("dsn")) {
        target.kind = ConnectTarget::Kind::Odbc;
        return target;
    }
    const auto provider = pairs.find("provider");
    const auto source = pairs.find("data source");
    if (provider != pairs.end() && lower(provider->second).rfind("microsoft.jet.oledb", 0) == 0 &&
        source != pairs.end()) {
        target.kind = ConnectTarget::Kind::Sqlite;
        target.databasePath = source->second;
    }
    return target;
}

} // namespace db
