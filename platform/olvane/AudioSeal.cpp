/*
 * Seals WAV samples with AES-256-GCM and opens them again, streaming through I/O procedures the
 * caller supplies. Io wraps one procedure with its context, and the chunk helpers walk the input
 * on top of it. Both directions build the opening chunks of the output in memory, write them, pass
 * the samples through transform() and handle the tag last. A provider handle owns the fetched
 * cipher and a library handle borrows it, so the provider is released after the library. Two
 * atomic counters, shared by the process, count the handles given out.
 */
#include "platform/olvane/AudioSeal.h"

#include "platform/files/WavLayout.h"
#include "platform/kernel/LittleEndian.h"
#include "platform/olvane/OlvaneSwitches.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

struct AudioSealCrypto
{
    // Owned: fetched once in CryptoInit and freed in CryptoRelease.
    EVP_CIPHER* cipher = nullptr;
};

struct AudioSealLibrary
{
    // Borrowed; AudioSealRelease leaves it alone.
    HCRYPTO crypto = nullptr;
};

namespace {

constexpr DWORD kSealVersion = 1;
// Twelve bytes is the default GCM nonce length in OpenSSL, so neither direction sets a length on
// the context.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// What a "kxsa" payload holds beyond the samples: 4 + 12 + 16 = 32 bytes, so 2000 bytes of samples
// make a payload of 2032.
constexpr size_t kSealOverhead = 4 + kNonceSize + kTagSize;
constexpr uint32_t kMaxFormatChunk = 1024;
constexpr size_t kPiece = 65536;

std::atomic<int> g_cryptoInits{0};
std::atomic<int> g_audioSealInits{0};

// Compares exactly four bytes, so name needs at least four characters; a space counts, as in "fmt
// ".
bool sameId(const BYTE* id, const char* name)
{
    return std::memcmp(id, name, 4) == 0;
}

// The size is that of the payload alone. A pad byte after an odd payload is not counted in it and
// is added by the caller.
void putChunkHeader(std::vector<BYTE>* out, const char* id, uint32_t size)
{
    out->insert(out->end(), id, id + 4);
    platform::putLe32(out, size);
}

// Reading and writing through an I/O procedure.
class Io
{
public:
    Io(KXWAVIOPROC proc, void* context) : m_proc(proc), m_context(context) {}

    bool usable() const { return m_proc != nullptr && m_context != nullptr; }

    // 0 when all size bytes were read, AUDIOSEAL_E_TRUNCATED when the audio ended first,
    // AUDIOSEAL_E_IO when the procedure failed.
    LONG read(void* buffer, size_t size)
    {
        size_t done = 0;
        // A procedure may give fewer bytes than asked for, so reading goes on until the buffer is
        // full. A size of 0 succeeds without calling the procedure.
        while (done < size) {
            const int64_t got =
                m_proc(m_context, KXWAV_READ, reinterpret_cast<intptr_t>(static_cast<BYTE*>(buffer) + done),
                       static_cast<intptr_t>(size - done));
            if (got < 0)
                return AUDIOSEAL_E_IO;
            if (got == 0)
                return AUDIOSEAL_E_TRUNCATED;
            done += static_cast<size_t>(got);
        }
        return 0;
    }
    LONG write(const void* bytes, size_t size)
    {
        if (size == 0)
            return 0;
        const int64_t put =
            m_proc(m_context, KXWAV_WRITE, reinterpret_cast<intptr_t>(bytes), static_cast<intptr_t>(size));
        // Unlike a short read, a short write is not continued: anything but the full size is a
        // failure.
        return put == static_cast<int64_t>(size) ? 0 : AUDIOSEAL_E_IO;
    }
    LONG write(const std::vector<BYTE>& bytes) { return write(bytes.data(), bytes.size()); }
    bool seek(int64_t offset, DWORD origin) { return m_proc(m_context, KXWAV_SEEK, offset, origin) >= 0; }

private:
    KXWAVIOPROC m_proc;
    void* m_context;
};

struct Chunk
{
    BYTE id[4] = {};
    uint32_t size = 0;
};

// Reads the RIFF/WAVE header at the start; false when the audio is no WAV.
bool readRiffHeader(Io& io)
{
    BYTE header[12];
    // The RIFF size in bytes 4 to 7 is not checked; the walk relies on the chunk headers instead.
    return io.seek(0, STREAM_SEEK_SET) && io.read(header, sizeof header) == 0 && sameId(header, "RIFF") &&
           sameId(header + 8, "WAVE");
}

// The next chunk header; the stream is then at the chunk's payload.
LONG nextChunk(Io& io, Chunk* chunk)
{
    BYTE header[8];
    // The end of the audio between two chunks also comes back as AUDIOSEAL_E_TRUNCATED, since no
    // header can be read there.
    const LONG rc = io.read(header, sizeof header);
    if (rc != 0)
        return rc;
    std::memcpy(chunk->id, header, 4);
    chunk->size = platform::getLe32(header + 4);
    return 0;
}

bool skipPayload(Io& io, const Chunk& chunk)
{
    // Chunks start at even offsets, so an odd payload has one pad byte to skip as well. Widening
    // to 64 bits first keeps the largest size plus its pad from wrapping to 0.
    return io.seek(static_cast<int64_t>(chunk.size) + (chunk.size & 1), STREAM_SEEK_CUR);
}

LONG readPayload(Io& io, const Chunk& chunk, uint32_t limit, std::vector<BYTE>* payload)
{
    // Checked before the resize, so a size claimed in the audio cannot cause an allocation beyond
    // the limit.
    if (chunk.size > limit)
        return AUDIOSEAL_E_FORMAT;
    payload->resize(chunk.size);
    const LONG rc = io.read(payload->data(), payload->size());
    if (rc != 0)
        return rc;
    if ((chunk.size & 1) != 0 && !io.seek(1, STREAM_SEEK_CUR))
        return AUDIOSEAL_E_IO;
    return 0;
}

// Walks the chunks of a WAV from its start until one of the two ids; *found tells which
// (0 for the first, 1 for the second). The stream is then at that chunk's payload. As the
// WAV layout check, it walks no more than kMaxWavChunks chunks: audio with more before
// either id is no format the library knows, however small each chunk.
LONG findChunk(Io& io, const char* first, const char* second, Chunk* chunk, int* found)
{
    if (!readRiffHeader(io))
        return AUDIOSEAL_E_NOTENCRYPTED;
    for (int chunks = 0;; ++chunks) {
        // Counts the chunks already skipped, so the wanted chunk may come right after
        // kMaxWavChunks others, but no later.
        if (chunks > platform::kMaxWavChunks)
            return AUDIOSEAL_E_FORMAT;
        const LONG rc = nextChunk(io, chunk);
        if (rc != 0)
            return rc;
        if (sameId(chunk->id, first) || sameId(chunk->id, second)) {
            *found = sameId(chunk->id, first) ? 0 : 1;
            return 0;
        }
        if (!skipPayload(io, *chunk))
            return AUDIOSEAL_E_IO;
    }
}

struct CipherContext
{
    // May be null when allocation fails; both users test it before the first cipher call, and
    // freeing null is harmless.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// The additional authenticated data of sealed audio.
std::vector<BYTE> authenticatedData(const std::vector<BYTE>& format, const BYTE* headers, size_t headerSize)
{
    // Sealing and opening must feed the same bytes in the same order (format, key headers,
    // version) or the tag will not match. Pad bytes are left out on both sides.
    std::vector<BYTE> aad = format;
    aad.insert(aad.end(), headers, headers + headerSize);
    platform::putLe32(&aad, kSealVersion);
    return aad;
}

// The RIFF header, format chunk and the header of the chunk that follows (whose payload
// has payloadSize bytes), for a file whose chunks after the format are `rest` bytes.
std::vector<BYTE> riffStart(const std::vector<BYTE>& format, uint64_t rest)
{
    std::vector<BYTE> out;
    // The RIFF size covers everything after its own 8 bytes: "WAVE", the format chunk with its
    // pad, and rest. A 16-byte format and a data chunk of 2000 bytes give 4 + 8 + 16 + 2008 =
    // 2036, for a file of 2044 bytes.
    putChunkHeader(&out, "RIFF", static_cast<uint32_t>(4 + 8 + format.size() + (format.size() & 1) + rest));
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    putChunkHeader(&out, "fmt ", static_cast<uint32_t>(format.size()));
    out.insert(out.end(), format.begin(), format.end());
    if ((format.size() & 1) != 0)
        out.push_back(0);
    // The result stops after the format chunk; both callers append the next chunk header
    // themselves.
    return out;
}

// Runs count bytes from in through the cipher into out, a piece at a time.
LONG transform(Io& in, Io& out, EVP_CIPHER_CTX* ctx, uint64_t count, bool encrypt)
{
    std::vector<BYTE> piece(kPiece);
    // An EVP update may in general give up to a block more than it was fed, and the spare bytes
    // leave room for that.
    std::vector<BYTE> result(kPiece + 32);
    while (count > 0) {
        // At most kPiece, so the casts to int below cannot overflow. A count of 150000 runs as
        // 65536, 65536 and 18928 bytes.
        const size_t size = static_cast<size_t>(std::min<uint64_t>(count, kPiece));
        LONG rc = in.read(piece.data(), size);
        if (rc != 0)
            return rc;
        int produced = 0;
        const int ok = encrypt ? EVP_EncryptUpdate(ctx, result.data(), &produced, piece.data(), static_cast<int>(size))
                               : EVP_DecryptUpdate(ctx, result.data(), &produced, piece.data(), static_cast<int>(size));
        if (ok != 1)
            return AUDIOSEAL_E_AUTHENTICATION;
        rc = out.write(result.data(), static_cast<size_t>(produced));
        if (rc != 0)
            return rc;
        count -= size;
    }
    return 0;
}

bool switchedOn(const char* name)
{
    return olvane::switchValue(kAudioSealSwitchesKey, name) != 0;
}

} // namespace

HCRYPTO CryptoInit(DWORD dwVersion, void*, void*, void*, DWORD, DWORD, DWORD, DWORD, DWORD)
{
    if (dwVersion != 0x100 || switchedOn("CryptoInitFails"))
        return nullptr;
    auto* crypto = new (std::nothrow) AudioSealCrypto;
    if (crypto == nullptr)
        return nullptr;
    // Fetched once here, so later seal and open calls reuse it; a null result means that OpenSSL
    // has no such cipher to offer.
    crypto->cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (crypto->cipher == nullptr) {
        delete crypto;
        return nullptr;
    }
    // Counted only after everything has succeeded, so refused calls leave the count unchanged.
    ++g_cryptoInits;
    return crypto;
}

void CryptoRelease(HCRYPTO hCrypto)
{
    if (hCrypto == nullptr)
        return;
    EVP_CIPHER_free(hCrypto->cipher);
    delete hCrypto;
}

HAUDIOSEAL AudioSealInit(DWORD dwVersion, void*, HCRYPTO hCrypto, DWORD)
{
    if (dwVersion != 0x101 || hCrypto == nullptr || switchedOn("AudioSealInitFails"))
        return nullptr;
    auto* library = new (std::nothrow) AudioSealLibrary{hCrypto};
    if (library != nullptr)
        ++g_audioSealInits;
    return library;
}

void AudioSealRelease(HAUDIOSEAL hAudioSeal)
{
    delete hAudioSeal;
}

LONG AudioSealFileIsEncrypted(const WCHAR* pszFile, KXWAVIOPROC proc, void* pContext)
{
    Io io(proc, pContext);
    if (pszFile != nullptr || !io.usable())
        return 0;
    Chunk chunk;
    int found = -1;
    // Every error becomes 0. For audio cut short, only what was read before the cut matters: once
    // the "kxsh" header has been read, the answer is 1.
    return findChunk(io, "kxsh", "data", &chunk, &found) == 0 && found == 0 ? 1 : 0;
}

LONG AudioSealGetKeyHeaders(const WCHAR* pszFile, KXWAVIOPROC proc, void* pContext, BYTE** ppHeaders, DWORD* pcbHeaders)
{
    if (ppHeaders == nullptr || pcbHeaders == nullptr)
        return AUDIOSEAL_E_INVALIDARG;
    *ppHeaders = nullptr;
    *pcbHeaders = 0;
    Io io(proc, pContext);
    if (pszFile != nullptr || !io.usable())
        return AUDIOSEAL_E_INVALIDARG;
    Chunk chunk;
    int found = -1;
    // Naming "data" as the second id ends the walk at the samples of a plain WAV, so a "kxsh"
    // after them does not count.
    LONG rc = findChunk(io, "kxsh", "data", &chunk, &found);
    if (rc != 0)
        return rc;
    if (found != 0)
        return AUDIOSEAL_E_NOTENCRYPTED;
    std::vector<BYTE> headers;
    rc = readPayload(io, chunk, kAudioSealMaxKeyHeaders, &headers);
    if (rc != 0)
        return rc;
    // Allocated with malloc to match the free in AudioSealFree. An empty payload still gets one
    // byte, so success gives a non-null block.
    auto* block = static_cast<BYTE*>(std::malloc(headers.empty() ? 1 : headers.size()));
    if (block == nullptr)
        return static_cast<LONG>(0x8007000E);
    std::memcpy(block, headers.data(), headers.size());
    *ppHeaders = block;
    *pcbHeaders = static_cast<DWORD>(headers.size());
    return 0;
}

LONG AudioSealDecryptWithSessionKey(HAUDIOSEAL hAudioSeal, const BYTE* pKey, DWORD cbKey, const WCHAR* pszIn,
                                    KXWAVIOPROC inProc, void* pInContext, const WCHAR* pszOut, KXWAVIOPROC outProc,
                                    void* pOutContext)
{
    Io in(inProc, pInContext);
    Io out(outProc, pOutContext);
    if (hAudioSeal == nullptr || pKey == nullptr || pszIn != nullptr || pszOut != nullptr || !in.usable() ||
        !out.usable())
        return AUDIOSEAL_E_INVALIDARG;
    if (cbKey != kAudioSealSessionKeySize)
        return AUDIOSEAL_E_KEYSIZE;

    // The chunks in their order: format, key headers, sealed audio.
    if (!readRiffHeader(in))
        return AUDIOSEAL_E_NOTENCRYPTED;
    std::vector<BYTE> format;
    std::vector<BYTE> headers;
    Chunk chunk;
    bool haveFormat = false;
    bool haveHeaders = false;
    // Needs no chunk counter: each pass ends the loop or takes one of two chunks that are accepted
    // once each, so at most two payloads are read before "kxsa".
    for (;;) {
        LONG rc = nextChunk(in, &chunk);
        if (rc != 0)
            return rc;
        if (sameId(chunk.id, "kxsa"))
            break;
        if (sameId(chunk.id, "data"))
            return AUDIOSEAL_E_NOTENCRYPTED;
        // The two flags enforce the order. A second format chunk, key headers before the format,
        // or an unknown chunk ends in AUDIOSEAL_E_FORMAT.
        if (sameId(chunk.id, "fmt ") && !haveFormat && !haveHeaders) {
            rc = readPayload(in, chunk, kMaxFormatChunk, &format);
            haveFormat = true;
        } else if (sameId(chunk.id, "kxsh") && haveFormat && !haveHeaders) {
            rc = readPayload(in, chunk, kAudioSealMaxKeyHeaders, &headers);
            haveHeaders = true;
        } else {
            rc = AUDIOSEAL_E_FORMAT;
        }
        if (rc != 0)
            return rc;
    }
    // A "kxsa" chunk ends the loop even when it comes too early, so the headers are checked here;
    // having them implies having the format. The size check keeps the subtraction for sampleBytes
    // from wrapping.
    if (!haveHeaders || chunk.size < kSealOverhead)
        return AUDIOSEAL_E_FORMAT;
    BYTE prefix[4 + kNonceSize];
    LONG rc = in.read(prefix, sizeof prefix);
    if (rc != 0)
        return rc;
    if (platform::getLe32(prefix) != kSealVersion)
        return AUDIOSEAL_E_FORMAT;
    const uint64_t sampleBytes = chunk.size - kSealOverhead;

    CipherContext cipher;
    const std::vector<BYTE> aad = authenticatedData(format, headers.data(), headers.size());
    int ignored = 0;
    // An update with a null output feeds additional data only. It must come before the first
    // sample, as GCM takes that data first.
    if (cipher.ctx == nullptr ||
        EVP_DecryptInit_ex(cipher.ctx, hAudioSeal->crypto->cipher, nullptr, pKey, prefix + 4) != 1 ||
        EVP_DecryptUpdate(cipher.ctx, nullptr, &ignored, aad.data(), static_cast<int>(aad.size())) != 1)
        return AUDIOSEAL_E_AUTHENTICATION;
    // The rest is one data chunk: 8 bytes of header, the samples and a pad byte when their number
    // is odd.
    std::vector<BYTE> start = riffStart(format, 8 + sampleBytes + (sampleBytes & 1));
    putChunkHeader(&start, "data", static_cast<uint32_t>(sampleBytes));
    rc = out.write(start);
    if (rc == 0)
        rc = transform(in, out, cipher.ctx, sampleBytes, false);
    if (rc != 0)
        return rc;
    BYTE tag[kTagSize];
    rc = in.read(tag, sizeof tag);
    if (rc != 0)
        return rc;
    BYTE rest[16];
    // The expected tag has to be set before the final call, which compares it with the computed
    // one. GCM holds back no bytes, so rest receives nothing.
    if (EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
        EVP_DecryptFinal_ex(cipher.ctx, rest, &ignored) != 1)
        return AUDIOSEAL_E_AUTHENTICATION;
    const BYTE pad = 0;
    // The pad byte is written only after the tag has matched; a failed check ends the output at
    // the last sample.
    return (sampleBytes & 1) != 0 ? out.write(&pad, 1) : 0;
}

LONG AudioSealEncryptWithSessionKey(HAUDIOSEAL hAudioSeal, const BYTE* pKey, DWORD cbKey, const BYTE* pHeaders,
                                    DWORD cbHeaders, const WCHAR* pszIn, KXWAVIOPROC inProc, void* pInContext,
                                    const WCHAR* pszOut, KXWAVIOPROC outProc, void* pOutContext)
{
    Io in(inProc, pInContext);
    Io out(outProc, pOutContext);
    if (hAudioSeal == nullptr || pKey == nullptr || pHeaders == nullptr || cbHeaders == 0 ||
        cbHeaders > kAudioSealMaxKeyHeaders || pszIn != nullptr || pszOut != nullptr || !in.usable() || !out.usable())
        return AUDIOSEAL_E_INVALIDARG;
    if (cbKey != kAudioSealSessionKeySize)
        return AUDIOSEAL_E_KEYSIZE;
    if (!readRiffHeader(in))
        return AUDIOSEAL_E_FORMAT;
    std::vector<BYTE> format;
    Chunk chunk;
    for (int chunks = 0;; ++chunks) {
        if (chunks > platform::kMaxWavChunks)
            return AUDIOSEAL_E_FORMAT;
        LONG rc = nextChunk(in, &chunk);
        // Audio that ends before its "data" chunk is not a WAV that can be sealed, so it is
        // reported as a wrong format rather than as truncated.
        if (rc != 0)
            return rc == AUDIOSEAL_E_TRUNCATED ? AUDIOSEAL_E_FORMAT : rc;
        if (sameId(chunk.id, "kxsh"))
            return AUDIOSEAL_E_FORMAT; // already sealed
        if (sameId(chunk.id, "data"))
            break;
        // Each format chunk before the samples overwrites the one before, so the last one is kept.
        if (sameId(chunk.id, "fmt "))
            rc = readPayload(in, chunk, kMaxFormatChunk, &format);
        else if (!skipPayload(in, chunk))
            rc = AUDIOSEAL_E_IO;
        if (rc != 0)
            return rc;
    }
    // Keeps the sizes within 32 bits. Besides samples, overhead, key headers and format, the RIFF
    // size takes 28 bytes of ids and chunk headers and up to 3 pad bytes, which the 64 covers. An
    // empty format means that no usable "fmt " chunk came before the samples.
    if (format.empty() || chunk.size > 0xFFFFFFFFu - kSealOverhead - cbHeaders - 64 - format.size())
        return AUDIOSEAL_E_FORMAT;

    BYTE nonce[kNonceSize];
    // Each call needs a fresh nonce, because using one twice under the same key breaks both the
    // secrecy and the authentication of GCM.
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        return AUDIOSEAL_E_AUTHENTICATION;
    const uint32_t sealedSize = static_cast<uint32_t>(chunk.size + kSealOverhead);
    // Two chunks follow the format, each with 8 bytes of header and its own pad: the key headers
    // and the sealed audio.
    std::vector<BYTE> start =
        riffStart(format, 8 + cbHeaders + (cbHeaders & 1) + 8 + uint64_t{sealedSize} + (sealedSize & 1));
    putChunkHeader(&start, "kxsh", cbHeaders);
    start.insert(start.end(), pHeaders, pHeaders + cbHeaders);
    if ((cbHeaders & 1) != 0)
        start.push_back(0);
    putChunkHeader(&start, "kxsa", sealedSize);
    platform::putLe32(&start, kSealVersion);
    // Version and nonce open the "kxsa" payload in the clear, since the reader needs both before
    // it can decrypt; samples and tag follow directly.
    start.insert(start.end(), nonce, nonce + sizeof nonce);

    CipherContext cipher;
    const std::vector<BYTE> aad = authenticatedData(format, pHeaders, cbHeaders);
    int ignored = 0;
    if (cipher.ctx == nullptr ||
        EVP_EncryptInit_ex(cipher.ctx, hAudioSeal->crypto->cipher, nullptr, pKey, nonce) != 1 ||
        EVP_EncryptUpdate(cipher.ctx, nullptr, &ignored, aad.data(), static_cast<int>(aad.size())) != 1)
        return AUDIOSEAL_E_AUTHENTICATION;
    LONG rc = out.write(start);
    if (rc == 0)
        rc = transform(in, out, cipher.ctx, chunk.size, true);
    if (rc != 0)
        return rc;
    // One byte longer than the tag and zeroed, so tag and pad byte can go out in a single write.
    BYTE tail[kTagSize + 1] = {};
    // The tag exists only after the final call, which adds no output of its own in GCM.
    if (EVP_EncryptFinal_ex(cipher.ctx, tail, &ignored) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, tail) != 1)
        return AUDIOSEAL_E_AUTHENTICATION;
    // The overhead is even, so sealedSize is odd exactly when the sample bytes are: 2001 bytes
    // give 2033, and 17 bytes are written here.
    return out.write(tail, kTagSize + (sealedSize & 1));
}

void AudioSealFree(void* pBlock)
{
    std::free(pBlock);
}

namespace olvane {

AudioSealInitCounts audioSealInitCounts()
{
    // Two separate loads, so a call on another thread may fall between them.
    return {g_cryptoInits.load(), g_audioSealInits.load()};
}

} // namespace olvane
