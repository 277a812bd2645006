// ZoSessionKeySvr [--make-keys]
// The server's session-key service as a small daemon of its own: listens on the
// "ncalrpc" endpoint ZoSessionKeySvr of the machine folder (VELKAR_MACHINE) and answers
// the session-key procedures from the key store ZoSessionKeySvr.keys, each caller on a
// thread of its own, until it receives SIGTERM or SIGINT, or its parent process ends (so
// a test or demo that starts it never leaves it behind). With --make-keys it first makes
// the key store when there is none. Exit status 0 after a stop, 1 when it cannot start
// (the reason on standard error; it never names a key).

#include "platform/files/MachineFolder.h"
#include "platform/olvane/SessionKeyService.h"
#include "platform/olvane/ZoSessionKeyWire.h"
#include "platform/process/CoreDumps.h"
#include "platform/text/Cp1252.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onStop(int)
{
    g_stop = 1;
}

int fail(const std::string& reason)
{
    std::fprintf(stderr, "ZoSessionKeySvr: %s\n", reason.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // A folder that is no machine folder gets no registry store or event log of ours.
    platform::useExistingMachineFolderOnly();
    // The key store's master key is in memory for the whole life of the service.
    if (!platform::refuseCoreDumps())
        return fail(std::string("cannot keep its memory out of core dumps: ") + std::strerror(errno));
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        return fail("its parent ended before it started");
    ::umask(077);
    struct sigaction action
    {
    };
    action.sa_handler = onStop;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    const bool makeKeys = argc == 2 && std::strcmp(argv[1], "--make-keys") == 0;
    if (argc > 2 || (argc == 2 && !makeKeys))
        return fail("usage: ZoSessionKeySvr [--make-keys]");

    olvane::SessionKeyStore store;
    std::string error;
    if (makeKeys && access(olvane::sessionKeyStorePath().c_str(), F_OK) != 0 && !store.addMasterKey(&error))
        return fail(error);
    if (store.empty() && !store.load(&error))
        return fail(error);

    // The service outlives the endpoint, whose end waits for the calls still answered.
    olvane::SessionKeyService service(store);
    platform::RpcServerEndpoint endpoint;
    const std::string name = platform::utf16ToUtf8(olvane::kZoSessionKeyEndpoint);
    if (!endpoint.listen(name, &error))
        return fail(error);
    std::printf("ZoSessionKeySvr: listening on %s\n", platform::rpcEndpointPath(name).c_str());
    std::fflush(stdout);

    const platform::RpcDispatch dispatch = [&service](const platform::RpcCaller& caller, ULONG procNum,
                                                      const std::vector<BYTE>& request) {
        return service.dispatch(caller, procNum, request);
    };
    while (g_stop == 0)
        endpoint.serveOne(olvane::kZoSessionKeyInterface, dispatch, 200);
    return 0;
}
