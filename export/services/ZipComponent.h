#pragma once
// The zip component the export program drives to make one-file archives, optionally
// encrypted: create a new archive at a path, add one file, write and close. Encryption
// mode 3 is AES, with the key length 128, 192 or 256; an encrypted archive opens only
// with its password. The three actions answer 1 for success, as the component always
// did; on anything else LastError() says why. Backed by libzip.

#include <memory>
#include <string>

struct zip;

class ZipComponent
{
public:
    ZipComponent();
    ~ZipComponent();
    ZipComponent(const ZipComponent&) = delete;
    ZipComponent& operator=(const ZipComponent&) = delete;

    std::string Version() const;

    // The component's working folder; kept, not otherwise used.
    void setFolder(const std::string& folder) { m_folder = folder; }
    void setEncryptionMode(int mode) { m_encryptionMode = mode; }
    void setKeyLength(int bits) { m_keyLength = bits; }
    void setPassword(const std::string& password) { m_password = password; }

    // Starts a new archive at the path, replacing any file there when it is written.
    int CreateNewArchive(const std::string& path);
    // Adds the file under its own name (flags are accepted and ignored).
    int AddFile(const std::string& path, int flags);
    // Writes the archive and closes it.
    int WriteAndClose();

    std::string LastError() const { return m_lastError; }

private:
    zip* m_archive = nullptr;
    std::string m_folder;
    int m_encryptionMode = 0;
    int m_keyLength = 0;
    std::string m_password;
    std::string m_lastError;
};
