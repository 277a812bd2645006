/*
 * Prints a plain-text report of a demo machine to a stream, one section after another: registry,
 * ODBC file, databases, rules, file folders, secure messages and COM servers. The sections share
 * nothing but the machine folder and the stream; each opens what it reads, asks for read access
 * only and closes it again. Most absent things show up as a placeholder such as "(missing)" and do
 * not stop the report, so a half-built machine can be listed too.
 */
#include "demo/DemoListing.h"

#include "demo/DemoRegistry.h"
#include "demo/DemoRuleListing.h"
#include "platform/com/ComRuntime.h"
#include "platform/ole/Guid.h"
#include "platform/olvane/KxTeskStore.h"
#include "platform/registry/Registry.h"
#include "platform/text/Cp1252.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace demo {

namespace {

// A text in quotes, of a readable length: a long one cut, with its full length told.
std::string quotedText(const std::string& text)
{
    // A text of exactly 100 is still shown whole. Of 250 ASCII characters the first 100 appear,
    // followed by the dots and "(250 characters)".
    constexpr size_t kShown = 100;
    if (text.size() <= kShown)
        return "\"" + text + "\"";
    return "\"" + text.substr(0, kShown) + "...\" (" + std::to_string(text.size()) + " characters)";
}

// Gives the value as it stands in the registry, using only the key and name of the wanted one.
// "(missing key)" means that the key did not open, "(missing)" that the value could not be read.
std::string readRegistryValue(const DemoRegistryValue& wanted)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, wanted.key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "(missing key)";
    const std::u16string name = platform::utf8ToUtf16(wanted.name);
    DWORD type = 0;
    DWORD size = 0;
    std::string shown = "(missing)";
    // The first query passes no buffer and only learns the size; the second one fetches the data.
    // If either fails, the text set above stays.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        // The extra zeroed character keeps the buffer from being empty when the value has no
        // bytes.
        std::vector<BYTE> data(size + sizeof(char16_t), 0);
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
            // The size is checked along with the type, because exactly four bytes are copied
            // below. A REG_DWORD of another length falls through to the general "type, bytes"
            // form.
            if (type == REG_DWORD && size == sizeof(DWORD)) {
                DWORD number = 0;
                std::copy(data.begin(), data.begin() + sizeof number, reinterpret_cast<BYTE*>(&number));
                char text[32];
                std::snprintf(text, sizeof text, "REG_DWORD 0x%08X", number);
                shown = text;
            } else if (type == REG_SZ) {
                // Whole UTF-16 units only: 9 bytes give 4 units and the odd byte is dropped.
                std::u16string value(size / sizeof(char16_t), u'\0');
                std::copy(data.begin(), data.begin() + static_cast<long>(value.size() * sizeof(char16_t)),
                          reinterpret_cast<BYTE*>(value.data()));
                // Stored strings usually include their terminator, which must not end up inside
                // the quotes or in the length that quotedText tells.
                while (!value.empty() && value.back() == u'\0')
                    value.pop_back();
                shown = "REG_SZ " + quotedText(platform::utf16ToUtf8(value));
            } else {
                shown = "type " + std::to_string(type) + ", " + std::to_string(size) + " bytes";
            }
        }
    }
    RegCloseKey(key);
    return shown;
}

void listRegistry(const std::string& machineFolder, std::ostream& out)
{
    out << "Registry (HKEY_LOCAL_MACHINE):\n";
    std::string lastKey;
    // The values of the version the machine was built for (its switch keys differ).
    const DemoServerVersion version = storedDemoServerVersion().value_or(DemoServerVersion{});
    // The list of expected values drives the output, so a value that is in the registry but not in
    // this list is not shown. A key is printed only when it differs from the one before; values of
    // one key must therefore be adjacent to share a heading.
    for (const DemoRegistryValue& value : demoRegistryValues(machineFolder, currentLoginName(), version)) {
        if (value.key != lastKey)
            out << "  " << value.key << "\n";
        lastKey = value.key;
        out << "    \"" << value.name << "\" = " << readRegistryValue(value) << "\n";
    }
}

void listOdbc(const std::string& machineFolder, std::ostream& out)
{
    out << "ODBC configuration (" << machineFolder << "/odbcinst.ini):\n";
    std::ifstream in(machineFolder + "/odbcinst.ini");
    if (!in) {
        out << "  (missing)\n";
        return;
    }
    for (std::string line; std::getline(in, line);)
        out << "  " << line << "\n";
}

// The tables of an SQLite database with their row counts.
void listDatabase(const char* title, const std::string& path, std::ostream& out)
{
    out << title << " (" << path << "):\n";
    sqlite3* db = nullptr;
    if (!fs::exists(path) || sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        out << "  (missing)\n";
        // SQLite can hand out a handle even when opening fails, so it is closed here too; closing
        // a null one does nothing.
        sqlite3_close(db);
        return;
    }
    // All names are collected and the catalogue query is finalized before counting starts, since
    // the counts reuse the same statement variable.
    std::vector<std::string> tables;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type IN ('table','view') ORDER BY name", -1,
                           &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    for (const std::string& table : tables) {
        // Table names come from the database's own catalogue, quoted as identifiers.
        std::string quoted = "\"";
        // A quote inside a name is doubled, as SQL identifiers require: a"b becomes "a""b".
        for (char c : table)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += "\"";
        // Stays -1 when the count fails, for example for a view whose table is gone, so that this
        // differs from an empty table's 0.
        long long rows = -1;
        if (sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + quoted).c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        // A failed prepare leaves the statement null, which sqlite3_finalize accepts, so one call
        // serves both outcomes.
        sqlite3_finalize(statement);
        out << "  " << table << ": " << rows << " rows\n";
    }
    sqlite3_close(db);
}

// The call handlers' rules of the server database, as the rule steps select them.
void listServerRules(const std::string& machineFolder, std::ostream& out)
{
    sqlite3* db = nullptr;
    // If the database does not open, this section writes nothing at all.
    if (sqlite3_open_v2((machineFolder + "/OlvaneDb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        listHandlerRules(db, machineFolder + "/Olvane/Stream Files", out);
    sqlite3_close(db);
}

void listFiles(const char* title, const std::string& folder, std::ostream& out)
{
    std::error_code ec;
    long long files = 0;
    long long bytes = 0;
    // With the error code passed in, a missing folder gives an empty iteration and is reported as
    // 0 files, 0 bytes. Subfolders are not entered.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec)) {
            ++files;
            bytes += static_cast<long long>(entry.file_size(ec));
        }
    }
    out << title << " (" << folder << "): " << files << " files, " << bytes << " bytes\n";
}

// How many messages of the store are secure: those with at least one encrypted part.
void listSecureMessages(const std::string& manifest, std::ostream& out)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    // A CASE without ELSE yields NULL, which COUNT skips. If one message has two encrypted parts
    // and another has a single plain part, the line reads 1 messages, 2 of 3 audio parts
    // encrypted. Nothing is printed if a step of this chain fails.
    if (fs::exists(manifest) && sqlite3_open_v2(manifest.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT COUNT(DISTINCT CASE WHEN Encrypted <> 0 THEN MessageID END), "
                           "COUNT(CASE WHEN Encrypted <> 0 THEN 1 END), COUNT(*) FROM AudioPart",
                           -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        out << "Secure messages: " << sqlite3_column_int64(statement, 0) << " messages, "
            << sqlite3_column_int64(statement, 1) << " of " << sqlite3_column_int64(statement, 2)
            << " audio parts encrypted\n";
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// Each demo server's ProgID with the library the registry names for it.
void listServers(std::ostream& out)
{
    out << "COM servers (HKEY_CLASSES_ROOT):\n";
    for (const char* progId :
         {"KxLogMgr.KxLogMgr.1", "KxTeskManager.KxTeskManager.1", "KxQmMgr.KxQmMgr.1", "TeskBridge.GGotTesk.1",
          "StreamAid.KxStreamAider.1", "MigrateSecureMsg.MigrateSecureMsg.1"}) {
        std::string shown = "(not registered)";
        CLSID clsid;
        if (CLSIDFromProgID(platform::utf8ToUtf16(progId).c_str(), &clsid) == S_OK) {
            const std::string classKey = "CLSID\\" + platform::guidToString(clsid);
            // Both kinds of server key are tried; if a class has both, the LocalServer32 path
            // replaces the other because it is read last.
            for (const char* server : {"\\InprocServer32", "\\LocalServer32"}) {
                HKEY key = nullptr;
                if (RegOpenKeyExA(HKEY_CLASSES_ROOT, (classKey + server).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
                    continue;
                char path[1024] = {};
                // One byte is held back from the zero-filled buffer, so the path is terminated
                // even if the stored value is not.
                DWORD size = sizeof path - 1;
                // The null value name reads the key's default value, where COM keeps the server's
                // path. On output, server + 1 skips the leading backslash.
                if (RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size) ==
                    ERROR_SUCCESS)
                    shown = std::string(server + 1) + " " + path;
                RegCloseKey(key);
            }
        }
        out << "  " << progId << ": " << shown << "\n";
    }
}

} // namespace

void listDemoMachine(const std::string& machineFolder, std::ostream& out)
{
    listRegistry(machineFolder, out);
    listOdbc(machineFolder, out);
    listDatabase("Server database", machineFolder + "/OlvaneDb", out);
    listServerRules(machineFolder, out);
    listFiles("Stream files", machineFolder + "/Olvane/Stream Files", out);
    // The manifest is opened twice in this report: here for the row counts of its tables, and
    // below for the tally of encrypted parts.
    listDatabase("Message store", machineFolder + "/" + olvane::kMessageStoreManifest, out);
    listFiles("Message audio", machineFolder + "/" + olvane::kMessageStoreAudioFolder, out);
    listSecureMessages(machineFolder + "/" + olvane::kMessageStoreManifest, out);
    listServers(out);
}

} // namespace demo
