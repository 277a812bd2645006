/*
 * Implements Win32-style event handles with a mutex-guarded flag per event and an eventfd per
 * wait. A handle is looked up in one process-wide table, and the shared pointer obtained keeps the
 * event alive for the call even if another thread closes the handle meanwhile. A wait registers
 * its eventfd, asks the attached watches, tests the flag and then sleeps in poll, repeating until
 * it is released, times out or fails. Setting an event or attaching a watch writes to the
 * registered eventfds, while file changes arrive through an inotify descriptor that belongs to
 * that wait.
 */
#include "platform/kernel/Event.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <unordered_map>

namespace platform {
namespace {

// One event's state. The mutex guards the other fields, and each descriptor in waiters must be
// removed under it before its wait closes it.
struct EventObject
{
    std::mutex mutex;
    bool manualReset = false;
    bool signalled = false;
    std::vector<std::shared_ptr<EventWatch>> watches;
    std::set<int> waiters; // the wake-up descriptor of each wait under way
};

class EventTable
{
public:
    HANDLE add(std::shared_ptr<EventObject> event)
    {
        std::lock_guard lock(m_mutex);
        // Counting up by 4 without going back keeps closed handles invalid: the first event gets
        // 0x2004, the next 0x2008.
        m_next += 4;
        m_events.emplace(m_next, std::move(event));
        return reinterpret_cast<HANDLE>(m_next);
    }

    std::shared_ptr<EventObject> find(HANDLE handle)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_events.find(reinterpret_cast<uintptr_t>(handle));
        return it == m_events.end() ? nullptr : it->second;
    }

    std::shared_ptr<EventObject> remove(HANDLE handle)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_events.find(reinterpret_cast<uintptr_t>(handle));
        if (it == m_events.end())
            return nullptr;
        std::shared_ptr<EventObject> event = std::move(it->second);
        m_events.erase(it);
        return event;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<EventObject>> m_events;
    uintptr_t m_next = 0x2000;
};

EventTable& events()
{
    static EventTable table;
    return table;
}

// Wakes every wait under way on the event. Called with its mutex held.
void wakeWaiters(EventObject& event)
{
    const uint64_t one = 1;
    for (const int fd : event.waiters)
        (void)!write(fd, &one, sizeof one);
}

// A file descriptor that closes itself.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The inotify side of one wait: the folders of the watched files, and which names in
// them count.
class FolderWatch
{
public:
    FolderWatch() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

    int fd() const { return m_fd.get(); }

    void add(const std::string& file)
    {
        // The path is split at its last slash: "/a/b" gives folder "/a" and name "b", "/b" gives
        // "/" and "b", and a bare "b" gives folder ".".
        const size_t slash = file.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
        const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        if (!m_names.insert(name).second || m_fd.get() < 0)
            return;
        if (m_folders.insert(folder).second)
            inotify_add_watch(m_fd.get(), folder.c_str(),
                              IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                  IN_ATTRIB);
    }

    // Reads what is queued; true when something touched a watched name (its journal
    // and log files beside it included) or events were lost.
    bool drain()
    {
        bool relevant = false;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = read(m_fd.get(), buffer, sizeof buffer);
            if (got <= 0)
                return relevant;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_Q_OVERFLOW) != 0)
                    relevant = true;
                if (event->len > 0) {
                    const std::string name(event->name);
                    // Matching by prefix is what lets side files count: with "data.db" watched,
                    // "data.db-wal" is relevant too.
                    for (const std::string& watched : m_names)
                        relevant = relevant || name.rfind(watched, 0) == 0;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    Descriptor m_fd;
    std::set<std::string> m_folders;
    std::set<std::string> m_names;
};

// Looks at the event's watches; signals it when one saw a change and drops the watches
// that ended. The watches are asked outside the event's lock (they read files).
void lookAtWatches(EventObject& event, FolderWatch& folders)
{
    std::vector<std::shared_ptr<EventWatch>> watches;
    {
        std::lock_guard lock(event.mutex);
        watches = event.watches;
    }
    bool fired = false;
    for (const auto& watch : watches) {
        for (const std::string& file : watch->files())
            folders.add(file);
        if (watch->changed())
            fired = true;
    }
    std::lock_guard lock(event.mutex);
    // The flag is only raised here; writing false would wipe out a SetEvent that came in during
    // the look.
    if (fired)
        event.signalled = true;
    // Runs after changed(), so that a watch that fires and ends in the same look still signals.
    std::erase_if(event.watches, [](const std::shared_ptr<EventWatch>& watch) { return watch->ended(); });
}

// Sets or resets an event; a set wakes the waits under way. False for a handle that is
// not an open event.
bool changeState(HANDLE hEvent, bool signalled)
{
    const std::shared_ptr<EventObject> event = events().find(hEvent);
    if (event == nullptr)
        return false;
    std::lock_guard lock(event->mutex);
    event->signalled = signalled;
    // All waits are woken even for an auto-reset event; the first to take the lock clears the
    // flag, and the rest find it clear and go on waiting.
    if (signalled)
        wakeWaiters(*event);
    return true;
}

} // namespace

bool attachEventWatch(HANDLE hEvent, std::shared_ptr<EventWatch> watch)
{
    const std::shared_ptr<EventObject> event = events().find(hEvent);
    if (event == nullptr || watch == nullptr)
        return false;
    std::lock_guard lock(event->mutex);
    event->watches.push_back(std::move(watch));
    // A wait already asleep does not have the new watch's folders yet; waking it makes it look
    // again and add them.
    wakeWaiters(*event);
    return true;
}

void wakeEventWaiters(HANDLE hEvent)
{
    if (const std::shared_ptr<EventObject> event = events().find(hEvent)) {
        std::lock_guard lock(event->mutex);
        wakeWaiters(*event);
    }
}

} // namespace platform

using platform::EventObject;

HANDLE CreateEventW(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, const WCHAR* lpName)
{
    if (lpEventAttributes != nullptr || lpName != nullptr)
        return nullptr;
    auto event = std::make_shared<EventObject>();
    event->manualReset = bManualReset != FALSE;
    event->signalled = bInitialState != FALSE;
    return platform::events().add(std::move(event));
}

BOOL SetEvent(HANDLE hEvent)
{
    return platform::changeState(hEvent, true) ? TRUE : FALSE;
}

BOOL ResetEvent(HANDLE hEvent)
{
    return platform::changeState(hEvent, false) ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE hObject)
{
    return platform::events().remove(hObject) != nullptr ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    const std::shared_ptr<EventObject> event = platform::events().find(hHandle);
    if (event == nullptr)
        return WAIT_FAILED;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(dwMilliseconds);
    platform::Descriptor wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (wake.get() < 0)
        return WAIT_FAILED;
    platform::FolderWatch folders;
    {
        std::lock_guard lock(event->mutex);
        // Registered before the flag is first tested: a SetEvent between that test and the poll
        // leaves the eventfd readable, so poll returns at once.
        event->waiters.insert(wake.get());
    }
    DWORD result = WAIT_TIMEOUT;
    bool look = true;
    for (;;) {
        // The folders are watched before the watches are asked, so that a change written
        // after the look still wakes the poll below.
        if (look)
            platform::lookAtWatches(*event, folders);
        {
            std::lock_guard lock(event->mutex);
            if (event->signalled) {
                // Test and reset happen under one lock, so one signal of an auto-reset event
                // releases one wait.
                if (!event->manualReset)
                    event->signalled = false;
                result = WAIT_OBJECT_0;
                break;
            }
        }
        int timeout = -1;
        if (dwMilliseconds != INFINITE) {
            // The rest is recomputed each round, so wake-ups without a signal do not prolong the
            // wait. With dwMilliseconds 0 nothing is left on the first pass, and the wait ends
            // after a single look.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            // poll takes an int: a wait of 3000000000 ms is cut to 2147483647, and the loop sleeps
            // again for the remainder.
            timeout = static_cast<int>(std::min<long long>(left, INT32_MAX));
        }
        pollfd fds[2] = {{wake.get(), POLLIN, 0}, {folders.fd(), POLLIN, 0}};
        const int ready = poll(fds, folders.fd() >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR) {
            result = WAIT_FAILED;
            break;
        }
        uint64_t count = 0;
        look = read(wake.get(), &count, sizeof count) > 0;
        // drain() stands first because || could otherwise skip it, and events left in the queue
        // would make the next poll return immediately.
        look = folders.drain() || look;
    }
    // Taken off the list under the lock before wake is closed on return, so wakeWaiters cannot
    // write to a closed or reused descriptor.
    std::lock_guard lock(event->mutex);
    event->waiters.erase(wake.get());
    return result;
}
