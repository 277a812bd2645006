// AudioSeal over memory streams: sealed audio decrypts to the same samples, plain audio is
// told from encrypted audio, and every damage to sealed audio is refused.

#include "platform/olvane/AudioSeal.h"
#include "platform/files/WavLayout.h"
#include "platform/olvane/OlvaneSwitches.h"
#include "platform/olvane/testing/WavTestSupport.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace olvane {
namespace {

using test::bytesOf;
using test::streamOf;
using test::testSamples;
using test::wavBytes;
using test::wavSamples;

// An even length, so no pad byte follows the key headers and the offsets below hold.
const std::vector<BYTE> kHeaders(72, 0x42);
const std::vector<BYTE> kKey(32, 0x17);
// Where the parts of a sealed file of kHeaders begin.
constexpr size_t kHeadersAt = 12 + 24 + 8;
// Start of the "kxsa" payload, after its 8-byte header: 44 + 72 + 8 = 124. The version lies here,
// with the nonce 4 bytes on.
constexpr size_t kSealedAt = kHeadersAt + 72 + 8;
// Past version and nonce: 124 + 16 = 140.
constexpr size_t kSamplesAt = kSealedAt + 4 + 12;

// Gives each test its own provider and library and runs the calls over memory streams. seal() and
// unseal() go through run(), which makes a fresh pair of streams for each call, so nothing carries
// over from one call to the next.
class AudioSealTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_crypto = CryptoInit(0x100, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0x28);
        m_seal = AudioSealInit(0x101, nullptr, m_crypto, 2);
        // Covers the provider too, because AudioSealInit gives null for a null one.
        ASSERT_NE(m_seal, nullptr);
    }
    void TearDown() override
    {
        // The library goes first, since it still points at the provider.
        AudioSealRelease(m_seal);
        CryptoRelease(m_crypto);
    }

    // Runs a library call with the input's stream context and, when asked, an output one.
    LONG run(const std::vector<BYTE>& input, std::vector<BYTE>* output,
             const std::function<LONG(void* in, void* out)>& call)
    {
        IStream* in = streamOf(input);
        IStream* out = streamOf({});
        KxWavStreamContext inContext{in};
        KxWavStreamContext outContext{out};
        const LONG rc = call(&inContext, &outContext);
        // Copied whatever the result was, so after a failed call the caller sees what had been
        // written up to then.
        if (output != nullptr)
            *output = bytesOf(out);
        in->Release();
        out->Release();
        return rc;
    }

    std::vector<BYTE> seal(const std::vector<BYTE>& plain, const std::vector<BYTE>& key = kKey)
    {
        std::vector<BYTE> sealed;
        // A failure is recorded but does not stop the helper, so the caller still gets the bytes
        // written so far.
        EXPECT_EQ(run(plain, &sealed,
                      [&](void* in, void* out) {
                          return AudioSealEncryptWithSessionKey(m_seal, key.data(), static_cast<DWORD>(key.size()),
                                                                kHeaders.data(), static_cast<DWORD>(kHeaders.size()),
                                                                nullptr, StreamIOProc, in, nullptr, StreamIOProc, out);
                      }),
                  0);
        return sealed;
    }

    // Hands the result code back unchecked, so tests can expect failures as well as success.
    LONG unseal(const std::vector<BYTE>& sealed, std::vector<BYTE>* plain, const std::vector<BYTE>& key = kKey)
    {
        return run(sealed, plain, [&](void* in, void* out) {
            return AudioSealDecryptWithSessionKey(m_seal, key.data(), static_cast<DWORD>(key.size()), nullptr,
                                                  StreamIOProc, in, nullptr, StreamIOProc, out);
        });
    }

    LONG isEncrypted(const std::vector<BYTE>& audio)
    {
        return run(audio, nullptr, [](void* in, void*) { return AudioSealFileIsEncrypted(nullptr, StreamIOProc, in); });
    }

    // Declared before the handles and destroyed after TearDown has run, so it is in place for
    // every library call of the fixture.
    platform::TempMachineFolder m_machine; // the library reads its switches there
    HCRYPTO m_crypto = nullptr;
    HAUDIOSEAL m_seal = nullptr;
};

TEST_F(AudioSealTest, SealedAudioDecryptsToTheSameSamples)
{
    // Sample counts around the library's piece size, and a data chunk of odd length.
    for (size_t count : {size_t{0}, size_t{1}, size_t{1000}, size_t{32768}, size_t{40000}}) {
        const std::vector<BYTE> plain = wavBytes(testSamples(count), true);
        const std::vector<BYTE> sealed = seal(plain);
        // Sealing must leave no chunk that an ordinary WAV reader would take for samples.
        EXPECT_FALSE(wavSamples(sealed)) << count; // no clear data chunk in sealed audio
        std::vector<BYTE> back;
        ASSERT_EQ(unseal(sealed, &back), 0) << count;
        EXPECT_EQ(wavSamples(back), testSamples(count)) << count;
        EXPECT_EQ(back, wavBytes(testSamples(count))) << count; // the extra chunk is not kept
    }
    std::vector<BYTE> oddData = wavBytes({});
    // Builds the odd chunk by hand on an empty WAV of 44 bytes: the sample byte goes to offset 44
    // and its pad to 45. The data size at offset 40 becomes 1, without the pad, while the RIFF
    // size at offset 4 grows by 2, with it.
    oddData.push_back(0x33);
    oddData[40] = 1; // a data chunk of one byte, then its pad byte
    oddData.push_back(0);
    oddData[4] += 2;
    std::vector<BYTE> back;
    ASSERT_EQ(unseal(seal(oddData), &back), 0);
    // Comparing whole files also checks the pad byte and both sizes, not just the sample.
    EXPECT_EQ(back, oddData);
}

TEST_F(AudioSealTest, PlainAudioIsToldFromEncryptedAudio)
{
    const std::vector<BYTE> plain = wavBytes(testSamples(100));
    const std::vector<BYTE> sealed = seal(plain);
    struct Case
    {
        const char* what;
        std::vector<BYTE> audio;
        LONG encrypted;
    };
    // The two cuts of the sealed file lie on either side of the "kxsh" chunk header. With 54 bytes
    // the header is complete and is enough for a 1, although its payload is cut; with 36 bytes the
    // audio ends right after the format chunk.
    const Case cases[] = {
        {"plain WAV", plain, 0},
        {"sealed WAV", sealed, 1},
        {"sealed WAV cut inside its key headers", {sealed.begin(), sealed.begin() + kHeadersAt + 10}, 1},
        {"sealed WAV cut before its key headers", {sealed.begin(), sealed.begin() + kHeadersAt - 8}, 0},
        {"plain WAV cut inside its samples", {plain.begin(), plain.begin() + 60}, 0},
        {"no WAV at all", std::vector<BYTE>(200, 'x'), 0},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isEncrypted(c.audio), c.encrypted) << c.what;
}

TEST_F(AudioSealTest, TheChunkWalkIsBoundedByItsCountNotByTheAudiosSize)
{
    // Sealed audio behind empty chunks: the walk finds its key headers only within its
    // bound, so a part of millions of empty chunks costs no more than a thousand.
    const std::vector<BYTE> sealed = seal(wavBytes(testSamples(100)));
    // Puts the empty chunks between the 12-byte RIFF header and the format chunk. The RIFF size
    // keeps its old value, which the walk does not look at.
    const auto behind = [&](size_t emptyChunks) {
        std::vector<BYTE> audio(sealed.begin(), sealed.begin() + 12);
        for (size_t i = 0; i < emptyChunks; ++i)
            audio.insert(audio.end(), {'j', 'u', 'n', 'k', 0, 0, 0, 0});
        audio.insert(audio.end(), sealed.begin() + 12, sealed.end());
        return audio;
    };
    // The format chunk counts too: the key headers are the walk's second chunk.
    EXPECT_EQ(isEncrypted(behind(platform::kMaxWavChunks - 1)), 1);
    // One more empty chunk makes kMaxWavChunks + 1 to skip with the format chunk, one over the
    // bound.
    EXPECT_EQ(isEncrypted(behind(platform::kMaxWavChunks)), 0);
    EXPECT_EQ(isEncrypted(behind(2000000)), 0);
    BYTE* headers = nullptr;
    DWORD size = 0;
    // The same audio that merely counts as plain above gives an error here, because this call
    // reports why the walk stopped.
    EXPECT_EQ(run(behind(2000000), nullptr,
                  [&](void* in, void*) { return AudioSealGetKeyHeaders(nullptr, StreamIOProc, in, &headers, &size); }),
              AUDIOSEAL_E_FORMAT);
    EXPECT_EQ(headers, nullptr);
}

TEST_F(AudioSealTest, DamagedSealedAudioIsRefused)
{
    const std::vector<BYTE> sealed = seal(wavBytes(testSamples(1000)));
    auto flipped = [&](size_t at) {
        std::vector<BYTE> copy = sealed;
        // Flips a single bit, the smallest damage there is, and leaves the length as it was.
        copy[at] ^= 0x01;
        return copy;
    };
    std::vector<BYTE> newerVersion = sealed;
    // The lowest byte of the little-endian version, which turns 1 into 2.
    newerVersion[kSealedAt] = 2;
    struct Case
    {
        const char* what;
        std::vector<BYTE> audio;
        std::vector<BYTE> key;
        LONG result;
    };
    // The flipped bytes leave chunk ids and sizes intact, so the file still parses and only the
    // tag reveals the change. Key size, version and missing bytes are noticed before the tag is
    // compared and so have results of their own. With the tag cut by 3 bytes, all samples have
    // been decrypted by the time the call fails.
    const Case cases[] = {
        {"a changed sample", flipped(kSamplesAt + 500), kKey, AUDIOSEAL_E_AUTHENTICATION},
        {"a changed tag", flipped(sealed.size() - 1), kKey, AUDIOSEAL_E_AUTHENTICATION},
        {"a changed format", flipped(12 + 8 + 4), kKey, AUDIOSEAL_E_AUTHENTICATION},
        {"a changed key header", flipped(kHeadersAt + 20), kKey, AUDIOSEAL_E_AUTHENTICATION},
        {"a changed nonce", flipped(kSealedAt + 5), kKey, AUDIOSEAL_E_AUTHENTICATION},
        {"another key", sealed, std::vector<BYTE>(32, 0x18), AUDIOSEAL_E_AUTHENTICATION},
        {"a short key", sealed, std::vector<BYTE>(16, 0x17), AUDIOSEAL_E_KEYSIZE},
        {"cut inside the samples", {sealed.begin(), sealed.begin() + kSamplesAt + 100}, kKey, AUDIOSEAL_E_TRUNCATED},
        {"cut inside the tag", {sealed.begin(), sealed.end() - 3}, kKey, AUDIOSEAL_E_TRUNCATED},
        {"cut inside the key headers", {sealed.begin(), sealed.begin() + kHeadersAt + 10}, kKey, AUDIOSEAL_E_TRUNCATED},
        {"a newer version", newerVersion, kKey, AUDIOSEAL_E_FORMAT},
        {"plain audio", wavBytes(testSamples(10)), kKey, AUDIOSEAL_E_NOTENCRYPTED},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> out;
        EXPECT_EQ(unseal(c.audio, &out, c.key), c.result) << c.what;
    }
}

TEST_F(AudioSealTest, KeyHeadersComeBackAsSealed)
{
    const std::vector<BYTE> sealed = seal(wavBytes(testSamples(10)));
    BYTE* headers = nullptr;
    DWORD size = 0;
    ASSERT_EQ(run(sealed, nullptr,
                  [&](void* in, void*) { return AudioSealGetKeyHeaders(nullptr, StreamIOProc, in, &headers, &size); }),
              0);
    EXPECT_EQ(std::vector<BYTE>(headers, headers + size), kHeaders);
    AudioSealFree(headers);

    // A non-null pointer that must never be used: it shows that the call resets its outputs even
    // when it fails.
    headers = reinterpret_cast<BYTE*>(1);
    EXPECT_EQ(run(wavBytes(testSamples(10)), nullptr,
                  [&](void* in, void*) { return AudioSealGetKeyHeaders(nullptr, StreamIOProc, in, &headers, &size); }),
              AUDIOSEAL_E_NOTENCRYPTED);
    EXPECT_EQ(headers, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(AudioSealInitTest, HandlesComeOnlyForTheirVersionAndWhenNotSwitchedOff)
{
    platform::TempMachineFolder machine;
    EXPECT_EQ(CryptoInit(0x99, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0x28), nullptr);
    HCRYPTO crypto = CryptoInit(0x100, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0x28);
    ASSERT_NE(crypto, nullptr);
    // 0x100 is the provider's version; the library accepts 0x101 only.
    EXPECT_EQ(AudioSealInit(0x100, nullptr, crypto, 2), nullptr);
    EXPECT_EQ(AudioSealInit(0x101, nullptr, nullptr, 2), nullptr);

    // From here on the arguments are ones that were accepted or are valid, so only the switch can
    // explain a null handle.
    ASSERT_TRUE(setSwitchValue(kAudioSealSwitchesKey, "AudioSealInitFails", 1));
    EXPECT_EQ(AudioSealInit(0x101, nullptr, crypto, 2), nullptr);
    ASSERT_TRUE(setSwitchValue(kAudioSealSwitchesKey, "CryptoInitFails", 1));
    EXPECT_EQ(CryptoInit(0x100, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0x28), nullptr);
    // The provider made before the switches were set is still released normally.
    CryptoRelease(crypto);
}

} // namespace
} // namespace olvane
