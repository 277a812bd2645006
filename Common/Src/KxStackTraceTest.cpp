// CKxStackTrace: which walk steps a capture records, how many frames the text leaves
// out, the line of a frame inside a named symbol, inside a module without a name for it,
// and outside every module, and the source file and line of a frame of our own code.

#include "Common/Src/KxStackTrace.h"

#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

#include <exception>
#include <regex>
#include <string>

namespace {

std::string utf8(const CKxString& s)
{
    return platform::utf16ToUtf8(s.GetText());
}

__attribute__((noinline)) std::vector<uintptr_t> captureFromHere(DWORD skip)
{
    CKxStackTrace trace;
    trace.CaptureStack(skip);
    return trace.GetAddresses();
}

__attribute__((noinline)) std::vector<uintptr_t> captureOneDeeper(DWORD skip)
{
    std::vector<uintptr_t> addresses = captureFromHere(skip);
    asm volatile(""); // keeps the call a call, not a jump
    return addresses;
}

// Both captures from one call instruction, so that their outer frames are the same: a
// loop whose count the compiler cannot know is not unrolled into two calls.
__attribute__((noinline)) std::vector<std::vector<uintptr_t>> captureTwice(DWORD skip)
{
    static volatile DWORD times = 2;
    std::vector<std::vector<uintptr_t>> captures;
#pragma GCC unroll 1
    for (DWORD i = 0; i < times; ++i)
        captures.push_back(captureOneDeeper(i == 0 ? 0 : skip));
    return captures;
}

struct TracedCall
{
    CKxString text;
    int callLine = 0;
};

__attribute__((noinline)) TracedCall traceFromATestFunction()
{
    TracedCall traced;
    traced.callLine = __LINE__ + 1;
    CKxStackTrace::GetStackTrace(traced.text);
    return traced;
}

TEST(KxStackTraceTest, TheStepsUpToSkipAreNotRecorded)
{
    for (DWORD skip : {1u, 2u, 3u}) {
        SCOPED_TRACE(skip);
        const std::vector<std::vector<uintptr_t>> captures = captureTwice(skip);
        ASSERT_EQ(captures.size(), 2u);
        const std::vector<uintptr_t>& all = captures[0];
        ASSERT_GT(all.size(), 3u);
        EXPECT_EQ(captures[1], std::vector<uintptr_t>(all.begin() + skip, all.end()));
    }
}

TEST(KxStackTraceTest, TheTraceHasALinePerFrameLessTheOmittedOnes)
{
    CKxStackTrace trace;
    trace.CaptureStack(0);
    const size_t frames = trace.GetAddresses().size();
    ASSERT_GT(frames, 2u);
    for (DWORD omit : {0u, 1u, 2u, static_cast<DWORD>(frames), static_cast<DWORD>(frames + 5)}) {
        SCOPED_TRACE(omit);
        CKxString text(u"old text");
        trace.FormatStack(text, omit);
        const std::string lines = utf8(text);
        // A frame's line ends with "\r\n"; the break before its source line is followed by tabs.
        size_t count = 0;
        for (size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at + 2)) {
            if (lines.compare(at + 2, 2, "\t\t") != 0)
                ++count;
        }
        EXPECT_EQ(count, omit >= frames ? 0 : frames - omit);
        if (count > 0) {
            EXPECT_EQ(lines.rfind("0x", 0), 0u);
        }
    }
    CKxString text;
    EXPECT_EQ(&CKxStackTrace::GetStackTrace(text), &text);
    EXPECT_FALSE(text.IsEmpty());
}

struct FrameCase
{
    const char* name;
    uintptr_t address;
    const char* pattern; // the whole line
};

TEST(KxStackTraceTest, AFrameLineNamesItsModuleAndSymbol)
{
    const auto terminate = reinterpret_cast<uintptr_t>(&std::terminate);
    const FrameCase cases[] = {
        {"the start of a symbol", terminate, R"(0x[0-9A-F]{8,} libstdc\+\+\.so\.6: std::terminate\(\))"},
        {"inside a symbol", terminate + 5, R"(0x[0-9A-F]{8,} libstdc\+\+\.so\.6: std::terminate\(\) \+ 5 bytes)"},
        {"in no module", 0x10, R"(0x00000010 <unknown module>: : <unknown symbol>)"},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        CKxString text(u"before|");
        CKxStackTrace::FormatFrame(c.address, text);
        const std::string line = utf8(text);
        ASSERT_EQ(line.rfind("before|", 0), 0u);
        EXPECT_TRUE(std::regex_match(line.substr(7), std::regex(c.pattern))) << line;
    }
}

TEST(KxStackTraceTest, AFrameOfOurOwnCodeEndsWithItsSourceFileAndLine)
{
    const TracedCall traced = traceFromATestFunction();
    const std::string text = utf8(traced.text);
    // The frame of the test function follows the frame of GetStackTrace; the line is the
    // call's, not the one after it where the return address may fall.
    const std::regex frame(
        R"(\r\n0x[0-9A-F]{8,} [^\r\n:]+: \(anonymous namespace\)::traceFromATestFunction\(\) \+ [0-9]+ bytes)"
        R"(\r\n\t\t([^\r\n]*), Line ([0-9]+)\r\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, frame)) << text;
    const std::string file = match[1];
    EXPECT_EQ(file.substr(file.rfind('/') + 1), "KxStackTraceTest.cpp") << file;
    EXPECT_EQ(std::stoi(match[2]), traced.callLine) << text;
}

} // namespace
