// OpenSecureMessage <archive> <password file>
// Shows that a secure voice message stored by the export opens only with its password:
// names the archive's entry and its encryption, tries to read it without a password
// (libzip must refuse), then with the password on the first line of the file, and tells
// the kind and size of the audio read. The password is read from the file, never taken
// on the command line. Exit status 0 when the archive is refused without the password
// and opens with it, 1 otherwise.

#include "platform/process/CoreDumps.h"

#include <zip.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Reads the archive's first entry whole into content, with the password (nullptr: none);
// false when libzip refuses.
bool readEntry(const char* archive, const char* password, std::string& content)
{
    int error = 0;
    zip_t* zip = zip_open(archive, ZIP_RDONLY, &error);
    if (zip == nullptr)
        return false;
    zip_file_t* file = password ? zip_fopen_index_encrypted(zip, 0, 0, password) : zip_fopen_index(zip, 0, 0);
    bool ok = file != nullptr;
    char buffer[65536];
    content.clear();
    while (ok) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else
            content.append(buffer, static_cast<size_t>(n));
    }
    if (file != nullptr)
        zip_fclose(file);
    zip_discard(zip);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // The password and the decrypted audio are in memory.
    if (!platform::refuseCoreDumps()) {
        std::fprintf(stderr, "OpenSecureMessage: cannot keep its memory out of core dumps: %s\n", std::strerror(errno));
        return 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: OpenSecureMessage <archive> <password file>\n");
        return 1;
    }
    std::string password;
    std::ifstream passwordFile(argv[2]);
    if (!passwordFile || !std::getline(passwordFile, password)) {
        std::fprintf(stderr, "OpenSecureMessage: cannot read a password from %s\n", argv[2]);
        return 1;
    }
    int error = 0;
    zip_t* zip = zip_open(argv[1], ZIP_RDONLY, &error);
    zip_stat_t stat;
    if (zip == nullptr || zip_stat_index(zip, 0, 0, &stat) != 0) {
        std::fprintf(stderr, "OpenSecureMessage: %s is no archive with an entry\n", argv[1]);
        if (zip != nullptr)
            zip_discard(zip);
        return 1;
    }
    const char* method = stat.encryption_method == ZIP_EM_AES_256   ? "AES-256"
                         : stat.encryption_method == ZIP_EM_AES_192 ? "AES-192"
                         : stat.encryption_method == ZIP_EM_AES_128 ? "AES-128"
                         : stat.encryption_method == ZIP_EM_NONE    ? "none"
                                                                    : "other";
    std::printf("  entry %s, %llu bytes, encryption %s\n", stat.name, static_cast<unsigned long long>(stat.size),
                method);
    zip_discard(zip);

    std::string content;
    if (readEntry(argv[1], nullptr, content)) {
        std::printf("  opened WITHOUT the password: this must not happen\n");
        return 1;
    }
    std::printf("  without the password: libzip refuses to read it\n");
    if (!readEntry(argv[1], password.c_str(), content)) {
        std::printf("  with the password: libzip refuses to read it\n");
        return 1;
    }
    std::printf("  with the password: %s audio, %zu bytes\n", content.compare(0, 4, "RIFF") == 0 ? "WAV" : "unknown",
                content.size());
    return 0;
}
