#pragma once
// For tests that need the session-key service as a real peer: makes the key store of the
// current machine folder, starts the daemon ZoSessionKeySvr from the program folder, and
// stops it again by its process id (at the latest when the object ends), so that it
// never outlives its test. Also sets the service's settings and test switches.

#include "platform/olvane/OlvaneSwitches.h"
#include "platform/olvane/SessionKeyService.h"
#include "platform/olvane/ZoSessionKeyWire.h"
#include "platform/process/Process.h"
#include "platform/rpc/Rpc.h"

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

namespace olvane {

class SessionKeyDaemon
{
public:
    SessionKeyDaemon() = default;
    ~SessionKeyDaemon() { stop(); }
    SessionKeyDaemon(const SessionKeyDaemon&) = delete;
    SessionKeyDaemon& operator=(const SessionKeyDaemon&) = delete;

    // Starts the daemon (making the key store when there is none) and waits until it
    // listens, for at most 20 seconds; false when it does not come up.
    bool start()
    {
        stop();
        m_pid = platform::spawnProcess({std::string(VELKAR_PROGRAM_DIR) + "/ZoSessionKeySvr", "--make-keys"});
        if (m_pid == 0)
            return false;
        RPC_BINDING_HANDLE binding = nullptr;
        RpcBindingFromStringBindingW(const_cast<RPC_WSTR>(u"ncalrpc:[ZoSessionKeySvr]"), &binding);
        bool listening = false;
        for (int i = 0; i < 2000 && !listening; ++i) {
            listening = RpcMgmtIsServerListening(binding) == RPC_S_OK;
            if (!listening && platform::waitForProcess(m_pid, 10) == WAIT_OBJECT_0)
                break;
        }
        RpcBindingFree(&binding);
        if (!listening)
            stop();
        return listening;
    }

    // Ends the daemon and waits for it; nothing when it does not run.
    void stop()
    {
        if (m_pid == 0)
            return;
        ::kill(static_cast<pid_t>(m_pid), SIGTERM);
        if (platform::waitForProcess(m_pid, 10000) != WAIT_OBJECT_0) {
            ::kill(static_cast<pid_t>(m_pid), SIGKILL);
            platform::waitForProcess(m_pid, INFINITE);
        }
        m_pid = 0;
    }

    bool running() const { return m_pid != 0; }

    static bool setSwitch(const char* name, DWORD value)
    {
        return setSwitchValue(kZoSessionKeySvrSwitchesKey, name, value);
    }
    static bool setSetting(const char* name, DWORD value) { return setSwitchValue(kZoSessionKeySvrKey, name, value); }

private:
    DWORD m_pid = 0;
};

} // namespace olvane
