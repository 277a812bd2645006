// Joining WAV files, through joinWavFiles and through the wavcat program the message
// export runs: what the joined file holds, which inputs are refused, and that a refused
// or failed join never leaves a partial output.

#include "tools/WavJoin.h"
#include "tools/testing/RunProgram.h"
#include "tools/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace tools {
namespace {

namespace fs = std::filesystem;

// The cases fill this by position, so the field order matters: {1, 2, 11025, 8} means tag 1, two
// channels, 11025 samples a second and 8 bits.
struct Format
{
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
};

void le16(std::string& out, uint16_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

void le32(std::string& out, uint32_t v)
{
    for (int s = 0; s < 32; s += 8)
        out.push_back(char((v >> s) & 0xFF));
}

// The bytes pass through uint8_t because a plain char may be signed, and a byte such as 0x80 would
// then set the higher bits too. The caller must keep at + 3 inside the string.
uint32_t readLe32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// The length field leaves out the pad byte: "odd" is stored with length 3 but takes 8 + 3 + 1 = 12
// bytes.
std::string chunk(const std::string& id, const std::string& body)
{
    std::string out = id;
    le32(out, uint32_t(body.size()));
    out += body;
    if (body.size() & 1)
        out.push_back('\0');
    return out;
}

std::string fmtBody(const Format& f)
{
    std::string body;
    // Bytes in one sample across the channels: 1 * 16 / 8 = 2 by default, 2 * 8 / 8 = 2 for 8-bit
    // stereo, and 0 for the case without channels.
    const uint16_t block = uint16_t(f.channels * f.bits / 8);
    le16(body, f.tag);
    le16(body, f.channels);
    le32(body, f.rate);
    le32(body, f.rate * block);
    le16(body, block);
    le16(body, f.bits);
    return body;
}

std::string riff(const std::string& chunks)
{
    std::string out = "RIFF";
    // Counts "WAVE" and the chunks but not the first eight bytes: for wav("ab") that is 4 + 24 +
    // 10 = 38, in a file of 46 bytes.
    le32(out, uint32_t(4 + chunks.size()));
    return out + "WAVE" + chunks;
}

// A WAV file of the format holding the audio bytes.
std::string wav(const std::string& audio, const Format& f = {})
{
    return riff(chunk("fmt ", fmtBody(f)) + chunk("data", audio));
}

// A WAV file of the default format as a writer leaves it before it sets its lengths: a
// data length of 0 with the audio after it.
std::string staleWav(const std::string& audio)
{
    // chunk() would store the real length, so the data header is spelled out by hand. The RIFF
    // length is still right, and audio of odd size gets no pad byte.
    return riff(chunk("fmt ", fmtBody({})) + "data" + std::string(4, '\0') + audio);
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, so a missing output shows up as a
    // failed comparison.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class WavJoinTest : public ::testing::Test
{
protected:
    std::string put(const std::string& name, const std::string& content)
    {
        const std::string path = m_folder.path() + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the content is
        // flushed before a test uses the path. A file of the same name is overwritten.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string path(const std::string& name) const { return m_folder.path() + "/" + name; }
    // Names that start with a dot are listed too, so a leftover temporary such as
    // ".out.wav.XXXXXX" would show up in a comparison.
    std::set<std::string> names() const
    {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(m_folder.path()))
            out.insert(entry.path().filename().string());
        return out;
    }

    // GoogleTest builds a new fixture for each test, so tests do not share this object. The exact
    // sets compared with names() rely on the folder starting out empty.
    TempFolder m_folder;
};

struct JoinCase
{
    const char* name;
    std::vector<std::string> inputs; // WAV files of the default format
    std::string audio;               // the joined audio
};

TEST_F(WavJoinTest, JoinsTheAudioOfEveryInputInOrderWithTheHeaderSizesRight)
{
    const JoinCase cases[] = {
        {"one part", {wav("ab")}, "ab"},
        {"part, beep, part", {wav("p1"), wav("BEEP"), wav("p2")}, "p1BEEPp2"},
        {"five inputs", {wav("1111"), wav("bb"), wav("22"), wav("bb"), wav("33")}, "1111bb22bb33"},
        {"an empty part", {wav(""), wav("bb"), wav("22")}, "bb22"},
        // Chunks besides format and data are passed over, odd-sized ones with their pad byte.
        {"other chunks",
         {riff(chunk("LIST", "odd") + chunk("fmt ", fmtBody({})) + chunk("fact", "1234") + chunk("data", "xy")),
          wav("zz")},
         "xyzz"},
        // Audio whose lengths are stale is taken whole, as far as its last whole sample.
        {"a part whose lengths were never written", {staleWav("p1p1"), wav("BEEP"), wav("p2")}, "p1p1BEEPp2"},
        {"stale lengths ending inside a sample", {staleWav("abc")}, "ab"},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> inputs;
        // Numbered names keep the order and give equal contents, such as the two "bb" parts, a
        // file each. Later cases overwrite the files of earlier ones, and out.wav as well.
        for (size_t i = 0; i < c.inputs.size(); ++i)
            inputs.push_back(put("in" + std::to_string(i) + ".wav", c.inputs[i]));

        joinWavFiles(inputs, path("out.wav"));

        // One comparison covers header and audio, because the inputs and wav(c.audio) share the
        // default format and its 16-byte format chunk.
        EXPECT_EQ(readFile(path("out.wav")), wav(c.audio)) << "RIFF size, fmt chunk, data size and audio";
        const std::string out = readFile(path("out.wav"));
        EXPECT_EQ(readLe32(out, 4), out.size() - 8);
        // The data length sits at offset 40: 12 bytes up to "WAVE", 8 + 16 for the format chunk,
        // then 4 for "data".
        EXPECT_EQ(readLe32(out, 40), c.audio.size());
    }
}

TEST_F(WavJoinTest, KeepsTheFirstInputsFormatAndPadsAnOddDataChunk)
{
    const Format stereo8{1, 2, 11025, 8};
    const std::string one = put("one.wav", wav("ab", stereo8));
    const std::string two = put("two.wav", wav("cdef", stereo8));
    // 8-bit mono has one-byte samples, so a single byte of audio is whole. The file carries a pad
    // byte after "g" that must not end up between "g" and "hi".
    const std::string three = put("three.wav", wav("g", {1, 1, 8000, 8}));
    const std::string four = put("four.wav", wav("hi", {1, 1, 8000, 8}));

    joinWavFiles({one, two}, path("stereo.wav"));
    EXPECT_EQ(readFile(path("stereo.wav")), wav("abcdef", stereo8));

    // 1 + 2 = 3 bytes of audio: the data length must say 3 while the RIFF length counts the pad, 4
    // + 24 + 8 + 4 = 40.
    joinWavFiles({three, four}, path("odd.wav"));
    EXPECT_EQ(readFile(path("odd.wav")), wav("ghi", {1, 1, 8000, 8})) << "three bytes of audio and a pad byte";
}

TEST_F(WavJoinTest, AcceptsAPcmFormatWithAnEmptyExtension)
{
    const std::string plain = put("plain.wav", wav("ab"));
    // An 18-byte format whose last two bytes are zero, which sameFormat treats like the plain
    // 16-byte one. It goes second because the output takes the first input's format chunk; placed
    // first, it would give an 18-byte one.
    const std::string extended =
        put("ext.wav", riff(chunk("fmt ", fmtBody({}) + std::string(2, '\0')) + chunk("data", "cd")));

    joinWavFiles({plain, extended}, path("out.wav"));

    EXPECT_EQ(readFile(path("out.wav")), wav("abcd"));
}

TEST_F(WavJoinTest, OutputMayBeOneOfTheInputs)
{
    const std::string joined = put("joined.wav", wav("p1"));
    const std::string beep = put("beep.wav", wav("BB"));
    const std::string part = put("part.wav", wav("p2"));

    // This works because the inputs are opened before the output is written, and the rename only
    // replaces the name: the open descriptor still reads the old "p1".
    joinWavFiles({joined, beep, part}, joined);

    EXPECT_EQ(readFile(joined), wav("p1BBp2"));
}

struct RefusedCase
{
    const char* name;
    std::string bad; // the second of three inputs; "" means the file is missing
    const char* reason;
};

TEST_F(WavJoinTest, RefusesABadInputAndWritesNothing)
{
    // 48 bytes: a 44-byte header and 4 of audio. The cuts below depend on this: 12 bytes end after
    // "WAVE", 30 end 10 bytes into the format body, and 46 leave 2 of the 4 audio bytes announced.
    const std::string good = wav("abcd");
    // The inputs of another format hold whole samples in their own format ("abcd" is one 4-byte
    // stereo sample), so the mismatch alone can refuse them.
    const RefusedCase cases[] = {
        {"another sample rate", wav("ab", {1, 1, 16000, 16}), "format differs"},
        {"another channel count", wav("abcd", {1, 2, 8000, 16}), "format differs"},
        {"another sample size", wav("a", {1, 1, 8000, 8}), "format differs"},
        {"another encoding", wav("ab", {7, 1, 8000, 16}), "format differs"},
        {"missing", "", "No such file"},
        {"empty file", std::string(), "not a WAV file"},
        {"text", "hello, this is not audio at all", "not a WAV file"},
        {"RIFF but not WAVE", riff("").replace(8, 4, "AVI "), "not a WAV file"},
        {"header only", good.substr(0, 12), "no format chunk"},
        {"cut inside the format chunk", good.substr(0, 30), "truncated"},
        {"no data chunk", riff(chunk("fmt ", fmtBody({}))), "no data chunk"},
        {"audio cut short", good.substr(0, good.size() - 2), "truncated"},
        {"audio ends inside a sample", wav("abc"), "inside a sample"},
        {"data before format", riff(chunk("data", "ab") + chunk("fmt ", fmtBody({}))), "before the format"},
        {"format chunk too short", riff(chunk("fmt ", "1234") + chunk("data", "ab")), "too short"},
        {"no channels", wav("ab", {1, 0, 8000, 16}), "no channels"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = put("first.wav", good);
        const std::string third = put("third.wav", good);
        const std::string second = path("second.wav");
        fs::remove(second);
        // The case's name decides whether the file exists, since "empty file" has the same empty
        // content but needs a file of zero bytes.
        if (std::string(c.name) != "missing")
            put("second.wav", c.bad);
        // Known content at the output's name shows that a refusal neither replaces nor removes an
        // earlier file.
        const std::string earlier = put("out.wav", "earlier output");
        const auto before = names();

        try {
            joinWavFiles({first, second, third}, path("out.wav"));
            ADD_FAILURE() << "accepted";
        } catch (const WavJoinError& e) {
            EXPECT_EQ(e.kind(), WavJoinError::Kind::Input);
            // The message must name the offending second input, not just give a reason.
            EXPECT_NE(std::string(e.what()).find(second), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(readFile(earlier), "earlier output");
        EXPECT_EQ(names(), before) << "no temporary file left";
    }
}

TEST_F(WavJoinTest, AnOutputThatCannotBeWrittenLeavesNothing)
{
    const std::string part = put("part.wav", wav("ab"));

    try {
        // The temporary file is created in the output's own folder, so a missing folder already
        // fails there, after the inputs have passed their checks.
        joinWavFiles({part, part}, path("no-such-folder/out.wav"));
        ADD_FAILURE() << "accepted";
    } catch (const WavJoinError& e) {
        EXPECT_EQ(e.kind(), WavJoinError::Kind::Output);
    }
    EXPECT_EQ(names(), std::set<std::string>{"part.wav"});

    // A folder in the output's place cannot be replaced: the temporary file goes again.
    fs::create_directory(path("taken.wav"));
    // Here the join gets as far as the rename, which fails because a file cannot replace a folder;
    // TempOutput's destructor then removes the finished temporary file.
    EXPECT_THROW(joinWavFiles({part, part}, path("taken.wav")), WavJoinError);
    EXPECT_EQ(names(), (std::set<std::string>{"part.wav", "taken.wav"}));
}

struct CommandCase
{
    const char* name;
    std::vector<std::string> args; // names in the test folder; the last is the output
    // As the cases expect: 0 joined, 1 wrong arguments, 2 an input refused, 3 the output refused.
    int exitCode;
    bool written;
};

TEST_F(WavJoinTest, WavcatTakesTheInputsThenTheOutputAndReportsRefusalsByExitStatus)
{
    put("a.wav", wav("aa"));
    put("b.wav", wav("bb"));
    put("c.wav", wav("cc"));
    put("odd.wav", wav("xxxx", {1, 1, 22050, 16}));
    const CommandCase cases[] = {
        {"as the message export runs it", {"a.wav", "b.wav", "c.wav", "out.wav"}, 0, true},
        {"one input", {"a.wav", "out.wav"}, 0, true},
        {"no output", {"a.wav"}, 1, false},
        {"another format", {"a.wav", "b.wav", "odd.wav", "out.wav"}, 2, false},
        {"missing input", {"a.wav", "b.wav", "gone.wav", "out.wav"}, 2, false},
        {"output folder missing", {"a.wav", "b.wav", "c.wav", "none/out.wav"}, 3, false},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the output of an earlier successful case would make the existence check
        // below pass or fail wrongly.
        fs::remove(path("out.wav"));
        std::vector<std::string> argv{WAVCAT};
        for (const std::string& arg : c.args)
            argv.push_back(path(arg));

        const ProgramResult result = runProgram(argv);

        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_EQ(fs::exists(path("out.wav")), c.written);
        if (c.exitCode != 0) {
            // runProgram collects standard error together with standard output, so the messages
            // are found whichever stream wavcat uses.
            EXPECT_NE(result.output.find(c.exitCode == 1 ? "usage" : "wavcat: "), std::string::npos) << result.output;
        }
    }
    // The last case of the loop removed out.wav and failed, so the good join is run again before
    // its content is checked.
    EXPECT_EQ(runProgram({WAVCAT, path("a.wav"), path("b.wav"), path("c.wav"), path("out.wav")}).exitCode, 0);
    EXPECT_EQ(readFile(path("out.wav")), wav("aabbcc"));
}

TEST_F(WavJoinTest, TheShippedBeepJoinsWithTheMessageStoresRecordings)
{
    const std::string beep = std::string(VELKAR_PROGRAM_DIR) + "/beep.wav";
    ASSERT_TRUE(fs::exists(beep));
    // The store's recordings are 16-bit PCM mono at 8,000 samples a second.
    const std::string part = put("part.wav", wav("0123"));

    joinWavFiles({part, beep, part}, path("message.wav"));

    // Skipping 44 bytes assumes that the beep has a 16-byte format chunk with the data chunk right
    // behind it, and nothing after the audio.
    const std::string beepData = readFile(beep).substr(44);
    // Guards against a nearly empty beep: 1000 bytes are 1000 / 16000 = 0.0625 seconds in this
    // format.
    EXPECT_GT(beepData.size(), 1000u);
    EXPECT_EQ(readFile(path("message.wav")), wav("0123" + beepData + "0123"));
}

} // namespace
} // namespace tools
