/*
 * Builds a zip archive through libzip in three steps that must come in order: CreateNewArchive,
 * AddFile, WriteAndClose. The open archive is held in m_archive, owned by the object and null
 * again once WriteAndClose returns. The encryption settings are read when a file is added, so they
 * must be set before AddFile.
 */
#include "export/services/ZipComponent.h"

#include "platform/db/DiskErrors.h"

#include <zip.h>

#include <cstring>
#include <filesystem>

namespace {

constexpr int kEncryptionAes = 3;

uint16_t aesMethod(int keyLength)
{
    switch (keyLength) {
    case 192:
        return ZIP_EM_AES_192;
    case 256:
        return ZIP_EM_AES_256;
    // Any other length, the initial 0 included, gives AES-128.
    default:
        return ZIP_EM_AES_128;
    }
}

// libzip's text of the archive's error; a disk fault (a full disk, say) is written as the
// program's other disk errors are, in the system's words in parentheses after the text.
std::string errorText(zip_t* archive)
{
    std::string text = zip_strerror(archive);
    zip_error_t* error = zip_get_error(archive);
    const int system = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
    if (db::withDiskReason("", system).empty())
        return text;
    // libzip ends a system error with ": " and the system's words. That tail is cut so the reason
    // is not said twice: "X: No space left on device" becomes "X" before withDiskReason adds the
    // reason in its own form.
    const std::string said = std::string(": ") + std::strerror(system);
    if (text.size() > said.size() && text.compare(text.size() - said.size(), said.size(), said) == 0)
        text.resize(text.size() - said.size());
    return db::withDiskReason(text, system);
}

} // namespace

ZipComponent::ZipComponent() = default;

ZipComponent::~ZipComponent()
{
    if (m_archive)
        zip_discard(m_archive);
}

std::string ZipComponent::Version() const
{
    return std::string("VELKAR zip 1.0 (libzip ") + zip_libzip_version() + ")";
}

int ZipComponent::CreateNewArchive(const std::string& path)
{
    // An archive still open is dropped unwritten, so a second call starts over.
    if (m_archive)
        zip_discard(m_archive);
    int error = 0;
    m_archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!m_archive) {
        // A failed zip_open leaves no archive to ask, so the text comes from the bare error code.
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        m_lastError = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return 0;
    }
    return 1;
}

int ZipComponent::AddFile(const std::string& path, int /*flags*/)
{
    if (!m_archive) {
        m_lastError = "no archive open";
        return 0;
    }
    // Start 0 and length -1 take the whole file. libzip reads it when the archive is closed, so it
    // must stay in place until WriteAndClose.
    zip_source_t* source = zip_source_file(m_archive, path.c_str(), 0, -1);
    if (!source) {
        m_lastError = zip_strerror(m_archive);
        return 0;
    }
    const std::string entry = std::filesystem::path(path).filename().string();
    const zip_int64_t index = zip_file_add(m_archive, entry.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        m_lastError = zip_strerror(m_archive);
        // zip_file_add takes over the source only on success, so after a failure it has to be
        // freed here.
        zip_source_free(source);
        return 0;
    }
    if (m_encryptionMode == kEncryptionAes &&
        zip_file_set_encryption(m_archive, static_cast<zip_uint64_t>(index), aesMethod(m_keyLength),
                                m_password.c_str()) != 0) {
        m_lastError = zip_strerror(m_archive);
        return 0;
    }
    return 1;
}

int ZipComponent::WriteAndClose()
{
    if (!m_archive) {
        m_lastError = "no archive open";
        return 0;
    }
    // A failed zip_close leaves the archive open, so its error is read first and the archive
    // discarded after.
    if (zip_close(m_archive) != 0) {
        m_lastError = errorText(m_archive);
        zip_discard(m_archive);
        m_archive = nullptr;
        return 0;
    }
    m_archive = nullptr;
    return 1;
}
