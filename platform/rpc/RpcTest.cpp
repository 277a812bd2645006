// The RPC runtime: string bindings in both directions, the protocol sequences the
// machine offers, and calls to a server endpoint running on a thread of the test.

#include "platform/rpc/Rpc.h"
#include "platform/registry/Registry.h"
#include "platform/rpc/RpcServer.h"
#include "platform/testing/RpcRawClientTestSupport.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

constexpr RPC_INTERFACE_ID kEcho{{0x1A2B3C4D, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}, 1, 0};

// Copies the text and frees the original, so each out string is taken once. A null pointer becomes
// "<null>", which makes a part that was not filled in show up as a mismatch instead of a crash.
std::u16string take(RPC_WSTR* text)
{
    std::u16string copy = *text == nullptr ? u"<null>" : std::u16string(*text);
    RpcStringFreeW(text);
    return copy;
}

struct ComposeCase
{
    const char16_t* uuid;
    const char16_t* protseq;
    const char16_t* address;
    const char16_t* endpoint;
    const char16_t* options;
    const char16_t* text;
};

// The third row shows that options alone still need the brackets, with the comma marking the empty
// endpoint; the last shows that the colon stays when everything after it is left out.
const ComposeCase kCompositions[] = {
    {nullptr, u"ncalrpc", nullptr, u"ZoSessionKeySvr", nullptr, u"ncalrpc:[ZoSessionKeySvr]"},
    {u"", u"ncacn_ip_tcp", u"host", u"5050", nullptr, u"ncacn_ip_tcp:host[5050]"},
    {u"u-1", u"ncacn_ip_tcp", u"host", u"", u"opt", u"u-1@ncacn_ip_tcp:host[,opt]"},
    {nullptr, u"ncalrpc", u"", nullptr, nullptr, u"ncalrpc:"},
};

TEST(RpcTest, StringBindingsComposeAndParseBack)
{
    for (const ComposeCase& c : kCompositions) {
        RPC_WSTR text = nullptr;
        // The casts are needed because the functions take non-const pointers; the cases themselves
        // are string literals, which must not be written to.
        ASSERT_EQ(RpcStringBindingComposeW(const_cast<RPC_WSTR>(c.uuid), const_cast<RPC_WSTR>(c.protseq),
                                           const_cast<RPC_WSTR>(c.address), const_cast<RPC_WSTR>(c.endpoint),
                                           const_cast<RPC_WSTR>(c.options), &text),
                  RPC_S_OK);
        const std::u16string composed = take(&text);
        EXPECT_EQ(composed, c.text);
        RPC_WSTR uuid = nullptr, protseq = nullptr, address = nullptr, endpoint = nullptr, options = nullptr;
        ASSERT_EQ(RpcStringBindingParseW(const_cast<RPC_WSTR>(composed.c_str()), &uuid, &protseq, &address, &endpoint,
                                         &options),
                  RPC_S_OK);
        // Null and empty inputs compose to the same text, so parsing cannot tell them apart and
        // both are expected back as empty.
        auto orEmpty = [](const char16_t* s) { return std::u16string(s == nullptr ? u"" : s); };
        EXPECT_EQ(take(&uuid), orEmpty(c.uuid));
        EXPECT_EQ(take(&protseq), orEmpty(c.protseq));
        EXPECT_EQ(take(&address), orEmpty(c.address));
        EXPECT_EQ(take(&endpoint), orEmpty(c.endpoint));
        EXPECT_EQ(take(&options), orEmpty(c.options));
    }
}

struct BindingCase
{
    const char16_t* text;
    RPC_STATUS status;
};

// The endpoint becomes part of a socket path, so the rows with a slash stand for names that would
// lead out of the folder. The last two rows fail earlier, as text that does not parse.
const BindingCase kBindings[] = {
    {u"ncalrpc:[ZoSessionKeySvr]", RPC_S_OK},
    {u"ncacn_ip_tcp:host[5050]", RPC_S_PROTSEQ_NOT_SUPPORTED}, // no network transport
    {u"ncalrpc:[../etc]", RPC_S_INVALID_ENDPOINT_FORMAT},
    {u"ncalrpc:[a/b]", RPC_S_INVALID_ENDPOINT_FORMAT},
    {u"ncalrpc:", RPC_S_INVALID_ENDPOINT_FORMAT},
    {u"no colon", RPC_S_INVALID_STRING_BINDING},
    {u"ncalrpc:[x]y", RPC_S_INVALID_STRING_BINDING},
};

TEST(RpcTest, OnlyLocalBindingsToPlainEndpointsAreMade)
{
    for (const BindingCase& c : kBindings) {
        RPC_BINDING_HANDLE binding = nullptr;
        // The failure message narrows each UTF-16 unit to one char, which suits the plain ASCII
        // texts of the table.
        EXPECT_EQ(RpcBindingFromStringBindingW(const_cast<RPC_WSTR>(c.text), &binding), c.status)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        if (binding != nullptr) {
            RPC_WSTR back = nullptr;
            EXPECT_EQ(RpcBindingToStringBindingW(binding, &back), RPC_S_OK);
            EXPECT_EQ(take(&back), c.text);
            EXPECT_EQ(RpcBindingFree(&binding), RPC_S_OK);
            EXPECT_EQ(binding, nullptr);
        }
    }
}

// Runs an endpoint named "Echo" on a background thread for each test. The server forwards every
// dispatched call to m_answer, so a test changes the server's behaviour by assigning that member
// while no call is in progress.
class RpcCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // Listening starts before the thread does, so a test can connect at once: the connection
        // waits in the socket's queue until serveOne takes it.
        ASSERT_TRUE(m_server.listen("Echo", &error)) << error;
        // The 20 ms time-out bounds how long the loop sits in serveOne before it looks at m_stop
        // again.
        m_thread = std::thread([this] {
            while (!m_stop)
                m_server.serveOne(
                    kEcho,
                    [this](const platform::RpcCaller&, ULONG proc, const std::vector<BYTE>& request) {
                        return m_answer(proc, request);
                    },
                    20);
        });
    }
    void TearDown() override
    {
        m_stop = true;
        // The loop must have ended before the members are destroyed, since it uses m_server; a
        // std::thread still joinable at its destruction would also end the process.
        m_thread.join();
    }

    // The caller owns the binding and frees it with RpcBindingFree.
    static RPC_BINDING_HANDLE bind(const char16_t* text = u"ncalrpc:[Echo]")
    {
        RPC_BINDING_HANDLE binding = nullptr;
        EXPECT_EQ(RpcBindingFromStringBindingW(const_cast<RPC_WSTR>(text), &binding), RPC_S_OK);
        return binding;
    }

    // Members are destroyed in reverse order, so the folder and m_answer outlive m_server, whose
    // destructor removes its socket file and waits for calls that may still be using m_answer.
    platform::TempMachineFolder m_machine;
    std::function<platform::RpcAnswer(ULONG, const std::vector<BYTE>&)> m_answer =
        [](ULONG proc, const std::vector<BYTE>& request) {
            platform::RpcAnswer answer;
            answer.body = request;
            // The appended byte lets one comparison check both the request body and the procedure
            // number: procedure 7 with {1, 2, 3} gives {1, 2, 3, 7}.
            answer.body.push_back(static_cast<BYTE>(proc));
            return answer;
        };
    platform::RpcServerEndpoint m_server;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(RpcCallTest, ACallReachesTheServerAndItsAnswerComesBack)
{
    RPC_BINDING_HANDLE binding = bind();
    EXPECT_EQ(RpcMgmtIsServerListening(binding), RPC_S_OK);
    std::vector<BYTE> reply;
    EXPECT_EQ(platform::rpcCall(binding, kEcho, 7, {1, 2, 3}, &reply), RPC_S_OK);
    EXPECT_EQ(reply, (std::vector<BYTE>{1, 2, 3, 7}));
    RpcBindingFree(&binding);

    struct stat st
    {
    };
    ASSERT_EQ(::stat(platform::rpcEndpointPath("Echo").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((m_machine.path() + "/rpc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A null answer leaves m_answer as it was. That suits the first two rows, whose calls end before
// any dispatch: one has no server, the other a UUID that serveConnection rejects itself.
struct CallCase
{
    const char* what;
    std::function<platform::RpcAnswer()> answer;
    RPC_INTERFACE_ID interfaceId;
    const char16_t* binding;
    RPC_STATUS status;
};

TEST_F(RpcCallTest, FailedCallsGiveTheRuntimeStatus)
{
    RPC_INTERFACE_ID otherInterface = kEcho;
    // One changed field is enough, because the server compares the whole UUID.
    otherInterface.Uuid.Data1 = 1;
    const CallCase cases[] = {
        {"nobody listens", nullptr, kEcho, u"ncalrpc:[Nobody]", RPC_S_SERVER_UNAVAILABLE},
        {"unknown interface", nullptr, otherInterface, u"ncalrpc:[Echo]", RPC_S_UNKNOWN_IF},
        {"fault",
         [] {
             return platform::RpcAnswer{RPC_S_PROCNUM_OUT_OF_RANGE, {}, {}, false};
         },
         kEcho, u"ncalrpc:[Echo]", RPC_S_PROCNUM_OUT_OF_RANGE},
        {"hang-up",
         [] {
             return platform::RpcAnswer{RPC_S_OK, {}, {}, true};
         },
         kEcho, u"ncalrpc:[Echo]", RPC_S_CALL_FAILED},
        {"not a reply",
         [] {
             // Twelve bytes are exactly one reply header, so the client gets a complete header and
             // the call fails on its content, not on a short read.
             return platform::RpcAnswer{RPC_S_OK, {}, std::vector<BYTE>(12, 0x5A), false};
         },
         kEcho, u"ncalrpc:[Echo]", RPC_S_PROTOCOL_ERROR},
    };
    for (const CallCase& c : cases) {
        if (c.answer)
            m_answer = [&c](ULONG, const std::vector<BYTE>&) { return c.answer(); };
        RPC_BINDING_HANDLE binding = bind(c.binding);
        // The reply starts non-empty so that the check below proves a failed call clears it.
        std::vector<BYTE> reply{9};
        EXPECT_EQ(platform::rpcCall(binding, c.interfaceId, 0, {1}, &reply), c.status) << c.what;
        EXPECT_TRUE(reply.empty()) << c.what;
        RpcBindingFree(&binding);
    }
    EXPECT_EQ(platform::rpcCall(nullptr, kEcho, 0, {}, nullptr), RPC_S_INVALID_BINDING);
    RPC_BINDING_HANDLE nobody = bind(u"ncalrpc:[Nobody]");
    EXPECT_EQ(RpcMgmtIsServerListening(nobody), RPC_S_NOT_LISTENING);
    RpcBindingFree(&nobody);
}

TEST_F(RpcCallTest, ACallWhoseReplyDoesNotComeInTimeIsCancelled)
{
    // The answer is held back until TearDown sets m_stop, so the 100 ms limit must pass first.
    // Ending the loop then matters too, as the endpoint's destructor waits for this call.
    m_answer = [this](ULONG, const std::vector<BYTE>&) {
        while (!m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return platform::RpcAnswer{};
    };
    RPC_BINDING_HANDLE binding = bind();
    ASSERT_EQ(RpcBindingSetOption(binding, RPC_C_OPT_CALL_TIMEOUT, 100), RPC_S_OK);
    std::vector<BYTE> reply;
    EXPECT_EQ(platform::rpcCall(binding, kEcho, 0, {}, &reply), RPC_S_CALL_CANCELLED);
    RpcBindingFree(&binding);
}

TEST_F(RpcCallTest, ACallerThatIsSlowOrSilentHoldsUpNoOther)
{
    // Procedure 1 stays in the server until the test lets it go.
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    m_answer = [&](ULONG proc, const std::vector<BYTE>& request) {
        // Once true, the flag stays true when later calls use procedure 0.
        entered = entered || proc == 1;
        while (proc == 1 && !release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Unlike the fixture's default, this answer adds no procedure byte, so {7} comes back as
        // {7}.
        return platform::RpcAnswer{RPC_S_OK, request, {}, false};
    };
    std::thread stuckCall;
    struct Case
    {
        const char* what;
        std::function<int()> holdUp; // a connection to close afterwards, or -1
    };
    const Case cases[] = {
        {"a connection that sends nothing", [] { return platform::test::connectAndSend("Echo", {}); }},
        {"half a request header",
         [] {
             // Six of the header's 32 bytes leave the server's thread waiting for the rest.
             return platform::test::connectAndSend("Echo", {'V', 'R', 'Q', '1', 0, 0});
         }},
        {"a call still being answered",
         [&] {
             // The call needs a thread of its own because rpcCall blocks until release is set,
             // which happens after the loop.
             stuckCall = std::thread([] {
                 RPC_BINDING_HANDLE binding = bind();
                 std::vector<BYTE> reply;
                 EXPECT_EQ(platform::rpcCall(binding, kEcho, 1, {5}, &reply), RPC_S_OK);
                 RpcBindingFree(&binding);
             });
             // Waits at most 1000 times 5 ms, about 5 seconds, until the call is inside the
             // dispatch function; otherwise the next call might not overlap it.
             for (int i = 0; i < 1000 && !entered; ++i)
                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
             EXPECT_TRUE(entered);
             return -1;
         }},
    };
    std::vector<int> open;
    for (const Case& c : cases) {
        open.push_back(c.holdUp());
        // Whatever the earlier callers do, a call gets its answer; the time limit only
        // keeps a server that takes one caller at a time from hanging the test.
        RPC_BINDING_HANDLE binding = bind();
        // Three seconds is well below the 10 the server grants a silent client, so a call queued
        // behind one would time out here.
        ASSERT_EQ(RpcBindingSetOption(binding, RPC_C_OPT_CALL_TIMEOUT, 3000), RPC_S_OK);
        std::vector<BYTE> reply;
        EXPECT_EQ(platform::rpcCall(binding, kEcho, 0, {7}, &reply), RPC_S_OK) << c.what;
        EXPECT_EQ(reply, (std::vector<BYTE>{7})) << c.what;
        RpcBindingFree(&binding);
    }
    // This must come before the join, or the stuck call would never return. The join in turn keeps
    // entered and release alive for as long as that call uses them.
    release = true;
    stuckCall.join();
    for (const int fd : open)
        if (fd >= 0)
            ::close(fd);
}

TEST(RpcProtseqTest, TheMachineOffersWhatItsKeyLists)
{
    platform::TempMachineFolder machine;
    auto offered = [] {
        RPC_PROTSEQ_VECTORW* vector = nullptr;
        std::vector<std::u16string> names;
        const RPC_STATUS status = RpcNetworkInqProtseqsW(&vector);
        // The null check covers a status that comes without a vector.
        for (UINT i = 0; vector != nullptr && i < vector->Count; ++i)
            names.emplace_back(vector->Protseq[i]);
        RpcProtseqVectorFreeW(&vector);
        return std::make_pair(status, names);
    };
    EXPECT_EQ(offered(), std::make_pair(RPC_S_OK, std::vector<std::u16string>{u"ncalrpc"}));

    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRpcClientProtocolsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // A key that exists but is empty offers nothing, unlike the missing key above, which falls
    // back to "ncalrpc".
    EXPECT_EQ(offered(), std::make_pair(RPC_S_NO_PROTSEQS, std::vector<std::u16string>{}));
    const BYTE dll[] = "rpcrt4.dll";
    // The size includes the terminating NUL, as REG_SZ data should: 11 bytes for these 10
    // characters.
    ASSERT_EQ(RegSetValueExA(key, "ncacn_ip_tcp", 0, REG_SZ, dll, sizeof dll), ERROR_SUCCESS);
    EXPECT_EQ(offered(), std::make_pair(RPC_S_OK, std::vector<std::u16string>{u"ncacn_ip_tcp"}));
    ASSERT_EQ(RegSetValueExA(key, "ncalrpc", 0, REG_SZ, dll, sizeof dll), ERROR_SUCCESS);
    // "ncalrpc" comes first although its value was added last: the order is the runtime's own, not
    // that of the registry.
    EXPECT_EQ(offered(), std::make_pair(RPC_S_OK, std::vector<std::u16string>{u"ncalrpc", u"ncacn_ip_tcp"}));
    RegCloseKey(key);
}

} // namespace
