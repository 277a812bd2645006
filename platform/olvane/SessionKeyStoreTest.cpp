// The session-key service's key store: headers open to the key they were made with, and
// only with the store's own master key; the store file is private to its account.

#include "platform/olvane/SessionKeyStore.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace olvane {
namespace {

// The session key makes a full round trip: one store wraps it in a header, and a second store
// unwraps it using only what is on disk.
TEST(SessionKeyStoreTest, AHeaderOpensToItsSessionKeyWithTheStoreThatMadeIt)
{
    platform::TempMachineFolder machine;
    SessionKeyStore maker;
    std::string error;
    ASSERT_TRUE(maker.addMasterKey(&error)) << error;
    SessionKey key{};
    std::vector<BYTE> header;
    ASSERT_TRUE(maker.newSessionKey(&key, &header));
    EXPECT_EQ(header.size(), kKeyHeaderSize);

    // Loading a second store, not asking the maker again, shows that addMasterKey wrote the id and
    // key to the file and that load reads them back.
    SessionKeyStore reader;
    ASSERT_TRUE(reader.load(&error)) << error;
    SessionKey opened{};
    EXPECT_EQ(reader.openKeyHeader(header.data(), header.size(), &opened), 0);
    EXPECT_EQ(opened, key);

    struct stat st
    {
    };
    ASSERT_EQ(::stat(sessionKeyStorePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SessionKeyStoreTest, HeadersThatAreNotTheStoresAreRefused)
{
    platform::TempMachineFolder machine;
    SessionKeyStore store;
    std::string error;
    ASSERT_TRUE(store.addMasterKey(&error)) << error;
    SessionKey key{};
    std::vector<BYTE> header;
    ASSERT_TRUE(store.newSessionKey(&key, &header));
    // Flips the lowest bit of one byte in a copy, so that each case differs from the good header
    // in one place.
    auto changed = [&](size_t at) {
        std::vector<BYTE> copy = header;
        copy[at] ^= 0x01;
        return copy;
    };
    // Byte 8, after the magic and the version, is the low byte of the little-endian key id.
    std::vector<BYTE> otherKeyId = header;
    otherKeyId[8] = 9;
    struct Case
    {
        const char* what;
        std::vector<BYTE> header;
        LONG status;
    };
    // The nonce fills bytes 12 to 23, the encrypted key 24 to 55 and the tag 56 to 71, so 40 falls
    // inside the wrapped key and 71 is the tag's last byte.
    const Case cases[] = {
        {"another master key", otherKeyId, kKeyHeaderUnknownKey},
        {"a changed wrapped key", changed(40), kKeyHeaderInvalid},
        {"a changed tag", changed(71), kKeyHeaderInvalid},
        {"a changed magic", changed(0), kKeyHeaderInvalid},
        {"a short header", {header.begin(), header.end() - 1}, kKeyHeaderInvalid},
        {"no header", {}, kKeyHeaderInvalid},
    };
    for (const Case& c : cases) {
        SessionKey opened{};
        // A known filler makes the last check fail only if a refused header still gives out the
        // real key.
        opened.fill(0xAA);
        EXPECT_EQ(store.openKeyHeader(c.header.data(), c.header.size(), &opened), c.status) << c.what;
        EXPECT_NE(opened, key) << c.what;
    }
}

TEST(SessionKeyStoreTest, AStoreOthersMayReadOrThatIsDamagedIsNotLoaded)
{
    platform::TempMachineFolder machine;
    std::string error;
    SessionKeyStore missing;
    EXPECT_FALSE(missing.load(&error));
    {
        SessionKeyStore maker;
        ASSERT_TRUE(maker.addMasterKey(&error));
    }
    // The content is still good here, so the mode alone must cause the refusal.
    ASSERT_EQ(::chmod(sessionKeyStorePath().c_str(), 0644), 0);
    SessionKeyStore open;
    EXPECT_FALSE(open.load(&error));
    EXPECT_NE(error.find("0600"), std::string::npos);

    // Truncating keeps mode 0644, so the mode is set back to 0600 to let load reach the text,
    // which has 4 hex digits where 64 belong.
    std::ofstream(sessionKeyStorePath(), std::ios::trunc) << "1 abcd\n";
    ASSERT_EQ(::chmod(sessionKeyStorePath().c_str(), 0600), 0);
    SessionKeyStore damaged;
    EXPECT_FALSE(damaged.load(&error));
    EXPECT_EQ(error.find("abcd"), std::string::npos); // no key text in a message
}

} // namespace
} // namespace olvane
