/*
 * Composes and parses string bindings, turns them into binding handles and carries calls over Unix
 * domain sockets in the machine folder. A handle comes from RpcBindingFromStringBindingW, which
 * checks the protocol sequence and endpoint name that later calls rely on. Each rpcCall opens its
 * own connection, sends one request frame, reads one reply frame and closes, so no connection
 * state passes from call to call. Strings and vectors handed out are allocated with malloc or
 * calloc and belong to the caller until the matching free function.
 */
#include "platform/rpc/Rpc.h"

#include "platform/files/MachineFolder.h"
#include "platform/registry/Registry.h"
#include "platform/rpc/RpcFrame.h"
#include "platform/text/Cp1252.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

// What a binding handle points to. The parts stay as text so that RpcBindingToStringBindingW can
// put the string together again; connecting uses only the endpoint.
struct RpcBinding
{
    std::u16string objUuid;
    std::u16string protseq;
    std::u16string networkAddr;
    std::u16string endpoint;
    std::u16string options;
    // Zero means that a call waits without limit.
    ULONG callTimeoutMs = 0;
};

namespace {

const char16_t kNcalrpc[] = u"ncalrpc";
// The sequences the runtime knows, in the order it offers them.
const char* const kKnownProtseqs[] = {"ncalrpc", "ncacn_ip_tcp"};

// Makes a null argument and an empty string the same to the callers.
std::u16string textOf(const WCHAR* text)
{
    return text == nullptr ? std::u16string() : std::u16string(text);
}

// A copy for the caller, freed with RpcStringFreeW; null when memory runs out.
RPC_WSTR allocText(const std::u16string& text)
{
    // Allocated with malloc because the free functions release it with std::free; the extra
    // element holds the terminating zero.
    auto* copy = static_cast<RPC_WSTR>(std::malloc((text.size() + 1) * sizeof(WCHAR)));
    if (copy == nullptr)
        return nullptr;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    return copy;
}

// An accepted name becomes a single file name in rpcEndpointPath. Slashes, "." and ".." are
// refused, so an endpoint cannot lead out of the rpc folder.
bool isPlainName(const std::u16string& name)
{
    if (name.empty() || name == u"." || name == u"..")
        return false;
    for (char16_t c : name) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                        c == u'-' || c == u'.';
        if (!ok)
            return false;
    }
    return true;
}

// A part that the string does not contain stays empty.
struct StringBindingParts
{
    std::u16string objUuid, protseq, networkAddr, endpoint, options;
};

// Splits "uuid@protseq:address[endpoint,options]", where only the sequence and its colon are
// required. "ncalrpc:[spool]" gives the sequence "ncalrpc", an empty address and the endpoint
// "spool". After a false result some parts may already be filled, so callers must not use them.
bool parseStringBinding(const std::u16string& text, StringBindingParts* parts)
{
    const size_t colon = text.find(u':');
    if (colon == std::u16string::npos)
        return false;
    std::u16string head = text.substr(0, colon);
    // Searched only before the first colon, so an "@" in the address or options is ordinary text.
    const size_t at = head.find(u'@');
    if (at != std::u16string::npos) {
        parts->objUuid = head.substr(0, at);
        head = head.substr(at + 1);
    }
    if (head.empty())
        return false;
    parts->protseq = head;
    const std::u16string rest = text.substr(colon + 1);
    const size_t open = rest.find(u'[');
    // Without a bracket, open is npos and substr takes the whole rest as the address.
    parts->networkAddr = rest.substr(0, open);
    if (open == std::u16string::npos)
        return true;
    // The rest holds at least the "[" here, so back() is valid. The single "]" must be the last
    // character: "[a]b" and "[a]]" are both refused.
    if (rest.back() != u']' || rest.find(u']') != rest.size() - 1)
        return false;
    // Leaves out both brackets: for "[spool]" open is 0 and the size 7, which gives 5 characters.
    const std::u16string inside = rest.substr(open + 1, rest.size() - open - 2);
    // The first comma ends the endpoint; later commas stay in the options.
    const size_t comma = inside.find(u',');
    parts->endpoint = inside.substr(0, comma);
    if (comma != std::u16string::npos)
        parts->options = inside.substr(comma + 1);
    return true;
}

// The presence of the value is what counts. With no data buffer the query fetches just its type
// and size, and neither is looked at.
bool machineOffers(HKEY key, const char* protseq)
{
    DWORD type = 0;
    DWORD size = 0;
    return RegQueryValueExA(key, protseq, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
}

std::vector<std::u16string> offeredProtseqs()
{
    HKEY key = nullptr;
    // A missing key means the local sequence alone, while a key that exists without a known value
    // gives an empty list, which the caller reports as RPC_S_NO_PROTSEQS.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRpcClientProtocolsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {kNcalrpc};
    std::vector<std::u16string> offered;
    for (const char* protseq : kKnownProtseqs)
        if (machineOffers(key, protseq))
            offered.push_back(platform::utf8ToUtf16(protseq));
    RegCloseKey(key);
    return offered;
}

// A connected socket to the binding's endpoint, or -1 with the status in *status.
int connectEndpoint(const RpcBinding& binding, RPC_STATUS* status)
{
    const std::string path = platform::rpcEndpointPath(platform::utf16ToUtf8(binding.endpoint));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating zero, hence >= rather than >.
    if (path.size() >= sizeof address.sun_path) {
        *status = RPC_S_INVALID_ENDPOINT_FORMAT;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *status = RPC_S_OUT_OF_MEMORY;
        return -1;
    }
    int rc;
    do
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (rc != 0 && errno == EINTR);
    // The status is chosen before close, which may overwrite errno. A refusal for lack of rights
    // is told apart; other failures, such as a missing socket file, count as an unavailable
    // server.
    if (rc != 0) {
        *status = errno == EACCES || errno == EPERM ? RPC_S_ACCESS_DENIED : RPC_S_SERVER_UNAVAILABLE;
        ::close(fd);
        return -1;
    }
    // Only a server of our own account (or root) gets what we send.
    ucred peer{};
    socklen_t length = sizeof peer;
    // Credentials that cannot be read count as a refusal.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || (peer.uid != ::geteuid() && peer.uid != 0)) {
        *status = RPC_S_ACCESS_DENIED;
        ::close(fd);
        return -1;
    }
    *status = RPC_S_OK;
    return fd;
}

// The caller supplies the status for a lost connection, since its meaning depends on how far the
// call had got. A timeout gives RPC_S_CALL_CANCELLED at every stage.
RPC_STATUS statusOf(platform::rpcframe::IoResult result, RPC_STATUS closedStatus)
{
    using platform::rpcframe::IoResult;
    switch (result) {
    case IoResult::Done:
        return RPC_S_OK;
    case IoResult::TimedOut:
        return RPC_S_CALL_CANCELLED;
    case IoResult::Closed:
    case IoResult::Failed:
        break;
    }
    return closedStatus;
}

} // namespace

RPC_STATUS RpcNetworkInqProtseqsW(RPC_PROTSEQ_VECTORW** ProtseqVector)
{
    if (ProtseqVector == nullptr)
        return RPC_S_INVALID_ARG;
    *ProtseqVector = nullptr;
    const std::vector<std::u16string> offered = offeredProtseqs();
    if (offered.empty())
        return RPC_S_NO_PROTSEQS;
    const size_t size = sizeof(RPC_PROTSEQ_VECTORW) + offered.size() * sizeof(RPC_WSTR);
    // Zeroed memory starts Count at 0, and Count grows only once a string is stored. If a copy
    // fails, RpcProtseqVectorFreeW therefore frees exactly the strings made so far.
    auto* vector = static_cast<RPC_PROTSEQ_VECTORW*>(std::calloc(1, size));
    if (vector == nullptr)
        return RPC_S_OUT_OF_MEMORY;
    for (const std::u16string& protseq : offered) {
        vector->Protseq[vector->Count] = allocText(protseq);
        if (vector->Protseq[vector->Count] == nullptr) {
            RpcProtseqVectorFreeW(&vector);
            return RPC_S_OUT_OF_MEMORY;
        }
        ++vector->Count;
    }
    *ProtseqVector = vector;
    return RPC_S_OK;
}

RPC_STATUS RpcProtseqVectorFreeW(RPC_PROTSEQ_VECTORW** ProtseqVector)
{
    if (ProtseqVector == nullptr)
        return RPC_S_INVALID_ARG;
    // A vector that is already null is accepted, so freeing twice through the same pointer does no
    // harm.
    if (*ProtseqVector != nullptr) {
        for (UINT i = 0; i < (*ProtseqVector)->Count; ++i)
            std::free((*ProtseqVector)->Protseq[i]);
        std::free(*ProtseqVector);
        *ProtseqVector = nullptr;
    }
    return RPC_S_OK;
}

RPC_STATUS RpcStringBindingComposeW(RPC_WSTR ObjUuid, RPC_WSTR ProtSeq, RPC_WSTR NetworkAddr, RPC_WSTR Endpoint,
                                    RPC_WSTR Options, RPC_WSTR* StringBinding)
{
    if (StringBinding == nullptr)
        return RPC_S_INVALID_ARG;
    *StringBinding = nullptr;
    const std::u16string protseq = textOf(ProtSeq);
    if (protseq.empty())
        return RPC_S_INVALID_RPC_PROTSEQ;
    std::u16string text;
    if (!textOf(ObjUuid).empty())
        text += textOf(ObjUuid) + u"@";
    text += protseq + u":" + textOf(NetworkAddr);
    const std::u16string endpoint = textOf(Endpoint);
    const std::u16string options = textOf(Options);
    // The comma appears only with options, and an endpoint may be missing before it: options "x"
    // alone give "[,x]", which parses back to an empty endpoint and "x".
    if (!endpoint.empty() || !options.empty())
        text += u"[" + endpoint + (options.empty() ? u"" : u"," + options) + u"]";
    *StringBinding = allocText(text);
    return *StringBinding == nullptr ? RPC_S_OUT_OF_MEMORY : RPC_S_OK;
}

RPC_STATUS RpcStringBindingParseW(RPC_WSTR StringBinding, RPC_WSTR* ObjUuid, RPC_WSTR* Protseq, RPC_WSTR* NetworkAddr,
                                  RPC_WSTR* Endpoint, RPC_WSTR* NetworkOptions)
{
    // Each output may be null when the caller does not want that part. Those given are cleared
    // first, so they hold null after any failure.
    RPC_WSTR* outs[] = {ObjUuid, Protseq, NetworkAddr, Endpoint, NetworkOptions};
    for (RPC_WSTR* out : outs)
        if (out != nullptr)
            *out = nullptr;
    StringBindingParts parts;
    if (StringBinding == nullptr || !parseStringBinding(StringBinding, &parts))
        return RPC_S_INVALID_STRING_BINDING;
    const std::u16string* texts[] = {&parts.objUuid, &parts.protseq, &parts.networkAddr, &parts.endpoint,
                                     &parts.options};
    for (size_t i = 0; i < 5; ++i) {
        if (outs[i] == nullptr)
            continue;
        *outs[i] = allocText(*texts[i]);
        if (*outs[i] == nullptr) {
            // Outputs not reached yet are still null, and freeing null does nothing, so the loop
            // can cover them all.
            for (RPC_WSTR* out : outs)
                if (out != nullptr)
                    RpcStringFreeW(out);
            return RPC_S_OUT_OF_MEMORY;
        }
    }
    return RPC_S_OK;
}

RPC_STATUS RpcStringFreeW(RPC_WSTR* String)
{
    if (String == nullptr)
        return RPC_S_INVALID_ARG;
    std::free(*String);
    *String = nullptr;
    return RPC_S_OK;
}

RPC_STATUS RpcBindingFromStringBindingW(RPC_WSTR StringBinding, RPC_BINDING_HANDLE* Binding)
{
    if (Binding == nullptr)
        return RPC_S_INVALID_ARG;
    *Binding = nullptr;
    StringBindingParts parts;
    if (StringBinding == nullptr || !parseStringBinding(StringBinding, &parts))
        return RPC_S_INVALID_STRING_BINDING;
    // Being a known sequence is not enough: "ncacn_ip_tcp" can be listed by
    // RpcNetworkInqProtseqsW, but no binding is made for it.
    if (parts.protseq != kNcalrpc)
        return RPC_S_PROTSEQ_NOT_SUPPORTED;
    // An empty name fails as well, so a string without an endpoint, such as "ncalrpc:", parses but
    // gives no binding.
    if (!isPlainName(parts.endpoint))
        return RPC_S_INVALID_ENDPOINT_FORMAT;
    auto* binding = new (std::nothrow) RpcBinding;
    if (binding == nullptr)
        return RPC_S_OUT_OF_MEMORY;
    binding->objUuid = parts.objUuid;
    binding->protseq = parts.protseq;
    binding->networkAddr = parts.networkAddr;
    binding->endpoint = parts.endpoint;
    binding->options = parts.options;
    *Binding = binding;
    return RPC_S_OK;
}

RPC_STATUS RpcBindingToStringBindingW(RPC_BINDING_HANDLE Binding, RPC_WSTR* StringBinding)
{
    if (Binding == nullptr)
        return RPC_S_INVALID_BINDING;
    // data() gives the writable, zero-terminated pointers that the parameters need. Compose also
    // checks StringBinding for null.
    return RpcStringBindingComposeW(Binding->objUuid.data(), Binding->protseq.data(), Binding->networkAddr.data(),
                                    Binding->endpoint.data(), Binding->options.data(), StringBinding);
}

RPC_STATUS RpcBindingFree(RPC_BINDING_HANDLE* Binding)
{
    // Unlike the string and vector functions, this one reports an already cleared handle as an
    // error.
    if (Binding == nullptr || *Binding == nullptr)
        return RPC_S_INVALID_BINDING;
    delete *Binding;
    *Binding = nullptr;
    return RPC_S_OK;
}

RPC_STATUS RpcBindingSetOption(RPC_BINDING_HANDLE Binding, ULONG Option, uintptr_t OptionValue)
{
    if (Binding == nullptr)
        return RPC_S_INVALID_BINDING;
    if (Option != RPC_C_OPT_CALL_TIMEOUT)
        return RPC_S_INVALID_ARG;
    // Takes effect from the next rpcCall; 0 removes the limit.
    Binding->callTimeoutMs = static_cast<ULONG>(OptionValue);
    return RPC_S_OK;
}

// Connects and closes again without sending a frame, so a server sees a connection that ends at
// once. Every connection failure, a refusal included, becomes RPC_S_NOT_LISTENING.
RPC_STATUS RpcMgmtIsServerListening(RPC_BINDING_HANDLE Binding)
{
    if (Binding == nullptr)
        return RPC_S_INVALID_BINDING;
    RPC_STATUS status = RPC_S_OK;
    const int fd = connectEndpoint(*Binding, &status);
    if (fd < 0)
        return RPC_S_NOT_LISTENING;
    ::close(fd);
    return RPC_S_OK;
}

namespace platform {

// Adds the endpoint to the path unchecked; connectEndpoint passes names that isPlainName accepted
// when the binding was made.
std::string rpcEndpointPath(const std::string& endpoint)
{
    return machinePath("rpc/" + endpoint);
}

RPC_STATUS rpcCall(RPC_BINDING_HANDLE binding, const RPC_INTERFACE_ID& interfaceId, ULONG procNum,
                   const std::vector<BYTE>& request, std::vector<BYTE>* reply)
{
    using namespace rpcframe;
    if (binding == nullptr)
        return RPC_S_INVALID_BINDING;
    if (reply == nullptr || request.size() > kRpcMaxBody)
        return RPC_S_INVALID_ARG;
    reply->clear();
    // One fixed point in time for sending and receiving together, so a slow send leaves less time
    // for the reply. Left unset, the waits have no limit.
    Deadline deadline;
    if (binding->callTimeoutMs != 0)
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(binding->callTimeoutMs);

    RPC_STATUS status = RPC_S_OK;
    const int fd = connectEndpoint(*binding, &status);
    if (fd < 0)
        return status;
    // The server reads the fields in this order: magic, interface id, major and minor version,
    // procedure number, body length, body.
    std::vector<BYTE> frame(kRequestMagic, kRequestMagic + 4);
    putGuid(&frame, interfaceId.Uuid);
    putLe16(&frame, interfaceId.VersMajor);
    putLe16(&frame, interfaceId.VersMinor);
    putLe32(&frame, procNum);
    putLe32(&frame, static_cast<uint32_t>(request.size()));
    frame.insert(frame.end(), request.begin(), request.end());
    // If sending fails, the server has not been given the whole request, hence the "did not
    // execute" status. Once it is sent the procedure may have run, so later losses give
    // RPC_S_CALL_FAILED.
    status = statusOf(writeAll(fd, frame.data(), frame.size(), deadline), RPC_S_CALL_FAILED_DNE);
    BYTE header[kReplyHeaderSize];
    if (status == RPC_S_OK)
        status = statusOf(readAll(fd, header, sizeof header, deadline), RPC_S_CALL_FAILED);
    if (status == RPC_S_OK) {
        // The header holds the magic in bytes 0 to 3, the server's status in 4 to 7 and the body
        // length from 8. The length is checked before the resize, so a damaged header cannot
        // demand a huge buffer. With a nonzero status the body is not read.
        const uint32_t length = getLe32(header + 8);
        if (std::memcmp(header, kReplyMagic, 4) != 0 || length > kRpcMaxBody)
            status = RPC_S_PROTOCOL_ERROR;
        else if (getLe32(header + 4) != 0)
            status = static_cast<RPC_STATUS>(getLe32(header + 4));
        else {
            reply->resize(length);
            status = statusOf(readAll(fd, reply->data(), length, deadline), RPC_S_CALL_FAILED);
        }
    }
    ::close(fd);
    // Drops a body that arrived only in part; the reply has content only with RPC_S_OK.
    if (status != RPC_S_OK)
        reply->clear();
    return status;
}

namespace rpcframe {
namespace {

// Waits until fd is ready for events or the deadline passes.
IoResult waitReady(int fd, short events, const Deadline& deadline)
{
    for (;;) {
        int timeout = -1;
        if (deadline) {
            // Worked out anew in each pass, so a wait interrupted by a signal does not start the
            // full time again. Less than a millisecond left rounds down to 0 and counts as timed
            // out.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return IoResult::TimedOut;
            // The cap, about 12.4 days, keeps the value within an int.
            timeout = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
        }
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, timeout);
        // Also true for a hang-up or an error on the socket; the send or recv that follows finds
        // out which.
        if (rc > 0)
            return IoResult::Done;
        if (rc == 0)
            return IoResult::TimedOut;
        if (errno != EINTR)
            return IoResult::Failed;
    }
}

} // namespace

IoResult writeAll(int fd, const BYTE* data, size_t size, const Deadline& deadline)
{
    size_t done = 0;
    while (done < size) {
        const IoResult ready = waitReady(fd, POLLOUT, deadline);
        if (ready != IoResult::Done)
            return ready;
        // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a signal that could end the
        // process. MSG_DONTWAIT leaves all waiting to waitReady, where the deadline applies.
        const ssize_t put = ::send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (put < 0)
            return errno == EPIPE || errno == ECONNRESET ? IoResult::Closed : IoResult::Failed;
        // A send may take only part of the data; the loop goes on with the rest.
        done += static_cast<size_t>(put);
    }
    return IoResult::Done;
}

// Succeeds only with exactly size bytes. A size of 0 is done at once without touching the socket,
// as for a reply with an empty body.
IoResult readAll(int fd, BYTE* data, size_t size, const Deadline& deadline)
{
    size_t done = 0;
    while (done < size) {
        const IoResult ready = waitReady(fd, POLLIN, deadline);
        if (ready != IoResult::Done)
            return ready;
        const ssize_t got = ::recv(fd, data + done, size - done, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0)
            return errno == ECONNRESET ? IoResult::Closed : IoResult::Failed;
        // At least one byte was asked for, so 0 means that the peer closed before the data was
        // complete.
        if (got == 0)
            return IoResult::Closed;
        done += static_cast<size_t>(got);
    }
    return IoResult::Done;
}

} // namespace rpcframe
} // namespace platform
