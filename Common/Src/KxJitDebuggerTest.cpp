// The ExceptionDebug switch as the registry holds it, and the just-in-time debugger
// handler with debuggers that signal, end silently or take too long, and commands that
// must not reach a shell or a formatter.

#include "Common/Src/KxJitDebugger.h"

#include "Common/Src/KxRegKey.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct SwitchCase
{
    const char* name;
    DWORD type;
    std::vector<BYTE> bytes; // empty: no value
    BOOL on;
};

// The text row is off because its bytes, read as a little-endian number, give 0x31, which is 49
// and not 1. The five-byte row is off because the value does not fit the 4-byte buffer, although
// its first four bytes are the number 1.
const SwitchCase kSwitches[] = {
    {"the number 1", REG_DWORD, {1, 0, 0, 0}, TRUE},
    {"the number 2", REG_DWORD, {2, 0, 0, 0}, FALSE},
    {"no value", REG_DWORD, {}, FALSE},
    {"the text 1", REG_SZ, {'1', 0, 0, 0}, FALSE},
    {"1 as binary, whatever the type", REG_BINARY, {1, 0, 0, 0}, TRUE},
    {"longer than 4 bytes", REG_BINARY, {1, 0, 0, 0, 0}, FALSE},
};

TEST(KxJitDebuggerTest, TheSwitchIsOnOnlyForTheNumberOne)
{
    for (const SwitchCase& c : kSwitches) {
        SCOPED_TRACE(c.name);
        // Each row needs its own folder: the row without a value writes nothing and would
        // otherwise find what an earlier row stored.
        platform::TempMachineFolder machine;
        if (!c.bytes.empty()) {
            CKxRegKey key(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavrel\\SystemParameters\\1.0", FALSE);
            ASSERT_EQ(key.SetBinary(u"ExceptionDebug", c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
                      ERROR_SUCCESS);
            // SetBinary() above has made sure the key exists, which matters because
            // RegOpenKeyExW() opens a key but does not create one. The value is then written again
            // through the raw call, which takes the row's type.
            if (c.type != REG_BINARY) {
                ASSERT_EQ(key.DeleteValue(u"ExceptionDebug"), ERROR_SUCCESS);
                HKEY hKey = nullptr;
                ASSERT_EQ(
                    RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavrel\\SystemParameters\\1.0", 0, KEY_WRITE, &hKey),
                    ERROR_SUCCESS);
                ASSERT_EQ(RegSetValueExW(hKey, u"ExceptionDebug", 0, c.type, c.bytes.data(),
                                         static_cast<DWORD>(c.bytes.size())),
                          ERROR_SUCCESS);
                RegCloseKey(hKey);
            }
        }
        EXPECT_EQ(ReadExceptionDebugSwitch(), c.on);
        // The getter must follow the latest read, including the change from TRUE back to FALSE
        // between rows.
        EXPECT_EQ(KxExceptionDebugSwitch(), c.on);
    }
}

class KxJitDebuggerHandlerTest : public ::testing::Test
{
protected:
    // A debugger script that writes its arguments to args.txt, then runs `then`.
    std::string script(const std::string& then)
    {
        // The path goes into the command unquoted and the command is split at blanks, so the
        // folder's path must not contain one.
        const std::string path = m_machine.file("debugger.sh");
        std::ofstream(path) << "#!/bin/sh\necho \"$@\" > " << m_machine.file("args.txt") << "\n" << then << "\n";
        // The script is started directly as a program, so its owner needs the execute permission.
        chmod(path.c_str(), 0700);
        return path;
    }

    void setDebugger(const std::string& command)
    {
        CKxRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Aedebug", FALSE);
        ASSERT_EQ(key.SetString(u"Debugger", platform::utf8ToUtf16(command).c_str()), ERROR_SUCCESS);
    }

    // Gives an empty string when the script never ran and so left no file.
    std::string arguments()
    {
        std::ifstream in(m_machine.file("args.txt"));
        std::string line;
        std::getline(in, line);
        return line;
    }

    platform::TempMachineFolder m_machine;
};

TEST_F(KxJitDebuggerHandlerTest, ADebuggerThatSignalsLetsTheCodeRunAgain)
{
    // After the script's path the words are $1 "-p", $2 the process id, $3 "-e" and $4 the
    // descriptor, so the script writes its byte into the inherited pipe end through $4.
    setDebugger(script("printf x > /proc/self/fd/$4") + " -p %ld -e %ld -g");
    EXPECT_EQ(JitDebuggerHandler(0), 0);
    const std::string args = arguments();
    const std::string expectedStart = "-p " + std::to_string(getpid()) + " -e ";
    // rfind() with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(args.rfind(expectedStart, 0), 0u) << args;
    EXPECT_EQ(args.substr(args.size() - 3), " -g");
}

struct HandlerCase
{
    const char* name;
    const char* then;    // what the debugger script does after noting its arguments
    const char* command; // "@" stands for the script's path
    DWORD flags;
};

// In the shell syntax row the first word is "touch", which is not an absolute path, so nothing
// starts. In the format row the first word merely contains "%ld" and therefore stays unfilled.
const HandlerCase kHandlers[] = {
    {"the stack is being unwound", "", "@ -p %ld -e %ld", 2},
    {"a debugger that ends without signalling", "exit 0", "@ -p %ld -e %ld", 0},
    {"a debugger that does not signal in time", "sleep 1", "@ -p %ld -e %ld", 0},
    {"a command that is not an absolute path", "", "debugger.sh -p %ld -e %ld", 0},
    {"shell syntax is no command", "", "touch @.shell; @", 0},
    {"format sequences are no format", "", "%s%s%n%ld -p %ld", 0},
    {"the default debugger, which has no path", "", nullptr, 0},
};

TEST_F(KxJitDebuggerHandlerTest, WithoutASignalTheExceptionGoesOn)
{
    for (const HandlerCase& c : kHandlers) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_machine.file("args.txt"));
        const std::string path = script(c.then);
        if (c.command != nullptr) {
            std::string command = c.command;
            // Each pass searches from the start again, so the loop ends only because the script's
            // path holds no "@" itself. The shell syntax row needs two passes.
            for (size_t at = command.find('@'); at != std::string::npos; at = command.find('@'))
                command.replace(at, 1, path);
            setDebugger(command);
        }
        // The limit of 200 ms is well below the script's one-second sleep, so that row ends by
        // time-out, while a script that exits at once ends the wait early by closing the pipe.
        EXPECT_EQ(JitDebuggerHandler(c.flags, 200), 1);
        // This file would appear if a shell had run the "touch" part of the command.
        EXPECT_FALSE(std::filesystem::exists(path + ".shell"));
    }
}

} // namespace
