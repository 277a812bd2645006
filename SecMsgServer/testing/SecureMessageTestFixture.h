#pragma once
// For SecMsgServer's tests: a fresh machine folder with the session-key daemon running,
// a folder for message files, secure messages sealed the way the server seals them, and
// the checks that every test of a failure makes (no output, no partial file, no key
// material anywhere in the machine folder).

#include "platform/ole/Bstr.h"
#include "platform/olvane/SealWav.h"
#include "platform/olvane/SessionKeyStore.h"
#include "platform/olvane/testing/SessionKeyDaemonTestSupport.h"
#include "platform/olvane/testing/WavTestSupport.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace secmsg::test {

using namespace olvane::test;

class SecureMessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_daemon.start());
        m_folder = m_machine.file("messages");
        std::filesystem::create_directory(m_folder);
    }

    std::string path(const std::string& name) const { return m_folder + "/" + name; }

    // A plain message of count samples at name.
    std::string plainMessage(const std::string& name, size_t count = 4000)
    {
        writeFile(path(name), wavBytes(testSamples(count)));
        return path(name);
    }

    // A secure message of count samples at name, sealed with a new session key.
    std::string secureMessage(const std::string& name, size_t count = 4000)
    {
        const std::string plain = plainMessage(name + ".plain", count);
        std::string error;
        EXPECT_TRUE(olvane::sealWavFile(plain, path(name), &error)) << error;
        std::filesystem::remove(plain);
        return path(name);
    }

    // The names in the message folder.
    std::set<std::string> messageFiles() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The clear session key of a secure message (read with the service's own store).
    olvane::SessionKey sessionKeyOf(const std::string& secure) const
    {
        const std::vector<BYTE> bytes = readFile(secure);
        olvane::SessionKeyStore store;
        std::string error;
        olvane::SessionKey key{};
        constexpr size_t headersAt = 12 + 24 + 8;
        if (store.load(&error) && bytes.size() >= headersAt + olvane::kKeyHeaderSize)
            store.openKeyHeader(bytes.data() + headersAt, olvane::kKeyHeaderSize, &key);
        return key;
    }

    // No file of the machine folder but the key store holds the key, raw or in hex.
    void expectNoKeyMaterial(const olvane::SessionKey& key) const
    {
        std::string hex;
        for (BYTE b : key) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", b);
            hex += digits;
        }
        const std::string raw(key.begin(), key.end());
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_machine.path())) {
            if (!entry.is_regular_file() || entry.path() == olvane::sessionKeyStorePath())
                continue;
            const std::vector<BYTE> bytes = readFile(entry.path().string());
            const std::string text(bytes.begin(), bytes.end());
            EXPECT_EQ(text.find(raw), std::string::npos) << entry.path();
            std::string lower = text;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            EXPECT_EQ(lower.find(hex.substr(0, 16)), std::string::npos) << entry.path();
        }
    }

    // How often the daemon answered the procedure ("Bind", "DecryptSessionKeys").
    int daemonCalls(const std::string& procedure) const
    {
        const std::vector<BYTE> log = readFile(m_machine.file(olvane::kZoSessionKeySvrLog));
        const std::string text(log.begin(), log.end());
        int count = 0;
        for (size_t at = text.find("\t" + procedure + "\t"); at != std::string::npos;
             at = text.find("\t" + procedure + "\t", at + 1))
            ++count;
        return count;
    }

    platform::TempMachineFolder m_machine;
    olvane::SessionKeyDaemon m_daemon;
    std::string m_folder;
};

// A BSTR for a UTF-8 path, freed at the end of the statement's scope.
class Bstr
{
public:
    explicit Bstr(const std::string& text) : m_bstr(SysAllocString(platform::utf8ToUtf16(text).c_str())) {}
    ~Bstr() { SysFreeString(m_bstr); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return m_bstr; }

private:
    BSTR m_bstr;
};

} // namespace secmsg::test
